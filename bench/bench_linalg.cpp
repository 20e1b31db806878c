// svdcmp, getInverseMatrixUsingSVD and jacobi beside the LAPACK routines a
// user would call instead, on the same random single-precision input. Both
// sides copy their input each iteration, since both destroy it; LAPACK reads
// our row-major block as the transpose, which costs the same.
#include "numerics/stat.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <vector>

extern "C" {
void sgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n, float* a,
             const int* lda, float* s, float* u, const int* ldu, float* vt, const int* ldvt,
             float* work, const int* lwork, int* info, std::size_t, std::size_t);
void sgetrf_(const int* m, const int* n, float* a, const int* lda, int* ipiv, int* info);
void sgetri_(const int* n, float* a, const int* lda, const int* ipiv, float* work,
             const int* lwork, int* info);
void ssyev_(const char* jobz, const char* uplo, const int* n, float* a, const int* lda, float* w,
            float* work, const int* lwork, int* info, std::size_t, std::size_t);
}

namespace {

std::vector<float> random_block(int rows, int cols, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> x(static_cast<std::size_t>(rows) * cols);
    for (float& e : x) e = uniform(gen);
    return x;
}

// A symmetric block: the upper triangle mirrored.
std::vector<float> random_symmetric(int n, unsigned seed)
{
    std::vector<float> x = random_block(n, n, seed);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < i; j++) x[i * n + j] = x[j * n + i];
    return x;
}

// Copies a row-major block into a matrix whose rows are one run from a[lo][lo].
void load(float** a, const std::vector<float>& x, int lo) { std::copy(x.begin(), x.end(), &a[lo][lo]); }

void BM_svdcmp(benchmark::State& state)
{
    const int m = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1));
    const std::vector<float> x = random_block(m, n, 1);
    float** a = matrix(1, m, 1, n);
    float** v = matrix(1, n, 1, n);
    float* w = vector(1, n);
    for (auto _ : state) {
        load(a, x, 1);
        svdcmp(a, m, n, w, v);
        benchmark::DoNotOptimize(w[1]);
    }
    free_vector(w, 1, n);
    free_matrix(v, 1, n, 1, n);
    free_matrix(a, 1, m, 1, n);
}

// U and V^T in full, as svdcmp gives them. Our m x n row-major block is the
// n x m column-major transpose; its SVD has the same cost.
void BM_sgesvd(benchmark::State& state)
{
    const int m = static_cast<int>(state.range(1)), n = static_cast<int>(state.range(0));
    const std::vector<float> x = random_block(n, m, 1);
    std::vector<float> a(x.size()), s(std::min(m, n)), u(static_cast<std::size_t>(m) * m),
        vt(static_cast<std::size_t>(n) * n);
    int lwork = -1, info = 0;
    float query = 0.0f;
    sgesvd_("S", "S", &m, &n, a.data(), &m, s.data(), u.data(), &m, vt.data(), &n, &query, &lwork,
            &info, 1, 1);
    lwork = static_cast<int>(query);
    std::vector<float> work(lwork);
    for (auto _ : state) {
        std::copy(x.begin(), x.end(), a.begin());
        sgesvd_("S", "S", &m, &n, a.data(), &m, s.data(), u.data(), &m, vt.data(), &n, work.data(),
                &lwork, &info, 1, 1);
        benchmark::DoNotOptimize(s[0]);
    }
    if (info != 0) state.SkipWithError("sgesvd failed");
}

void BM_getInverseMatrixUsingSVD(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::vector<float> x = random_block(n, n, 3);
    float** a = matrix(0, n - 1, 0, n - 1);
    float** b = matrix(0, n - 1, 0, n - 1);
    load(a, x, 0);
    for (auto _ : state) {
        getInverseMatrixUsingSVD(a, b, n);
        benchmark::DoNotOptimize(b[0][0]);
    }
    free_matrix(b, 0, n - 1, 0, n - 1);
    free_matrix(a, 0, n - 1, 0, n - 1);
}

// LU factorisation and inverse; the transpose of the inverse is the inverse
// of the transpose, so the row-major block serves as it is.
void BM_sgetrf_sgetri(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::vector<float> x = random_block(n, n, 3);
    std::vector<float> a(x.size());
    std::vector<int> pivots(n);
    int lwork = -1, info = 0;
    float query = 0.0f;
    sgetri_(&n, a.data(), &n, pivots.data(), &query, &lwork, &info);
    lwork = std::max(n, static_cast<int>(query));
    std::vector<float> work(lwork);
    for (auto _ : state) {
        std::copy(x.begin(), x.end(), a.begin());
        sgetrf_(&n, &n, a.data(), &n, pivots.data(), &info);
        sgetri_(&n, a.data(), &n, pivots.data(), work.data(), &lwork, &info);
        benchmark::DoNotOptimize(a[0]);
    }
    if (info != 0) state.SkipWithError("sgetrf/sgetri failed");
}

void BM_jacobi(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::vector<float> x = random_symmetric(n, 2);
    float** a = matrix(1, n, 1, n);
    float** v = matrix(1, n, 1, n);
    float* d = vector(1, n);
    int rotations = 0;
    for (auto _ : state) {
        load(a, x, 1);
        jacobi(a, n, d, v, &rotations);
        benchmark::DoNotOptimize(d[1]);
    }
    state.counters["rotations"] = rotations;
    free_vector(d, 1, n);
    free_matrix(v, 1, n, 1, n);
    free_matrix(a, 1, n, 1, n);
}

void BM_ssyev(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::vector<float> x = random_symmetric(n, 2);
    std::vector<float> a(x.size()), w(n);
    int lwork = -1, info = 0;
    float query = 0.0f;
    ssyev_("V", "L", &n, a.data(), &n, w.data(), &query, &lwork, &info, 1, 1);
    lwork = static_cast<int>(query);
    std::vector<float> work(lwork);
    for (auto _ : state) {
        std::copy(x.begin(), x.end(), a.begin());
        ssyev_("V", "L", &n, a.data(), &n, w.data(), work.data(), &lwork, &info, 1, 1);
        benchmark::DoNotOptimize(w[0]);
    }
    if (info != 0) state.SkipWithError("ssyev failed");
}

}  // namespace

BENCHMARK(BM_svdcmp)->Args({50, 50})->Args({200, 200})->Args({1000, 50})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_sgesvd)->Args({50, 50})->Args({200, 200})->Args({1000, 50})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_getInverseMatrixUsingSVD)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_sgetrf_sgetri)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_jacobi)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ssyev)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);
