// Cyclic Jacobi rotations for a symmetric matrix, and the descending sort of
// its eigenpairs.
//
// The sweep loop ends only when the off-diagonal magnitudes sum to exactly
// zero; from the fifth sweep on, elements too small to change either diagonal
// entry are set to zero without a rotation, which is what lets that exact test
// be met. The diagonal changes of a sweep are gathered in z and folded into b
// at its end, so d is re-formed from b each sweep rather than drifting by many
// small updates.
//
// Speed without changing a bit: every element sees the stated operations in
// their order, but the elements go through in another order.
// - Rotation (p, q) pairs the elements of a as (a[j][p], a[j][q]) for j < p,
//   (a[p][j], a[j][q]) for p < j < q and (a[p][j], a[q][j]) for j > q, and
//   v as (v[j][p], v[j][q]). Only a[p][q], d and the rows of a right of the
//   diagonal decide the rotations: the pairs for j < p and those of v never
//   feed back. So the sweep logs its rotations and applies them to v, held
//   transposed (column k of v is row k of vt) and by chunks of lanes, so
//   that the rows of a chunk lie together, a chunk at a time.
// - Once the rotations of row p are done, the elements a[p][k] (k > p) are
//   touched in that sweep only as pairs for j < p. They move then to the
//   transposed copy lt (a[p][k] is lt[k][p]), where those pairs are two
//   contiguous runs, and go back to a when the sweep ends.
// - Within the rotations of row p, the pairs right of q (two rows of a) come
//   first, for all q; they alone decide the later rotations. The pairs
//   between p and q follow: for row j, a[p][j] meets a[j][q] for each later
//   q in turn, a vector of rows side by side, several such vectors at once
//   since each is a chain of dependent rotations.
// - The decisions of a row are one chain too: a[p][q] waits for the
//   rotation before, s and tau for divisions and roots. Its links stay in
//   registers (d[p], z[p], the next a[p][q]), the one quotient that
//   double then float rounding leaves equal to a float quotient is taken
//   in float, and a t too small to change 1 + t^2 takes c = 1 at once.
// - With threads chosen (from order smallest_shared on), the leader goes on
//   with the decisions of the next rows while the others apply the log of
//   the rows before, by chunks of lanes (shared_sweeps).
// The bodies are compiled once per instruction-set level (cpu_dispatch.h).
#include "numerics/jacobi.h"

#include "numerics/cpu_dispatch.h"
#include "numerics/simd.h"
#include "numerics/thread_pool.h"
#include "numerics/work_arrays.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

using namespace mapbatcher;

constexpr int max_sweeps = 50;

using mapbatcher::detail::Release;

// x <- x - s (y + x tau), y <- y + s (x - y tau), both from the old pair.
template <class T>
MAPBATCHER_ALWAYS_INLINE void rotate(T& x, T& y, T s, T tau)
{
    const T g = x, h = y;
    x = g - s * (h + g * tau);
    y = h + s * (g - h * tau);
}

// The pairs (x[k], y[k]) for k = 0..count-1.
template <class Isa>
MAPBATCHER_ALWAYS_INLINE void rotate_runs(float* __restrict x, float* __restrict y, int count, float s, float tau)
{
    using V = typename simd::Floats<Isa>::type;
    constexpr int L = simd::Floats<Isa>::lanes;
    const V sv = simd::splat<V>(s), tv = simd::splat<V>(tau);
    int k = 0;
    for (; k + L <= count; k += L) {
        V p = simd::load<V>(x + k), q = simd::load<V>(y + k);
        rotate(p, q, sv, tv);
        simd::store(x + k, p);
        simd::store(y + k, q);
    }
    for (; k < count; k++) rotate(x[k], y[k], s, tau);
}

// Rotations in the order made, grouped by their row p.
struct RotationLog {
    int capacity, rows;
    int size = 0;
    int groups = 0;
    int* pq;     // p, q per entry
    float* st;   // s, tau per entry
    int* start;  // the first entry of each group, then size
    // A fatal report thrown from an allocation leaves the destructor out:
    // what was allocated before it is given back here.
    RotationLog(int entries, int rows) : capacity(entries), rows(rows), pq(ivector(0, 2L * entries - 1))
    {
        try {
            st = vector(0, 2L * entries - 1);
            try {
                start = ivector(0, rows);
            } catch (...) {
                free_vector(st, 0, 2L * entries - 1);
                throw;
            }
        } catch (...) {
            free_ivector(pq, 0, 2L * entries - 1);
            throw;
        }
    }
    ~RotationLog()
    {
        free_ivector(start, 0, rows);
        free_vector(st, 0, 2L * capacity - 1);
        free_ivector(pq, 0, 2L * capacity - 1);
    }
    RotationLog(const RotationLog&) = delete;
    RotationLog& operator=(const RotationLog&) = delete;
    MAPBATCHER_ALWAYS_INLINE void add(int p, int q, float s, float tau)
    {
        if (size == 0 || pq[2 * size - 2] != p) start[groups++] = size;
        pq[2 * size] = p;
        pq[2 * size + 1] = q;
        st[2 * size] = s;
        st[2 * size + 1] = tau;
        size++;
        start[groups] = size;
    }
    MAPBATCHER_ALWAYS_INLINE void clear() { size = groups = 0; }
};

// The rotations k0..k1-1 of one row, held at xp, on the first count lanes
// of a chunk from c0, in NV vectors: the last vector is rotated whole and
// keeps the result only in the lanes below count, which leaves the others'
// bits as they were and takes no element loop of varying length.
template <class Isa, int NV>
MAPBATCHER_ALWAYS_INLINE void short_chunk(const RotationLog& log, float** t, int c0, int k0, int k1, float* xp,
                                         int count)
{
    using V = typename simd::Floats<Isa>::type;
    using I = typename simd::Ints<Isa::bytes>::type;
    constexpr int L = simd::Floats<Isa>::lanes;
    I lane;
    for (int r = 0; r < L; r++) lane[r] = r;
    const I keep = lane < (I{} + (count - (NV - 1) * L));
    V x[NV];
#pragma GCC unroll 4
    for (int r = 0; r < NV; r++) x[r] = simd::load<V>(xp + r * L);
    for (int k = k0; k < k1; k++) {
        float* yp = t[log.pq[2 * k + 1]] + c0;
        const V s = simd::splat<V>(log.st[2 * k]), tau = simd::splat<V>(log.st[2 * k + 1]);
#pragma GCC unroll 4
        for (int r = 0; r < NV - 1; r++) {
            V y = simd::load<V>(yp + r * L);
            rotate(x[r], y, s, tau);
            simd::store(yp + r * L, y);
        }
        const V y = simd::load<V>(yp + (NV - 1) * L);
        V xr = x[NV - 1], yr = y;
        rotate(xr, yr, s, tau);
        x[NV - 1] = keep ? xr : x[NV - 1];
        simd::store(yp + (NV - 1) * L, keep ? yr : y);
    }
#pragma GCC unroll 4
    for (int r = 0; r < NV; r++) simd::store(xp + r * L, x[r]);
}

// The lanes that apply() keeps in registers at a time: four vectors.
template <class Isa>
constexpr int chunk_lanes = 4 * simd::Floats<Isa>::lanes;

// The rows of lanes that apply() works on: a matrix in its rows (lane c of
// row k at x[k][c]), or one held by chunks of lanes, so that a chunk's
// rows lie together (lane c of row k at x[b n + k][c - 1 - b chunk], with
// b = (c - 1) / chunk, the rows of each chunk padded to whole chunks).
struct LaneRows {
    float** x;
    int n = 0;  // 0: in its rows
    // The rows of the chunk from lane c0, and where the chunk starts in them.
    MAPBATCHER_ALWAYS_INLINE float** rows(int c0, int chunk) const { return n == 0 ? x : x + (c0 - 1) / chunk * n; }
    MAPBATCHER_ALWAYS_INLINE int start(int c0) const { return n == 0 ? c0 : 0; }
};

// Applies the log to the rows of t (lanes up to row_end readable), over
// the lanes [first, last); with below_p, a rotation (p, q) reaches only the
// lanes below p. The row p of a group stays in registers while its
// rotations go by, a chunk of four vectors of lanes at a time.
template <class Isa>
MAPBATCHER_ALWAYS_INLINE void apply(const RotationLog& log, LaneRows t, int first, int last, bool below_p,
                                    int row_end)
{
    using V = typename simd::Floats<Isa>::type;
    constexpr int L = simd::Floats<Isa>::lanes;
    constexpr int chunk = chunk_lanes<Isa>;
    for (int c0 = first; c0 < last; c0 += chunk) {
        const int c1 = std::min(last, c0 + chunk);
        float** rows = t.rows(c0, chunk);
        const int at = t.start(c0);
        for (int group = 0; group < log.groups; group++) {
            int k = log.start[group];
            const int k1 = log.start[group + 1];
            const int p = log.pq[2 * k];
            // The lanes of this chunk that the rotations of row p reach.
            const int end = below_p ? std::min(c1, p) : c1;
            if (end <= c0) continue;
            float* xp = rows[p] + at;
            if (end - c0 == chunk) {
                V x0 = simd::load<V>(xp), x1 = simd::load<V>(xp + L), x2 = simd::load<V>(xp + 2 * L),
                  x3 = simd::load<V>(xp + 3 * L);
                for (; k < k1; k++) {
                    float* yp = rows[log.pq[2 * k + 1]] + at;
                    const V s = simd::splat<V>(log.st[2 * k]), tau = simd::splat<V>(log.st[2 * k + 1]);
                    V y0 = simd::load<V>(yp), y1 = simd::load<V>(yp + L), y2 = simd::load<V>(yp + 2 * L),
                      y3 = simd::load<V>(yp + 3 * L);
                    rotate(x0, y0, s, tau);
                    rotate(x1, y1, s, tau);
                    rotate(x2, y2, s, tau);
                    rotate(x3, y3, s, tau);
                    simd::store(yp, y0);
                    simd::store(yp + L, y1);
                    simd::store(yp + 2 * L, y2);
                    simd::store(yp + 3 * L, y3);
                }
                simd::store(xp, x0);
                simd::store(xp + L, x1);
                simd::store(xp + 2 * L, x2);
                simd::store(xp + 3 * L, x3);
            } else {
                const int count = end - c0, vectors = (count + L - 1) / L;
                if (c0 + vectors * L - 1 > row_end) {
                    for (; k < k1; k++)
                        rotate_runs<Isa>(xp, rows[log.pq[2 * k + 1]] + at, count, log.st[2 * k], log.st[2 * k + 1]);
                } else if (vectors == 1) {
                    short_chunk<Isa, 1>(log, rows, at, k, k1, xp, count);
                } else if (vectors == 2) {
                    short_chunk<Isa, 2>(log, rows, at, k, k1, xp, count);
                } else if (vectors == 3) {
                    short_chunk<Isa, 3>(log, rows, at, k, k1, xp, count);
                } else {
                    short_chunk<Isa, 4>(log, rows, at, k, k1, xp, count);
                }
            }
        }
    }
}

// a[p][j] meeting a[j][q] for each rotated q = q0..q1 in turn.
MAPBATCHER_ALWAYS_INLINE void along_row(float** a, int p, int j, int q0, int q1, const int* on, const float* s,
                                        const float* tau)
{
    float x = a[p][j];
    float* row = a[j];
    for (int q = q0; q <= q1; q++)
        if (on[q]) rotate(x, row[q], s[q], tau[q]);
    a[p][j] = x;
}

// Rotates the block of rows j0..j0+L-1 through the square of columns
// c..c+L-1, transposed in registers so that each lane carries one row's
// a[p][j] along its row; a lane meets column q only if q is rotated, q is
// from on and q > j. Every lane computes every column and keeps the result
// only where it applies: the lanes left out hold their bits, and no branch
// follows the irregular pattern of on[] and of the diagonal.
template <class Isa>
MAPBATCHER_ALWAYS_INLINE void masked_square(float** a, int p, int j0, int c, int from, const int* on, const float* s,
                                            const float* tau)
{
    using V = typename simd::Floats<Isa>::type;
    using I = typename simd::Ints<Isa::bytes>::type;
    constexpr int L = simd::Floats<Isa>::lanes;
    I lane;
    for (int r = 0; r < L; r++) lane[r] = r;
    V x = simd::load<V>(a[p] + j0);
    V m[L];
#pragma GCC unroll 16
    for (int r = 0; r < L; r++) m[r] = simd::load<V>(a[j0 + r] + c);
    simd::transpose<Isa>(m);
#pragma GCC unroll 16
    for (int k = 0; k < L; k++) {
        const int q = c + k;
        const I keep = lane < (I{} + (on[q] && q >= from ? q - j0 : 0));
        V xr = x, yr = m[k];
        rotate(xr, yr, simd::splat<V>(s[q]), simd::splat<V>(tau[q]));
        x = keep ? xr : x;
        m[k] = keep ? yr : m[k];
    }
    simd::transpose<Isa>(m);
#pragma GCC unroll 16
    for (int r = 0; r < L; r++) simd::store(a[j0 + r] + c, m[r]);
    simd::store(a[p] + j0, x);
}

// Rotates the G blocks of rows from j0 (one vector of rows each) through
// the square of columns c0..c0+L-1, all right of their diagonal: each
// square is transposed into a buffer so that a lane carries one row's
// a[p][j] along its row, and the blocks' chains of rotations, independent
// of each other, go side by side.
template <class Isa, int G>
MAPBATCHER_ALWAYS_INLINE void full_squares(float** a, int p, int j0, int c0, const int* on, const float* s,
                                           const float* tau)
{
    using V = typename simd::Floats<Isa>::type;
    constexpr int L = simd::Floats<Isa>::lanes;
    float* ap = a[p];
    V m[G][L];
    V x[G];
#pragma GCC unroll 4
    for (int g = 0; g < G; g++) {
        const int j = j0 + g * L;
        x[g] = simd::load<V>(ap + j);
#pragma GCC unroll 16
        for (int r = 0; r < L; r++) m[g][r] = simd::load<V>(a[j + r] + c0);
        simd::transpose<Isa>(m[g]);
    }
#pragma GCC unroll 16
    for (int k = 0; k < L; k++) {
        if (!on[c0 + k]) continue;
        const V sv = simd::splat<V>(s[c0 + k]), tv = simd::splat<V>(tau[c0 + k]);
#pragma GCC unroll 4
        for (int g = 0; g < G; g++) rotate(x[g], m[g][k], sv, tv);
    }
#pragma GCC unroll 4
    for (int g = 0; g < G; g++) {
        const int j = j0 + g * L;
        simd::transpose<Isa>(m[g]);
#pragma GCC unroll 16
        for (int r = 0; r < L; r++) simd::store(a[j + r] + c0, m[g][r]);
        simd::store(ap + j, x[g]);
    }
}

// The pairs (a[p][j], a[j][q]) for p < j < q, given the rotations of row p
// by column (on[q], s[q], tau[q] for q = p + 1..last, last the largest q
// rotated): for row j, a[p][j] meets a[j][q] for each later rotated q in
// turn. Rows go by in blocks of one vector, a square of vectors at a time,
// transposed in registers so that each lane carries one row's a[p][j]
// along its row: first the square on the block's diagonal, then the squares
// right of it, then a last square ending at column last. The rows past the
// last block go element by element; the elements on and left of the
// diagonal are never changed.
//
// Each lane's a[p][j] is one long chain of dependent rotations, so the
// squares right of the diagonal go column by column, and within a column
// through every block that reaches it: the blocks' chains are independent
// and overlap, where one block at a time would wait on its own chain. Each
// a[p][j] still meets its columns in increasing order.
template <class Isa>
MAPBATCHER_ALWAYS_INLINE void rotate_between(float** a, int p, const int* on, const float* s, const float* tau,
                                             int last)
{
    constexpr int L = simd::Floats<Isa>::lanes;
    // Full blocks i = 0..blocks-1 hold the rows p + 1 + i L .. p + i L + L,
    // all below last, so that their diagonal squares end at or before last.
    const int blocks = last - p - 1 >= 0 ? (last - p - 1) / L : 0;
    for (int i = 0; i < blocks; i++) {
        const int j0 = p + 1 + i * L;
        masked_square<Isa>(a, p, j0, j0 + 1, j0 + 1, on, s, tau);
    }
    // The squares of column c0 serve the blocks whose diagonal square ends
    // before c0.
    int c0 = p + 2 + L;
    for (int k = 1; c0 + L - 1 <= last; k++, c0 += L) {
        bool any = false;
        for (int m = 0; m < L; m++) any = any || on[c0 + m];
        if (!any) continue;
        const int reach = std::min(k, blocks);
        int i = 0;
        for (; i + 4 <= reach; i += 4) full_squares<Isa, 4>(a, p, p + 1 + i * L, c0, on, s, tau);
        switch (reach - i) {
        case 3: full_squares<Isa, 3>(a, p, p + 1 + i * L, c0, on, s, tau); break;
        case 2: full_squares<Isa, 2>(a, p, p + 1 + i * L, c0, on, s, tau); break;
        case 1: full_squares<Isa, 1>(a, p, p + 1 + i * L, c0, on, s, tau); break;
        default: break;  // none left
        }
    }
    // The ragged edge: the columns from c0 on, or from the column after the
    // diagonal square when a block had no square right of it; the square
    // ends at last and leaves the columns before those alone.
    for (int i = 0; i < blocks; i++) {
        const int j0 = p + 1 + i * L;
        const int from = std::max(c0, j0 + L + 1);
        if (from <= last) masked_square<Isa>(a, p, j0, last - L + 1, from, on, s, tau);
    }
    for (int j = p + 1 + blocks * L; j <= last - 1; j++) along_row(a, p, j, j + 1, last, on, s, tau);
}

// Decides the rotation of (p, q) in this sweep from a[p][q], d[p] and d[q]
// (dp, dq, with z[p] and z[q] in zp, zq): zeroes a negligible a[p][q] from
// the fifth sweep on, and for one above the threshold finds s and tau, moves
// h between d and z, zeroes a[p][q] and returns true.
//
// theta is h / 2 a[p][q] rounded once to float. Formed in double and then
// rounded to float, a quotient of floats is the float quotient (double has
// more than twice float's digits plus two), so the division goes in float,
// shorter on the chain of dependent steps that the rotations form; 0.5 h is
// exact in float for |h| >= 2^-125, and smaller h keep the double form.
MAPBATCHER_ALWAYS_INLINE bool rotation(float& apq, float& dp, float& dq, float& zp, float& zq, int sweep,
                                       float tresh, float& s, float& tau)
{
    const float g = 100.0f * std::fabs(apq);
    if (sweep > 4 && std::fabs(dp) + g == std::fabs(dp) && std::fabs(dq) + g == std::fabs(dq)) {
        apq = 0.0f;
        return false;
    }
    if (!(std::fabs(apq) > tresh)) return false;
    float h = dq - dp;
    float t;
    if (std::fabs(h) + g == std::fabs(h)) {
        t = apq / h;
    } else {
        const float theta = std::fabs(h) >= 0x1p-125f
                                ? 0.5f * h / apq
                                : static_cast<float>(0.5 * static_cast<double>(h) / static_cast<double>(apq));
        t = static_cast<float>(1.0 / (std::fabs(static_cast<double>(theta)) +
                                      std::sqrt(1.0 + static_cast<double>(theta * theta))));
        if (theta < 0.0f) t = -t;
    }
    const float u = t * t + 1.0f;
    if (u == 1.0f) {
        // t too small to move 1 + t^2 in float: c is exactly 1, so s is t
        // and tau is t / 2, formed exactly in double and rounded once, as
        // the float product rounds it. Most late rotations come here, and
        // skip a root and two divisions on the chain.
        s = t;
        tau = 0.5f * t;
    } else {
        const float c = static_cast<float>(1.0 / std::sqrt(static_cast<double>(u)));
        s = t * c;
        tau = static_cast<float>(static_cast<double>(s) / (1.0 + static_cast<double>(c)));
    }
    h = t * apq;
    zp = zp - h;
    zq = zq + h;
    dp = dp - h;
    dq = dq + h;
    apq = 0.0f;
    return true;
}

// The sum of the magnitudes above the diagonal, and the threshold of the
// sweep; false when the sum is exactly 0, the only normal end.
MAPBATCHER_ALWAYS_INLINE bool sweep_threshold(float** a, int n, int sweep, float& tresh)
{
    float sm = 0.0f;
    for (int p = 1; p <= n - 1; p++)
        for (int q = p + 1; q <= n; q++) sm = sm + std::fabs(a[p][q]);
    if (sm == 0.0f) return false;
    tresh = sweep < 4 ? static_cast<float>(0.2 * static_cast<double>(sm) / static_cast<double>(n * n)) : 0.0f;
    return true;
}

MAPBATCHER_ALWAYS_INLINE void end_of_sweep(int n, float* d, float* b, float* z)
{
    for (int p = 1; p <= n; p++) {
        b[p] = b[p] + z[p];
        d[p] = b[p];
        z[p] = 0.0f;
    }
}

// A few rows: each rotation applied at once, as stated.
MAPBATCHER_ALWAYS_INLINE void small_sweeps(float** a, int n, float* d, float** v, int* rotations, float* b,
                                           float* z)
{
    for (int sweep = 1; sweep <= max_sweeps; sweep++) {
        float tresh;
        if (!sweep_threshold(a, n, sweep, tresh)) return;
        for (int p = 1; p <= n - 1; p++) {
            for (int q = p + 1; q <= n; q++) {
                float s, tau;
                if (!rotation(a[p][q], d[p], d[q], z[p], z[q], sweep, tresh, s, tau)) continue;
                for (int j = 1; j <= p - 1; j++) rotate(a[j][p], a[j][q], s, tau);
                for (int j = p + 1; j <= q - 1; j++) rotate(a[p][j], a[j][q], s, tau);
                for (int j = q + 1; j <= n; j++) rotate(a[p][j], a[q][j], s, tau);
                for (int j = 1; j <= n; j++) rotate(v[j][p], v[j][q], s, tau);
                ++*rotations;
            }
        }
        end_of_sweep(n, d, b, z);
    }
    nrerror("Too many iterations in routine jacobi");
}

// Decides the rotations of row p in this sweep, q = p + 1..n in turn, and
// carries each out on the pairs right of q at once (two rows of a): they
// alone decide the later rotations. Records each in on, ss and taus by
// column and in the log, and returns the last q rotated (p for none).
template <class Isa>
MAPBATCHER_ALWAYS_INLINE int rotate_row(float** a, int n, int p, float* d, float* z, int sweep, float tresh, int* on,
                                        float* ss, float* taus, RotationLog& log, int* rotations)
{
    float* ap = a[p];
    int last = p;
    for (int q = p + 1; q <= n; q++) on[q] = 0;
    // d[p] and z[p] change with every rotation of the row, and a[p][q]
    // comes from the rotation before: all three stay in registers.
    float dp = d[p], zp = z[p];
    float next = ap[p + 1];  // a[p][q] for the coming q
    for (int q = p + 1; q <= n; q++) {
        float apq = next;
        if (q < n) next = ap[q + 1];
        float s, tau;
        const bool rotated = rotation(apq, dp, d[q], zp, z[q], sweep, tresh, s, tau);
        ap[q] = apq;
        if (!rotated) continue;
        // The pairs right of q, the first of them on its own so that the
        // next decision takes it from a register.
        if (q < n) {
            float y = a[q][q + 1];
            rotate(next, y, s, tau);
            ap[q + 1] = next;
            a[q][q + 1] = y;
            rotate_runs<Isa>(ap + q + 2, a[q] + q + 2, n - q - 1, s, tau);
        }
        on[q] = 1;
        ss[q] = s;
        taus[q] = tau;
        last = q;
        log.add(p, q, s, tau);
        ++*rotations;
    }
    d[p] = dp;
    z[p] = zp;
    return last;
}

template <class Isa>
MAPBATCHER_ALWAYS_INLINE void sweeps(float** a, int n, float* d, float** v, int* rotations, float* b, float* z)
{
    // vt by chunks of lanes, each chunk's rows together: a chunk's pass over
    // the log then keeps them in the first-level cache. (Held so, lt gained
    // nothing: the rotations of its chunks stop below their row p.)
    constexpr int chunk = chunk_lanes<Isa>;
    const int chunks = (n + chunk - 1) / chunk;
    const long chunk_rows = static_cast<long>(chunks) * n;
    // Each work array is given back on every way out, a fatal report thrown
    // by an installed handler included (Release).
    float** vt = matrix(1, chunk_rows, 0, chunk - 1);
    const Release free_vt([&]() MAPBATCHER_INLINE_LAMBDA { free_matrix(vt, 1, chunk_rows, 0, chunk - 1); });
    const auto vt_at = [&](int p, int q) MAPBATCHER_INLINE_LAMBDA -> float& {
        return vt[(q - 1) / chunk * n + p][(q - 1) % chunk];
    };
    for (long r = 1; r <= chunk_rows; r++)
        for (int c = 0; c < chunk; c++) vt[r][c] = 0.0f;  // lanes past n too: zeros stay zeros
    for (int p = 1; p <= n; p++) vt_at(p, p) = 1.0f;
    float** lt = matrix(1, n, 1, n);
    const Release free_lt([&]() MAPBATCHER_INLINE_LAMBDA { free_matrix(lt, 1, n, 1, n); });
    // The rotations of one row, by column q.
    int* on = ivector(1, n);
    const Release free_on([&]() MAPBATCHER_INLINE_LAMBDA { free_ivector(on, 1, n); });
    float* ss = vector(1, n);
    const Release free_ss([&]() MAPBATCHER_INLINE_LAMBDA { free_vector(ss, 1, n); });
    float* taus = vector(1, n);
    const Release free_taus([&]() MAPBATCHER_INLINE_LAMBDA { free_vector(taus, 1, n); });
    for (int q = 1; q <= n; q++) ss[q] = taus[q] = 0.0f;  // read, and left unused, where on[q] is 0
    // Room for many rows' rotations: a chunk of lanes of lt or vt meets all
    // of them while it is in cache.
    RotationLog log(std::max(16 * n, 4096), n);

    bool converged = false;
    for (int sweep = 1; sweep <= max_sweeps && !converged; sweep++) {
        float tresh;
        if (!sweep_threshold(a, n, sweep, tresh)) {
            converged = true;
            break;
        }
        for (int p = 1; p <= n - 1; p++) {
            float* ap = a[p];
            const int last = rotate_row<Isa>(a, n, p, d, z, sweep, tresh, on, ss, taus, log, rotations);
            rotate_between<Isa>(a, p, on, ss, taus, last);
            // Row p leaves a for lt until the sweep ends.
            for (int k = p + 1; k <= n; k++) lt[k][p] = ap[k];
            if (log.size + n > log.capacity || p == n - 1) {
                apply<Isa>(log, LaneRows{lt}, 1, n, true, n);  // the pairs for j < p
                // Every chunk of vt whole: the lanes past n are only padding.
                apply<Isa>(log, LaneRows{vt, n}, 1, 1 + chunks * chunk, false, chunks * chunk);
                log.clear();
            }
        }
        for (int p = 1; p <= n - 1; p++)
            for (int k = p + 1; k <= n; k++) a[p][k] = lt[k][p];
        end_of_sweep(n, d, b, z);
    }
    if (!converged) nrerror("Too many iterations in routine jacobi");
    for (int p = 1; p <= n; p++)
        for (int q = 1; q <= n; q++) v[q][p] = vt_at(p, q);
}

// The sweeps on a team of threads. The log never feeds back into the
// decisions, so while the leader decides the rotations of a batch of rows
// (and carries them out on the rows of a right of the diagonal) the others
// move the previous batch's rows to lt and apply its log to vt and to lt;
// the leader joins them once its rows are done. Each unit of that work, one
// chunk of lanes of vt or of lt, is done by one thread, its lanes meeting
// the rotations in their order: the bits of one thread, whoever does which
// unit. The leader never touches lt; the others only read the rows of a
// whose rotations are done, which nothing touches again in the sweep, and
// write a only once the sweep's last row is done.
struct Shared {
    float** a;
    int n;
    float* d;
    float* z;
    int* rotations;
    float** lt;
    float** vt;  // by chunks of lanes, as in sweeps()
    int chunks;
    int* on;
    float* ss;
    float* taus;
};

// A log to apply, and the rows [from, to) of a to move to lt before it.
// With back, lt goes back to a after it (the sweep is over).
struct Batch {
    const RotationLog* log;
    int from, to;
    bool back;
};

// The rows from p on until the log is full or the sweep's last row is done;
// returns the row after them.
template <class Isa>
MAPBATCHER_ALWAYS_INLINE int decide_rows(const Shared& w, RotationLog& log, int p, int sweep, float tresh)
{
    for (;; p++) {
        const int last =
            rotate_row<Isa>(w.a, w.n, p, w.d, w.z, sweep, tresh, w.on, w.ss, w.taus, log, w.rotations);
        rotate_between<Isa>(w.a, p, w.on, w.ss, w.taus, last);
        if (log.size + w.n > log.capacity || p == w.n - 1) return p + 1;
    }
}

// Unit u of a batch: below chunks, chunk u of vt; from there on, chunk
// u - chunks of the lanes of lt, whose rows of the batch join it first.
template <class Isa>
MAPBATCHER_ALWAYS_INLINE void apply_unit(const Shared& w, const Batch& batch, int u)
{
    constexpr int chunk = chunk_lanes<Isa>;
    const int n = w.n;
    if (u < w.chunks) {
        const int c0 = 1 + u * chunk;
        apply<Isa>(*batch.log, LaneRows{w.vt, n}, c0, c0 + chunk, false, w.chunks * chunk);
        return;
    }
    float** a = w.a;
    float** lt = w.lt;
    const int c0 = 1 + (u - w.chunks) * chunk, c1 = std::min(n, c0 + chunk);
    for (int p = std::max(c0, batch.from); p < std::min(c1, batch.to); p++)
        for (int k = p + 1; k <= n; k++) lt[k][p] = a[p][k];
    apply<Isa>(*batch.log, LaneRows{lt}, c0, c1, true, n);
    if (batch.back)
        for (int p = c0; p < c1; p++)
            for (int k = p + 1; k <= n; k++) a[p][k] = lt[k][p];
}

struct SharedKernels {
    int chunk;
    int (*decide)(const Shared&, RotationLog&, int, int, float);
    void (*apply)(const Shared&, const Batch&, int);
};

int decide_baseline(const Shared& w, RotationLog& log, int p, int sweep, float tresh)
{
    return decide_rows<isa::Baseline>(w, log, p, sweep, tresh);
}
void apply_unit_baseline(const Shared& w, const Batch& batch, int u) { apply_unit<isa::Baseline>(w, batch, u); }
const SharedKernels shared_baseline{chunk_lanes<isa::Baseline>, &decide_baseline, &apply_unit_baseline};
#if MAPBATCHER_X86_DISPATCH
MAPBATCHER_TARGET_V3 int decide_v3(const Shared& w, RotationLog& log, int p, int sweep, float tresh)
{
    return decide_rows<isa::V3>(w, log, p, sweep, tresh);
}
MAPBATCHER_TARGET_V3 void apply_unit_v3(const Shared& w, const Batch& batch, int u)
{
    apply_unit<isa::V3>(w, batch, u);
}
const SharedKernels shared_v3{chunk_lanes<isa::V3>, &decide_v3, &apply_unit_v3};
MAPBATCHER_TARGET_V4 int decide_v4(const Shared& w, RotationLog& log, int p, int sweep, float tresh)
{
    return decide_rows<isa::V4>(w, log, p, sweep, tresh);
}
MAPBATCHER_TARGET_V4 void apply_unit_v4(const Shared& w, const Batch& batch, int u)
{
    apply_unit<isa::V4>(w, batch, u);
}
const SharedKernels shared_v4{chunk_lanes<isa::V4>, &decide_v4, &apply_unit_v4};
#endif

void shared_sweeps(float** a, int n, float* d, float** v, int* rotations, float* b, float* z, int threads)
{
#if MAPBATCHER_X86_DISPATCH
    static const SharedKernels& k = *isa::pick(&shared_baseline, &shared_v3, &shared_v4);
#else
    static const SharedKernels& k = shared_baseline;
#endif
    const int chunk = k.chunk;
    const int chunks = (n + chunk - 1) / chunk;
    const long chunk_rows = static_cast<long>(chunks) * n;
    float** vt = matrix(1, chunk_rows, 0, chunk - 1);
    const Release free_vt([&] { free_matrix(vt, 1, chunk_rows, 0, chunk - 1); });
    for (long r = 1; r <= chunk_rows; r++)
        for (int c = 0; c < chunk; c++) vt[r][c] = 0.0f;
    for (int p = 1; p <= n; p++) vt[(p - 1) / chunk * n + p][(p - 1) % chunk] = 1.0f;
    float** lt = matrix(1, n, 1, n);
    const Release free_lt([&] { free_matrix(lt, 1, n, 1, n); });
    int* on = ivector(1, n);
    const Release free_on([&] { free_ivector(on, 1, n); });
    float* ss = vector(1, n);
    const Release free_ss([&] { free_vector(ss, 1, n); });
    float* taus = vector(1, n);
    const Release free_taus([&] { free_vector(taus, 1, n); });
    for (int q = 1; q <= n; q++) ss[q] = taus[q] = 0.0f;
    // One log fills while the other is applied.
    RotationLog first(std::max(16 * n, 4096), n), second(std::max(16 * n, 4096), n);
    const Shared w{a, n, d, z, rotations, lt, vt, chunks, on, ss, taus};
    // The chunks of lt's lanes that hold rows below to.
    const auto lt_units = [&](int to) { return (to - 1 + chunk - 1) / chunk; };

    bool converged = false;
    pool::Team::lead(threads, [&](pool::Team& team) {
        std::atomic<int> next_unit{0};
        Batch pending{nullptr, 1, 1, false};
        // Units [begin, end) of pending, taken in turn by whoever is free:
        // vt's chunks, then lt's (the heaviest, reached by most rows, first).
        const auto take = [&](int end) {
            for (int u = next_unit.fetch_add(1, std::memory_order_relaxed); u < end;
                 u = next_unit.fetch_add(1, std::memory_order_relaxed))
                k.apply(w, pending, u);
        };
        const auto share = [&](int begin, int end) {
            next_unit.store(begin, std::memory_order_relaxed);
            team.split(team.size(), [&](long, long) { take(end); });
        };
        RotationLog* filling = &first;
        bool vt_due = false;  // pending's log still to be applied to vt
        for (int sweep = 1; sweep <= max_sweeps && !converged; sweep++) {
            float tresh;
            if (!sweep_threshold(a, n, sweep, tresh)) {
                converged = true;
                break;
            }
            bool lt_due = false;  // pending's rows still to be moved to lt
            for (int p = 1; p <= n - 1;) {
                const int first_row = p;
                filling->clear();
                const int begin = vt_due && pending.log->size > 0 ? 0 : chunks;
                const int end = chunks + (lt_due ? lt_units(pending.to) : 0);
                if (begin >= end) {
                    p = k.decide(w, *filling, p, sweep, tresh);
                } else {
                    next_unit.store(begin, std::memory_order_relaxed);
                    team.split(team.size(), [&](long piece, long) {
                        if (piece == 0) p = k.decide(w, *filling, p, sweep, tresh);
                        take(end);
                    });
                }
                pending = Batch{filling, first_row, p, false};
                vt_due = lt_due = true;
                filling = filling == &first ? &second : &first;
            }
            // The last rows join lt and meet their log there; then lt goes
            // back to a. The log's rotations of vt may wait for the next
            // sweep.
            pending.back = true;
            share(chunks, chunks + lt_units(n));
            pending.back = false;
            end_of_sweep(n, d, b, z);
        }
        if (vt_due && pending.log->size > 0) share(0, chunks);
    });
    if (!converged) nrerror("Too many iterations in routine jacobi");
    for (int p = 1; p <= n; p++)
        for (int q = 1; q <= n; q++) v[q][p] = vt[(q - 1) / chunk * n + p][(q - 1) % chunk];
}

// Up to this order the rotations go at once: the logs and copies cost more
// than they save.
constexpr int largest_small = 16;

// From this order on, with more than one thread chosen, the sweeps go on a
// team: below it a batch of rows is too short to pay for the hand-over.
constexpr int smallest_shared = 200;

void sweeps_small(float** a, int n, float* d, float** v, int* r, float* b, float* z)
{
    small_sweeps(a, n, d, v, r, b, z);
}

void sweeps_baseline(float** a, int n, float* d, float** v, int* r, float* b, float* z)
{
    sweeps<isa::Baseline>(a, n, d, v, r, b, z);
}
#if MAPBATCHER_X86_DISPATCH
MAPBATCHER_TARGET_V3 void sweeps_v3(float** a, int n, float* d, float** v, int* r, float* b, float* z)
{
    sweeps<isa::V3>(a, n, d, v, r, b, z);
}
MAPBATCHER_TARGET_V4 void sweeps_v4(float** a, int n, float* d, float** v, int* r, float* b, float* z)
{
    sweeps<isa::V4>(a, n, d, v, r, b, z);
}
#endif

}  // namespace

void jacobi(float** a, int n, float* d, float** v, int* rotations)
{
    *rotations = 0;
    if (n < 1) return;  // no element to touch; vector(1, n) would not be met for n < 0
    float* b = vector(1, n);
    const Release free_b([&] { free_vector(b, 1, n); });
    float* z = vector(1, n);
    const Release free_z([&] { free_vector(z, 1, n); });
    for (int p = 1; p <= n; p++) {
        for (int q = 1; q <= n; q++) v[p][q] = 0.0f;
        v[p][p] = 1.0f;
    }
    for (int p = 1; p <= n; p++) {
        b[p] = d[p] = a[p][p];
        z[p] = 0.0f;
    }
    if (n >= 2) {
        const int threads = n >= smallest_shared ? mapbatcher::pool::single_routine_threads() : 1;
        if (threads > 1) {
            shared_sweeps(a, n, d, v, rotations, b, z, threads);
        } else {
            static const auto impl = MAPBATCHER_DISPATCH(sweeps);
            (n <= largest_small ? sweeps_small : impl)(a, n, d, v, rotations, b, z);
        }
    }
}

void eigsrt(float* d, float** v, int n)
{
    for (int i = 1; i < n; i++) {
        int k = i;
        float p = d[i];
        for (int j = i + 1; j <= n; j++)
            if (d[j] >= p) {
                k = j;
                p = d[j];
            }
        if (k != i) {
            d[k] = d[i];
            d[i] = p;
            for (int j = 1; j <= n; j++) {
                const float t = v[j][i];
                v[j][i] = v[j][k];
                v[j][k] = t;
            }
        }
    }
}
