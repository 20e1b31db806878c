// The consumers of a decomposition: svbksb, which solves A x = b from U, w
// and V (its product with U^T built for each dispatch level, from the
// column sums of row_kernels.h), and svdvar, the covariance from V and w.
#include "numerics/svd.h"
#include "numerics/svd/row_kernels.h"

namespace {

using namespace mapbatcher;
using namespace mapbatcher::svd;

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

}  // namespace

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
