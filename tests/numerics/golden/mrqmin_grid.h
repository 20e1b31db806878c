// The fixed fits of the Levenberg-Marquardt golden table (mrqmin.inc),
// shared by the test that checks it and by gen_mrqmin, which writes it.
#pragma once

#include "numerics/stat.h"
#include "results.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace golden {

inline Results mrqmin_run()
{
    Results run;
    // Two Gaussians with noise, fitted from a rough start: every step's damped
    // diagonal, solve and acceptance shows in the trajectory's bits.
    const int n_data = 60;
    const int n_params = 6;
    std::vector<float> x(n_data + 1), y(n_data + 1), sigma(n_data + 1);
    std::uint32_t seed = 2024;
    for (int i = 1; i <= n_data; i++) {
        seed = seed * 1664525u + 1013904223u;
        const float noise = static_cast<float>(seed >> 8) * 0x1p-24f - 0.5f;
        x[i] = -6.0f + 0.2f * static_cast<float>(i);
        y[i] = static_cast<float>(2.5 * std::exp(-std::pow((x[i] - 1.0) / 1.3, 2)) +
                                  1.2 * std::exp(-std::pow((x[i] + 2.5) / 0.8, 2))) +
               0.1f * noise;
        sigma[i] = 0.1f + 0.01f * static_cast<float>(i % 7);
    }
    for (int fixed : {0, 5}) {  // fit all six, or hold the second centre
        std::vector<float> params = {0, 2, 0.5f, 1, 1, -2, 1};
        std::vector<int> mask(n_params + 1, 1);
        if (fixed) mask[fixed] = 0;
        float** covariance = matrix(1, n_params, 1, n_params);
        float** curvature = matrix(1, n_params, 1, n_params);
        float chi2 = 0;
        float lambda = -1;
        for (int call = 1; call <= 14; call++) {
            if (call == 14) lambda = 0;  // the final call
            mrqmin(x.data(), y.data(), sigma.data(), n_data, params.data(), mask.data(), n_params,
                   covariance, curvature, &chi2, fgauss, &lambda);
            const std::string what = format("fixed %d call %d", fixed, call);
            run.add(what + " chi2", chi2);
            run.add(what + " lambda", lambda);
            for (int j = 1; j <= n_params; j++) run.add(what + format(" param %d", j), params[j]);
            for (int j = 1; j <= n_params - (fixed ? 1 : 0); j++)
                run.add(what + format(" curvature %d %d", j, j), curvature[j][j]);
        }
        for (int j = 1; j <= n_params; j++)
            for (int k = 1; k <= n_params; k++)
                run.add(format("fixed %d covariance %d %d", fixed, j, k), covariance[j][k]);
        free_matrix(curvature, 1, n_params, 1, n_params);
        free_matrix(covariance, 1, n_params, 1, n_params);
    }
    return run;
}

}  // namespace golden
