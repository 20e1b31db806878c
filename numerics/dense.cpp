// Dense single-precision helpers on 0-based row-pointer matrices.
//
// Every sum starts at 0 and adds its rounded float products with the index
// ascending; callers compare results bit for bit, so no loop here may
// reorder, pair or fuse those additions.
//
// matrix_matrix_mult forms a tile of C (four rows by up to three vectors of
// columns) in registers, each element its own sum over k in ascending order,
// and walks the tiles of one band of columns down the rows while that band
// of B stays in cache; the last columns, fewer than a vector, go the same
// way from a padded copy on the stack. Its body is compiled once per
// instruction-set level (cpu_dispatch.h). Large products share their rows
// of C among threads when the caller asked for them.
#include "numerics/dense.h"

#include "numerics/cpu_dispatch.h"
#include "numerics/simd.h"
#include "numerics/thread_pool.h"

#include <algorithm>

namespace {

using namespace mapbatcher;

float dot(const float* a, const float* b, int n)
{
    float s = 0.0f;
    for (int k = 0; k < n; k++) s += a[k] * b[k];
    return s;
}

// C[i0 + r][j0 ..] for r < Rows, Vecs vectors of columns.
template <class Isa, int Rows, int Vecs>
MAPBATCHER_ALWAYS_INLINE void product_tile(float** A, float** B, float** C, int i0, int j0, int p)
{
    using V = typename simd::Floats<Isa>::type;
    constexpr int L = simd::Floats<Isa>::lanes;
    V s[Rows][Vecs];
    for (int r = 0; r < Rows; r++)
        for (int v = 0; v < Vecs; v++) s[r][v] = simd::splat<V>(0.0f);
    for (int k = 0; k < p; k++) {
        V b[Vecs];
        for (int v = 0; v < Vecs; v++) b[v] = simd::load<V>(B[k] + j0 + v * L);
        for (int r = 0; r < Rows; r++) {
            const V a = simd::splat<V>(A[i0 + r][k]);
            for (int v = 0; v < Vecs; v++) s[r][v] = s[r][v] + a * b[v];
        }
    }
    for (int r = 0; r < Rows; r++)
        for (int v = 0; v < Vecs; v++) simd::store(C[i0 + r] + j0 + v * L, s[r][v]);
}

template <class Isa, int Vecs>
MAPBATCHER_ALWAYS_INLINE void product_band(float** A, float** B, float** C, int n, int j0, int p)
{
    int i = 0;
    for (; i + 4 <= n; i += 4) product_tile<Isa, 4, Vecs>(A, B, C, i, j0, p);
    for (; i < n; i++) product_tile<Isa, 1, Vecs>(A, B, C, i, j0, p);
}

// C[i0 + r][j .. q-1] for r < Rows, over k = k0..k1-1, from the columns j..
// of those rows of B held in a panel of one vector per row, zeros past
// column q - 1. The sums start at 0 with k0 = 0, else from C.
template <class Isa, int Rows>
MAPBATCHER_ALWAYS_INLINE void tail_tile(float** A, const float* panel, float** C, int i0, int j, int k0, int k1, int q)
{
    using V = typename simd::Floats<Isa>::type;
    constexpr int L = simd::Floats<Isa>::lanes;
    V s[Rows];
    for (int r = 0; r < Rows; r++) {
        s[r] = simd::splat<V>(0.0f);
        if (k0 > 0)
            for (int t = j; t < q; t++) s[r][t - j] = C[i0 + r][t];
    }
    for (int k = k0; k < k1; k++) {
        const V b = simd::load<V>(panel + (k - k0) * L);
        for (int r = 0; r < Rows; r++) s[r] = s[r] + simd::splat<V>(A[i0 + r][k]) * b;
    }
    for (int r = 0; r < Rows; r++)
        for (int t = j; t < q; t++) C[i0 + r][t] = s[r][t - j];
}

template <class Isa>
MAPBATCHER_ALWAYS_INLINE void product(float** A, float** B, float** C, int n, int p, int q)
{
    constexpr int L = simd::Floats<Isa>::lanes;
    int j = 0;
    for (; j + 3 * L <= q; j += 3 * L) product_band<Isa, 3>(A, B, C, n, j, p);
    if (j + 2 * L <= q) {
        product_band<Isa, 2>(A, B, C, n, j, p);
        j += 2 * L;
    } else if (j + L <= q) {
        product_band<Isa, 1>(A, B, C, n, j, p);
        j += L;
    }
    if (j == q) return;
    // The last columns, fewer than a vector, copied with zeros after them
    // into a vector per row of B, a block of rows of B at a time on the
    // stack: they go by tiles like the bands, where one row at a time waited
    // on each sum's chain of additions. Between blocks the sums rest in C,
    // exactly as they are.
    constexpr int panel_rows = 256;
    float panel[panel_rows * L];
    for (int k0 = 0; k0 == 0 || k0 < p; k0 += panel_rows) {
        const int k1 = std::min(p, k0 + panel_rows);
        for (int k = k0; k < k1; k++)
            for (int t = 0; t < L; t++) panel[(k - k0) * L + t] = j + t < q ? B[k][j + t] : 0.0f;
        int i = 0;
        for (; i + 4 <= n; i += 4) tail_tile<Isa, 4>(A, panel, C, i, j, k0, k1, q);
        for (; i < n; i++) tail_tile<Isa, 1>(A, panel, C, i, j, k0, k1, q);
    }
}

void product_baseline(float** A, float** B, float** C, int n, int p, int q)
{
    product<isa::Baseline>(A, B, C, n, p, q);
}
#if MAPBATCHER_X86_DISPATCH
MAPBATCHER_TARGET_V3 void product_v3(float** A, float** B, float** C, int n, int p, int q)
{
    product<isa::V3>(A, B, C, n, p, q);
}
MAPBATCHER_TARGET_V4 void product_v4(float** A, float** B, float** C, int n, int p, int q)
{
    product<isa::V4>(A, B, C, n, p, q);
}
#endif

}  // namespace

// Products of at least this many terms share their rows among threads,
// when the caller has asked for more than one: below, waking the threads
// costs more than they save.
constexpr long threaded_terms = 1L << 20;

void matrix_matrix_mult(float** A, float** B, float** C, int n, int p, int q)
{
    if (n < 1 || q < 1) return;
    static const auto impl = MAPBATCHER_DISPATCH(product);
    const int threads = pool::single_routine_threads();
    if (threads < 2 || n < 8 || static_cast<long>(n) * std::max(p, 1) * q < threaded_terms) {
        impl(A, B, C, n, p, q);
        return;
    }
    // Each row of C is formed by one thread with the same sums as on one:
    // the threads take runs of whole tiles of rows.
    const long tiles = (n + 3) / 4;
    const long grain = std::max(1L, tiles / (4L * threads));
    pool::run_single(tiles, grain, [&](long begin, long end) {
        const int first = static_cast<int>(4 * begin), last = static_cast<int>(std::min<long>(n, 4 * end));
        impl(A + first, B, C + first, last - first, p, q);
    });
}

void transposematrix_matrix_mult(float** A, float** C, int n, int m)
{
    for (int i = 0; i < n; i++)
        for (int j = 0; j <= i; j++) C[i][j] = dot(A[i], A[j], m);
    // A copy, not a second sum, so the result is exactly symmetric.
    for (int i = 1; i < n; i++)
        for (int j = 0; j < i; j++) C[j][i] = C[i][j];
}

void matrix_vector_mult(float** A, float* x, float* y, int n, int m)
{
    for (int i = 0; i < n; i++) y[i] = dot(A[i], x, m);
}

float vector_vector_mult(float* a, float* b, int n) { return dot(a, b, n); }

void matrix_transpose(float** A, float** B, int n, int m)
{
    for (int i = 0; i < n; i++)
        for (int k = 0; k < m; k++) B[k][i] = A[i][k];
}

void copy_matrix(float** S, float** D, int n, int m, int mode)
{
    int from = 0;  // index base of the source
    int to = 0;    // and of the destination
    switch (mode) {
    case 0: break;
    case 1: from = to = 1; break;
    case 2: to = 1; break;
    case 3: from = 1; break;
    default: return;
    }
    for (int i = 0; i < n; i++)
        for (int j = 0; j < m; j++) D[i + to][j + to] = S[i + from][j + from];
}

void diagmatrix_matrix_mult(float* d, float** A, int n, int m)
{
    for (int i = 0; i < n; i++)
        for (int j = 0; j < m; j++) A[i][j] = A[i][j] * d[i];
}

void fast_matrix_matrix_mult(float** A, float** /*B*/, float** C, int n, int /*p*/, int q,
                             bool /*unused*/, bool /*unused*/)
{
    transposematrix_matrix_mult(A, C, n, q);
}
