// svdcmp, built for each dispatch level (cpu_dispatch.h): the stages in
// order (householder.h, then qr_sweeps.h), on the matrix in its rows or, for
// a tall matrix with few columns, on a copy held by columns; with a thread
// count chosen and a large matrix in its rows, the Householder stages and
// the sweeps' logged rotations on a team of those threads (shared_steps.h);
// the no-convergence flag the sweeps raise, and pythag.
#include "numerics/svd.h"
#include "numerics/svd/householder.h"
#include "numerics/svd/qr_sweeps.h"
#include "numerics/svd/svd_internal.h"
#include "numerics/svd_flag.h"

#include <algorithm>
#include <cstdlib>
#include <memory>


// Raised by svdcmp when a singular value has not converged after its 100th
// pass; cleared at the start of every svdcmp. One per thread, so that
// decompositions on several threads neither race nor see each other's flag.
thread_local bool NoConvergenceInSVD = false;

int svdcmp_no_convergence() { return NoConvergenceInSVD ? 1 : 0; }

namespace mapbatcher::svd {
namespace {


template <class Isa, class M>
MAPBATCHER_ALWAYS_INLINE void decompose(M a, int m, int n, float* w, float** v, float* e, float* work)
{
    bidiagonalise<Isa>(Solo{}, a, m, n, w, e, work);
    accumulate_right<Isa>(Solo{}, a, n, e, v, work);
    accumulate_left<Isa>(Solo{}, a, m, n, w, work);
    diagonalise_apart(Isa{}, a, m, n, w, e, v, nullptr);
}

// A tall matrix with few columns is decomposed in a copy held by columns:
// its rows are short for vectors, its columns long. (At 1000 x 50 the copy
// saves about 6%; at 50 x 50 it costs 7%.) A copy that cannot be had leaves
// the matrix in its rows.
constexpr int widest_by_columns = 64;

MAPBATCHER_ALWAYS_INLINE bool held_by_columns(int m, int n)
{
    return n <= widest_by_columns && m >= 4 * n && m > largest_unlogged;
}

// Copies a[1..m][1..n] into its columns (back, with `back`), four rows at a
// time so that each column takes four neighbours at once.
MAPBATCHER_ALWAYS_INLINE void copy_columns(float** a, int m, int n, float* const* columns, bool back)
{
    int k = 1;
    for (; k + 3 <= m; k += 4) {
        float *r0 = a[k], *r1 = a[k + 1], *r2 = a[k + 2], *r3 = a[k + 3];
        for (int j = 1; j <= n; j++) {
            float* c = columns[j] + k;
            if (back) {
                r0[j] = c[0];
                r1[j] = c[1];
                r2[j] = c[2];
                r3[j] = c[3];
            } else {
                c[0] = r0[j];
                c[1] = r1[j];
                c[2] = r2[j];
                c[3] = r3[j];
            }
        }
    }
    for (; k <= m; k++)
        for (int j = 1; j <= n; j++) {
            if (back)
                a[k][j] = columns[j][k];
            else
                columns[j][k] = a[k][j];
        }
}

template <class Isa>
MAPBATCHER_ALWAYS_INLINE void decompose(float** a, int m, int n, float* w, float** v)
{
    float* e = vector(1, n);
    const Release free_e([&]() MAPBATCHER_INLINE_LAMBDA { free_vector(e, 1, n); });
    const bool narrow = held_by_columns(m, n);
    // Element k of a column at k; columns whole cache lines apart, but not
    // a multiple of 1 KiB, where they would crowd into a few cache sets.
    long column_length = (static_cast<long>(m) + 1 + 15) / 16 * 16;
    if (column_length % 256 == 0) column_length += 16;
    float* store =
        narrow ? static_cast<float*>(std::malloc(sizeof(float) * static_cast<std::size_t>((n + 1) * column_length)))
               : nullptr;
    if (store == nullptr) {
        decompose<Isa>(ByRows{a}, m, n, w, v, e, nullptr);
    } else {
        const Release free_store([&]() MAPBATCHER_INLINE_LAMBDA { std::free(store); });
        float* columns[widest_by_columns + 1];
        for (int j = 1; j <= n; j++) columns[j] = store + (j - 1) * column_length;
        float* work = store + n * column_length;  // n + 1 <= m + 1 floats
        copy_columns(a, m, n, columns, false);
        decompose<Isa>(ByColumns{columns, column_length}, m, n, w, v, e, work);
        copy_columns(a, m, n, columns, true);
    }
}

void decompose_baseline(float** a, int m, int n, float* w, float** v) { decompose<isa::Baseline>(a, m, n, w, v); }
#if MAPBATCHER_X86_DISPATCH
MAPBATCHER_TARGET_V3 void decompose_v3(float** a, int m, int n, float* w, float** v) { decompose<isa::V3>(a, m, n, w, v); }
MAPBATCHER_TARGET_V4 void decompose_v4(float** a, int m, int n, float* w, float** v) { decompose<isa::V4>(a, m, n, w, v); }
#endif

// With a team (a matrix in its rows only): the reduction by pieces of
// rows, the accumulations by pieces of columns, the sweeps' logs by blocks
// of rows (shared_steps.h, qr_sweeps.h).
template <class Isa>
MAPBATCHER_ALWAYS_INLINE void finish(const Shared& to, float** a, int m, int n, float* w, float** v, float* e)
{
    bidiagonalise<Isa>(to, ByRows{a}, m, n, w, e, nullptr);
    accumulate_right<Isa>(to, ByRows{a}, n, e, v, nullptr);
    accumulate_left<Isa>(to, ByRows{a}, m, n, w, nullptr);
    diagonalise_apart(Isa{}, ByRows{a}, m, n, w, e, v, to.team);
}

void finish_baseline(const Shared& to, float** a, int m, int n, float* w, float** v, float* e)
{
    finish<isa::Baseline>(to, a, m, n, w, v, e);
}
#if MAPBATCHER_X86_DISPATCH
MAPBATCHER_TARGET_V3 void finish_v3(const Shared& to, float** a, int m, int n, float* w, float** v, float* e)
{
    finish<isa::V3>(to, a, m, n, w, v, e);
}
MAPBATCHER_TARGET_V4 void finish_v4(const Shared& to, float** a, int m, int n, float* w, float** v, float* e)
{
    finish<isa::V4>(to, a, m, n, w, v, e);
}
#endif

void decompose_shared(float** a, int m, int n, float* w, float** v, int threads)
{
    static const auto stages = MAPBATCHER_DISPATCH(finish);
    float* e = vector(1, n);
    const Release free_e([&] { free_vector(e, 1, n); });
    // A column's factors and coefficients, by row (shared_steps.h), of a
    // or of v.
    const long rows = std::max(m, n);
    float* runs = vector(0, 2 * rows + 1);
    const Release free_runs([&] { free_vector(runs, 0, 2 * rows + 1); });
    const std::unique_ptr<Post[]> posts(new Post[static_cast<std::size_t>(threads)]);
    unsigned long tag = 0;
    pool::Team::lead(threads, [&](pool::Team& team) {
        stages(Shared{&team, runs, runs + rows + 1, posts.get(), &tag}, a, m, n, w, v, e);
    });
}

}  // namespace

namespace {
// One piece of blocks of a shared application; outside the dispatched
// bodies, whose level the copies std::function makes of a task would not
// have: it only hands over to the level's kernel.
struct BlocksTask {
    const ColumnLog* log;
    float** x;
    int rows, cols, width;
    long grain;
    void operator()(long begin, long end) const
    {
        const SharedApply& s = *log->shared;
        float* buffer = s.buffers + (begin / grain) * s.buffer;
        s.kernel(*log, x, static_cast<int>(begin), static_cast<int>(end - 1), rows, cols, buffer, width);
    }
};
}  // namespace

void apply_shared(const ColumnLog& log, float** x, int rows, int cols, int width)
{
    const long blocks = (rows - 1) / width + 1;
    if (pool::Team* team = log.shared->team) {
        team->split(blocks, BlocksTask{&log, x, rows, cols, width, team->piece_length(blocks)});
        return;
    }
    const long grain = (blocks - 1) / log.shared->threads + 1;
    pool::run_single(blocks, grain, BlocksTask{&log, x, rows, cols, width, grain});
}

}  // namespace mapbatcher::svd

using namespace mapbatcher::svd;

float pythag(float a, float b) { return hypotenuse(a, b); }

void svdcmp(float** a, int m, int n, float* w, float** v)
{
    NoConvergenceInSVD = false;
    if (n < 1) return;  // nothing to decompose; vector(1, n) would not be met for n < 0
    // With threads chosen, a large matrix in its rows is decomposed by a
    // team kept for the whole call: its steps are too many and too short
    // for a wake-up each.
    const bool large = static_cast<long>(m) * n >= smallest_shared_matrix && !held_by_columns(m, n);
    const int threads = large ? mapbatcher::pool::single_routine_threads() : 1;
    if (threads > 1) {
        decompose_shared(a, m, n, w, v, threads);
        return;
    }
    static const auto impl = MAPBATCHER_DISPATCH(decompose);
    impl(a, m, n, w, v);
}
