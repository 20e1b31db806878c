// Singular value decomposition (Householder bidiagonalisation, then implicit
// QR sweeps), its consumers svbksb and svdvar, and the inverse built on it.
//
// Negligibility is decided against a fixed absolute 1.0e-6, not against the
// norm of the matrix: results of users depend on exactly which elements count
// as zero, so the tolerance must not scale. A singular value still moving
// after 100 passes does not end the process; the decomposition keeps the last
// pass and raises NoConvergenceInSVD, which the inverse reads straight after
// its own call.
//
// Speed without changing a bit: every element sees the operations of the
// stated steps in their order; what changes is which independent elements are
// done together.
// - Where a step sums over a column, the sums of all columns are formed
//   together, walking the rows in memory order, several columns per vector;
//   each sum still adds its terms in ascending index order. Likewise the
//   updates that follow run along rows. In the accumulations, one step's
//   update and the next step's sums share a pass over the rows.
// - The row sums of the Householder row step run side by side, a row in
//   each lane of a vector, the rows turned into columns by squares
//   transposed in registers; each sum keeps its own order.
// - The QR sweeps decide everything from w and e alone; U and V only receive
//   rotations of column pairs (and sign changes of columns of V). So the
//   sweeps log those operations, and the log is applied later, in order, to
//   blocks of rows held transposed in a small buffer, where a column pair is
//   two contiguous runs and the block stays in cache for the whole log.
// - A tall matrix with few columns has rows too short for vectors. It is
//   copied into columns and decomposed there: the updates and the row sums
//   then run down columns, a vector of rows at a time, the column sums run
//   over squares turned in registers, and a rotation pairs two columns that
//   are already contiguous runs.
// The bodies are compiled once per instruction-set level (cpu_dispatch.h).
#include "numerics/svd.h"
#include "numerics/dense.h"
#include "numerics/svd_flag.h"

#include "numerics/cpu_dispatch.h"
#include "numerics/simd.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <type_traits>
#include <utility>

// Raised by svdcmp when a singular value has not converged after its 100th
// pass; cleared at the start of every svdcmp. One per thread, so that
// decompositions on several threads neither race nor see each other's flag.
thread_local bool NoConvergenceInSVD = false;

int svdcmp_no_convergence() { return NoConvergenceInSVD ? 1 : 0; }

namespace {

using namespace mapbatcher;

constexpr float tolerance = 1.0e-6f;
constexpr int max_passes = 100;

// -sign(f) * root, with sign(f) = + for f >= 0 (root is not negative).
MAPBATCHER_ALWAYS_INLINE float against_sign(float root, float f) { return f >= 0.0f ? -root : root; }

// sqrt(1 + q*q): the square in float, the sum and root in double.
MAPBATCHER_ALWAYS_INLINE float hypot_factor(float q)
{
    return static_cast<float>(std::sqrt(1.0 + static_cast<double>(q * q)));
}

MAPBATCHER_ALWAYS_INLINE float hypotenuse(float a, float b)
{
    const float absa = std::fabs(a), absb = std::fabs(b);
    if (absa > absb) return absa * hypot_factor(absb / absa);
    if (absb == 0.0f) return 0.0f;
    return absb * hypot_factor(absa / absb);
}

// ---- kernels over independent elements ----
//
// Everything here is inlined into the body of one level: a function left
// out of line would be compiled for the baseline. Hence functors with
// always-inlined calls rather than lambdas.

// Where the Householder stages find element (k, j) of a: in its rows, or
// in a copy held by columns (column j from c[j], element k at c[j][k]).
struct ByRows {
    float** x;
    MAPBATCHER_ALWAYS_INLINE float& operator()(int k, int j) const { return x[k][j]; }
};

struct ByColumns {
    float** c;
    long stride;  // c[j + 1] - c[j]
    MAPBATCHER_ALWAYS_INLINE float& operator()(int k, int j) const { return c[j][k]; }
};

// Coefficients of a column sum: column c of x, or the run v.
template <class M>
struct ColumnOf {
    M x;
    int c;
    MAPBATCHER_ALWAYS_INLINE float operator()(int k) const { return x(k, c); }
};

struct RunOf {
    const float* v;
    MAPBATCHER_ALWAYS_INLINE float operator()(int k) const { return v[k]; }
};

// The kernels below run along rows, a whole vector of columns at a time;
// fewer columns than a vector holds go in one half or quarter vector (never
// narrower than 4 lanes) and up to three single ones.

// out[j] = sum over k = k0..k1 of coef(k) * x[k][j], for j = j0..j1: each
// sum from 0, k ascending. Up to eight vectors of columns stay in registers
// while the rows go by: each is a chain of additions, and eight keep the
// units busy where four would wait on them.
template <class Isa, class Coef>
MAPBATCHER_ALWAYS_INLINE void column_sums(float* const* x, int k0, int k1, Coef coef, int j0, int j1, float* out)
{
    using V = typename simd::Floats<Isa>::type;
    using V8 = simd::Vec<32>::type;
    using V4 = simd::Vec<16>::type;
    constexpr int L = simd::Floats<Isa>::lanes;
    int j = j0;
    for (; j + 8 * L - 1 <= j1; j += 8 * L) {
        V sum[8];
#pragma GCC unroll 8
        for (int v = 0; v < 8; v++) sum[v] = simd::splat<V>(0.0f);
        for (int k = k0; k <= k1; k++) {
            const float* row = x[k] + j;
            const V c = simd::splat<V>(coef(k));
#pragma GCC unroll 8
            for (int v = 0; v < 8; v++) sum[v] = sum[v] + c * simd::load<V>(row + v * L);
        }
#pragma GCC unroll 8
        for (int v = 0; v < 8; v++) simd::store(out + j + v * L, sum[v]);
    }
    for (; j + 4 * L - 1 <= j1; j += 4 * L) {
        V s0 = simd::splat<V>(0.0f), s1 = s0, s2 = s0, s3 = s0;
        for (int k = k0; k <= k1; k++) {
            const float* row = x[k] + j;
            const V c = simd::splat<V>(coef(k));
            s0 = s0 + c * simd::load<V>(row);
            s1 = s1 + c * simd::load<V>(row + L);
            s2 = s2 + c * simd::load<V>(row + 2 * L);
            s3 = s3 + c * simd::load<V>(row + 3 * L);
        }
        simd::store(out + j, s0);
        simd::store(out + j + L, s1);
        simd::store(out + j + 2 * L, s2);
        simd::store(out + j + 3 * L, s3);
    }
    // The rest, fewer than four vectors, in one more pass over the rows.
    const int left = j1 - j + 1;
    if (left <= 0) return;
    if (j1 - j0 + 1 >= L) {
        // Whole vectors, then one over the last L columns, which may overlap
        // them: the columns both hold get the same sum twice.
        const int nv = left / L;  // 0 to 3
        const bool part = left % L != 0;
        const int last = j1 - L + 1;
        V s0 = simd::splat<V>(0.0f), s1 = s0, s2 = s0, s3 = s0;
        for (int k = k0; k <= k1; k++) {
            const V c = simd::splat<V>(coef(k));
            const float* row = x[k];
            if (nv > 0) s0 = s0 + c * simd::load<V>(row + j);
            if (nv > 1) s1 = s1 + c * simd::load<V>(row + j + L);
            if (nv > 2) s2 = s2 + c * simd::load<V>(row + j + 2 * L);
            if (part) s3 = s3 + c * simd::load<V>(row + last);
        }
        if (nv > 0) simd::store(out + j, s0);
        if (nv > 1) simd::store(out + j + L, s1);
        if (nv > 2) simd::store(out + j + 2 * L, s2);
        if (part) simd::store(out + last, s3);
        return;
    }
    const int nv = left / L;  // 0 to 3 whole vectors
    const int n8 = L > 8 && left - nv * L >= 8 ? 8 : 0;
    const int n4 = L > 4 && left - nv * L - n8 >= 4 ? 4 : 0;
    const int n1 = left - nv * L - n8 - n4;  // 0 to 3
    V s0 = simd::splat<V>(0.0f), s1 = s0, s2 = s0;
    V8 s8 = simd::splat<V8>(0.0f);
    V4 s4 = simd::splat<V4>(0.0f);
    float t0 = 0.0f, t1 = 0.0f, t2 = 0.0f;
    for (int k = k0; k <= k1; k++) {
        const float c = coef(k);
        const float* row = x[k] + j;
        if (nv > 0) {
            const V cv = simd::splat<V>(c);
            s0 = s0 + cv * simd::load<V>(row);
            if (nv > 1) s1 = s1 + cv * simd::load<V>(row + L);
            if (nv > 2) s2 = s2 + cv * simd::load<V>(row + 2 * L);
            row += nv * L;
        }
        if constexpr (L > 8)
            if (n8) s8 = s8 + simd::splat<V8>(c) * simd::load<V8>(row);
        if constexpr (L > 4)
            if (n4) s4 = s4 + simd::splat<V4>(c) * simd::load<V4>(row + n8);
        row += n8 + n4;
        if (n1 > 0) t0 = t0 + c * row[0];
        if (n1 > 1) t1 = t1 + c * row[1];
        if (n1 > 2) t2 = t2 + c * row[2];
    }
    float* tail = out + j;
    if (nv > 0) simd::store(tail, s0);
    if (nv > 1) simd::store(tail + L, s1);
    if (nv > 2) simd::store(tail + 2 * L, s2);
    tail += nv * L;
    if (n8) simd::store(tail, s8);
    if (n4) simd::store(tail + n8, s4);
    tail += n8 + n4;
    if (n1 > 0) tail[0] = t0;
    if (n1 > 1) tail[1] = t1;
    if (n1 > 2) tail[2] = t2;
}

// row[j] = row[j] + f[j] * c for j = j0..j1. A run of at least a vector
// ends with one vector over its last L elements, formed before the rest is
// written: where it overlaps the whole vectors, it stores the very values
// they store.
template <class Isa>
MAPBATCHER_ALWAYS_INLINE void add_scaled(float* __restrict row, const float* __restrict f, float c, int j0, int j1)
{
    using V = typename simd::Floats<Isa>::type;
    using V8 = simd::Vec<32>::type;
    using V4 = simd::Vec<16>::type;
    constexpr int L = simd::Floats<Isa>::lanes;
    int j = j0;
    if (j + L - 1 <= j1) {
        const V cv = simd::splat<V>(c);
        const int last = j1 - L + 1;
        const V tail = simd::load<V>(row + last) + simd::load<V>(f + last) * cv;
        for (; j + L - 1 <= j1; j += L) simd::store(row + j, simd::load<V>(row + j) + simd::load<V>(f + j) * cv);
        simd::store(row + last, tail);
        return;
    }
    if constexpr (L > 8)
        if (j + 7 <= j1) {
            simd::store(row + j, simd::load<V8>(row + j) + simd::load<V8>(f + j) * simd::splat<V8>(c));
            j += 8;
        }
    if constexpr (L > 4)
        if (j + 3 <= j1) {
            simd::store(row + j, simd::load<V4>(row + j) + simd::load<V4>(f + j) * simd::splat<V4>(c));
            j += 4;
        }
    for (; j <= j1; j++) row[j] = row[j] + f[j] * c;
}

// x[k][j] = x[k][j] + f[j] * x[k][c] for k = k0..k1, j = j0..j1 (c outside
// j0..j1); then x[k][c] = x[k][c] * scale, once its row is done.
template <class Isa>
MAPBATCHER_ALWAYS_INLINE void add_outer(float* const* x, int k0, int k1, int c, const float* f, int j0, int j1,
                                        float scale)
{
    for (int k = k0; k <= k1; k++) {
        float* row = x[k];
        add_scaled<Isa>(row, f, row[c], j0, j1);
        row[c] = row[c] * scale;
    }
}

// The last value of column c in update_and_sum below.
struct ScaledBy {
    float g;
    MAPBATCHER_ALWAYS_INLINE float operator()(float x) const { return x * g; }
};

struct Zeroed {
    MAPBATCHER_ALWAYS_INLINE float operator()(float) const { return 0.0f; }
};

// One pass over the rows for two steps of an accumulation: this step's
// x[k][j] = x[k][j] + f[j] * x[k][c] for j = c+1..j1, then x[k][c] =
// end(x[k][c]), for rows k = c+1..k1; and, on each row as it leaves, the
// next step's column sums out[j] = out[j] + coef(k) * x[k][j] for j = c..j1,
// where out[] comes in holding each sum's term for row c. Every element
// sees the operations of the two passes it replaces, in their order; the
// rows are read once instead of twice. The columns go by in blocks of up to
// eight vectors. Column c is finished with the last block, so that every
// block reads its old value.
template <class Isa, int NV, bool Part, bool Last, class Coef, class End>
MAPBATCHER_ALWAYS_INLINE void update_and_sum_block(float* const* x, int c, int k1, const float* f, int j, int tail,
                                                   Coef coef, End end, float* out)
{
    using V = typename simd::Floats<Isa>::type;
    constexpr int L = simd::Floats<Isa>::lanes;
    V s[8], st{};
#pragma GCC unroll 8
    for (int v = 0; v < NV; v++) s[v] = simd::load<V>(out + j + v * L);
    if constexpr (Part) st = simd::load<V>(out + tail);
    float t = out[c];
    for (int k = c + 1; k <= k1; k++) {
        float* row = x[k];
        const V cv = simd::splat<V>(row[c]);
        const float ck = coef(k);
        const V ckv = simd::splat<V>(ck);
        V rt{};
        if constexpr (Part) rt = simd::load<V>(row + tail) + simd::load<V>(f + tail) * cv;
#pragma GCC unroll 8
        for (int v = 0; v < NV; v++) {
            const V r = simd::load<V>(row + j + v * L) + simd::load<V>(f + j + v * L) * cv;
            simd::store(row + j + v * L, r);
            s[v] = s[v] + ckv * r;
        }
        if constexpr (Part) {
            simd::store(row + tail, rt);
            st = st + ckv * rt;
        }
        if constexpr (Last) {
            row[c] = end(row[c]);
            t = t + ck * row[c];
        }
    }
#pragma GCC unroll 8
    for (int v = 0; v < NV; v++) simd::store(out + j + v * L, s[v]);
    if constexpr (Part) simd::store(out + tail, st);
    if constexpr (Last) out[c] = t;
}

template <class Isa, int NV, class Coef, class End>
MAPBATCHER_ALWAYS_INLINE void update_and_sum_last(bool part, float* const* x, int c, int k1, const float* f, int j,
                                                  int tail, Coef coef, End end, float* out)
{
    if (part) update_and_sum_block<Isa, NV, true, true>(x, c, k1, f, j, tail, coef, end, out);
    else update_and_sum_block<Isa, NV, false, true>(x, c, k1, f, j, tail, coef, end, out);
}

// Columns enough for the blocks of update_and_sum: four vectors.
template <class Isa>
constexpr int fused_width()
{
    return 4 * simd::Floats<Isa>::lanes;
}

// At least four vectors of columns (j1 - c >= 4 L).
template <class Isa, class Coef, class End>
MAPBATCHER_ALWAYS_INLINE void update_and_sum(float* const* x, int c, int k1, const float* f, int j1, Coef coef,
                                             End end, float* out)
{
    constexpr int L = simd::Floats<Isa>::lanes;
    const int width = j1 - c;
    const int tail = j1 - L + 1;
    int j = c + 1, whole = width / L;
    for (; whole > 8; whole -= 8, j += 8 * L)
        update_and_sum_block<Isa, 8, false, false>(x, c, k1, f, j, tail, coef, end, out);
    if (whole > 4) {
        update_and_sum_block<Isa, 4, false, false>(x, c, k1, f, j, tail, coef, end, out);
        whole -= 4;
        j += 4 * L;
    }
    // The last block: one to four whole vectors, and the columns past them
    // in one more vector over the last L, which overlaps them: formed from
    // the old values before the rest is stored, it stores the same values.
    const bool part = width % L != 0;
    switch (whole) {
    case 1: update_and_sum_last<Isa, 1>(part, x, c, k1, f, j, tail, coef, end, out); break;
    case 2: update_and_sum_last<Isa, 2>(part, x, c, k1, f, j, tail, coef, end, out); break;
    case 3: update_and_sum_last<Isa, 3>(part, x, c, k1, f, j, tail, coef, end, out); break;
    default: update_and_sum_last<Isa, 4>(part, x, c, k1, f, j, tail, coef, end, out); break;
    }
}

// Out of line, once per level: inlined into the decomposition's body, it
// slowed the rest of that body (svdcmp 1.01 to 1.02 times slower at 100 x
// 100 and 200 x 200).
template <class Coef, class End>
MAPBATCHER_NOINLINE void update_and_sum_apart(isa::Baseline, float* const* x, int c, int k1, const float* f, int j1,
                                              Coef coef, End end, float* out)
{
    update_and_sum<isa::Baseline>(x, c, k1, f, j1, coef, end, out);
}
#if MAPBATCHER_X86_DISPATCH
template <class Coef, class End>
MAPBATCHER_TARGET_V3 MAPBATCHER_NOINLINE void update_and_sum_apart(isa::V3, float* const* x, int c, int k1,
                                                                   const float* f, int j1, Coef coef, End end,
                                                                   float* out)
{
    update_and_sum<isa::V3>(x, c, k1, f, j1, coef, end, out);
}
template <class Coef, class End>
MAPBATCHER_TARGET_V4 MAPBATCHER_NOINLINE void update_and_sum_apart(isa::V4, float* const* x, int c, int k1,
                                                                   const float* f, int j1, Coef coef, End end,
                                                                   float* out)
{
    update_and_sum<isa::V4>(x, c, k1, f, j1, coef, end, out);
}
#endif

// The column step's update of a row, when it waits for the row step:
// x[k] = x[k] + f[k] * x[c] over the columns of the reflection, then
// x[c] = x[c] * scale. None with f null.
struct PendingUpdate {
    int c;
    const float* f;
    float scale;
    template <class Isa>
    MAPBATCHER_ALWAYS_INLINE void apply(float* row, int k0, int k1) const
    {
        add_scaled<Isa>(row, f, row[c], k0, k1);
        row[c] = row[c] * scale;
    }
};

// For each row j = j0..j1: t = sum over k = k0..k1 of x[j][k] * r[k], from 0
// with k ascending, then x[j][k] = x[j][k] + t * e[k]. The sums of R rows
// run side by side, each its own chain of additions. A pending column
// update goes first, while the rows come into cache for the sums.
template <class Isa, int R>
MAPBATCHER_ALWAYS_INLINE void reflect_row_group(float* const* x, int j, const float* r, const float* e, int k0,
                                                int k1, const PendingUpdate& pending)
{
    const float* row[R];
    float t[R];
#pragma GCC unroll 8
    for (int q = 0; q < R; q++) {
        if (pending.f) pending.apply<Isa>(x[j + q], k0, k1);
        row[q] = x[j + q];
        t[q] = 0.0f;
    }
    for (int k = k0; k <= k1; k++) {
        const float rk = r[k];
#pragma GCC unroll 8
        for (int q = 0; q < R; q++) t[q] = t[q] + row[q][k] * rk;
    }
#pragma GCC unroll 8
    for (int q = 0; q < R; q++) add_scaled<Isa>(x[j + q], e, t[q], k0, k1);
}

// The same for the G L rows from j, the sums of each L of them side by
// side in the lanes of a vector: a vector chain of additions in place of L
// scalar ones. The rows come in as squares turned in registers, a strip of
// columns at a time; the columns past the last whole square go one by one.
template <class Isa, int G>
MAPBATCHER_ALWAYS_INLINE void reflect_row_lanes(float* const* x, int j, const float* r, const float* e, int k0,
                                                int k1, const PendingUpdate& pending)
{
    using V = typename simd::Floats<Isa>::type;
    constexpr int L = simd::Floats<Isa>::lanes;
    constexpr int strip = 64;
    const float* row[G * L];
    for (int q = 0; q < G * L; q++) {
        if (pending.f) pending.apply<Isa>(x[j + q], k0, k1);
        row[q] = x[j + q];
    }
    V turned[G][strip];
    V t[G];
#pragma GCC unroll 4
    for (int g = 0; g < G; g++) t[g] = simd::splat<V>(0.0f);
    const int squares_end = k0 + (k1 - k0 + 1) / L * L;
    for (int s0 = k0; s0 < squares_end; s0 += strip) {
        const int s1 = std::min(squares_end, s0 + strip);
#pragma GCC unroll 4
        for (int g = 0; g < G; g++) {
            for (int c = s0; c < s1; c += L) {
                V m[L];
#pragma GCC unroll 16
                for (int q = 0; q < L; q++) m[q] = simd::load<V>(row[g * L + q] + c);
                simd::transpose<Isa>(m);
#pragma GCC unroll 16
                for (int q = 0; q < L; q++) turned[g][c - s0 + q] = m[q];
            }
        }
        for (int k = s0; k < s1; k++) {
            const V rk = simd::splat<V>(r[k]);
#pragma GCC unroll 4
            for (int g = 0; g < G; g++) t[g] = t[g] + turned[g][k - s0] * rk;
        }
    }
    float sums[G * L];
#pragma GCC unroll 4
    for (int g = 0; g < G; g++) simd::store(sums + g * L, t[g]);
    for (int k = squares_end; k <= k1; k++) {
        const float rk = r[k];
        for (int q = 0; q < G * L; q++) sums[q] = sums[q] + row[q][k] * rk;
    }
    for (int q = 0; q < G * L; q++) add_scaled<Isa>(x[j + q], e, sums[q], k0, k1);
}

template <class Isa>
MAPBATCHER_ALWAYS_INLINE void reflect_rows(float* const* x, int j0, int j1, const float* r, const float* e, int k0,
                                           int k1, const PendingUpdate& pending)
{
    constexpr int L = simd::Floats<Isa>::lanes;
    int j = j0;
    for (; j + 2 * L - 1 <= j1; j += 2 * L) reflect_row_lanes<Isa, 2>(x, j, r, e, k0, k1, pending);
    for (; j + 7 <= j1; j += 8) reflect_row_group<Isa, 8>(x, j, r, e, k0, k1, pending);
    if (j + 3 <= j1) {
        reflect_row_group<Isa, 4>(x, j, r, e, k0, k1, pending);
        j += 4;
    }
    for (; j <= j1; j++) reflect_row_group<Isa, 1>(x, j, r, e, k0, k1, pending);
}

// Four vectors of a run: small enough to keep in registers while a run of
// operations passes through it.
template <class Isa>
struct Quad {
    using V = typename simd::Floats<Isa>::type;
    static constexpr int L = simd::Floats<Isa>::lanes;
    V v0, v1, v2, v3;
    MAPBATCHER_ALWAYS_INLINE static Quad load(const float* p)
    {
        return {simd::load<V>(p), simd::load<V>(p + L), simd::load<V>(p + 2 * L), simd::load<V>(p + 3 * L)};
    }
    MAPBATCHER_ALWAYS_INLINE void store(float* p) const
    {
        simd::store(p, v0);
        simd::store(p + L, v1);
        simd::store(p + 2 * L, v2);
        simd::store(p + 3 * L, v3);
    }
    // this = this + y * c, lane by lane.
    MAPBATCHER_ALWAYS_INLINE void add_product(const Quad& y, V c)
    {
        v0 = v0 + y.v0 * c;
        v1 = v1 + y.v1 * c;
        v2 = v2 + y.v2 * c;
        v3 = v3 + y.v3 * c;
    }
    MAPBATCHER_ALWAYS_INLINE void scale(V c)
    {
        v0 = v0 * c;
        v1 = v1 * c;
        v2 = v2 * c;
        v3 = v3 * c;
    }
};

// The same kernels on a matrix in its rows.
template <class Isa, class Coef>
MAPBATCHER_ALWAYS_INLINE void column_sums(ByRows x, int k0, int k1, Coef coef, int j0, int j1, float* out)
{
    column_sums<Isa>(x.x, k0, k1, coef, j0, j1, out);
}

template <class Isa>
MAPBATCHER_ALWAYS_INLINE void add_outer(ByRows x, int k0, int k1, int c, const float* f, int j0, int j1,
                                        float scale)
{
    add_outer<Isa>(x.x, k0, k1, c, f, j0, j1, scale);
}

// The reflection of rows runs out of line, once per level: inlined into the
// large body of the decomposition, where fewer registers are free, it took
// longer.
MAPBATCHER_NOINLINE void reflect_rows_apart(isa::Baseline, float* const* x, int j0, int j1, const float* r,
                                            const float* e, int k0, int k1, const PendingUpdate& pending)
{
    reflect_rows<isa::Baseline>(x, j0, j1, r, e, k0, k1, pending);
}
#if MAPBATCHER_X86_DISPATCH
MAPBATCHER_TARGET_V3 MAPBATCHER_NOINLINE void reflect_rows_apart(isa::V3, float* const* x, int j0, int j1,
                                                                 const float* r, const float* e, int k0, int k1,
                                                                 const PendingUpdate& pending)
{
    reflect_rows<isa::V3>(x, j0, j1, r, e, k0, k1, pending);
}
MAPBATCHER_TARGET_V4 MAPBATCHER_NOINLINE void reflect_rows_apart(isa::V4, float* const* x, int j0, int j1,
                                                                 const float* r, const float* e, int k0, int k1,
                                                                 const PendingUpdate& pending)
{
    reflect_rows<isa::V4>(x, j0, j1, r, e, k0, k1, pending);
}
#endif

template <class Isa>
MAPBATCHER_ALWAYS_INLINE void reflect_rows(ByRows x, int j0, int j1, const float* r, const float* e, int k0,
                                           int k1, const PendingUpdate& pending)
{
    reflect_rows_apart(Isa{}, x.x, j0, j1, r, e, k0, k1, pending);
}

// Row i of a as a run indexed like the row (r[k] is element (i, k) for
// k = k0..k1): the row itself, or a copy in `work`.
MAPBATCHER_ALWAYS_INLINE const float* row_run(ByRows x, int i, int, int, float*) { return x.x[i]; }

MAPBATCHER_ALWAYS_INLINE const float* row_run(ByColumns x, int i, int k0, int k1, float* work)
{
    for (int k = k0; k <= k1; k++) work[k] = x(i, k);
    return work;
}

// Where accumulate_left forms its factors: in row i itself, or in `work`.
MAPBATCHER_ALWAYS_INLINE float* factor_run(ByRows x, int i, float*) { return x.x[i]; }
MAPBATCHER_ALWAYS_INLINE float* factor_run(ByColumns, int, float* work) { return work; }

// The kernels on a matrix held by columns. Rows go through in runs short
// enough to stay in the first-level cache while every column of the step
// passes over them.
constexpr int column_run = 1024;

// p[k] = p[k] * scale for k = k0..k1.
template <class Isa>
MAPBATCHER_ALWAYS_INLINE void scale_run(float* p, int k0, int k1, float scale)
{
    using V = typename simd::Floats<Isa>::type;
    constexpr int L = simd::Floats<Isa>::lanes;
    int k = k0;
    const V sv = simd::splat<V>(scale);
    for (; k + L - 1 <= k1; k += L) simd::store(p + k, simd::load<V>(p + k) * sv);
    for (; k <= k1; k++) p[k] = p[k] * scale;
}

// Each sum runs along its own column; R of them side by side.
template <class Isa, int R, class Coef>
MAPBATCHER_ALWAYS_INLINE void column_sum_group(ByColumns x, int k0, int k1, Coef coef, int j, float* out)
{
    const float* col[R];
    float t[R];
#pragma GCC unroll 8
    for (int q = 0; q < R; q++) {
        col[q] = x.c[j + q];
        t[q] = 0.0f;
    }
    for (int k = k0; k <= k1; k++) {
        const float c = coef(k);
#pragma GCC unroll 8
        for (int q = 0; q < R; q++) t[q] = t[q] + c * col[q][k];
    }
#pragma GCC unroll 8
    for (int q = 0; q < R; q++) out[j + q] = t[q];
}

// A vector of columns: the rows come in squares of one vector of rows by
// one of columns, turned so that a vector holds one row; each lane then
// sums its column in row order.
template <class V, class Coef>
MAPBATCHER_ALWAYS_INLINE V column_sum_vector(ByColumns x, int k0, int k1, Coef coef, int j)
{
    constexpr int L = sizeof(V) / sizeof(float);
    V sum = simd::splat<V>(0.0f);
    int k = k0;
    for (; k + L - 1 <= k1; k += L) {
        V square[L];
#pragma GCC unroll 16
        for (int q = 0; q < L; q++) square[q] = simd::load<V>(x.c[j + q] + k);
        simd::transpose_round<V, L, L / 2>(square);
#pragma GCC unroll 16
        for (int r = 0; r < L; r++) sum = sum + simd::splat<V>(coef(k + r)) * square[r];
    }
    for (; k <= k1; k++) {
        V row;
#pragma GCC unroll 16
        for (int q = 0; q < L; q++) row[q] = x.c[j + q][k];
        sum = sum + simd::splat<V>(coef(k)) * row;
    }
    return sum;
}

// Whole vectors of columns, then half and quarter ones down to 4 lanes, then
// up to three single sums side by side.
template <class Isa, class Coef>
MAPBATCHER_ALWAYS_INLINE void column_sums(ByColumns x, int k0, int k1, Coef coef, int j0, int j1, float* out)
{
    using V = typename simd::Floats<Isa>::type;
    using V8 = simd::Vec<32>::type;
    using V4 = simd::Vec<16>::type;
    constexpr int L = simd::Floats<Isa>::lanes;
    int j = j0;
    for (; j + L - 1 <= j1; j += L) simd::store(out + j, column_sum_vector<V>(x, k0, k1, coef, j));
    if constexpr (L > 8)
        if (j + 7 <= j1) {
            simd::store(out + j, column_sum_vector<V8>(x, k0, k1, coef, j));
            j += 8;
        }
    if constexpr (L > 4)
        if (j + 3 <= j1) {
            simd::store(out + j, column_sum_vector<V4>(x, k0, k1, coef, j));
            j += 4;
        }
    switch (j1 - j + 1) {
    case 3: column_sum_group<Isa, 3>(x, k0, k1, coef, j, out); break;
    case 2: column_sum_group<Isa, 2>(x, k0, k1, coef, j, out); break;
    case 1: column_sum_group<Isa, 1>(x, k0, k1, coef, j, out); break;
    default: break;  // none left
    }
}

// Four vectors of rows at a time hold their elements of column c in
// registers while the other columns go by.
template <class Isa>
MAPBATCHER_ALWAYS_INLINE void add_outer(ByColumns x, int k0, int k1, int c, const float* f, int j0, int j1,
                                        float scale)
{
    using V = typename simd::Floats<Isa>::type;
    constexpr int width = 4 * simd::Floats<Isa>::lanes;
    int k = k0;
    for (; k + width - 1 <= k1; k += width) {
        Quad<Isa> xc = Quad<Isa>::load(x.c[c] + k);
        for (int j = j0; j <= j1; j++) {
            Quad<Isa> xj = Quad<Isa>::load(x.c[j] + k);
            xj.add_product(xc, simd::splat<V>(f[j]));
            xj.store(x.c[j] + k);
        }
        xc.scale(simd::splat<V>(scale));
        xc.store(x.c[c] + k);
    }
    for (int r0 = k; r0 <= k1; r0 += column_run) {
        const int r1 = std::min(k1, r0 + column_run - 1);
        for (int j = j0; j <= j1; j++) add_scaled<Isa>(x.c[j], x.c[c], f[j], r0, r1);
        scale_run<Isa>(x.c[c], r0, r1, scale);
    }
}

// The row sums of a run of rows side by side, a vector of rows at a time.
template <class Isa>
MAPBATCHER_ALWAYS_INLINE void reflect_rows(ByColumns x, int j0, int j1, const float* r, const float* e, int k0,
                                           int k1, const PendingUpdate& pending)
{
    using V = typename simd::Floats<Isa>::type;
    constexpr int width = 4 * simd::Floats<Isa>::lanes;
    int j = j0;
    for (; j + width - 1 <= j1; j += width) {
        if (pending.f) add_outer<Isa>(x, j, j + width - 1, pending.c, pending.f, k0, k1, pending.scale);
        // Four vectors of sums stay in registers while the columns go by.
        Quad<Isa> t{simd::splat<V>(0.0f), simd::splat<V>(0.0f), simd::splat<V>(0.0f), simd::splat<V>(0.0f)};
        for (int k = k0; k <= k1; k++) t.add_product(Quad<Isa>::load(x.c[k] + j), simd::splat<V>(r[k]));
        for (int k = k0; k <= k1; k++) {
            Quad<Isa> xk = Quad<Isa>::load(x.c[k] + j);
            xk.add_product(t, simd::splat<V>(e[k]));
            xk.store(x.c[k] + j);
        }
    }
    float t[column_run];
    for (int r0 = j; r0 <= j1; r0 += column_run) {
        const int count = std::min(column_run, j1 - r0 + 1);
        if (pending.f) add_outer<Isa>(x, r0, r0 + count - 1, pending.c, pending.f, k0, k1, pending.scale);
        for (int q = 0; q < count; q++) t[q] = 0.0f;
        for (int k = k0; k <= k1; k++) add_scaled<Isa>(t, x.c[k] + r0, r[k], 0, count - 1);
        for (int k = k0; k <= k1; k++) add_scaled<Isa>(x.c[k] + r0, t, e[k], 0, count - 1);
    }
}

// ---- stages 1 to 3 ----

// Stage 1: Householder reduction of a to bidiagonal form; the diagonal goes
// to w, the superdiagonal to e.
template <class Isa, class M>
MAPBATCHER_ALWAYS_INLINE void bidiagonalise(M a, int m, int n, float* w, float* e, float* work)
{
    // The column step updates row i at once and leaves the other rows to
    // the row step's reflection, which takes each row into cache anyway;
    // its factors wait in w[l..n], not final yet, as the row step needs
    // e[l..n] for its own.
    float g = 0.0f, scale = 0.0f;
    for (int i = 1; i <= n; i++) {
        const int l = i + 1;
        e[i] = scale * g;
        g = 0.0f;
        float s = 0.0f;
        scale = 0.0f;
        PendingUpdate pending{i, nullptr, 0.0f};
        if (i <= m) {
            for (int k = i; k <= m; k++) scale = scale + std::fabs(a(k, i));
            if (scale != 0.0f) {
                for (int k = i; k <= m; k++) {
                    a(k, i) = a(k, i) / scale;
                    s = s + a(k, i) * a(k, i);
                }
                float f = a(i, i);
                g = against_sign(static_cast<float>(std::sqrt(static_cast<double>(s))), f);
                const float h = f * g - s;
                a(i, i) = f - g;
                // Column sums, then the factors t / h.
                column_sums<Isa>(a, i, m, ColumnOf<M>{a, i}, l, n, w);
                for (int j = l; j <= n; j++) w[j] = w[j] / h;
                add_outer<Isa>(a, i, i, i, w, l, n, scale);
                pending = {i, w, scale};
            }
        }
        w[i] = scale * g;
        g = 0.0f;
        s = 0.0f;
        scale = 0.0f;
        if (i <= m && i != n) {
            for (int k = l; k <= n; k++) scale = scale + std::fabs(a(i, k));
            if (scale != 0.0f) {
                for (int k = l; k <= n; k++) {
                    a(i, k) = a(i, k) / scale;
                    s = s + a(i, k) * a(i, k);
                }
                const float f = a(i, l);
                g = against_sign(static_cast<float>(std::sqrt(static_cast<double>(s))), f);
                const float h = f * g - s;
                a(i, l) = f - g;
                for (int k = l; k <= n; k++) e[k] = a(i, k) / h;
                reflect_rows<Isa>(a, l, m, row_run(a, i, l, n, work), e, l, n, pending);
                pending.f = nullptr;
                for (int k = l; k <= n; k++) a(i, k) = a(i, k) * scale;
            }
        }
        if (pending.f) add_outer<Isa>(a, l, m, i, pending.f, l, n, pending.scale);
    }
}

// Stage 2: accumulate the right-hand transformations into v.
template <class Isa, class M>
MAPBATCHER_ALWAYS_INLINE void accumulate_right(M a, int n, const float* e, float** v, float* work)
{
    // The first pass (i = n) only sets v[n][n] and picks up g.
    int l = n + 1;
    float g = 0.0f;
    bool summed = false;  // row i of v holds this step's column sums already
    for (int i = n; i >= 1; i--) {
        if (i < n) {
            if (g != 0.0f) {
                for (int j = l; j <= n; j++) v[j][i] = (a(i, j) / a(i, l)) / g;
                // Column sums in row i of v, zeroed below anyway.
                if (!summed) column_sums<Isa>(v, l, n, RunOf{row_run(a, i, l, n, work)}, l, n, v[i]);
                // The next step's sums ride on this update, into row i - 1; when
                // they start, row i is 0 but for v[i][i] = 1.
                summed = i > 1 && e[i] != 0.0f && n - i >= fused_width<Isa>();
                if (summed) {
                    const RunOf next{row_run(a, i - 1, i, n, work)};
                    float* out = v[i - 1];
                    for (int j = l; j <= n; j++) out[j] = 0.0f + next(i) * 0.0f;
                    out[i] = 0.0f + next(i) * 1.0f;
                    update_and_sum_apart(Isa{}, v, i, n, v[i], n, next, Zeroed{}, out);
                } else {
                    add_outer<Isa>(v, l, n, i, v[i], l, n, 1.0f);
                }
            }
            for (int j = l; j <= n; j++) v[i][j] = v[j][i] = 0.0f;
        }
        v[i][i] = 1.0f;
        g = e[i];
        l = i;
    }
}

// Stage 3: accumulate the left-hand transformations into a.
template <class Isa, class M>
MAPBATCHER_ALWAYS_INLINE void accumulate_left(M a, int m, int n, const float* w, float* work)
{
    bool summed = false;  // row i holds this step's column sums already
    for (int i = std::min(m, n); i >= 1; i--) {
        const int l = i + 1;
        float g = w[i];
        if (!summed)
            for (int j = l; j <= n; j++) a(i, j) = 0.0f;
        if (g != 0.0f) {
            g = 1.0f / g;
            // The column sums, then the factors f; in rows, row i (zero
            // above) holds them.
            float* f = factor_run(a, i, work);
            if (!summed) column_sums<Isa>(a, l, m, ColumnOf<M>{a, i}, l, n, f);
            const float aii = a(i, i);
            for (int j = l; j <= n; j++) f[j] = (f[j] / aii) * g;
            // In rows, the next step's sums ride on this update, into row
            // i - 1 (zero above); they start from row i as it is left below.
            summed = false;
            if constexpr (std::is_same_v<M, ByRows>) {
                summed = i > 1 && w[i - 1] != 0.0f && n - i >= fused_width<Isa>();
                if (summed) {
                    const ColumnOf<M> next{a, i - 1};
                    float* out = a.x[i - 1];
                    for (int j = l; j <= n; j++) out[j] = 0.0f + next(i) * (0.0f + f[j] * aii);
                    out[i] = 0.0f + next(i) * (a(i, i) * g + 1.0f);
                    update_and_sum_apart(Isa{}, a.x, i, m, f, n, next, ScaledBy{g}, out);
                }
            }
            if (!summed) add_outer<Isa>(a, l, m, i, f, l, n, g);
            // Row k = i of the update: its element was 0 before.
            for (int j = l; j <= n; j++) a(i, j) = 0.0f + f[j] * aii;
            a(i, i) = a(i, i) * g;
        } else {
            for (int j = i; j <= m; j++) a(j, i) = 0.0f;
        }
        a(i, i) = a(i, i) + 1.0f;
    }
}

// ---- stage 4 ----

// Operations on the columns of one matrix, in the order the sweeps make
// them: rotate columns j and i, (p, q) -> (p c + q s, q c - p s), or, with
// i = 0, negate column j.
struct ColumnLog {
    int capacity;
    int size = 0;
    int* cols = nullptr;  // j, i per entry
    float* cs = nullptr;  // c, s per entry
    explicit ColumnLog(int entries) : capacity(entries)
    {
        if (capacity == 0) return;  // operations go at once
        cols = ivector(0, 2L * entries - 1);
        cs = vector(0, 2L * entries - 1);
    }
    ~ColumnLog()
    {
        if (capacity == 0) return;
        free_vector(cs, 0, 2L * capacity - 1);
        free_ivector(cols, 0, 2L * capacity - 1);
    }
    ColumnLog(const ColumnLog&) = delete;
    ColumnLog& operator=(const ColumnLog&) = delete;
    MAPBATCHER_ALWAYS_INLINE bool full() const { return size == capacity; }
    MAPBATCHER_ALWAYS_INLINE void add(int j, int i, float c, float s)
    {
        cols[2 * size] = j;
        cols[2 * size + 1] = i;
        cs[2 * size] = c;
        cs[2 * size + 1] = s;
        size++;
    }
};

// (p, q) -> (p c + q s, q c - p s) on x[0..count) and y[0..count).
template <class Isa>
MAPBATCHER_ALWAYS_INLINE void rotate(float* __restrict x, float* __restrict y, int count, float c, float s)
{
    using V = typename simd::Floats<Isa>::type;
    constexpr int L = simd::Floats<Isa>::lanes;
    const V cv = simd::splat<V>(c), sv = simd::splat<V>(s);
    int r = 0;
    for (; r + L <= count; r += L) {
        const V p = simd::load<V>(x + r), q = simd::load<V>(y + r);
        simd::store(x + r, p * cv + q * sv);
        simd::store(y + r, q * cv - p * sv);
    }
    for (; r < count; r++) {
        const float p = x[r], q = y[r];
        x[r] = p * c + q * s;
        y[r] = q * c - p * s;
    }
}

// (p, q) -> (p c + q s, q c - p s), lane by lane.
template <class V>
MAPBATCHER_ALWAYS_INLINE void rotate(V& p, V& q, V c, V s)
{
    const V p0 = p, q0 = q;
    p = p0 * c + q0 * s;
    q = q0 * c - p0 * s;
}

template <class Isa>
MAPBATCHER_ALWAYS_INLINE void rotate(Quad<Isa>& x, Quad<Isa>& y, float c, float s)
{
    using V = typename simd::Floats<Isa>::type;
    const V cv = simd::splat<V>(c), sv = simd::splat<V>(s);
    rotate(x.v0, y.v0, cv, sv);
    rotate(x.v1, y.v1, cv, sv);
    rotate(x.v2, y.v2, cv, sv);
    rotate(x.v3, y.v3, cv, sv);
}

// The same walks and fans on N vectors (fewer than a chunk: the lanes past
// the last whole chunk), row r at base + r * stride. The chunk keeps its own
// code below: written as this with N = 4, it measured 1 to 3% slower.
template <class Isa, int N>
MAPBATCHER_ALWAYS_INLINE void apply_to_vectors(const ColumnLog& log, float* base, long stride)
{
    using V = typename simd::Floats<Isa>::type;
    constexpr int L = simd::Floats<Isa>::lanes;
    const int* cols = log.cols;
    const float* cs = log.cs;
    for (int k = 0; k < log.size;) {
        int j = cols[2 * k];
        V x[N];
        for (int v = 0; v < N; v++) x[v] = simd::load<V>(base + j * stride + v * L);
        if (cols[2 * k + 1] == 0) {
            for (int v = 0; v < N; v++) simd::store(base + j * stride + v * L, -x[v]);
            k++;
            continue;
        }
        const bool walk = k + 1 < log.size && cols[2 * k + 2] == cols[2 * k + 1] && cols[2 * k + 3] != 0;
        do {
            const int i = cols[2 * k + 1];
            const V c = simd::splat<V>(cs[2 * k]), s = simd::splat<V>(cs[2 * k + 1]);
            V y[N];
            for (int v = 0; v < N; v++) {
                y[v] = simd::load<V>(base + i * stride + v * L);
                rotate(x[v], y[v], c, s);
            }
            for (int v = 0; v < N; v++) {
                if (walk) {
                    simd::store(base + j * stride + v * L, x[v]);
                    x[v] = y[v];
                } else {
                    simd::store(base + i * stride + v * L, y[v]);
                }
            }
            if (walk) j = i;
            k++;
        } while (k < log.size && cols[2 * k] == j && cols[2 * k + 1] != 0);
        for (int v = 0; v < N; v++) simd::store(base + j * stride + v * L, x[v]);
    }
}

// Applies the log to `lanes` columns of the transposed block t, whose rows
// (one per column of the matrix) lie `stride` apart, a chunk of four vectors
// at a time. The sweeps log walks of pairs (j, j + 1), (j + 1, j + 2), ...
// and the cancellations fans of pairs (nm, i) with nm fixed; along a walk or
// a fan the shared row stays in registers.
template <class Isa>
MAPBATCHER_ALWAYS_INLINE void apply_to_lanes(const ColumnLog& log, float* t, long stride, int lanes)
{
    constexpr int chunk = 4 * simd::Floats<Isa>::lanes;
    const int* cols = log.cols;
    const float* cs = log.cs;
    int q0 = 0;
    for (; q0 + chunk <= lanes; q0 += chunk) {
        float* base = t + q0 - stride;  // row r of the chunk at base + r * stride
        for (int k = 0; k < log.size;) {
            int j = cols[2 * k];
            Quad<Isa> x = Quad<Isa>::load(base + j * stride);
            if (cols[2 * k + 1] == 0) {
                x.v0 = -x.v0;
                x.v1 = -x.v1;
                x.v2 = -x.v2;
                x.v3 = -x.v3;
                x.store(base + j * stride);
                k++;
            } else if (k + 1 < log.size && cols[2 * k + 2] == cols[2 * k + 1] && cols[2 * k + 3] != 0) {
                // A walk: row i of one pair is row j of the next.
                do {
                    const int i = cols[2 * k + 1];
                    Quad<Isa> y = Quad<Isa>::load(base + i * stride);
                    rotate(x, y, cs[2 * k], cs[2 * k + 1]);
                    x.store(base + j * stride);
                    x = y;
                    j = i;
                    k++;
                } while (k < log.size && cols[2 * k] == j && cols[2 * k + 1] != 0);
                x.store(base + j * stride);
            } else {
                // A fan, or a single pair.
                do {
                    const int i = cols[2 * k + 1];
                    Quad<Isa> y = Quad<Isa>::load(base + i * stride);
                    rotate(x, y, cs[2 * k], cs[2 * k + 1]);
                    y.store(base + i * stride);
                    k++;
                } while (k < log.size && cols[2 * k] == j && cols[2 * k + 1] != 0);
                x.store(base + j * stride);
            }
        }
    }
    if (q0 == lanes) return;
    // The last lanes, fewer than a chunk: in whole vectors (a buffer's rows
    // always are), along the walks and fans as above; otherwise (a matrix
    // held by columns) one operation after the other.
    switch ((lanes - q0) % simd::Floats<Isa>::lanes == 0 ? (lanes - q0) / simd::Floats<Isa>::lanes : 0) {
    case 1:
        return apply_to_vectors<Isa, 1>(log, t + q0 - stride, stride);
    case 2:
        return apply_to_vectors<Isa, 2>(log, t + q0 - stride, stride);
    case 3:
        return apply_to_vectors<Isa, 3>(log, t + q0 - stride, stride);
    default:
        break;
    }
    for (int k = 0; k < log.size; k++) {
        float* pj = t + (cols[2 * k] - 1) * stride + q0;
        const int i = cols[2 * k + 1];
        if (i == 0) {
            for (int q = 0; q < lanes - q0; q++) pj[q] = -pj[q];
        } else {
            rotate<Isa>(pj, t + (i - 1) * stride + q0, lanes - q0, cs[2 * k], cs[2 * k + 1]);
        }
    }
}

// Copies rows r0..r0+count-1, columns 1..cols of x into block[cols][stride]
// transposed (back, with `back`): a square of vectors at a time through
// registers, the edges element by element.
template <class Isa>
MAPBATCHER_ALWAYS_INLINE void transpose_block(float** x, int r0, int count, int cols, float* block, int stride,
                                              bool back)
{
    using V = typename simd::Floats<Isa>::type;
    constexpr int L = simd::Floats<Isa>::lanes;
    int q = 0;
    for (; q + L <= count; q += L) {
        int c = 1;
        for (; c + L - 1 <= cols; c += L) {
            V m[L];
#pragma GCC unroll 16
            for (int k = 0; k < L; k++)
                m[k] = back ? simd::load<V>(block + (c - 1 + k) * stride + q) : simd::load<V>(x[r0 + q + k] + c);
            simd::transpose<Isa>(m);
#pragma GCC unroll 16
            for (int k = 0; k < L; k++) {
                if (back)
                    simd::store(x[r0 + q + k] + c, m[k]);
                else
                    simd::store(block + (c - 1 + k) * stride + q, m[k]);
            }
        }
        for (int k = 0; k < L; k++)
            for (int t = c; t <= cols; t++) {
                float& e = block[(t - 1) * stride + q + k];
                if (back)
                    x[r0 + q + k][t] = e;
                else
                    e = x[r0 + q + k][t];
            }
    }
    for (; q < count; q++)
        for (int t = 1; t <= cols; t++) {
            float& e = block[(t - 1) * stride + q];
            if (back)
                x[r0 + q][t] = e;
            else
                e = x[r0 + q][t];
        }
}

// The rows of the transposed buffer lie one vector more than `width` apart:
// a power of two apart, they would crowd into a few sets of the cache,
// since a chunk takes the same part of every row. A buffer one chunk wide
// is read whole, row after row, and lies packed.
template <class Isa>
constexpr int buffer_stride(int width)
{
    return width == 4 * simd::Floats<Isa>::lanes ? width : width + simd::Floats<Isa>::lanes;
}

// Applies the log to x[1..rows][1..cols] and empties it. Rows go through in
// blocks of `width`, held transposed in the buffer.
template <class Isa>
MAPBATCHER_ALWAYS_INLINE void apply(ColumnLog& log, float** x, int rows, int cols, float* block, int width)
{
    constexpr int L = simd::Floats<Isa>::lanes;
    const int stride = buffer_stride<Isa>(width);
    for (int r0 = 1; r0 <= rows; r0 += width) {
        const int count = std::min(width, rows - r0 + 1);
        transpose_block<Isa>(x, r0, count, cols, block, stride, false);
        // The lanes past the rows, up to a whole vector, go along: they hold
        // zeros or rows of an earlier block, and are never copied back.
        apply_to_lanes<Isa>(log, block, stride, (count + L - 1) / L * L);
        transpose_block<Isa>(x, r0, count, cols, block, stride, true);
    }
    log.size = 0;
}

// Applies one operation to the columns of x[1..rows] at once.
MAPBATCHER_ALWAYS_INLINE void at_once(float** x, int rows, int j, int i, float c, float s)
{
    for (int r = 1; r <= rows; r++) {
        float* xr = x[r];
        if (i == 0) {
            xr[j] = -xr[j];
        } else {
            const float p = xr[j], q = xr[i];
            xr[j] = p * c + q * s;
            xr[i] = q * c - p * s;
        }
    }
}

// One operation of the sweeps on x[1..rows][1..cols]: logged, and the log
// applied when full; at once for a log of no capacity.
template <class Isa>
MAPBATCHER_ALWAYS_INLINE void record(ColumnLog& log, float** x, int rows, int cols, float* block, int width, int j,
                                     int i, float c, float s)
{
    if (log.capacity == 0) {
        at_once(x, rows, j, i, c, s);
        return;
    }
    if (log.full()) apply<Isa>(log, x, rows, cols, block, width);
    log.add(j, i, c, s);
}

// Up to this many rows a matrix takes its rotations at once: the log and
// the copies cost more than they save.
constexpr int largest_unlogged = 16;

// The same on a matrix held by columns, where a column pair is two runs:
// the log goes through a run of rows at a time, which stays in cache.
template <class Isa>
MAPBATCHER_ALWAYS_INLINE void apply(ColumnLog& log, ByColumns x, int rows)
{
    apply_to_lanes<Isa>(log, x.c[1] + 1, x.stride, rows);
    log.size = 0;
}

// An operation of the sweeps on U, and the end of its log.
template <class Isa>
MAPBATCHER_ALWAYS_INLINE void record(ColumnLog& log, ByRows x, int rows, int cols, float* block, int width, int j,
                                     int i, float c, float s)
{
    record<Isa>(log, x.x, rows, cols, block, width, j, i, c, s);
}

template <class Isa>
MAPBATCHER_ALWAYS_INLINE void record(ColumnLog& log, ByColumns x, int rows, int, float*, int, int j, int i, float c,
                                     float s)
{
    if (log.full()) apply<Isa>(log, x, rows);
    log.add(j, i, c, s);
}

template <class Isa>
MAPBATCHER_ALWAYS_INLINE void finish(ColumnLog& log, ByRows x, int rows, int cols, float* block, int width)
{
    if (log.capacity > 0) apply<Isa>(log, x.x, rows, cols, block, width);
}

template <class Isa>
MAPBATCHER_ALWAYS_INLINE void finish(ColumnLog& log, ByColumns x, int rows, int, float*, int)
{
    apply<Isa>(log, x, rows);
}

// Stage 4: diagonalise the bidiagonal form by implicit-shift QR sweeps. The
// rotations of a (U) and v go to logs, applied whenever one fills and at
// the end, unless the matrix has only a few rows.
template <class Isa, class M>
MAPBATCHER_ALWAYS_INLINE void diagonalise(M a, int m, int n, float* w, float* e, float** v)
{
    // With 8 lanes or more, a block one chunk of apply_to_lanes wide: the
    // chunk then takes whole rows of the buffer, which stay in the
    // first-level cache beside the log for its whole pass (wide blocks, of
    // which a chunk took part of each row, made 200 x 200 5% slower at v3).
    // The 4-lane baseline measured best with a block of about 64 KiB, whole
    // chunks wide, no wider than the rows need (1.5% at 200 x 200). Small
    // buffers stay small: the allocator would hand large ones back to the
    // system at every call.
    constexpr int L = simd::Floats<Isa>::lanes;
    constexpr int chunk = 4 * L;
    const int rows = (std::max(m, n) + chunk - 1) / chunk * chunk;
    const int width = L >= 8 ? chunk : std::max(chunk, std::min({512, 16384 / n / chunk * chunk, rows}));
    // The logs grow with n: a flush turns the whole matrix twice, which a
    // larger matrix pays off over more entries, while a shorter log measured
    // faster for a small one (40 n against 16384 entries: 0.92 at 100 x 100
    // and 150 x 150, 0.97 at 200 x 200, the same from 400 on).
    const int entries = static_cast<int>(std::min({16384L, 40L * n, 1L * n * n + 64}));
    // A matrix held by columns has more rows than that.
    ColumnLog ulog(m > largest_unlogged ? entries : 0), vlog(n > largest_unlogged ? entries : 0);
    const long block_size = static_cast<long>(buffer_stride<Isa>(width)) * n;
    float* block = m > largest_unlogged || n > largest_unlogged ? vector(0, block_size - 1) : nullptr;
    if (block != nullptr) std::fill(block, block + block_size, 0.0f);  // lanes that only go along hold numbers

    for (int k = n; k >= 1; k--) {
        for (int pass = 1; pass <= max_passes; pass++) {
            // e[1] is 0, so the search stops at l = 1 with cancellation off.
            int l = k;
            bool cancel = false;
            for (; l > 1; l--) {
                if (std::fabs(e[l]) < tolerance) break;
                if (std::fabs(w[l - 1]) < tolerance) {
                    cancel = true;
                    break;
                }
            }
            if (cancel) {
                const int nm = l - 1;
                float c = 0.0f, s = 1.0f;
                for (int i = l; i <= k; i++) {
                    const float f = s * e[i];
                    e[i] = c * e[i];
                    if (std::fabs(f) < tolerance) break;
                    const float g = w[i];
                    float h = hypotenuse(f, g);
                    w[i] = h;
                    h = 1.0f / h;
                    c = g * h;
                    s = -(f * h);
                    record<Isa>(ulog, a, m, n, block, width, nm, i, c, s);
                }
            }
            float z = w[k];
            if (l == k) {
                if (z < 0.0f) {
                    w[k] = -z;
                    record<Isa>(vlog, v, n, n, block, width, k, 0, 0.0f, 0.0f);
                }
                break;
            }
            if (pass == max_passes) NoConvergenceInSVD = true;

            float x = w[l];
            float y = w[k - 1];
            float g = e[k - 1];
            float h = e[k];
            float f = ((y - z) * (y + z) + (g - h) * (g + h)) / ((h + h) * y);
            g = hypotenuse(f, 1.0f);
            {
                const double dg = f >= 0.0f ? std::fabs(static_cast<double>(g))
                                            : -std::fabs(static_cast<double>(g));
                const double dh = h;
                f = static_cast<float>(
                    (static_cast<double>((x - z) * (x + z)) +
                     dh * (static_cast<double>(y) / (static_cast<double>(f) + dg) - dh)) /
                    static_cast<double>(x));
            }

            float c = 1.0f, s = 1.0f;
            for (int j = l; j <= k - 1; j++) {
                const int i = j + 1;
                g = e[i];
                y = w[i];
                h = s * g;
                g = c * g;
                z = hypotenuse(f, h);
                e[j] = z;
                c = f / z;
                s = h / z;
                f = x * c + g * s;
                g = g * c - x * s;
                h = y * s;
                y = y * c;
                record<Isa>(vlog, v, n, n, block, width, j, i, c, s);
                z = hypotenuse(f, h);
                w[j] = z;
                if (z != 0.0f) {
                    z = 1.0f / z;
                    c = f * z;
                    s = h * z;
                }
                f = c * g + s * y;
                x = c * y - s * g;
                record<Isa>(ulog, a, m, n, block, width, j, i, c, s);
            }
            e[l] = 0.0f;
            e[k] = f;
            w[k] = x;
        }
    }
    finish<Isa>(ulog, a, m, n, block, width);
    if (vlog.capacity > 0) apply<Isa>(vlog, v, n, n, block, width);
    if (block != nullptr) free_vector(block, 0, block_size - 1);
}

// Out of line, once per level: apart from the stages before it, the
// sweeps and the logged rotations keep more registers.
template <class M>
MAPBATCHER_NOINLINE void diagonalise_apart(isa::Baseline, M a, int m, int n, float* w, float* e, float** v)
{
    diagonalise<isa::Baseline>(a, m, n, w, e, v);
}
#if MAPBATCHER_X86_DISPATCH
template <class M>
MAPBATCHER_TARGET_V3 MAPBATCHER_NOINLINE void diagonalise_apart(isa::V3, M a, int m, int n, float* w, float* e,
                                                                float** v)
{
    diagonalise<isa::V3>(a, m, n, w, e, v);
}
template <class M>
MAPBATCHER_TARGET_V4 MAPBATCHER_NOINLINE void diagonalise_apart(isa::V4, M a, int m, int n, float* w, float* e,
                                                                float** v)
{
    diagonalise<isa::V4>(a, m, n, w, e, v);
}
#endif

template <class Isa, class M>
MAPBATCHER_ALWAYS_INLINE void decompose(M a, int m, int n, float* w, float** v, float* e, float* work)
{
    bidiagonalise<Isa>(a, m, n, w, e, work);
    accumulate_right<Isa>(a, n, e, v, work);
    accumulate_left<Isa>(a, m, n, w, work);
    diagonalise_apart(Isa{}, a, m, n, w, e, v);
}

// A tall matrix with few columns is decomposed in a copy held by columns:
// its rows are short for vectors, its columns long. (At 1000 x 50 the copy
// saves about 6%; at 50 x 50 it costs 7%.) A copy that cannot be had leaves
// the matrix in its rows.
constexpr int widest_by_columns = 64;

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
    const bool narrow = n <= widest_by_columns && m >= 4 * n && m > largest_unlogged;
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
        float* columns[widest_by_columns + 1];
        for (int j = 1; j <= n; j++) columns[j] = store + (j - 1) * column_length;
        float* work = store + n * column_length;  // n + 1 <= m + 1 floats
        copy_columns(a, m, n, columns, false);
        decompose<Isa>(ByColumns{columns, column_length}, m, n, w, v, e, work);
        copy_columns(a, m, n, columns, true);
        std::free(store);
    }
    free_vector(e, 1, n);
}

// svbksb's t[1..n] = U^T b, each element from 0 with i ascending.
template <class Isa>
MAPBATCHER_ALWAYS_INLINE void transposed_product(float** u, int m, int n, const float* b, float* t)
{
    column_sums<Isa>(u, 1, m, RunOf{b}, 1, n, t);
}

void transposed_product_baseline(float** u, int m, int n, const float* b, float* t)
{
    transposed_product<isa::Baseline>(u, m, n, b, t);
}
#if MAPBATCHER_X86_DISPATCH
MAPBATCHER_TARGET_V3 void transposed_product_v3(float** u, int m, int n, const float* b, float* t)
{
    transposed_product<isa::V3>(u, m, n, b, t);
}
MAPBATCHER_TARGET_V4 void transposed_product_v4(float** u, int m, int n, const float* b, float* t)
{
    transposed_product<isa::V4>(u, m, n, b, t);
}
#endif

void decompose_baseline(float** a, int m, int n, float* w, float** v) { decompose<isa::Baseline>(a, m, n, w, v); }
#if MAPBATCHER_X86_DISPATCH
MAPBATCHER_TARGET_V3 void decompose_v3(float** a, int m, int n, float* w, float** v) { decompose<isa::V3>(a, m, n, w, v); }
MAPBATCHER_TARGET_V4 void decompose_v4(float** a, int m, int n, float* w, float** v) { decompose<isa::V4>(a, m, n, w, v); }
#endif

}  // namespace

float pythag(float a, float b) { return hypotenuse(a, b); }

void svdcmp(float** a, int m, int n, float* w, float** v)
{
    NoConvergenceInSVD = false;
    if (n < 1) return;  // nothing to decompose; vector(1, n) would not be met for n < 0
    static const auto impl = MAPBATCHER_DISPATCH(decompose);
    impl(a, m, n, w, v);
}

void svbksb(float** u, float* w, float** v, int m, int n, float* b, float* x)
{
    if (n < 1) return;
    float* t = vector(1, n);
    // All of b is read here, before x is written: x may be b.
    static const auto impl = MAPBATCHER_DISPATCH(transposed_product);
    impl(u, m, n, b, t);
    for (int j = 1; j <= n; j++) t[j] = w[j] != 0.0f ? t[j] / w[j] : 0.0f;
    for (int j = 1; j <= n; j++) {
        const float* vj = v[j];
        float s = 0.0f;
        for (int r = 1; r <= n; r++) s = s + vj[r] * t[r];
        x[j] = s;
    }
    free_vector(t, 1, n);
}

void svdvar(float** v, int n, float* w, float** covariance)
{
    if (n < 1) return;
    float* q = vector(1, n);
    for (int i = 1; i <= n; i++) q[i] = w[i] != 0.0f ? 1.0f / (w[i] * w[i]) : 0.0f;
    for (int i = 1; i <= n; i++) {
        const float* vi = v[i];
        for (int j = 1; j <= i; j++) {
            const float* vj = v[j];
            float t = 0.0f;
            for (int k = 1; k <= n; k++) t = t + (vi[k] * vj[k]) * q[k];
            covariance[i][j] = t;
            covariance[j][i] = t;
        }
    }
    free_vector(q, 1, n);
}

bool getInverseMatrixUsingSVD(float** A, float** B, int n)
{
    if (n < 1) return true;  // an empty matrix has an empty inverse; nothing to allocate
    float** u = matrix(1, n, 1, n);
    float** v = matrix(1, n, 1, n);
    float* w = vector(1, n);

    copy_matrix(A, u, n, n, 2);  // A is read in full before B is written: B may be A
    svdcmp(u, n, n, w, v);
    // An unconverged value may have been left negative; its magnitude is the
    // best estimate there is.
    if (NoConvergenceInSVD)
        for (int i = 1; i <= n; i++) w[i] = std::fabs(w[i]);
    float wmax = 0.0f;
    for (int i = 1; i <= n; i++)
        if (w[i] > wmax) wmax = w[i];
    const float thresh = static_cast<float>(static_cast<double>(wmax) * 1.0e-6);
    // Exact zeros are dropped too: with all values zero the threshold is 0 and
    // would keep them, turning the result into infinities instead of the
    // pseudo-inverse, which is the zero matrix.
    for (int i = 1; i <= n; i++) w[i] = thresh > w[i] || w[i] == 0.0f ? 0.0f : 1.0f / w[i];

    // diag(w) U^T, formed in U's own storage: U turned about its diagonal
    // in tiles of 16 x 16, so that both sides of a swap go along rows, then
    // row i scaled by w[i]. U and V are read through 0-based views.
    for (int i0 = 1; i0 <= n; i0 += 16)
        for (int j0 = i0; j0 <= n; j0 += 16)
            for (int i = i0; i <= std::min(n, i0 + 15); i++)
                for (int j = std::max(j0, i + 1); j <= std::min(n, j0 + 15); j++) std::swap(u[i][j], u[j][i]);
    for (int i = 1; i <= n; i++)
        for (int j = 1; j <= n; j++) u[i][j] = u[i][j] * w[i];
    float** p = submatrix(u, 1, n, 1, n, 0, 0);
    float** v0 = submatrix(v, 1, n, 1, n, 0, 0);
    matrix_matrix_mult(v0, p, B, n, n, n);

    free_submatrix(v0, 0, n - 1, 0, n - 1);
    free_submatrix(p, 0, n - 1, 0, n - 1);
    free_matrix(v, 1, n, 1, n);
    free_matrix(u, 1, n, 1, n);
    free_vector(w, 1, n);
    return true;
}
