// Internal to the decomposition: the kernels over independent elements of a
// matrix in its rows, several columns per vector: the column sums, and the
// rank-one updates that follow them. Also svbksb's product with U^T.
// Relies on svd_internal.h; inlined into each level's body (cpu_dispatch.h).
#pragma once

#include "numerics/svd/svd_internal.h"

namespace mapbatcher::svd {

// ---- kernels over independent elements ----
//
// Everything here is inlined into the body of one level: a function left
// out of line would be compiled for the baseline. Hence functors with
// always-inlined calls rather than lambdas.

// Where the Householder stages find element (k, j) of a: in its rows, or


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
}  // namespace mapbatcher::svd
