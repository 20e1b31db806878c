// The single routines on one large problem at 1, 2, 4 and 8 threads
// (mapbatcher_set_threads), beside OpenBLAS given the same count
// (openblas_set_num_threads). OpenBLAS is loaded by path, as in
// bench_linalg. Threads make the process's CPU time meaningless: every case
// reports the wall-clock time.
//
// Cases are named <routine>/<size>_t<threads>/<implementation>; the speed-up
// of a count is the t1 time of the same side divided by its own.
#include "numerics/gaussj.h"
#include "numerics/jacobi.h"
#include "numerics/nrutil.h"
#include "numerics/svd.h"
#include "numerics/threads.h"

#include "matrices.h"
#include "thread_counts.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using bench::column_major;
using bench::load;
using bench::random_block;
using bench::random_symmetric;
using bench::random_system;

using sgesv_t = void(const int*, const int*, float*, const int*, int*, float*, const int*, int*);
using sgetrf_t = void(const int*, const int*, float*, const int*, int*, int*);
using sgetri_t = void(const int*, float*, const int*, const int*, float*, const int*, int*);
using ssyev_t = void(const char*, const char*, const int*, float*, const int*, float*, float*, const int*, int*,
                     std::size_t, std::size_t);
using sgesvd_t = void(const char*, const char*, const int*, const int*, float*, const int*, float*, float*,
                      const int*, float*, const int*, float*, const int*, int*, std::size_t, std::size_t);

// Times this library's dense solvers against OpenBLAS on equal seeded data, one case per routine,
// size, side and thread count. A static initialiser calls pair, which registers both sides of each
// case. An ours_ function holds a Threads guard while it runs; a peer_ function first goes through
// peer_ready, which sets the count on the OpenBLAS table that openblas() loads once and shares.
// Matrices are allocated before the timed loop, and a routine that overwrites its input gets a new
// copy inside it, so that copy is part of the time.
struct OpenBlas {
    sgesv_t* sgesv = nullptr;
    sgetrf_t* sgetrf = nullptr;
    sgetri_t* sgetri = nullptr;
    ssyev_t* ssyev = nullptr;
    sgesvd_t* sgesvd = nullptr;
    void (*set_threads)(int) = nullptr;
};

// The function-local static runs its lambda on the first call only. A failed load is kept as well:
// the pointers stay null and later calls do not try again.
const OpenBlas& openblas()
{
    static const OpenBlas loaded = [] {
        OpenBlas o;
        // Has to precede dlopen, because OpenBLAS reads the variable while it initialises. The
        // final 1 replaces a value already in the environment.
        setenv("OPENBLAS_NUM_THREADS", "8", 1);  // the largest count asked for below
        // RTLD_LOCAL keeps OpenBLAS's symbols from serving other libraries, and RTLD_DEEPBIND
        // makes it prefer its own over same-named ones already in the process. RTLD_NOW resolves
        // symbols at load, so lazy binding does not fall into a timed call.
        void* lib = dlopen(MAPBATCHER_OPENBLAS, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
        if (lib == nullptr) return o;
        // The trailing underscore is the Fortran entry point, hence arguments passed by pointer. A
        // missing symbol gives null here instead of an error.
        o.sgesv = reinterpret_cast<sgesv_t*>(dlsym(lib, "sgesv_"));
        o.sgetrf = reinterpret_cast<sgetrf_t*>(dlsym(lib, "sgetrf_"));
        o.sgetri = reinterpret_cast<sgetri_t*>(dlsym(lib, "sgetri_"));
        o.ssyev = reinterpret_cast<ssyev_t*>(dlsym(lib, "ssyev_"));
        o.sgesvd = reinterpret_cast<sgesvd_t*>(dlsym(lib, "sgesvd_"));
        o.set_threads = reinterpret_cast<void (*)(int)>(dlsym(lib, "openblas_set_num_threads"));
        return o;
    }();
    return loaded;
}

// Call before the timed loop and return at once on false, since the case is then already marked as
// skipped. The count is global to OpenBLAS and stays in force until another peer case sets its
// own.
bool peer_ready(benchmark::State& state, const void* routine, int threads)
{
    const OpenBlas& o = openblas();
    if (routine == nullptr || o.set_threads == nullptr) {
        state.SkipWithError("OpenBLAS or routine not found");
        return false;
    }
    o.set_threads(threads);
    return true;
}

// Our routine with `threads` threads for the duration of one case.
struct Threads {
    explicit Threads(int count) { mapbatcher_set_threads(count); }
    // Runs on every way out of the case, so its count does not carry over to the next one.
    ~Threads() { mapbatcher_set_threads(0); }
};

// gaussj leaves the inverse in a and the solution in b, whereas sgesv only factorises and solves;
// the two sides do not do equal work.
void ours_gaussj(benchmark::State& state, int n, int threads)
{
    const Threads use(threads);
    const std::vector<float> x = random_system(n, 1), y = random_block(n, 1, 2);
    float** a = matrix(1, n, 1, n);
    float** b = matrix(1, n, 1, 1);
    for (auto _ : state) {
        // Both arrays were overwritten by the previous iteration; without the reload the next one
        // would solve a different system.
        load(a, x, 1);
        load(b, y, 1);
        gaussj(a, n, b, 1);
        benchmark::DoNotOptimize(b[1][1]);
    }
    free_matrix(b, 1, n, 1, 1);
    free_matrix(a, 1, n, 1, n);
}

void peer_sgesv(benchmark::State& state, int n, int threads)
{
    if (!peer_ready(state, reinterpret_cast<const void*>(openblas().sgesv), threads)) return;
    // LAPACK expects columns in one run, so the row-major system is transposed once, outside the
    // timing. The single right-hand side reads the same either way.
    const std::vector<float> x = column_major(random_system(n, 1), n, n), y = random_block(n, 1, 2);
    std::vector<float> a(x.size()), b(y.size());
    std::vector<int> pivots(n);
    const int one = 1;
    int info = 0;
    for (auto _ : state) {
        std::copy(x.begin(), x.end(), a.begin());
        std::copy(y.begin(), y.end(), b.begin());
        openblas().sgesv(&n, &one, a.data(), &n, pivots.data(), b.data(), &n, &info);
        benchmark::DoNotOptimize(b[0]);
    }
    // info holds the last call's result, which stands for the others because each iteration solves
    // the same system.
    if (info != 0) state.SkipWithError("sgesv failed");
}

void ours_svdcmp(benchmark::State& state, int m, int n, int threads)
{
    const Threads use(threads);
    const std::vector<float> x = random_block(m, n, 1);
    float** a = matrix(1, m, 1, n);
    float** v = matrix(1, n, 1, n);
    float* w = vector(1, n);
    for (auto _ : state) {
        load(a, x, 1);
        // Replaces a with the left vectors, so a must be loaded again before each call.
        svdcmp(a, m, n, w, v);
        benchmark::DoNotOptimize(w[1]);
    }
    free_vector(w, 1, n);
    free_matrix(v, 1, n, 1, n);
    free_matrix(a, 1, m, 1, n);
}

void peer_sgesvd(benchmark::State& state, int m, int n, int threads)
{
    if (!peer_ready(state, reinterpret_cast<const void*>(openblas().sgesvd), threads)) return;
    const std::vector<float> x = column_major(random_block(m, n, 1), m, n);
    // With "S" sgesvd returns only the first k vectors of each side: for 2000x200, k is 200, u is
    // 2000x200 and vt 200x200, the same shapes svdcmp fills.
    const int k = std::min(m, n);
    std::vector<float> a(x.size()), s(k), u(static_cast<std::size_t>(m) * k), vt(static_cast<std::size_t>(k) * n);
    int lwork = -1, info = 0;
    float query = 0.0f;
    // With lwork at -1 this is a workspace query: it computes no decomposition and only writes the
    // best work size into query. The trailing 1, 1 are the hidden Fortran lengths of the two
    // option strings.
    openblas().sgesvd("S", "S", &m, &n, a.data(), &m, s.data(), u.data(), &m, vt.data(), &k, &query, &lwork, &info,
                      1, 1);
    lwork = static_cast<int>(query);
    std::vector<float> work(lwork);
    for (auto _ : state) {
        std::copy(x.begin(), x.end(), a.begin());
        openblas().sgesvd("S", "S", &m, &n, a.data(), &m, s.data(), u.data(), &m, vt.data(), &k, work.data(),
                          &lwork, &info, 1, 1);
        benchmark::DoNotOptimize(s[0]);
    }
    if (info != 0) state.SkipWithError("sgesvd failed");
}

void ours_inverse(benchmark::State& state, int n, int threads)
{
    const Threads use(threads);
    const std::vector<float> x = random_system(n, 1);
    float** a = matrix(0, n - 1, 0, n - 1);
    float** b = matrix(0, n - 1, 0, n - 1);
    // Loaded once, so repeated iterations depend on getInverseMatrixUsingSVD leaving a as it was.
    // Indices start at 0 here, unlike the other routines.
    load(a, x, 0);
    for (auto _ : state) {
        getInverseMatrixUsingSVD(a, b, n);
        benchmark::DoNotOptimize(b[0][0]);
    }
    free_matrix(b, 0, n - 1, 0, n - 1);
    free_matrix(a, 0, n - 1, 0, n - 1);
}

void peer_lu_inverse(benchmark::State& state, int n, int threads)
{
    if (!peer_ready(state, reinterpret_cast<const void*>(openblas().sgetri), threads)) return;
    const std::vector<float> x = column_major(random_system(n, 1), n, n);
    std::vector<float> a(x.size());
    std::vector<int> pivots(n);
    int info = 0, lwork = -1;
    float query = 0.0f;
    openblas().sgetri(&n, a.data(), &n, pivots.data(), &query, &lwork, &info);
    // sgetri requires at least n floats of workspace, so n is the lower bound whatever the query
    // returned.
    lwork = std::max(n, static_cast<int>(query));
    std::vector<float> work(lwork);
    for (auto _ : state) {
        std::copy(x.begin(), x.end(), a.begin());
        // sgetri works from the factors and pivots that sgetrf leaves in a and pivots, so the
        // order is fixed and both calls count as one inversion.
        openblas().sgetrf(&n, &n, a.data(), &n, pivots.data(), &info);
        openblas().sgetri(&n, a.data(), &n, pivots.data(), work.data(), &lwork, &info);
        benchmark::DoNotOptimize(a[0]);
    }
    if (info != 0) state.SkipWithError("sgetrf/sgetri failed");
}

void ours_jacobi(benchmark::State& state, int n, int threads)
{
    const Threads use(threads);
    const std::vector<float> x = random_symmetric(n, 1);
    float** a = matrix(1, n, 1, n);
    float** v = matrix(1, n, 1, n);
    float* d = vector(1, n);
    int rotations = 0;
    for (auto _ : state) {
        // jacobi destroys part of a while it rotates, hence the reload.
        load(a, x, 1);
        jacobi(a, n, d, v, &rotations);
        benchmark::DoNotOptimize(d[1]);
    }
    free_vector(d, 1, n);
    free_matrix(v, 1, n, 1, n);
    free_matrix(a, 1, n, 1, n);
}

void peer_ssyev(benchmark::State& state, int n, int threads)
{
    if (!peer_ready(state, reinterpret_cast<const void*>(openblas().ssyev), threads)) return;
    // No column_major here: a symmetric matrix is the same by rows and by columns.
    const std::vector<float> x = random_symmetric(n, 1);
    std::vector<float> a(x.size()), w(n);
    int lwork = -1, info = 0;
    float query = 0.0f;
    openblas().ssyev("V", "U", &n, a.data(), &n, w.data(), &query, &lwork, &info, 1, 1);
    lwork = static_cast<int>(query);
    std::vector<float> work(lwork);
    for (auto _ : state) {
        std::copy(x.begin(), x.end(), a.begin());
        // "V" asks for eigenvectors too, as jacobi computes them. They overwrite a, so it is
        // copied again each time.
        openblas().ssyev("V", "U", &n, a.data(), &n, w.data(), work.data(), &lwork, &info, 1, 1);
        benchmark::DoNotOptimize(w[0]);
    }
    if (info != 0) state.SkipWithError("ssyev failed");
}

// Registers two cases per thread count, for example svdcmp/2000x200_t4/ours and
// svdcmp/2000x200_t4/openblas_sgesvd. Both functions receive m, n and the count in that order.
void pair(const std::string& routine, const std::string& size, const char* peer, void (*ours)(benchmark::State&, int, int, int),
          void (*theirs)(benchmark::State&, int, int, int), int m, int n)
{
    for (const int t : bench::thread_counts()) {
        const std::string c = routine + "/" + size + "_t" + std::to_string(t) + "/";
        benchmark::RegisterBenchmark((c + "ours").c_str(), ours, m, n, t)->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark((c + "openblas_" + peer).c_str(), theirs, m, n, t)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}

// Initialised before main, so the cases exist when the benchmark runner starts; the value itself
// carries no information.
const bool registered = [] {
    // The square routines take a single size, so these lambdas drop m to fit the signature pair
    // expects.
    pair("gaussj", "1000", "sgesv", [](benchmark::State& s, int, int n, int t) { ours_gaussj(s, n, t); },
         [](benchmark::State& s, int, int n, int t) { peer_sgesv(s, n, t); }, 1000, 1000);
    pair("svdcmp", "1000x1000", "sgesvd", ours_svdcmp, peer_sgesvd, 1000, 1000);
    pair("svdcmp", "2000x200", "sgesvd", ours_svdcmp, peer_sgesvd, 2000, 200);
    pair("getInverseMatrixUsingSVD", "1000", "lu_inverse",
         [](benchmark::State& s, int, int n, int t) { ours_inverse(s, n, t); },
         [](benchmark::State& s, int, int n, int t) { peer_lu_inverse(s, n, t); }, 1000, 1000);
    pair("jacobi", "500", "ssyev", [](benchmark::State& s, int, int n, int t) { ours_jacobi(s, n, t); },
         [](benchmark::State& s, int, int n, int t) { peer_ssyev(s, n, t); }, 500, 500);
    return true;
}();

}  // namespace
