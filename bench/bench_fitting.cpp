// A Levenberg-Marquardt step of mrqmin beside the same step done with BLAS
// and LAPACK, on the same single-precision input.
#include "numerics/stat.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

extern "C" {
void sgesv_(const int* n, const int* nrhs, float* a, const int* lda, int* ipiv, float* b,
            const int* ldb, int* info);
void ssyrk_(const char* uplo, const char* trans, const int* n, const int* k, const float* alpha,
            const float* a, const int* lda, const float* beta, float* c, const int* ldc,
            std::size_t, std::size_t);
void sgemv_(const char* trans, const int* m, const int* n, const float* alpha, const float* a,
            const int* lda, const float* x, const int* incx, const float* beta, float* y,
            const int* incy, std::size_t);
}

namespace {

// Two Gaussians (six parameters) on 1e4 noisy points: y from (3, -1, 0.8) and
// (2, 1.5, 1.2) plus noise, the fit started nearby.
struct Data {
    static constexpr int n = 10000, p = 6;
    std::vector<float> x, y, sigma;  // 1-based: element 0 unused
    Data() : x(n + 1), y(n + 1), sigma(n + 1, 0.05f)
    {
        std::mt19937 gen(3);
        std::normal_distribution<float> noise(0.0f, 0.05f);
        float truth[p + 1] = {0, 3, -1, 0.8f, 2, 1.5f, 1.2f}, d[p + 1];
        for (int i = 1; i <= n; i++) {
            x[i] = -4.0f + 8.0f * static_cast<float>(i - 1) / (n - 1);
            fgauss(x[i], truth, &y[i], d, p);
            y[i] += noise(gen);
        }
    }
};
const float start[Data::p + 1] = {0, 2.5f, -0.8f, 1.0f, 2.4f, 1.3f, 1.0f};

// Steady-state steps: each iteration is one call with lambda > 0, i.e. the
// damped 6 x 6 solve and the curvature, gradient and chi^2 at the trial point.
// Once the fit has converged every step is rejected and lambda grows tenfold;
// before it overflows the fit is closed and reopened outside the timing.
void BM_mrqmin_step(benchmark::State& state)
{
    const Data data;
    constexpr int p = Data::p;
    float** covar = matrix(1, p, 1, p);
    float** alpha = matrix(1, p, 1, p);
    float params[p + 1];
    int mask[p + 1] = {0, 1, 1, 1, 1, 1, 1};
    float chi2 = 0, lambda = -1;
    float* x = const_cast<float*>(data.x.data());
    float* y = const_cast<float*>(data.y.data());
    float* sigma = const_cast<float*>(data.sigma.data());
    auto call = [&] { mrqmin(x, y, sigma, Data::n, params, mask, p, covar, alpha, &chi2, fgauss, &lambda); };
    auto open = [&] {
        std::copy(start, start + p + 1, params);
        lambda = -1;
        call();
    };
    open();
    for (auto _ : state) {
        if (lambda > 1e20f) {
            state.PauseTiming();
            lambda = 0;
            call();
            open();
            state.ResumeTiming();
        }
        call();
        benchmark::DoNotOptimize(chi2);
    }
    lambda = 0;
    call();
    free_matrix(alpha, 1, p, 1, p);
    free_matrix(covar, 1, p, 1, p);
}

// The peer does the same arithmetic a user of BLAS and LAPACK would write for
// one step: solve the damped normal equations with sgesv, then at the trial
// point fill the weighted Jacobian (through the same fgauss) and the weighted
// residuals, and form J^T J with ssyrk, J^T r with sgemv and chi^2.
void BM_lapack_step(benchmark::State& state)
{
    const Data data;
    constexpr int p = Data::p, n = Data::n;
    const int np = p, nn = n, one = 1;
    const float f_one = 1.0f, f_zero = 0.0f, lambda = 0.001f;
    std::vector<float> jt(static_cast<std::size_t>(n) * p), r(n), alpha(p * p), beta(p),
        system(p * p), step(p);
    std::vector<int> pivots(p);
    float params[p + 1], trial[p + 1], d[p + 1], chi2 = 0;
    std::copy(start, start + p + 1, params);
    auto evaluate = [&](const float* a, float* curvature, float* gradient) {
        float sum = 0;
        for (int i = 1; i <= n; i++) {
            float ym;
            fgauss(data.x[i], const_cast<float*>(a), &ym, d, p);
            const float w = 1.0f / data.sigma[i];
            float* row = &jt[static_cast<std::size_t>(i - 1) * p];  // column i-1 of J^T
            for (int k = 0; k < p; k++) row[k] = d[k + 1] * w;
            r[i - 1] = (data.y[i] - ym) * w;
            sum += r[i - 1] * r[i - 1];
        }
        ssyrk_("U", "N", &np, &nn, &f_one, jt.data(), &np, &f_zero, curvature, &np, 1, 1);
        sgemv_("N", &np, &nn, &f_one, jt.data(), &np, r.data(), &one, &f_zero, gradient, &one, 1);
        return sum;
    };
    evaluate(params, alpha.data(), beta.data());
    std::vector<float> trial_alpha(p * p), trial_beta(p);
    int info = 0;
    for (auto _ : state) {
        for (int j = 0; j < p; j++) {
            for (int k = 0; k < p; k++) {
                // ssyrk filled the upper triangle (column-major); mirror it.
                system[j * p + k] = j <= k ? alpha[k * p + j] : alpha[j * p + k];
            }
            system[j * p + j] = static_cast<float>(alpha[j * p + j] * (1.0 + lambda));
            step[j] = beta[j];
        }
        sgesv_(&np, &one, system.data(), &np, pivots.data(), step.data(), &np, &info);
        for (int j = 1; j <= p; j++) trial[j] = params[j] + step[j - 1];
        chi2 = evaluate(trial, trial_alpha.data(), trial_beta.data());
        benchmark::DoNotOptimize(chi2);
    }
}

BENCHMARK(BM_mrqmin_step)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_lapack_step)->Unit(benchmark::kMicrosecond);

}  // namespace
