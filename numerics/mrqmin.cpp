// Levenberg-Marquardt fitting driven one step per call, the curvature and
// gradient it rests on, and a sum of Gaussians as a ready-made model.
#include "numerics/mrqmin.h"
#include "numerics/gaussj.h"
#include "numerics/work_arrays.h"

#include <cmath>

namespace {

// Work arrays are allocated over at least one element: a fit with no
// parameters, or a mask that fits none, would otherwise ask the allocators
// for arrays with no element (a matrix must have one row).
int work_length(int count) { return count < 1 ? 1 : count; }

int count_fitted(const int* fit_mask, int n_params)
{
    int count = 0;
    for (int j = 1; j <= n_params; j++) {
        if (fit_mask[j] != 0) count++;
    }
    return count;
}

// The open fit of one thread. mrqmin allocates it at an initial call and
// releases it at the final call, before a new initial call replaces it, and
// when a throw (a fatal report turned into one by the thread's handler, or the
// caller's model) leaves the step unfinished.
struct OpenFit {
    bool open = false;
    int n_params = 0;
    int mfit = 0;
    float ochisq = 0.0f;
    float* atry = nullptr;
    float* beta = nullptr;
    float* da = nullptr;
    float** oneda = nullptr;
};

// Also gives back what an initial call had obtained when a later allocation
// of the same call failed.
void release(OpenFit& f)
{
    const int np = work_length(f.n_params);
    if (f.oneda != nullptr) free_matrix(f.oneda, 1, work_length(f.mfit), 1, 1);
    if (f.da != nullptr) free_vector(f.da, 1, np);
    if (f.beta != nullptr) free_vector(f.beta, 1, np);
    if (f.atry != nullptr) free_vector(f.atry, 1, np);
    f = OpenFit{};
}

// One fit per thread, so that fits on several threads neither race nor see
// each other; a thread that ends with its fit open gives the storage back.
struct ThreadFit {
    OpenFit fit;
    ThreadFit() = default;
    ThreadFit(const ThreadFit&) = delete;
    ThreadFit& operator=(const ThreadFit&) = delete;
    ~ThreadFit() { release(fit); }
};
thread_local ThreadFit thread_fit;

}  // namespace

void mrqcof(float* x, float* y, float* sigma, int n_data, float* params, int* fit_mask,
            int n_params, float** curvature, float* gradient, float* chi_square,
            void (*model)(float, float*, float*, float*, int))
{
    // Released also when the model throws.
    const mapbatcher::detail::work_vector<float> derivs(1, work_length(n_params));
    const int m = count_fitted(fit_mask, n_params);
    for (int j = 1; j <= m; j++) {
        for (int k = 1; k <= j; k++) curvature[j][k] = 0.0f;
        gradient[j] = 0.0f;
    }
    *chi_square = 0.0f;
    for (int i = 1; i <= n_data; i++) {
        float ym;
        model(x[i], params, &ym, derivs, n_params);
        const float g = 1.0f / (sigma[i] * sigma[i]);
        const float r = y[i] - ym;
        int j = 0;
        for (int l = 1; l <= n_params; l++) {
            if (fit_mask[l] == 0) continue;
            const float h = derivs[l] * g;
            float* row = curvature[++j];
            int k = 0;
            for (int q = 1; q <= l; q++) {
                if (fit_mask[q] != 0) row[++k] += h * derivs[q];
            }
            gradient[j] += r * h;
        }
        *chi_square += g * r * r;
    }
    for (int j = 2; j <= m; j++) {
        for (int k = 1; k < j; k++) curvature[k][j] = curvature[j][k];
    }
}

void mrqmin(float* x, float* y, float* sigma, int n_data, float* params, int* fit_mask,
            int n_params, float** covariance, float** curvature, float* chi_square,
            void (*model)(float, float*, float*, float*, int), float* lambda)
try {
    OpenFit& open_fit = thread_fit.fit;
    if (*lambda < 0.0f) {
        if (open_fit.open) release(open_fit);  // a fit left open is abandoned, not leaked
        const int np = work_length(n_params);
        open_fit.n_params = n_params;
        open_fit.atry = vector(1, np);
        open_fit.beta = vector(1, np);
        open_fit.da = vector(1, np);
        open_fit.mfit = count_fitted(fit_mask, n_params);
        open_fit.oneda = matrix(1, work_length(open_fit.mfit), 1, 1);
        open_fit.open = true;
        *lambda = 0.001f;
        mrqcof(x, y, sigma, n_data, params, fit_mask, n_params, curvature, open_fit.beta, chi_square,
               model);
        open_fit.ochisq = *chi_square;
        for (int j = 1; j <= n_params; j++) open_fit.atry[j] = params[j];
    } else if (!open_fit.open) {
        return;  // no fit to step or to close
    }

    const int mfit = open_fit.mfit;
    for (int j = 1; j <= mfit; j++) {
        for (int k = 1; k <= mfit; k++) covariance[j][k] = curvature[j][k];
        covariance[j][j] =
            static_cast<float>(static_cast<double>(curvature[j][j]) * (1.0 + *lambda));
        open_fit.oneda[j][1] = open_fit.beta[j];
    }
    gaussj(covariance, mfit, open_fit.oneda, 1);
    for (int j = 1; j <= mfit; j++) open_fit.da[j] = open_fit.oneda[j][1];

    if (*lambda == 0.0f) {
        covsrt(covariance, n_params, fit_mask, mfit);
        release(open_fit);
        return;
    }

    int j = 0;
    for (int l = 1; l <= n_params; l++) {
        if (fit_mask[l] != 0) open_fit.atry[l] = params[l] + open_fit.da[++j];
    }
    mrqcof(x, y, sigma, n_data, open_fit.atry, fit_mask, n_params, covariance, open_fit.da, chi_square,
           model);
    if (*chi_square < open_fit.ochisq) {
        *lambda = static_cast<float>(*lambda * 0.1);
        open_fit.ochisq = *chi_square;
        for (int r = 1; r <= mfit; r++) {
            for (int k = 1; k <= mfit; k++) curvature[r][k] = covariance[r][k];
            open_fit.beta[r] = open_fit.da[r];
        }
        for (int l = 1; l <= n_params; l++) params[l] = open_fit.atry[l];
    } else {
        *lambda *= 10.0f;
        *chi_square = open_fit.ochisq;
    }
} catch (...) {
    // The step cannot be finished: the fit is closed, so that the next one
    // starts afresh with *lambda < 0, and the exception goes on to the caller.
    release(thread_fit.fit);
    throw;
}

void fgauss(float x, float* params, float* y, float* derivs, int n_params)
{
    *y = 0.0f;
    int i = 1;
    // Whole triples only: a left-over parameter or two does not enter y, so
    // its derivative is zero.
    for (; i + 2 <= n_params; i += 3) {
        const float z = (x - params[i + 1]) / params[i + 2];
        const float e = static_cast<float>(std::exp(static_cast<double>(-(z * z))));
        const float f = static_cast<float>(static_cast<double>(params[i] * e) * 2.0 * z);
        *y += params[i] * e;
        derivs[i] = e;
        derivs[i + 1] = f / params[i + 2];
        derivs[i + 2] = (f * z) / params[i + 2];
    }
    for (; i <= n_params; i++) derivs[i] = 0.0f;
}
