// Gauss-Jordan elimination with full pivoting, and the reordering that spreads
// a covariance matrix of fitted parameters over the whole parameter set.
//
// Rows are exchanged element by element rather than by swapping row pointers,
// so any row-pointer matrix works, also one whose rows are not contiguous, and
// the caller's row-pointer array is never rewritten.
//
// Speed without changing a bit: the row updates of a pass run a vector of
// columns at a time, each element with its own multiply and subtract. The
// pivot search of the next pass is folded into them: while a row not yet
// used as pivot is updated, its largest candidate magnitude is found from
// the new values; a NaN, which the stated search never takes, loses every
// comparison, and so does a column already used, made NaN for the purpose.
// The stated search keeps the last of equal candidates in row-major order,
// so a later row wins a tie, and in the winning row the last column holding
// the largest magnitude is taken.
// With a thread count chosen and a large order, the row updates of each
// pass are shared among the threads, each row updated by one of them with
// its own operations, and the folded search reduced across them in row
// order: the same bits at every count.
// The bodies are compiled once per instruction-set level (cpu_dispatch.h).
#include "numerics/gaussj.h"

#include "numerics/cpu_dispatch.h"
#include "numerics/simd.h"
#include "numerics/thread_pool.h"
#include "numerics/work_arrays.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace {

using namespace mapbatcher;

void swap_rows(float* p, float* q, int count)
{
    for (int l = 1; l <= count; l++) std::swap(p[l], q[l]);
}

void swap_columns(float** a, int rows, int c1, int c2)
{
    for (int k = 1; k <= rows; k++) std::swap(a[k][c1], a[k][c2]);
}

// Ranks of pivot candidates: |x| itself; NaN and the columns already used
// rank as NaN, which no comparison lets win, and an empty search leaves -1.
constexpr float no_candidate = -1.0f;

MAPBATCHER_ALWAYS_INLINE float rank(float x, int uses) { return uses != 0 ? no_candidate : std::fabs(x); }

// row[l] = row[l] - pivot[l] * d for l = 1..count; with `best` given, also
// the largest rank of the new values over the columns whose use count is 0
// (no_candidate when there is none).
template <class Isa>
MAPBATCHER_ALWAYS_INLINE void subtract_scaled(float* __restrict row, const float* __restrict pivot, float d,
                                              int count, const int* uses, float* best)
{
    using V = typename simd::Floats<Isa>::type;
    using VI = typename simd::Ints<Isa::bytes>::type;
    constexpr int L = simd::Floats<Isa>::lanes;
    const V dv = simd::splat<V>(d);
    int l = 1;
    if (best == nullptr) {
        for (; l + L - 1 <= count; l += L)
            simd::store(row + l, simd::load<V>(row + l) - simd::load<V>(pivot + l) * dv);
        for (; l <= count; l++) row[l] = row[l] - pivot[l] * d;
        return;
    }
    V top = simd::splat<V>(no_candidate);
    for (; l + L - 1 <= count; l += L) {
        const V x = simd::load<V>(row + l) - simd::load<V>(pivot + l) * dv;
        simd::store(row + l, x);
        VI bits, u;
        std::memcpy(&bits, &x, sizeof bits);
        std::memcpy(&u, uses + l, sizeof u);
        bits = (bits & 0x7fffffff) | (u > 0);  // |x|, or NaN for a used column
        V r;
        std::memcpy(&r, &bits, sizeof r);
        top = r > top ? r : top;  // a NaN r never wins
    }
    float t = simd::largest_lane(top);
    for (; l <= count; l++) {
        row[l] = row[l] - pivot[l] * d;
        const float r = rank(row[l], uses[l]);
        t = r > t ? r : t;
    }
    *best = t;
}

// The largest rank in row[1..count].
MAPBATCHER_ALWAYS_INLINE float largest_rank(const float* row, int count, const int* uses)
{
    float t = no_candidate;
    for (int l = 1; l <= count; l++) {
        const float r = rank(row[l], uses[l]);
        t = r > t ? r : t;
    }
    return t;
}

// The search of one pass on its own, as stated: rows whose count is not 1,
// in each the columns whose count is 0, the last of equal candidates
// winning. Entries i..n of pivot_col, not yet recorded, list the free
// columns meanwhile.
MAPBATCHER_ALWAYS_INLINE void search(float** a, int n, int i, int* pivot_col, const int* uses, int& irow, int& icol)
{
    int n_free = 0;
    for (int c = 1; c <= n; c++)
        if (uses[c] == 0) pivot_col[i + n_free++] = c;
    const int* free_cols = &pivot_col[i];
    float largest = 0.0f;
    for (int r = 1; r <= n; r++) {
        if (uses[r] == 1) continue;
        const float* row = a[r];
        for (int k = 0; k < n_free; k++) {
            const int c = free_cols[k];
            const float magnitude = std::fabs(row[c]);
            if (magnitude >= largest) {
                largest = magnitude;
                irow = r;
                icol = c;
            }
        }
    }
}

// With Fold, the search of each pass after the first is folded into the
// row updates of the pass before; without, each pass searches on its own,
// which costs less for a few columns.
// One pass's update of every row but the pivot row p, in rows first..last:
// row r less a[r][p] times the pivot row, in b as in a. With search, the
// rows whose count is still 0, which the next pass searches, give their
// largest rank, and the winner among them so far is kept in best, best_row.
struct Pass {
    float** a;
    float** b;
    int n;
    int m;
    int p;
    const int* uses;
    bool search;
};

template <class Isa>
MAPBATCHER_ALWAYS_INLINE void update_rows(const Pass& s, int first, int last, float& best, int& best_row)
{
    const float* ap = s.a[s.p];
    for (int r = first; r <= last; r++) {
        if (r == s.p) continue;
        const float d = s.a[r][s.p];
        s.a[r][s.p] = 0.0f;
        float t = no_candidate;
        subtract_scaled<Isa>(s.a[r], ap, d, s.n, s.uses, s.search && s.uses[r] == 0 ? &t : nullptr);
        if (t != no_candidate && t >= best) {
            best = t;
            best_row = r;
        }
        if (s.m > 0) subtract_scaled<Isa>(s.b[r], s.b[s.p], d, s.m, s.uses, nullptr);
    }
}

// The same from no winner yet, kept apart for the pieces of a pass shared
// among threads (a task called through std::function is not inlined into
// the dispatched body, so it must not hold the vector code itself).
using RowsKernel = void (*)(const Pass&, int, int, float&, int&);

void update_rows_baseline(const Pass& s, int first, int last, float& best, int& best_row)
{
    // In locals: the results of the pieces lie side by side.
    float t = no_candidate;
    int r = 0;
    update_rows<isa::Baseline>(s, first, last, t, r);
    best = t;
    best_row = r;
}
#if MAPBATCHER_X86_DISPATCH
MAPBATCHER_TARGET_V3 void update_rows_v3(const Pass& s, int first, int last, float& best, int& best_row)
{
    // In locals: the results of the pieces lie side by side.
    float t = no_candidate;
    int r = 0;
    update_rows<isa::V3>(s, first, last, t, r);
    best = t;
    best_row = r;
}
MAPBATCHER_TARGET_V4 void update_rows_v4(const Pass& s, int first, int last, float& best, int& best_row)
{
    // In locals: the results of the pieces lie side by side.
    float t = no_candidate;
    int r = 0;
    update_rows<isa::V4>(s, first, last, t, r);
    best = t;
    best_row = r;
}
#endif

// A piece of a shared pass: rows begin+1..end, its winner kept by piece.
// Outside the dispatched bodies, whose level the copies std::function makes
// of a task would not have; it only hands over to the kernel.
struct RowsTask {
    const Pass* pass;
    RowsKernel rows;
    long grain;
    float* piece_best;
    int* piece_row;
    void operator()(long begin, long end) const
    {
        const long k = begin / grain;
        rows(*pass, static_cast<int>(begin) + 1, static_cast<int>(end), piece_best[k], piece_row[k]);
    }
};

// With a team, the row updates of each pass are shared among its threads;
// every row is still updated by one thread, with the same operations.
template <class Isa, bool Fold>
MAPBATCHER_ALWAYS_INLINE void eliminate(float** a, int n, float** b, int m, int* pivot_col, int* pivot_row, int* uses,
                                        pool::Team* team, RowsKernel rows, float* piece_best, int* piece_row)
{
    // A pass that finds no candidate (all remaining elements NaN) keeps the
    // previous pass's position; that raises a use count above 1, which a
    // later pivot search reports as "Singular Matrix-1".
    int irow = 1;
    int icol = 1;
    // The winner of the folded search so far: the later row wins a tie.
    float best = no_candidate;
    int best_row = 0;
    if (Fold) {
        for (int r = 1; r <= n; r++) {
            const float t = largest_rank(a[r], n, uses);
            if (t != no_candidate && t >= best) {
                best = t;
                best_row = r;
            }
        }
    }
    for (int i = 1; i <= n; i++) {
        // A count above 1 ends the process as soon as the search would scan
        // any row, that is any row whose count is not 1.
        bool overused = false;
        for (int c = 1; c <= n; c++) overused = overused || uses[c] > 1;
        if (overused) {
            for (int r = 1; r <= n; r++)
                if (uses[r] != 1) nrerror("gaussj: Singular Matrix-1");
        }
        if (!Fold) {
            search(a, n, i, pivot_col, uses, irow, icol);
        } else if (best_row != 0) {
            irow = best_row;
            for (int c = n; c >= 1; c--) {
                if (rank(a[irow][c], uses[c]) == best) {
                    icol = c;
                    break;
                }
            }
        }
        const int p = icol;
        ++uses[p];
        if (irow != p) {
            swap_rows(a[irow], a[p], n);
            if (m > 0) swap_rows(b[irow], b[p], m);
        }
        pivot_row[i] = irow;
        pivot_col[i] = p;
        if (a[p][p] == 0.0f) nrerror("gaussj: Singular Matrix-2");

        float* ap = a[p];
        const float q = 1.0f / ap[p];
        ap[p] = 1.0f;
        for (int l = 1; l <= n; l++) ap[l] *= q;
        if (m > 0) {
            float* bp = b[p];
            for (int l = 1; l <= m; l++) bp[l] *= q;
        }
        const Pass pass{a, b, n, m, p, uses, Fold && i < n};
        best = no_candidate;
        best_row = 0;
        if (team == nullptr) {
            update_rows<Isa>(pass, 1, n, best, best_row);
            continue;
        }
        // Rows in pieces, each piece's winner found as the loop above finds
        // it; taken in row order with the same comparison, the winners give
        // the same row as one loop over all rows: the later row wins a tie.
        const long grain = team->piece_length(n);
        team->split(n, RowsTask{&pass, rows, grain, piece_best, piece_row});
        for (long k = 0, pieces = (n - 1) / grain + 1; k < pieces; k++) {
            if (piece_best[k] != no_candidate && piece_best[k] >= best) {
                best = piece_best[k];
                best_row = piece_row[k];
            }
        }
    }
}

// Up to this order the search on its own costs less than the folded one.
constexpr int largest_unfolded = 10;

// From this order on, with more than one thread chosen, the row updates are
// shared: below it a pass is too short to pay for the hand-over.
constexpr int smallest_shared = 384;

#define MAPBATCHER_ELIMINATE_ARGS                                                                                    \
    float **a, int n, float **b, int m, int *pc, int *pr, int *u, pool::Team *team, RowsKernel rows, float *pbest, \
        int *prow

void eliminate_small(MAPBATCHER_ELIMINATE_ARGS)
{
    eliminate<isa::Baseline, false>(a, n, b, m, pc, pr, u, team, rows, pbest, prow);
}

void eliminate_baseline(MAPBATCHER_ELIMINATE_ARGS)
{
    eliminate<isa::Baseline, true>(a, n, b, m, pc, pr, u, team, rows, pbest, prow);
}
#if MAPBATCHER_X86_DISPATCH
MAPBATCHER_TARGET_V3 void eliminate_v3(MAPBATCHER_ELIMINATE_ARGS)
{
    eliminate<isa::V3, true>(a, n, b, m, pc, pr, u, team, rows, pbest, prow);
}
MAPBATCHER_TARGET_V4 void eliminate_v4(MAPBATCHER_ELIMINATE_ARGS)
{
    eliminate<isa::V4, true>(a, n, b, m, pc, pr, u, team, rows, pbest, prow);
}
#endif
#undef MAPBATCHER_ELIMINATE_ARGS

}  // namespace

void gaussj(float** a, int n, float** b, int m)
{
    if (n < 1) return;  // nothing to eliminate; no work vectors needed

    // Released in reverse (use counts first), also when a fatal report throws.
    const mapbatcher::detail::work_vector<int> pivot_col(1, n);
    const mapbatcher::detail::work_vector<int> pivot_row(1, n);
    const mapbatcher::detail::work_vector<int> uses(1, n);
    for (int j = 1; j <= n; j++) uses[j] = 0;

    static const auto impl = MAPBATCHER_DISPATCH(eliminate);
    const int threads = n >= smallest_shared ? mapbatcher::pool::single_routine_threads() : 1;
    if (threads <= 1) {
        (n <= largest_unfolded ? eliminate_small : impl)(a, n, b, m, pivot_col, pivot_row, uses, nullptr, nullptr,
                                                         nullptr, nullptr);
    } else {
        static const auto rows = MAPBATCHER_DISPATCH(update_rows);
        const mapbatcher::detail::work_vector<float> piece_best(0, n - 1);
        const mapbatcher::detail::work_vector<int> piece_row(0, n - 1);
        mapbatcher::pool::Team::lead(threads, [&](mapbatcher::pool::Team& team) {
            impl(a, n, b, m, pivot_col, pivot_row, uses, &team, rows, piece_best, piece_row);
        });
    }

    // The inverse was built for the row-exchanged matrix; undo the exchanges
    // on its columns, last first. Each row takes them all in turn while it
    // is in cache (the rows are independent, and so are the threads' runs
    // of rows); the exchanges to make, listed first, are kept at the top of
    // the pivot arrays, n down to last + 1, which the listing only ever
    // writes at or above the entry it reads.
    int last = n;
    for (int l = n; l >= 1; l--) {
        if (pivot_row[l] != pivot_col[l]) {
            pivot_row[last] = pivot_row[l];
            pivot_col[last] = pivot_col[l];
            last--;
        }
    }
    const auto undo = [&](long begin, long end) {
        for (long k = begin + 1; k <= end; k++) {
            float* row = a[k];
            for (int l = n; l > last; l--) std::swap(row[pivot_row[l]], row[pivot_col[l]]);
        }
    };
    if (threads > 1 && last < n)
        mapbatcher::pool::run_single(n, (n - 1) / threads + 1, undo);
    else
        undo(0, n);
}

void covsrt(float** covariance, int n_params, int* fit_mask, int n_fit)
{
    for (int i = n_fit + 1; i <= n_params; i++) {
        for (int j = 1; j <= i; j++) covariance[i][j] = covariance[j][i] = 0.0f;
    }
    // From the last parameter down, so that the block entries not yet moved
    // are never overwritten. Stopping at t = 0 changes nothing for a mask with
    // exactly n_fit fitted entries and keeps a mask with more inside the matrix;
    // so does the clamp for an n_fit beyond n_params.
    int t = n_fit < n_params ? n_fit : n_params;
    for (int j = n_params; j >= 1 && t >= 1; j--) {
        if (fit_mask[j] == 0) continue;
        if (t != j) {
            swap_columns(covariance, n_params, t, j);
            swap_rows(covariance[t], covariance[j], n_params);
        }
        t--;
    }
}
