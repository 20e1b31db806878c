// getInverseMatrixUsingSVD: the inverse, or the pseudo-inverse, from
// svdcmp's U, w and V, reading the no-convergence flag (svd_flag.h) straight
// after its own call; the products through numerics/dense.h.
#include "numerics/dense.h"
#include "numerics/svd.h"
#include "numerics/svd/svd_internal.h"
#include "numerics/svd_flag.h"

#include <algorithm>
#include <cmath>
#include <utility>

using mapbatcher::svd::Release;

bool getInverseMatrixUsingSVD(float** A, float** B, int n)
{
    if (n < 1) return true;  // an empty matrix has an empty inverse; nothing to allocate
    // Each array is given back on every way out, a fatal report thrown by an
    // installed handler (numerics/nrutil.h) included.
    float** u = matrix(1, n, 1, n);
    const Release free_u([&] { free_matrix(u, 1, n, 1, n); });
    float** v = matrix(1, n, 1, n);
    const Release free_v([&] { free_matrix(v, 1, n, 1, n); });
    float* w = vector(1, n);
    const Release free_w([&] { free_vector(w, 1, n); });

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
    const Release free_p([&] { free_submatrix(p, 0, n - 1, 0, n - 1); });
    float** v0 = submatrix(v, 1, n, 1, n, 0, 0);
    const Release free_v0([&] { free_submatrix(v0, 0, n - 1, 0, n - 1); });
    matrix_matrix_mult(v0, p, B, n, n, n);
    return true;
}
