// Internal to the decomposition: the same kernels on a tall matrix with few
// columns held by columns, whose rows are too short for vectors: updates and
// row sums run down columns, a vector of rows at a time, and column sums
// over squares turned in registers. Relies on row_kernels.h and
// householder_kernels.h (PendingUpdate); inlined into each level's body.
#pragma once

#include "numerics/svd/householder_kernels.h"
#include "numerics/svd/row_kernels.h"
#include "numerics/svd/svd_internal.h"

#include <algorithm>

namespace mapbatcher::svd {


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
}  // namespace mapbatcher::svd
