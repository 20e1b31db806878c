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
// Where a step sums over a column, the column sums of all columns are formed
// together, walking the rows in memory order: each sum still adds its terms in
// ascending index order, so the bits are those of the column-by-column walk.
// The partial sums live in elements that the step is free to overwrite (the
// not yet final tail of e, row i of v or of a), so no work storage is added.
#include "numerics/svd.h"
#include "numerics/dense.h"
#include "numerics/svd_flag.h"

#include <algorithm>
#include <cmath>

// Raised by svdcmp when a singular value has not converged after its 100th
// pass; cleared at the start of every svdcmp. Shared by every call, hence
// svdcmp and getInverseMatrixUsingSVD must not run on two threads at once.
bool NoConvergenceInSVD = false;

namespace {

constexpr float tolerance = 1.0e-6f;
constexpr int max_passes = 100;

// -sign(f) * root, with sign(f) = + for f >= 0 (root is not negative).
float against_sign(float root, float f) { return f >= 0.0f ? -root : root; }

// sqrt(1 + q*q): the square in float, the sum and root in double.
float hypot_factor(float q) { return static_cast<float>(std::sqrt(1.0 + static_cast<double>(q * q))); }

// Stage 1: Householder reduction of a to bidiagonal form; the diagonal goes
// to w, the superdiagonal to e.
void bidiagonalise(float** a, int m, int n, float* w, float* e)
{
    float g = 0.0f, scale = 0.0f;
    for (int i = 1; i <= n; i++) {
        const int l = i + 1;
        e[i] = scale * g;
        g = 0.0f;
        float s = 0.0f;
        scale = 0.0f;
        if (i <= m) {
            for (int k = i; k <= m; k++) scale = scale + std::fabs(a[k][i]);
            if (scale != 0.0f) {
                for (int k = i; k <= m; k++) {
                    a[k][i] = a[k][i] / scale;
                    s = s + a[k][i] * a[k][i];
                }
                float f = a[i][i];
                g = against_sign(static_cast<float>(std::sqrt(static_cast<double>(s))), f);
                const float h = f * g - s;
                a[i][i] = f - g;
                // Column sums t[j] for j = l..n in e[l..n], which is not final yet.
                for (int j = l; j <= n; j++) e[j] = 0.0f;
                for (int k = i; k <= m; k++) {
                    const float aki = a[k][i];
                    float* row = a[k];
                    for (int j = l; j <= n; j++) e[j] = e[j] + aki * row[j];
                }
                for (int j = l; j <= n; j++) e[j] = e[j] / h;
                for (int k = i; k <= m; k++) {
                    const float aki = a[k][i];
                    float* row = a[k];
                    for (int j = l; j <= n; j++) row[j] = row[j] + e[j] * aki;
                }
                for (int k = i; k <= m; k++) a[k][i] = a[k][i] * scale;
            }
        }
        w[i] = scale * g;
        g = 0.0f;
        s = 0.0f;
        scale = 0.0f;
        if (i <= m && i != n) {
            float* ai = a[i];
            for (int k = l; k <= n; k++) scale = scale + std::fabs(ai[k]);
            if (scale != 0.0f) {
                for (int k = l; k <= n; k++) {
                    ai[k] = ai[k] / scale;
                    s = s + ai[k] * ai[k];
                }
                const float f = ai[l];
                g = against_sign(static_cast<float>(std::sqrt(static_cast<double>(s))), f);
                const float h = f * g - s;
                ai[l] = f - g;
                for (int k = l; k <= n; k++) e[k] = ai[k] / h;
                for (int j = l; j <= m; j++) {
                    float* aj = a[j];
                    float t = 0.0f;
                    for (int k = l; k <= n; k++) t = t + aj[k] * ai[k];
                    for (int k = l; k <= n; k++) aj[k] = aj[k] + t * e[k];
                }
                for (int k = l; k <= n; k++) ai[k] = ai[k] * scale;
            }
        }
    }
}

// Stage 2: accumulate the right-hand transformations into v.
void accumulate_right(float** a, int n, const float* e, float** v)
{
    // The first pass (i = n) only sets v[n][n] and picks up g.
    int l = n + 1;
    float g = 0.0f;
    for (int i = n; i >= 1; i--) {
        if (i < n) {
            if (g != 0.0f) {
                for (int j = l; j <= n; j++) v[j][i] = (a[i][j] / a[i][l]) / g;
                // Column sums for j = l..n in row i of v, zeroed below anyway.
                float* t = v[i];
                for (int j = l; j <= n; j++) t[j] = 0.0f;
                for (int k = l; k <= n; k++) {
                    const float aik = a[i][k];
                    const float* vk = v[k];
                    for (int j = l; j <= n; j++) t[j] = t[j] + aik * vk[j];
                }
                for (int k = l; k <= n; k++) {
                    float* vk = v[k];
                    const float vki = vk[i];
                    for (int j = l; j <= n; j++) vk[j] = vk[j] + t[j] * vki;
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
void accumulate_left(float** a, int m, int n, const float* w)
{
    for (int i = std::min(m, n); i >= 1; i--) {
        const int l = i + 1;
        float g = w[i];
        float* ai = a[i];
        for (int j = l; j <= n; j++) ai[j] = 0.0f;
        if (g != 0.0f) {
            g = 1.0f / g;
            // Row i (zero above) holds the column sums, then the factors f.
            for (int k = l; k <= m; k++) {
                const float aki = a[k][i];
                const float* ak = a[k];
                for (int j = l; j <= n; j++) ai[j] = ai[j] + aki * ak[j];
            }
            const float aii = ai[i];
            for (int j = l; j <= n; j++) ai[j] = (ai[j] / aii) * g;
            for (int k = l; k <= m; k++) {
                float* ak = a[k];
                const float aki = ak[i];
                for (int j = l; j <= n; j++) ak[j] = ak[j] + ai[j] * aki;
            }
            // Row k = i of the update: its element was 0 before.
            for (int j = l; j <= n; j++) ai[j] = 0.0f + ai[j] * aii;
            for (int j = i; j <= m; j++) a[j][i] = a[j][i] * g;
        } else {
            for (int j = i; j <= m; j++) a[j][i] = 0.0f;
        }
        ai[i] = ai[i] + 1.0f;
    }
}

// Rotates columns j and i of rows 1..rows: (p, q) -> (p c + q s, q c - p s).
void rotate_columns(float** x, int rows, int j, int i, float c, float s)
{
    for (int r = 1; r <= rows; r++) {
        float* xr = x[r];
        const float p = xr[j], q = xr[i];
        xr[j] = p * c + q * s;
        xr[i] = q * c - p * s;
    }
}

// Stage 4: diagonalise the bidiagonal form by implicit-shift QR sweeps.
void diagonalise(float** a, int m, int n, float* w, float* e, float** v)
{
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
                    float h = pythag(f, g);
                    w[i] = h;
                    h = 1.0f / h;
                    c = g * h;
                    s = -(f * h);
                    rotate_columns(a, m, nm, i, c, s);
                }
            }
            float z = w[k];
            if (l == k) {
                if (z < 0.0f) {
                    w[k] = -z;
                    for (int j = 1; j <= n; j++) v[j][k] = -v[j][k];
                }
                break;
            }
            if (pass == max_passes) NoConvergenceInSVD = true;

            float x = w[l];
            float y = w[k - 1];
            float g = e[k - 1];
            float h = e[k];
            float f = ((y - z) * (y + z) + (g - h) * (g + h)) / ((h + h) * y);
            g = pythag(f, 1.0f);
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
                z = pythag(f, h);
                e[j] = z;
                c = f / z;
                s = h / z;
                f = x * c + g * s;
                g = g * c - x * s;
                h = y * s;
                y = y * c;
                rotate_columns(v, n, j, i, c, s);
                z = pythag(f, h);
                w[j] = z;
                if (z != 0.0f) {
                    z = 1.0f / z;
                    c = f * z;
                    s = h * z;
                }
                f = c * g + s * y;
                x = c * y - s * g;
                rotate_columns(a, m, j, i, c, s);
            }
            e[l] = 0.0f;
            e[k] = f;
            w[k] = x;
        }
    }
}

}  // namespace

float pythag(float a, float b)
{
    const float absa = std::fabs(a), absb = std::fabs(b);
    if (absa > absb) return absa * hypot_factor(absb / absa);
    if (absb == 0.0f) return 0.0f;
    return absb * hypot_factor(absa / absb);
}

void svdcmp(float** a, int m, int n, float* w, float** v)
{
    NoConvergenceInSVD = false;
    if (n < 1) return;  // nothing to decompose; vector(1, n) would not be met for n < 0
    float* e = vector(1, n);
    bidiagonalise(a, m, n, w, e);
    accumulate_right(a, n, e, v);
    accumulate_left(a, m, n, w);
    diagonalise(a, m, n, w, e, v);
    free_vector(e, 1, n);
}

void svbksb(float** u, float* w, float** v, int m, int n, float* b, float* x)
{
    if (n < 1) return;
    float* t = vector(1, n);
    // All of b is read here, before x is written: x may be b.
    for (int j = 1; j <= n; j++) t[j] = 0.0f;
    for (int i = 1; i <= m; i++) {
        const float bi = b[i];
        const float* ui = u[i];
        for (int j = 1; j <= n; j++) t[j] = t[j] + ui[j] * bi;
    }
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
    float** u0 = matrix(0, n - 1, 0, n - 1);
    float** v0 = matrix(0, n - 1, 0, n - 1);
    float** p = matrix(0, n - 1, 0, n - 1);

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

    copy_matrix(u, u0, n, n, 3);
    copy_matrix(v, v0, n, n, 3);
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) p[i][j] = u0[j][i] * w[i + 1];
    matrix_matrix_mult(v0, p, B, n, n, n);

    free_matrix(u0, 0, n - 1, 0, n - 1);
    free_matrix(v0, 0, n - 1, 0, n - 1);
    free_matrix(p, 0, n - 1, 0, n - 1);
    free_matrix(v, 1, n, 1, n);
    free_matrix(u, 1, n, 1, n);
    free_vector(w, 1, n);
    return true;
}
