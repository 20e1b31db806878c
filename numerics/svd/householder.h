// Internal to the decomposition: stages 1 to 3, the Householder reduction
// of a to bidiagonal form and the accumulation of its right-hand and
// left-hand transformations into v and a. Each stage reads as its steps;
// the kernels it calls (row_kernels.h, householder_kernels.h,
// column_kernels.h) do the steps over many independent elements at once,
// on a matrix in its rows or held by columns. Inlined into each level's body.
#pragma once

#include "numerics/svd/column_kernels.h"
#include "numerics/svd/householder_kernels.h"
#include "numerics/svd/row_kernels.h"
#include "numerics/svd/shared_steps.h"
#include "numerics/svd/svd_internal.h"

#include <algorithm>
#include <type_traits>

namespace mapbatcher::svd {


// Stage 1: Householder reduction of a to bidiagonal form; the diagonal goes
// to w, the superdiagonal to e.
template <class Isa, class Share, class M>
MAPBATCHER_ALWAYS_INLINE void bidiagonalise(const Share& to, M a, int m, int n, float* w, float* e, float* work)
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
            scale = column_scale<Isa>(to, a, i, m, l, n);
            if (scale != 0.0f) {
                s = column_normalise<Isa>(to, a, i, m, l, n, scale);
                float f = a(i, i);
                g = against_sign(static_cast<float>(std::sqrt(static_cast<double>(s))), f);
                const float h = f * g - s;
                a(i, i) = f - g;
                // Column sums, then the factors t / h.
                reduction_sums<Isa>(to, a, i, m, l, n, w);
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
                reflect_step<Isa>(to, a, i, m, row_run(a, i, l, n, work), e, l, n, pending);
                pending.f = nullptr;
                for (int k = l; k <= n; k++) a(i, k) = a(i, k) * scale;
            }
        }
        if (pending.f) add_outer<Isa>(a, l, m, i, pending.f, l, n, pending.scale);
    }
}

// Stage 2: accumulate the right-hand transformations into v.
template <class Isa, class Share, class M>
MAPBATCHER_ALWAYS_INLINE void accumulate_right(const Share& to, M a, int n, const float* e, float** v, float* work)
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
                if (!summed) sums_step<Isa>(to, ByRows{v}, l, n, RunOf{row_run(a, i, l, n, work)}, l, n, v[i]);
                // The next step's sums ride on this update, into row i - 1; when
                // they start, row i is 0 but for v[i][i] = 1.
                summed = i > 1 && e[i] != 0.0f && n - i >= fused_width<Isa>();
                if (summed) {
                    const RunOf next{row_run(a, i - 1, i, n, work)};
                    float* out = v[i - 1];
                    for (int j = l; j <= n; j++) out[j] = 0.0f + next(i) * 0.0f;
                    out[i] = 0.0f + next(i) * 1.0f;
                    fused_step<Isa>(to, v, i, n, v[i], n, next, Zeroed{}, out);
                } else {
                    outer_step<Isa>(to, ByRows{v}, l, n, i, v[i], l, n, 1.0f);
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
template <class Isa, class Share, class M>
MAPBATCHER_ALWAYS_INLINE void accumulate_left(const Share& to, M a, int m, int n, const float* w, float* work)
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
            if (!summed) sums_step<Isa>(to, a, l, m, ColumnOf<M>{a, i}, l, n, f);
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
                    fused_step<Isa>(to, a.x, i, m, f, n, next, ScaledBy{g}, out);
                }
            }
            if (!summed) outer_step<Isa>(to, a, l, m, i, f, l, n, g);
            // Row k = i of the update: its element was 0 before.
            for (int j = l; j <= n; j++) a(i, j) = 0.0f + f[j] * aii;
            a(i, i) = a(i, i) * g;
        } else {
            for (int j = i; j <= m; j++) a(j, i) = 0.0f;
        }
        a(i, i) = a(i, i) + 1.0f;
    }
}
}  // namespace mapbatcher::svd
