// Internal to the decomposition: the kernels of the Householder stages on a
// matrix in its rows that go beyond row_kernels.h: one step's update fused
// with the next step's column sums (update_and_sum), and the row step's
// reflection of many rows, their sums side by side (reflect_rows). The two
// largest are kept out of line, once per level. Relies on row_kernels.h.
#pragma once

#include "numerics/svd/row_kernels.h"
#include "numerics/svd/svd_internal.h"

#include <algorithm>

namespace mapbatcher::svd {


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

// The same for a piece of a shared step (shared_steps.h): rows k0..k1,
// `whole` vectors of columns from j, with the vector over the last L
// columns from `tail` when `part`; each row's factor in mult[k] and its
// coefficient in coef[k], copied out of the matrix by the leader, so that
// the piece reads no column another thread writes.
template <class Isa, int NV, bool Part>
MAPBATCHER_ALWAYS_INLINE void update_and_sum_run(float* const* x, int k0, int k1, const float* f,
                                                 const float* mult, const float* coef, int j, int tail, float* out)
{
    using V = typename simd::Floats<Isa>::type;
    constexpr int L = simd::Floats<Isa>::lanes;
    V s[8], st{};
#pragma GCC unroll 8
    for (int v = 0; v < NV; v++) s[v] = simd::load<V>(out + j + v * L);
    if constexpr (Part) st = simd::load<V>(out + tail);
    for (int k = k0; k <= k1; k++) {
        float* row = x[k];
        const V cv = simd::splat<V>(mult[k]);
        const V ckv = simd::splat<V>(coef[k]);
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
    }
#pragma GCC unroll 8
    for (int v = 0; v < NV; v++) simd::store(out + j + v * L, s[v]);
    if constexpr (Part) simd::store(out + tail, st);
}

template <class Isa>
MAPBATCHER_ALWAYS_INLINE void update_and_sum_columns(float* const* x, int k0, int k1, const float* f,
                                                     const float* mult, const float* coef, int j, int whole,
                                                     bool part, int tail, float* out)
{
    constexpr int L = simd::Floats<Isa>::lanes;
    for (; whole > 8; whole -= 8, j += 8 * L) update_and_sum_run<Isa, 8, false>(x, k0, k1, f, mult, coef, j, tail, out);
    if (whole > 4) {
        update_and_sum_run<Isa, 4, false>(x, k0, k1, f, mult, coef, j, tail, out);
        whole -= 4;
        j += 4 * L;
    }
    switch (whole * 2 + (part ? 1 : 0)) {
    case 2: update_and_sum_run<Isa, 1, false>(x, k0, k1, f, mult, coef, j, tail, out); break;
    case 3: update_and_sum_run<Isa, 1, true>(x, k0, k1, f, mult, coef, j, tail, out); break;
    case 4: update_and_sum_run<Isa, 2, false>(x, k0, k1, f, mult, coef, j, tail, out); break;
    case 5: update_and_sum_run<Isa, 2, true>(x, k0, k1, f, mult, coef, j, tail, out); break;
    case 6: update_and_sum_run<Isa, 3, false>(x, k0, k1, f, mult, coef, j, tail, out); break;
    case 7: update_and_sum_run<Isa, 3, true>(x, k0, k1, f, mult, coef, j, tail, out); break;
    case 8: update_and_sum_run<Isa, 4, false>(x, k0, k1, f, mult, coef, j, tail, out); break;
    case 9: update_and_sum_run<Isa, 4, true>(x, k0, k1, f, mult, coef, j, tail, out); break;
    default: break;  // no vector: no piece is that short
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

// The reflection of rows runs out of line, once per level: inlined into the
// large body of the decomposition, where fewer registers are free, it took
// longer.
static MAPBATCHER_NOINLINE void reflect_rows_apart(isa::Baseline, float* const* x, int j0, int j1, const float* r,
                                            const float* e, int k0, int k1, const PendingUpdate& pending)
{
    reflect_rows<isa::Baseline>(x, j0, j1, r, e, k0, k1, pending);
}
#if MAPBATCHER_X86_DISPATCH
static MAPBATCHER_TARGET_V3 MAPBATCHER_NOINLINE void reflect_rows_apart(isa::V3, float* const* x, int j0, int j1,
                                                                 const float* r, const float* e, int k0, int k1,
                                                                 const PendingUpdate& pending)
{
    reflect_rows<isa::V3>(x, j0, j1, r, e, k0, k1, pending);
}
static MAPBATCHER_TARGET_V4 MAPBATCHER_NOINLINE void reflect_rows_apart(isa::V4, float* const* x, int j0, int j1,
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
}  // namespace mapbatcher::svd
