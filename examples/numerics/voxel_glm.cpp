// One general linear model at every voxel: the same design (an intercept, a
// linear drift and a task boxcar) fitted to each voxel's time series in one
// call, then the t of the task contrast and its p-value per voxel.
#include <cstdio>
#include <vector>

#include "numerics/columns.h"

int main()
{
    const long scans = 60, voxels = 6, regressors = 3;

    // The design, one row per scan: what a basis function would give.
    std::vector<float> design;
    for (long i = 0; i < scans; ++i) {
        const float task = (i / 10) % 2 == 1 ? 1.0f : 0.0f;  // 10 scans off, 10 on
        design.insert(design.end(), {1.0f, static_cast<float>(i) / scans, task});
    }
    const std::vector<float> sigma(scans, 1.0f);

    // Time-major data: row i holds scan i of every voxel. Voxel v responds
    // to the task with amplitude 0.2 v, over a fixed pattern of noise.
    std::vector<float> data(scans * voxels);
    for (long i = 0; i < scans; ++i)
        for (long v = 0; v < voxels; ++v) {
            const float noise = 0.1f * static_cast<float>((i * 37 + v * 101) % 17 - 8);
            data[i * voxels + v] = 100.0f + 2.0f * static_cast<float>(i) / scans +
                                   0.2f * static_cast<float>(v) * design[i * regressors + 2] + noise;
        }

    // One decomposition for all voxels; each voxel's parameters and
    // chi-square are those svdfit gives for that voxel alone.
    std::vector<float> params(regressors * voxels), chi2(voxels), covariance(regressors * regressors);
    long rank, dof;
    svdfit_columns(design.data(), scans, regressors, sigma.data(), data.data(), voxels, voxels,
                   params.data(), chi2.data(), covariance.data(), nullptr, &rank, &dof);
    std::printf("rank %ld, %ld residual degrees of freedom\n", rank, dof);

    // The task effect: t and its two-tailed p per voxel.
    const float task[regressors] = {0.0f, 0.0f, 1.0f};
    std::vector<float> t(voxels), p(voxels);
    contrast_t_columns(task, regressors, covariance.data(), params.data(), chi2.data(), voxels, dof,
                       t.data(), p.data());
    for (long v = 0; v < voxels; ++v)
        std::printf("voxel %ld: task effect %6.3f, t = %7.3f, p = %.2g\n", v,
                    params[2 * voxels + v], t[v], p[v]);
}
