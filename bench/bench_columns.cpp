// The many-column routines beside a loop of our single routines over the
// same columns and beside the route a user of array libraries would take:
// the pseudo-inverse and two OpenBLAS sgemm for the GLM, plain loops in
// float with double sums for the t-tests and correlations, Boost's
// incomplete beta for t_to_p, and FFTW's many-transform plan for the
// spectra. Each case runs at one thread, at four and at every CPU of the
// affinity mask, OpenBLAS and FFTW given the same count and the loops split
// over as many std::threads; the cases of several threads also run ours at
// one thread ("ours_1_thread"), so that ours / ours_1_thread reads the
// speed-up.
//
// Times are wall-clock (run scripts/bench.sh with BENCH_TIME=real for
// these). Cases are named <routine>/<case>/<implementation>.
#include "numerics/stat.h"

#include <benchmark/benchmark.h>
#include <boost/math/special_functions/beta.hpp>
#include <dlfcn.h>
#include <fftw3.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// Counts the CPUs this process may run on, so a run under a narrowed mask gets fewer threads. If
// the call fails the answer is 1, and registration then makes the one-thread cases alone.
int all_cpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// ---- OpenBLAS, by path ----

enum { RowMajor = 101, NoTrans = 111, Trans = 112 };
using sgemm_t = void(int, int, int, int, int, int, float, const float*, int, const float*, int, float, float*, int);
using sgesvd_t = void(const char*, const char*, const int*, const int*, float*, const int*, float*, float*,
                      const int*, float*, const int*, float*, const int*, int*);

// Entry points looked up at run time. A failed load leaves all three pointers null, and a missing
// symbol leaves its own null, so callers test a pointer before using it. Sizes are passed as int,
// so the library must have a 32-bit integer interface. The handle is not kept or closed, and the
// pointers stay usable until the process ends.
struct OpenBlas {
    sgemm_t* sgemm = nullptr;
    sgesvd_t* sgesvd = nullptr;
    void (*set_threads)(int) = nullptr;
    OpenBlas()
    {
        // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a timed call.
        // RTLD_LOCAL keeps the library's symbols from serving others loaded later, and
        // RTLD_DEEPBIND has it look among its own symbols before the program's.
        void* lib = dlopen(MAPBATCHER_OPENBLAS, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
        if (lib == nullptr) return;
        sgemm = reinterpret_cast<sgemm_t*>(dlsym(lib, "cblas_sgemm"));
        sgesvd = reinterpret_cast<sgesvd_t*>(dlsym(lib, "sgesvd_"));
        set_threads = reinterpret_cast<void (*)(int)>(dlsym(lib, "openblas_set_num_threads"));
    }
};

// Loaded on first use, at one thread (its idle threads would otherwise spin
// beside every other case); the GLM cases set the count they need.
const OpenBlas& openblas()
{
    static const OpenBlas loaded = [] {
        // Has to come before dlopen, since OpenBLAS reads the variable while it is being loaded.
        // The last argument overwrites a value already set by the user.
        setenv("OPENBLAS_NUM_THREADS", "1", 1);
        return OpenBlas();
    }();
    return loaded;
}

// ---- Data ----

std::vector<float> normal_block(long count, unsigned seed)
{
    // The seed is fixed by the caller, so the implementations of one routine work on the same
    // values and a repeated run of this program draws them again.
    std::mt19937 engine(seed);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::vector<float> v(static_cast<std::size_t>(count));
    for (float& x : v) x = normal(engine);
    return v;
}

// The same n x columns values held column by column, for the loops.
std::vector<float> by_columns(const std::vector<float>& rows, long n, long columns)
{
    std::vector<float> c(rows.size());
    // Transposes from i * columns + j to j * n + i. With n = 200 and 20,000 columns, point 2 of
    // column 3 moves from 40003 to 602, and a column's points end up side by side.
    for (long i = 0; i < n; i++)
        for (long j = 0; j < columns; j++) c[static_cast<std::size_t>(j * n + i)] = rows[static_cast<std::size_t>(i * columns + j)];
    return c;
}

// Splits [0, count) over `threads` std::threads.
void split(long count, int threads, const std::function<void(long, long)>& body)
{
    // One thread means the caller itself, so the one-thread rows carry no cost of starting and
    // joining a thread.
    if (threads <= 1) {
        body(0, count);
        return;
    }
    std::vector<std::thread> pool;
    // Rounded up so that the pieces cover the whole count: 20,000 over 3 threads gives pieces of
    // 6667, 6667 and 6666.
    const long piece = (count + threads - 1) / threads;
    for (int t = 0; t < threads; t++) {
        const long begin = t * piece, end = std::min(count, begin + piece);
        // Rounding up can use the range up early. For 5 items over 4 threads the piece is 2, the
        // ranges are [0, 2), [2, 4) and [4, 5), and the fourth would begin at 6, so no thread is
        // started for it.
        if (begin < end) pool.emplace_back(body, begin, end);
    }
    // The bodies passed in capture their caller's locals by reference, so no thread may outlive
    // this call. The ranges do not overlap, which lets the bodies write their results without
    // locks.
    for (std::thread& th : pool) th.join();
}

// The flag is tested first, so a case that leaves it false does not load OpenBLAS. Our cases call
// this before their timed loop, so that a one-thread case does not inherit the count of the case
// before it.
void set_all_threads(int threads, bool blas = false)
{
    mapbatcher_set_threads(threads);
    if (blas && openblas().set_threads) openblas().set_threads(threads);
}

// ---- GLM: 20,000 columns x 200 points, intercept, trend, boxcar ----

constexpr long glm_n = 200, glm_m = 3, glm_columns = 20000;

// Inputs shared by the three GLM cases. The design is row-major, 200 rows of 3, and data holds one
// row of 20,000 columns per time point. The column-by-column copy is made last because it reads
// the finished data.
struct Glm {
    std::vector<float> design, sigma, data, data_by_columns;
    Glm() : sigma(glm_n, 1.0f), data(normal_block(glm_n * glm_columns, 1))
    {
        // The third regressor switches every 10 points, starting off: row 15 is (1, 0.075, 1)
        // because 15 / 10 = 1 is odd, and row 25 is (1, 0.125, 0) because 25 / 10 = 2 is even.
        for (long i = 0; i < glm_n; i++)
            design.insert(design.end(), {1.0f, static_cast<float>(i) / glm_n, (i / 10) % 2 ? 1.0f : 0.0f});
        data_by_columns = by_columns(data, glm_n, glm_columns);
    }
};

// Built on the first call, which the cases make before their timed loop, so generating the data is
// not timed and a run without GLM cases does not pay for it.
const Glm& glm()
{
    static const Glm g;
    return g;
}

// The callback given to svdfit receives just a position, an output array and a count, so the
// design reaches it through this pointer. GlmSvdfitLoop sets it before starting threads, which
// then only read it.
const float* glm_basis_design = nullptr;
void glm_row(float x, float* values, int n)
{
    // The position carries a row number from 1 to 200, small enough for a float to hold exactly.
    // For x = 16 and k = 2 this gives row 15 and reads design[46], the trend value 0.075; the
    // output array is filled from index 1.
    const long i = static_cast<long>(x) - 1;
    for (int k = 1; k <= n; k++) values[k] = glm_basis_design[i * glm_m + k - 1];
}

void GlmOurs(benchmark::State& state, int threads)
{
    const Glm& g = glm();
    set_all_threads(threads);
    std::vector<float> params(glm_m * glm_columns), chi2(glm_columns), cov(glm_m * glm_m), w(glm_m);
    long rank, dof;
    for (auto _ : state) {
        svdfit_columns(g.design.data(), glm_n, glm_m, g.sigma.data(), g.data.data(), glm_columns, glm_columns,
                       params.data(), chi2.data(), cov.data(), w.data(), &rank, &dof);
        // Makes the result count as used, so the compiler cannot drop the computation. The buffers
        // are allocated before the loop and stay out of the time.
        benchmark::DoNotOptimize(chi2.data());
    }
    state.SetItemsProcessed(state.iterations() * glm_columns);
}

void GlmSvdfitLoop(benchmark::State& state, int threads)
{
    const Glm& g = glm();
    glm_basis_design = g.design.data();
    std::vector<float> params(glm_m * glm_columns), chi2(glm_columns);
    // One element longer than the data because svdfit is handed these arrays from their base and
    // counts from 1; element 0 is filler. The data and parameter pointers are moved back by one
    // instead, so that index 1 falls on a column's first value.
    std::vector<float> x(glm_n + 1), sigma(glm_n + 1, 1.0f);
    for (long i = 1; i <= glm_n; i++) x[static_cast<std::size_t>(i)] = static_cast<float>(i);
    for (auto _ : state) {
        split(glm_columns, threads, [&](long begin, long end) {
            // Each range has its own u, v and w, since svdfit uses them as work arrays and threads
            // sharing them would overwrite one another. They are allocated once per range and
            // iteration, not per column, and that small cost is inside the time.
            float** u = matrix(1, glm_n, 1, glm_m);
            float** v = matrix(1, glm_m, 1, glm_m);
            float* w = vector(1, glm_m);
            // Column j takes 200 values from j * 200 and puts its 3 parameters at j * 3: column 2
            // reads from 400 and writes from 6. No two columns share an output element.
            for (long j = begin; j < end; j++)
                svdfit(x.data(), const_cast<float*>(g.data_by_columns.data()) + j * glm_n - 1, sigma.data(), glm_n,
                       params.data() + j * glm_m - 1, glm_m, u, v, w, &chi2[static_cast<std::size_t>(j)], glm_row);
            free_vector(w, 1, glm_m);
            free_matrix(v, 1, glm_m, 1, glm_m);
            free_matrix(u, 1, glm_n, 1, glm_m);
        });
        benchmark::DoNotOptimize(chi2.data());
    }
    state.SetItemsProcessed(state.iterations() * glm_columns);
}

// pinv(X) from one SVD, B = pinv(X) Y, R = Y - X B, chi2 = column sums of R^2.
void GlmPinv(benchmark::State& state, int threads)
{
    const OpenBlas& blas = openblas();
    // Checked before any data are built. SkipWithError only marks the case as failed, so the
    // return is needed to keep the null pointers from being called.
    if (blas.sgemm == nullptr || blas.sgesvd == nullptr) {
        state.SkipWithError("OpenBLAS not loaded");
        return;
    }
    const Glm& g = glm();
    set_all_threads(threads, true);
    std::vector<float> pinv(glm_m * glm_n), b(glm_m * glm_columns), r(g.data.size()), chi2(glm_columns);
    const int n = glm_n, m = glm_m;
    for (auto _ : state) {
        // X column-major is X^T row-major: the design as given, read as m x n.
        std::vector<float> a(g.design.size()), s(glm_m), u(glm_n * glm_m), vt(glm_m * glm_m);
        // Column-major storage puts element (i, k) at k * 200 + i, so design[46], row 15 of the
        // trend, goes to a[215]. The copy is made anew in every iteration because sgesvd destroys
        // its input matrix.
        for (long i = 0; i < glm_n; i++)
            for (long k = 0; k < glm_m; k++) a[static_cast<std::size_t>(k * glm_n + i)] = g.design[static_cast<std::size_t>(i * glm_m + k)];
        // A work length of -1 asks sgesvd for its preferred work size, which it returns as a float
        // in query without factoring anything. The next call, with a buffer of that size, does the
        // decomposition.
        int lwork = -1, info = 0;
        float query;
        blas.sgesvd("S", "S", &n, &m, a.data(), &n, s.data(), u.data(), &n, vt.data(), &m, &query, &lwork, &info);
        lwork = static_cast<int>(query);
        std::vector<float> work(static_cast<std::size_t>(lwork));
        // With "S" for both sides LAPACK returns the thin factors, U of 200 x 3 and V^T of 3 x 3,
        // which is what u and vt have room for.
        blas.sgesvd("S", "S", &n, &m, a.data(), &n, s.data(), u.data(), &n, vt.data(), &m, work.data(), &lwork, &info);
        // pinv = V diag(1/s) U^T, m x n row-major.
        const float cut = 1e-5f * s[0];
        // Singular values come in descending order, so s[0] is the largest and the cut is relative
        // to it. Directions at or below the cut are left out, which avoids dividing by a value
        // near zero when regressors are nearly dependent.
        for (long k = 0; k < glm_m; k++)
            for (long i = 0; i < glm_n; i++) {
                // Entry (k, i) sums V(k, l) / s(l) * U(i, l) over l. As vt holds V^T column-major,
                // V(k, l) lies at k * 3 + l, and U(i, l) lies at l * 200 + i.
                float sum = 0.0f;
                for (long l = 0; l < glm_m; l++)
                    if (s[static_cast<std::size_t>(l)] > cut)
                        sum += vt[static_cast<std::size_t>(k * glm_m + l)] / s[static_cast<std::size_t>(l)] * u[static_cast<std::size_t>(l * glm_n + i)];
                pinv[static_cast<std::size_t>(k * glm_n + i)] = sum;
            }
        // (3 x 200) times (200 x 20,000) gives the 3 x 20,000 parameters. The zero beta makes
        // sgemm ignore what the previous iteration left in b.
        blas.sgemm(RowMajor, NoTrans, NoTrans, m, glm_columns, n, 1.0f, pinv.data(), n, g.data.data(), glm_columns, 0.0f,
                   b.data(), glm_columns);
        // The next product subtracts X B from r in place (alpha -1, beta 1), so r has to start as
        // a fresh copy of the data in every iteration.
        std::memcpy(r.data(), g.data.data(), r.size() * sizeof(float));
        blas.sgemm(RowMajor, NoTrans, NoTrans, n, glm_columns, m, -1.0f, g.design.data(), m, b.data(), glm_columns, 1.0f,
                   r.data(), glm_columns);
        // Threads divide the columns, but the rows form the outer loop, so each thread reads
        // stretches of r that are contiguous in memory. The sums are cleared first because chi2
        // outlives the iteration.
        split(glm_columns, threads, [&](long begin, long end) {
            for (long j = begin; j < end; j++) chi2[static_cast<std::size_t>(j)] = 0.0f;
            for (long i = 0; i < glm_n; i++)
                for (long j = begin; j < end; j++) {
                    const float e = r[static_cast<std::size_t>(i * glm_columns + j)];
                    chi2[static_cast<std::size_t>(j)] += e * e;
                }
        });
        benchmark::DoNotOptimize(chi2.data());
    }
    state.SetItemsProcessed(state.iterations() * glm_columns);
}

// ---- ttest: 20 + 20 subjects at 50,000 voxels ----

constexpr long subjects = 20, voxels = 50000;

// The groups use different seeds but the same distribution, so their true means are equal. The
// copies ending in c hold one voxel's 20 subjects side by side for the two loop cases;
// ttest_columns reads the row-major originals.
struct Groups {
    std::vector<float> g1, g2, g1c, g2c;
    Groups() : g1(normal_block(subjects * voxels, 2)), g2(normal_block(subjects * voxels, 3))
    {
        g1c = by_columns(g1, subjects, voxels);
        g2c = by_columns(g2, subjects, voxels);
    }
};

const Groups& groups()
{
    static const Groups g;
    return g;
}

void TtestOurs(benchmark::State& state, int threads)
{
    const Groups& g = groups();
    set_all_threads(threads);
    std::vector<float> t(voxels);
    for (auto _ : state) {
        // The last argument is null here and in TtestLoop alike, and TtestPlain likewise stores
        // nothing but t.
        ttest_columns(g.g1.data(), subjects, voxels, g.g2.data(), subjects, voxels, voxels, t.data(), nullptr);
        benchmark::DoNotOptimize(t.data());
    }
    state.SetItemsProcessed(state.iterations() * voxels);
}

void TtestLoop(benchmark::State& state, int threads)
{
    const Groups& g = groups();
    std::vector<float> t(voxels);
    for (auto _ : state) {
        split(voxels, threads, [&](long begin, long end) {
            // The step back by one puts index 1 of the single routine on the voxel's first
            // subject: voxel 3 starts at offset 60 and is passed as 59.
            for (long j = begin; j < end; j++)
                ttest(g.g1c.data() + j * subjects - 1, subjects, g.g2c.data() + j * subjects - 1, subjects,
                      &t[static_cast<std::size_t>(j)], nullptr);
        });
        benchmark::DoNotOptimize(t.data());
    }
    state.SetItemsProcessed(state.iterations() * voxels);
}

// Pooled-variance t as a user would write it: float data, double sums.
void TtestPlain(benchmark::State& state, int threads)
{
    const Groups& g = groups();
    std::vector<float> t(voxels);
    for (auto _ : state) {
        split(voxels, threads, [&](long begin, long end) {
            for (long j = begin; j < end; j++) {
                const float* a = g.g1c.data() + j * subjects;
                const float* b = g.g2c.data() + j * subjects;
                double sa = 0, sb = 0;
                for (long i = 0; i < subjects; i++) {
                    sa += a[i];
                    sb += b[i];
                }
                const double ma = sa / subjects, mb = sb / subjects;
                double va = 0, vb = 0;
                // The deviations need the finished means, hence a second pass over the subjects.
                for (long i = 0; i < subjects; i++) {
                    va += (a[i] - ma) * (a[i] - ma);
                    vb += (b[i] - mb) * (b[i] - mb);
                }
                // Divides by 20 + 20 - 2 = 38. The factor 2 / subjects below stands for 1/n1 +
                // 1/n2 and holds only for groups of equal size. With a pooled variance of 1 and
                // means 0.5 apart, t = 0.5 / sqrt(0.1), about 1.58.
                const double pooled = (va + vb) / (2 * subjects - 2);
                t[static_cast<std::size_t>(j)] = static_cast<float>((ma - mb) / std::sqrt(pooled * 2.0 / subjects));
            }
        });
        benchmark::DoNotOptimize(t.data());
    }
    state.SetItemsProcessed(state.iterations() * voxels);
}

// ---- pearsn: 20,000 columns x 200 points against a seed ----

constexpr long corr_n = 200, corr_columns = 20000;

// One seed series of 200 points is correlated with all 20,000 columns. It has its own random seed,
// so it is not a copy of any stretch of the data.
struct Correlation {
    std::vector<float> data, by_column, seed;
    Correlation() : data(normal_block(corr_n * corr_columns, 4)), seed(normal_block(corr_n, 5))
    {
        by_column = by_columns(data, corr_n, corr_columns);
    }
};

const Correlation& correlation()
{
    static const Correlation c;
    return c;
}

void PearsnOurs(benchmark::State& state, int threads)
{
    const Correlation& c = correlation();
    set_all_threads(threads);
    std::vector<float> r(corr_columns);
    for (auto _ : state) {
        pearsn_columns(c.data.data(), corr_n, corr_columns, corr_columns, c.seed.data(), r.data(), nullptr);
        benchmark::DoNotOptimize(r.data());
    }
    state.SetItemsProcessed(state.iterations() * corr_columns);
}

void PearsnLoop(benchmark::State& state, int threads)
{
    const Correlation& c = correlation();
    std::vector<float> r(corr_columns);
    for (auto _ : state) {
        // Threads share the seed series and read it only through the same shifted pointer; each
        // writes r for its own columns.
        split(corr_columns, threads, [&](long begin, long end) {
            for (long j = begin; j < end; j++)
                pearsn(c.by_column.data() + j * corr_n - 1, c.seed.data() - 1, corr_n, &r[static_cast<std::size_t>(j)],
                       nullptr, nullptr);
        });
        benchmark::DoNotOptimize(r.data());
    }
    state.SetItemsProcessed(state.iterations() * corr_columns);
}

void PearsnPlain(benchmark::State& state, int threads)
{
    const Correlation& c = correlation();
    std::vector<float> r(corr_columns);
    for (auto _ : state) {
        split(corr_columns, threads, [&](long begin, long end) {
            // The seed's mean does not depend on the column, so it is computed once per range. Its
            // sum of squares yy, in contrast, is formed again for each column.
            double sy = 0;
            for (long i = 0; i < corr_n; i++) sy += c.seed[static_cast<std::size_t>(i)];
            const double my = sy / corr_n;
            for (long j = begin; j < end; j++) {
                const float* x = c.by_column.data() + j * corr_n;
                double sx = 0;
                for (long i = 0; i < corr_n; i++) sx += x[i];
                const double mx = sx / corr_n;
                double xx = 0, yy = 0, xy = 0;
                for (long i = 0; i < corr_n; i++) {
                    const double dx = x[i] - mx, dy = c.seed[static_cast<std::size_t>(i)] - my;
                    xx += dx * dx;
                    yy += dy * dy;
                    xy += dx * dy;
                }
                // A constant column would have xx = 0 and xy = 0, and 0 / 0 would give a NaN; the
                // random columns here vary.
                r[static_cast<std::size_t>(j)] = static_cast<float>(xy / std::sqrt(xx * yy));
            }
        });
        benchmark::DoNotOptimize(r.data());
    }
    state.SetItemsProcessed(state.iterations() * corr_columns);
}

// ---- t_to_p of 10^7 values ----

constexpr long t_count = 10000000;
// The degrees of freedom that two groups of 20 give, 20 + 20 - 2, as in the t-test cases.
constexpr unsigned long t_df = 38;

// Doubling the normal values spreads them over more of the tails: about 32 percent lie beyond 2 in
// absolute value, against about 5 percent without it.
const std::vector<float>& t_values()
{
    static const std::vector<float> t = [] {
        std::vector<float> v = normal_block(t_count, 6);
        for (float& x : v) x *= 2.0f;
        return v;
    }();
    return t;
}

void TtopOurs(benchmark::State& state, int threads)
{
    const std::vector<float>& t = t_values();
    set_all_threads(threads);
    std::vector<float> p(t.size());
    for (auto _ : state) {
        t_to_p_array(t.data(), t_count, t_df, p.data());
        benchmark::DoNotOptimize(p.data());
    }
    state.SetItemsProcessed(state.iterations() * t_count);
}

void TtopLoop(benchmark::State& state, int threads)
{
    const std::vector<float>& t = t_values();
    std::vector<float> p(t.size());
    for (auto _ : state) {
        split(t_count, threads, [&](long begin, long end) {
            for (long i = begin; i < end; i++) p[static_cast<std::size_t>(i)] = t_to_p(t[static_cast<std::size_t>(i)], t_df);
        });
        benchmark::DoNotOptimize(p.data());
    }
    state.SetItemsProcessed(state.iterations() * t_count);
}

void TtopBoost(benchmark::State& state, int threads)
{
    const std::vector<float>& t = t_values();
    std::vector<float> p(t.size());
    // Kept in float so that all three arguments of ibeta are float. The two-sided p of t is the
    // incomplete beta with parameters df / 2 = 19 and 1/2 at df / (df + t * t); t = 0 gives the
    // argument 1 and p = 1, and the sign of t drops out in the square.
    const float df = static_cast<float>(t_df);
    for (auto _ : state) {
        split(t_count, threads, [&](long begin, long end) {
            for (long i = begin; i < end; i++) {
                const float x = t[static_cast<std::size_t>(i)];
                p[static_cast<std::size_t>(i)] = boost::math::ibeta(0.5f * df, 0.5f, df / (df + x * x));
            }
        });
        benchmark::DoNotOptimize(p.data());
    }
    state.SetItemsProcessed(state.iterations() * t_count);
}

// ---- realft of 20,000 series of 256 points ----

constexpr long fft_n = 256, fft_columns = 20000;

// Time-major like the other blocks: point i of series j at i * 20,000 + j. RealftLoop makes a
// rearranged copy of it before timing starts.
const std::vector<float>& fft_input()
{
    static const std::vector<float> v = normal_block(fft_n * fft_columns, 7);
    return v;
}

void RealftOurs(benchmark::State& state, int threads)
{
    set_all_threads(threads);
    std::vector<float> work(fft_input().size());
    for (auto _ : state) {
        // The transform overwrites its input, so each iteration starts from a fresh copy. The copy
        // is timed, and the two peers make one of the same size.
        std::memcpy(work.data(), fft_input().data(), work.size() * sizeof(float));
        realft_columns(work.data(), fft_n, fft_columns, fft_columns, 1);
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(state.iterations() * fft_columns);
}

void RealftLoop(benchmark::State& state, int threads)
{
    // Series one after another, as the single routine takes them.
    const std::vector<float> input = by_columns(fft_input(), fft_n, fft_columns);
    std::vector<float> work(input.size());
    for (auto _ : state) {
        std::memcpy(work.data(), input.data(), work.size() * sizeof(float));
        split(fft_columns, threads, [&](long begin, long end) {
            // Series j occupies 256 values from j * 256 and is transformed in place, so the ranges
            // touch separate parts of work.
            for (long j = begin; j < end; j++) realft(work.data() + j * fft_n - 1, fft_n, 1);
        });
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(state.iterations() * fft_columns);
}

void RealftFftw(benchmark::State& state, int threads)
{
#if MAPBATCHER_FFTW_THREADS
    // FFTW wants its thread support initialised before other calls, and the static does this once
    // for all runs. The thread count applies to plans made afterwards, so it has to be set before
    // the plan below.
    static const bool threads_ready = fftwf_init_threads() != 0;
    if (threads_ready) fftwf_plan_with_nthreads(threads);
#else
    // Without the threads library the one-thread case still runs, while the others are reported as
    // skipped and not timed at the wrong count.
    if (threads > 1) {
        state.SkipWithError("no FFTW threads library");
        return;
    }
#endif
    // The same time-major layout: point i of series j at i * columns + j.
    float* in = fftwf_alloc_real(fft_n * fft_columns);
    // A real series of 256 points has 256 / 2 + 1 = 129 distinct complex outputs, the rest being
    // their conjugates.
    fftwf_complex* out = fftwf_alloc_complex((fft_n / 2 + 1) * fft_columns);
    const int n = fft_n;
    // Stride 20,000 and distance 1 describe the interleaved series: successive points are a row
    // apart, successive series one element apart. FFTW_MEASURE writes to both arrays while
    // planning, so the input may be copied in only after this call.
    fftwf_plan plan = fftwf_plan_many_dft_r2c(1, &n, fft_columns, in, nullptr, fft_columns, 1, out, nullptr,
                                              fft_columns, 1, FFTW_MEASURE);
    for (auto _ : state) {
        std::memcpy(in, fft_input().data(), fft_input().size() * sizeof(float));
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
    }
    // The plan refers to both arrays, so it goes first; memory from the fftwf_alloc functions must
    // be returned with fftwf_free.
    fftwf_destroy_plan(plan);
    fftwf_free(out);
    fftwf_free(in);
    state.SetItemsProcessed(state.iterations() * fft_columns);
}

// ---- Registration ----

using Body = void (*)(benchmark::State&, int);

// One routine with its peers. All bodies share one signature, so registration can pair any of them
// with any thread count.
struct Case {
    const char* name;
    Body ours;
    std::vector<std::pair<const char*, Body>> peers;
};

// Initialising this constant runs the registration before main, so the cases exist when the
// benchmark library looks for them. No input data are built here; that waits until a case runs.
const bool registered = [] {
    const Case cases[] = {
        {"glm/20000x200x3", GlmOurs, {{"svdfit_loop", GlmSvdfitLoop}, {"openblas_pinv_sgemm", GlmPinv}}},
        {"ttest/20+20x50000", TtestOurs, {{"ttest_loop", TtestLoop}, {"plain_loop", TtestPlain}}},
        {"pearsn/20000x200", PearsnOurs, {{"pearsn_loop", PearsnLoop}, {"plain_loop", PearsnPlain}}},
        {"t_to_p/1e7", TtopOurs, {{"t_to_p_loop", TtopLoop}, {"boost_ibeta", TtopBoost}}},
        {"realft/20000x256", RealftOurs, {{"realft_loop", RealftLoop}, {"fftw_many_r2c", RealftFftw}}},
    };
    // One thread, four (where there are more), and every CPU.
    const int every = all_cpus();
    // The strict comparisons keep a count from appearing twice: 8 CPUs give 1, 4 and 8, 4 give 1
    // and 4, 2 give 1 and 2, and a single CPU gives 1.
    std::vector<int> counts{1};
    if (every > 4) counts.push_back(4);
    if (every > 1) counts.push_back(every);
    for (int threads : counts) {
        for (const Case& c : cases) {
            const std::string base = std::string(c.name) + "_" + std::to_string(threads) + "t/";
            auto add = [&](const std::string& impl, Body body, int count) {
                // The inner lambda copies body and count because it runs long after this loop has
                // ended. Wall-clock time is needed since the CPU time of the calling thread would
                // miss the work of the others.
                benchmark::RegisterBenchmark((base + impl).c_str(), [body, count](benchmark::State& s) { body(s, count); })
                    ->UseRealTime()
                    ->Unit(benchmark::kMillisecond);
            };
            add("ours", c.ours, threads);
            for (const auto& [peer, body] : c.peers) add(peer, body, threads);
            // Registered under the name of the larger count, such as
            // glm/20000x200x3_4t/ours_1_thread, so that it stands beside the row it is compared
            // with. At one thread it would merely repeat "ours".
            if (threads > 1) add("ours_1_thread", c.ours, 1);
        }
    }
    return true;
}();

}  // namespace
