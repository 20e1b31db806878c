// The dense linear algebra beside the LAPACK routines a user would call
// instead, on the same random single-precision input, in one run: OpenBLAS on
// one thread, and the reference LAPACK over the reference BLAS.
//
// Both peers export the same Fortran names, so neither is linked: each is
// loaded by its own path with RTLD_LOCAL | RTLD_DEEPBIND and called through
// the addresses dlsym finds in it. The reference BLAS is loaded first, so
// that the reference LAPACK's need of "libblas.so.3" is met by it and not by
// whatever the system's alternatives point to.
//
// Cases are named <routine>/<case>/<implementation> (ours, openblas_<peer>,
// lapack_<peer>) for scripts/bench.sh, which prints ours / each peer. Every
// side copies its input in each iteration when it destroys it. The peers get
// the column-major layout of the very matrix we get row by row, prepared
// outside the timing.
//
// gaussj forms the full inverse besides the solution (about n^3 flops against
// the 2/3 n^3 of an LU solve), and svdcmp forms U and V in full, so those
// ratios include that extra work.
#include "numerics/gaussj.h"
#include "numerics/jacobi.h"
#include "numerics/nrutil.h"
#include "numerics/svd.h"
#include "numerics/cpu_dispatch.h"
#include "numerics/svdfit.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using sgesv_t = void(const int*, const int*, float*, const int*, int*, float*, const int*, int*);
using sgetrf_t = void(const int*, const int*, float*, const int*, int*, int*);
using sgetri_t = void(const int*, float*, const int*, const int*, float*, const int*, int*);
using ssyev_t = void(const char*, const char*, const int*, float*, const int*, float*, float*,
                     const int*, int*, std::size_t, std::size_t);
using sgesvd_t = void(const char*, const char*, const int*, const int*, float*, const int*, float*,
                      float*, const int*, float*, const int*, float*, const int*, int*, std::size_t,
                      std::size_t);
using sgesdd_t = void(const char*, const int*, const int*, float*, const int*, float*, float*,
                      const int*, float*, const int*, float*, const int*, int*, int*, std::size_t);
using sgelss_t = void(const int*, const int*, const int*, float*, const int*, float*, const int*,
                      float*, const float*, int*, float*, const int*, int*);

// One LAPACK, loaded privately.
struct Peer {
    std::string prefix;  // "openblas_" or "lapack_"
    sgesv_t* sgesv = nullptr;
    sgetrf_t* sgetrf = nullptr;
    sgetri_t* sgetri = nullptr;
    ssyev_t* ssyev = nullptr;
    sgesvd_t* sgesvd = nullptr;
    sgesdd_t* sgesdd = nullptr;
    sgelss_t* sgelss = nullptr;

    Peer(std::string name, const char* path) : prefix(std::move(name))
    {
        void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
        if (lib == nullptr) return;  // every case of this peer reports the skip
        sgesv = reinterpret_cast<sgesv_t*>(dlsym(lib, "sgesv_"));
        sgetrf = reinterpret_cast<sgetrf_t*>(dlsym(lib, "sgetrf_"));
        sgetri = reinterpret_cast<sgetri_t*>(dlsym(lib, "sgetri_"));
        ssyev = reinterpret_cast<ssyev_t*>(dlsym(lib, "ssyev_"));
        sgesvd = reinterpret_cast<sgesvd_t*>(dlsym(lib, "sgesvd_"));
        sgesdd = reinterpret_cast<sgesdd_t*>(dlsym(lib, "sgesdd_"));
        sgelss = reinterpret_cast<sgelss_t*>(dlsym(lib, "sgelss_"));
        // The library stays loaded for the life of the process.
    }
};

const std::vector<Peer>& peers()
{
    static const std::vector<Peer> loaded = [] {
        // Before OpenBLAS starts its thread pool; the call below makes sure.
        setenv("OPENBLAS_NUM_THREADS", "1", 1);
        dlopen(MAPBATCHER_REFERENCE_BLAS, RTLD_NOW | RTLD_LOCAL);
        std::vector<Peer> p;
        p.emplace_back("openblas_", MAPBATCHER_OPENBLAS);
        p.emplace_back("lapack_", MAPBATCHER_REFERENCE_LAPACK);
        if (void* lib = dlopen(MAPBATCHER_OPENBLAS, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD))
            if (auto set = reinterpret_cast<void (*)(int)>(dlsym(lib, "openblas_set_num_threads")))
                set(1);
        return p;
    }();
    return loaded;
}

std::vector<float> random_block(int rows, int cols, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> x(static_cast<std::size_t>(rows) * cols);
    for (float& e : x) e = uniform(gen);
    return x;
}

// Diagonally dominant, so that no side meets a singular system.
std::vector<float> random_system(int n, unsigned seed)
{
    std::vector<float> x = random_block(n, n, seed);
    for (int i = 0; i < n; i++) x[static_cast<std::size_t>(i) * n + i] += static_cast<float>(n);
    return x;
}

// The upper triangle mirrored.
std::vector<float> random_symmetric(int n, unsigned seed)
{
    std::vector<float> x = random_block(n, n, seed);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < i; j++) x[static_cast<std::size_t>(i) * n + j] = x[static_cast<std::size_t>(j) * n + i];
    return x;
}

std::vector<float> column_major(const std::vector<float>& x, int rows, int cols)
{
    std::vector<float> t(x.size());
    for (int i = 0; i < rows; i++)
        for (int j = 0; j < cols; j++)
            t[static_cast<std::size_t>(j) * rows + i] = x[static_cast<std::size_t>(i) * cols + j];
    return t;
}

// Copies a row-major block into a matrix whose rows are one run from a[lo][lo].
void load(float** a, const std::vector<float>& x, int lo) { std::copy(x.begin(), x.end(), &a[lo][lo]); }

bool missing(benchmark::State& state, const void* routine)
{
    if (routine != nullptr) return false;
    state.SkipWithError("peer library or routine not found");
    return true;
}

// ---- gaussj: one right-hand side ----

void ours_gaussj(benchmark::State& state, int n)
{
    const std::vector<float> x = random_system(n, 1);
    float** a = matrix(1, n, 1, n);
    float** b = matrix(1, n, 1, 1);
    for (auto _ : state) {
        load(a, x, 1);
        for (int i = 1; i <= n; i++) b[i][1] = 1.0f;
        gaussj(a, n, b, 1);
        benchmark::DoNotOptimize(b[1][1]);
    }
    free_matrix(b, 1, n, 1, 1);
    free_matrix(a, 1, n, 1, n);
}

void peer_sgesv(benchmark::State& state, const Peer* peer, int n)
{
    if (missing(state, reinterpret_cast<const void*>(peer->sgesv))) return;
    const int one = 1;
    const std::vector<float> x = column_major(random_system(n, 1), n, n);
    std::vector<float> a(x.size()), b(n);
    std::vector<int> pivots(n);
    int info = 0;
    for (auto _ : state) {
        std::copy(x.begin(), x.end(), a.begin());
        std::fill(b.begin(), b.end(), 1.0f);
        peer->sgesv(&n, &one, a.data(), &n, pivots.data(), b.data(), &n, &info);
        benchmark::DoNotOptimize(b[0]);
    }
    if (info != 0) state.SkipWithError("sgesv failed");
}

// ---- bounds ----
// A bound is the least work a routine's fixed steps leave, coded plainly at
// the dispatch level the library picks (its own cpu_dispatch, built into
// this program) and run beside the same peers: scripts/bench.sh prints
// "<case> bound" rows, the bound / each peer, which show how much of a
// target those steps take up alone, whatever the code around them.

// gaussj's full pivoting searches the whole remaining matrix after each
// step, so no step starts before the last has updated every element, and n
// rank-1 updates of the whole matrix remain whatever the order of the work.
// Here they are alone, with the pivots on the diagonal (no search, no
// swaps), each element's steps as gaussj takes them.
MAPBATCHER_ALWAYS_INLINE void gaussj_sweeps(float* __restrict a, float* __restrict b, int n)
{
    for (int k = 0; k < n; k++) {
        float* __restrict pivot_row = a + static_cast<std::size_t>(k) * n;
        const float inverse = 1.0f / pivot_row[k];
        pivot_row[k] = 1.0f;
        for (int j = 0; j < n; j++) pivot_row[j] *= inverse;
        b[k] *= inverse;
        for (int i = 0; i < n; i++) {
            if (i == k) continue;
            float* __restrict row = a + static_cast<std::size_t>(i) * n;
            const float factor = row[k];
            row[k] = 0.0f;
            for (int j = 0; j < n; j++) row[j] -= pivot_row[j] * factor;
            b[i] -= b[k] * factor;
        }
    }
}
void gaussj_sweeps_baseline(float* a, float* b, int n) { gaussj_sweeps(a, b, n); }
#if MAPBATCHER_X86_DISPATCH
MAPBATCHER_TARGET_V3 void gaussj_sweeps_v3(float* a, float* b, int n) { gaussj_sweeps(a, b, n); }
MAPBATCHER_TARGET_V4 void gaussj_sweeps_v4(float* a, float* b, int n) { gaussj_sweeps(a, b, n); }
#endif

void bound_gaussj(benchmark::State& state, int n)
{
    static const auto sweeps = MAPBATCHER_DISPATCH(gaussj_sweeps);
    const std::vector<float> x = random_system(n, 1);
    std::vector<float> a(x.size()), b(n);
    for (auto _ : state) {
        std::copy(x.begin(), x.end(), a.begin());
        std::fill(b.begin(), b.end(), 1.0f);
        sweeps(a.data(), b.data(), n);
        benchmark::DoNotOptimize(b[0]);
    }
}

// ---- the inverse ----

void ours_inverse(benchmark::State& state, int n)
{
    const std::vector<float> x = random_block(n, n, 3);
    float** a = matrix(0, n - 1, 0, n - 1);
    float** b = matrix(0, n - 1, 0, n - 1);
    load(a, x, 0);
    for (auto _ : state) {
        getInverseMatrixUsingSVD(a, b, n);  // leaves a as it was
        benchmark::DoNotOptimize(b[0][0]);
    }
    free_matrix(b, 0, n - 1, 0, n - 1);
    free_matrix(a, 0, n - 1, 0, n - 1);
}

void peer_lu_inverse(benchmark::State& state, const Peer* peer, int n)
{
    if (missing(state, reinterpret_cast<const void*>(peer->sgetri))) return;
    const std::vector<float> x = column_major(random_block(n, n, 3), n, n);
    std::vector<float> a(x.size());
    std::vector<int> pivots(n);
    int lwork = -1, info = 0;
    float query = 0.0f;
    peer->sgetri(&n, a.data(), &n, pivots.data(), &query, &lwork, &info);
    lwork = std::max(n, static_cast<int>(query));
    std::vector<float> work(lwork);
    for (auto _ : state) {
        std::copy(x.begin(), x.end(), a.begin());
        peer->sgetrf(&n, &n, a.data(), &n, pivots.data(), &info);
        peer->sgetri(&n, a.data(), &n, pivots.data(), work.data(), &lwork, &info);
        benchmark::DoNotOptimize(a[0]);
    }
    if (info != 0) state.SkipWithError("sgetrf/sgetri failed");
}

// ---- jacobi: all eigenvalues and eigenvectors ----

void ours_jacobi(benchmark::State& state, int n)
{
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
    free_vector(d, 1, n);
    free_matrix(v, 1, n, 1, n);
    free_matrix(a, 1, n, 1, n);
}

void peer_ssyev(benchmark::State& state, const Peer* peer, int n)
{
    if (missing(state, reinterpret_cast<const void*>(peer->ssyev))) return;
    const std::vector<float> x = random_symmetric(n, 2);
    std::vector<float> a(x.size()), w(n);
    int lwork = -1, info = 0;
    float query = 0.0f;
    peer->ssyev("V", "U", &n, a.data(), &n, w.data(), &query, &lwork, &info, 1, 1);
    lwork = static_cast<int>(query);
    std::vector<float> work(lwork);
    for (auto _ : state) {
        std::copy(x.begin(), x.end(), a.begin());
        peer->ssyev("V", "U", &n, a.data(), &n, w.data(), work.data(), &lwork, &info, 1, 1);
        benchmark::DoNotOptimize(w[0]);
    }
    if (info != 0) state.SkipWithError("ssyev failed");
}

// ---- svdcmp: U (m x n), w and V, as svdcmp gives them ----

void ours_svdcmp(benchmark::State& state, int m, int n)
{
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

void peer_sgesvd(benchmark::State& state, const Peer* peer, int m, int n)
{
    if (missing(state, reinterpret_cast<const void*>(peer->sgesvd))) return;
    const std::vector<float> x = column_major(random_block(m, n, 1), m, n);
    const int k = std::min(m, n);
    std::vector<float> a(x.size()), s(k), u(static_cast<std::size_t>(m) * k),
        vt(static_cast<std::size_t>(k) * n);
    int lwork = -1, info = 0;
    float query = 0.0f;
    peer->sgesvd("S", "S", &m, &n, a.data(), &m, s.data(), u.data(), &m, vt.data(), &k, &query, &lwork,
                 &info, 1, 1);
    lwork = static_cast<int>(query);
    std::vector<float> work(lwork);
    for (auto _ : state) {
        std::copy(x.begin(), x.end(), a.begin());
        peer->sgesvd("S", "S", &m, &n, a.data(), &m, s.data(), u.data(), &m, vt.data(), &k, work.data(),
                     &lwork, &info, 1, 1);
        benchmark::DoNotOptimize(s[0]);
    }
    if (info != 0) state.SkipWithError("sgesvd failed");
}

void peer_sgesdd(benchmark::State& state, const Peer* peer, int m, int n)
{
    if (missing(state, reinterpret_cast<const void*>(peer->sgesdd))) return;
    const std::vector<float> x = column_major(random_block(m, n, 1), m, n);
    const int k = std::min(m, n);
    std::vector<float> a(x.size()), s(k), u(static_cast<std::size_t>(m) * k),
        vt(static_cast<std::size_t>(k) * n);
    std::vector<int> iwork(8 * static_cast<std::size_t>(k));
    int lwork = -1, info = 0;
    float query = 0.0f;
    peer->sgesdd("S", &m, &n, a.data(), &m, s.data(), u.data(), &m, vt.data(), &k, &query, &lwork,
                 iwork.data(), &info, 1);
    lwork = static_cast<int>(query);
    std::vector<float> work(lwork);
    for (auto _ : state) {
        std::copy(x.begin(), x.end(), a.begin());
        peer->sgesdd("S", &m, &n, a.data(), &m, s.data(), u.data(), &m, vt.data(), &k, work.data(),
                     &lwork, iwork.data(), &info, 1);
        benchmark::DoNotOptimize(s[0]);
    }
    if (info != 0) state.SkipWithError("sgesdd failed");
}

// ---- svdfit: a polynomial of degree 5 through noisy points ----

struct FitData {
    int n;
    std::vector<float> x, y, sigma;  // 1-based: element 0 unused
    explicit FitData(int points) : n(points), x(points + 1), y(points + 1), sigma(points + 1)
    {
        std::mt19937 gen(4);
        std::uniform_real_distribution<float> noise(-0.01f, 0.01f), spread(0.5f, 1.5f);
        for (int i = 1; i <= n; i++) {
            x[i] = -1.0f + 2.0f * static_cast<float>(i - 1) / static_cast<float>(n - 1);
            const float t = x[i];
            y[i] = 0.5f - t + 2 * t * t * t - 0.25f * t * t * t * t * t + noise(gen);
            sigma[i] = 0.01f * spread(gen);
        }
    }
};

void ours_svdfit(benchmark::State& state, int n, int terms)
{
    FitData data(n);
    float** u = matrix(1, n, 1, terms);
    float** v = matrix(1, terms, 1, terms);
    float* w = vector(1, terms);
    float* params = vector(1, terms);
    float chi2 = 0;
    for (auto _ : state) {
        svdfit(data.x.data(), data.y.data(), data.sigma.data(), n, params, terms, u, v, w, &chi2, fpoly);
        benchmark::DoNotOptimize(chi2);
    }
    free_vector(params, 1, terms);
    free_vector(w, 1, terms);
    free_matrix(v, 1, terms, 1, terms);
    free_matrix(u, 1, n, 1, terms);
}

// What a user of LAPACK writes for the same fit: fill the weighted design
// matrix and right-hand side, sgelss with the same relative cut, and chi^2.
void peer_sgelss(benchmark::State& state, const Peer* peer, int n, int terms)
{
    if (missing(state, reinterpret_cast<const void*>(peer->sgelss))) return;
    const FitData data(n);
    const int one = 1;
    const float rcond = 1.0e-5f;
    std::vector<float> a(static_cast<std::size_t>(n) * terms), b(n), s(terms), f(terms + 1);
    int rank = 0, lwork = -1, info = 0;
    float query = 0.0f;
    peer->sgelss(&n, &terms, &one, a.data(), &n, b.data(), &n, s.data(), &rcond, &rank, &query, &lwork,
                 &info);
    lwork = static_cast<int>(query);
    std::vector<float> work(lwork);
    for (auto _ : state) {
        for (int i = 1; i <= n; i++) {
            fpoly(data.x[i], f.data(), terms);
            const float r = 1.0f / data.sigma[i];
            for (int j = 1; j <= terms; j++) a[static_cast<std::size_t>(j - 1) * n + (i - 1)] = f[j] * r;
            b[i - 1] = data.y[i] * r;
        }
        peer->sgelss(&n, &terms, &one, a.data(), &n, b.data(), &n, s.data(), &rcond, &rank, work.data(),
                     &lwork, &info);
        float chi2 = 0;
        for (int i = 1; i <= n; i++) {
            fpoly(data.x[i], f.data(), terms);
            float fitted = 0;
            for (int j = 1; j <= terms; j++) fitted += b[j - 1] * f[j];
            const float t = (data.y[i] - fitted) / data.sigma[i];
            chi2 += t * t;
        }
        benchmark::DoNotOptimize(chi2);
    }
    if (info != 0) state.SkipWithError("sgelss failed");
}

// ---- registration ----

template <class Ours, class Peers>
void add(const std::string& routine_case, Ours ours, Peers each_peer)
{
    benchmark::RegisterBenchmark((routine_case + "/ours").c_str(), ours)->Unit(benchmark::kMillisecond);
    for (const Peer& peer : peers()) each_peer(peer);
}

const bool registered = [] {
    for (int n : {8, 50, 200, 500}) {
        const std::string c = "gaussj/" + std::to_string(n);
        add(c, [n](benchmark::State& s) { ours_gaussj(s, n); }, [&](const Peer& p) {
            benchmark::RegisterBenchmark((c + "/" + p.prefix + "sgesv").c_str(), peer_sgesv, &p, n)
                ->Unit(benchmark::kMillisecond);
        });
        if (n >= 200)
            benchmark::RegisterBenchmark((c + "/bound").c_str(), bound_gaussj, n)->Unit(benchmark::kMillisecond);
    }
    for (int n : {50, 500}) {
        const std::string c = "getInverseMatrixUsingSVD/" + std::to_string(n);
        add(c, [n](benchmark::State& s) { ours_inverse(s, n); }, [&](const Peer& p) {
            benchmark::RegisterBenchmark((c + "/" + p.prefix + "sgetrf_sgetri").c_str(), peer_lu_inverse, &p, n)
                ->Unit(benchmark::kMillisecond);
        });
    }
    for (int n : {50, 200}) {
        const std::string c = "jacobi/" + std::to_string(n);
        add(c, [n](benchmark::State& s) { ours_jacobi(s, n); }, [&](const Peer& p) {
            benchmark::RegisterBenchmark((c + "/" + p.prefix + "ssyev").c_str(), peer_ssyev, &p, n)
                ->Unit(benchmark::kMillisecond);
        });
    }
    const int shapes[][2] = {{50, 50}, {200, 200}, {500, 500}, {1000, 50}};
    for (const auto& shape : shapes) {
        const int m = shape[0], n = shape[1];
        const std::string c = "svdcmp/" + (m == n ? std::to_string(n) : std::to_string(m) + "x" + std::to_string(n));
        add(c, [m, n](benchmark::State& s) { ours_svdcmp(s, m, n); }, [&](const Peer& p) {
            benchmark::RegisterBenchmark((c + "/" + p.prefix + "sgesvd").c_str(), peer_sgesvd, &p, m, n)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((c + "/" + p.prefix + "sgesdd").c_str(), peer_sgesdd, &p, m, n)
                ->Unit(benchmark::kMillisecond);
        });
    }
    {
        const int n = 100000, terms = 6;
        const std::string c = "svdfit/1e5_degree5";
        add(c, [](benchmark::State& s) { ours_svdfit(s, n, terms); }, [&](const Peer& p) {
            benchmark::RegisterBenchmark((c + "/" + p.prefix + "sgelss").c_str(), peer_sgelss, &p, n, terms)
                ->Unit(benchmark::kMillisecond);
        });
    }
    return true;
}();

}  // namespace
