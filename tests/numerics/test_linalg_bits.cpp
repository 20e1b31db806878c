// The linear algebra's exact bits: golden tables over fixed inputs, and the
// straightforward form of each routine (and of the matrix product that the
// inverse uses), kept here, against the library on random inputs of many
// shapes.
//
// The library vectorises, transposes and reorders its loops for speed, and
// picks its instruction set at run time (CI runs this at every level). None
// of that may change a bit: each element must see the same operations in the
// same order with the same float and double steps. The straightforward forms
// below follow the routines' steps literally, walking columns where the steps
// do, one element after the other.
#include "numerics/dense.h"

#include "golden/golden.h"
#include "golden/linalg_grid.h"
#include "golden/linalg.inc"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace golden::linalg;

// ---- golden tables ----

template <class Case, class Results>
void expect_pinned(const std::vector<Case>& cases, const std::vector<Pinned>& table, Results results)
{
    // The loop walks both lists by one index, so their lengths must agree first. Names are
    // compared per position as well, which stops a reordered input from being held against another
    // case's bits.
    ASSERT_EQ(cases.size(), table.size()) << "inputs and table differ: write the table again";
    for (std::size_t c = 0; c < cases.size(); c++) {
        SCOPED_TRACE(cases[c].name);
        ASSERT_EQ(cases[c].name, table[c].name);
        const std::vector<float> got = results(cases[c]);
        ASSERT_EQ(got.size(), table[c].bits.size());
        // Counts every mismatch but prints the first five: ++wrong runs only when the bits differ,
        // and the limit is tested after it.
        int wrong = 0;
        for (std::size_t k = 0; k < got.size(); k++)
            if (!golden::same(got[k], table[c].bits[k]) && ++wrong <= 5)
                ADD_FAILURE() << "result " << k << ": got " << golden::bits(got[k]) << " (" << got[k]
                              << "), pinned " << table[c].bits[k];
        EXPECT_EQ(wrong, 0);
    }
}

TEST(LinalgGolden, Svdcmp) { expect_pinned(svdcmp_inputs(), svdcmp_pinned, svdcmp_results); }

TEST(LinalgGolden, Pythag)
{
    // The whole grid is one case, so this type carries only the name that expect_pinned reads, and
    // the lambda ignores its argument.
    struct Grid {
        std::string name;
    };
    expect_pinned(std::vector<Grid>{{"every pair of pythag_grid()"}}, pythag_pinned,
                  [](const Grid&) { return pythag_results(); });
}

TEST(LinalgGolden, Inverse) { expect_pinned(inverse_inputs(), inverse_pinned, inverse_results); }
TEST(LinalgGolden, Jacobi) { expect_pinned(jacobi_inputs(), jacobi_pinned, jacobi_results); }
TEST(LinalgGolden, Gaussj) { expect_pinned(gaussj_inputs(), gaussj_pinned, gaussj_results); }
TEST(LinalgGolden, Svdfit) { expect_pinned(svdfit_inputs(), svdfit_pinned, svdfit_results); }

// ---- the straightforward forms ----

float to_float(double x) { return static_cast<float>(x); }

float straight_pythag(float a, float b)
{
    // Dividing by the larger magnitude keeps q at most 1, so q * q cannot overflow even where a *
    // a would. For 3 and 4, q = 0.75, the root of 1.5625 is 1.25, and 4 * 1.25 = 5. Equal
    // magnitudes take the second path, whose zero test prevents 0 / 0. The square is a float step
    // and the root a double one, rounded before the final product.
    const float absa = std::fabs(a), absb = std::fabs(b);
    if (absa > absb) {
        const float q = absb / absa;
        return absa * to_float(std::sqrt(1.0 + static_cast<double>(q * q)));
    }
    if (absb == 0.0f) return 0.0f;
    const float q = absa / absb;
    return absb * to_float(std::sqrt(1.0 + static_cast<double>(q * q)));
}

// -sign(f) * sqrt(s), the root in double.
float householder_g(float s, float f)
{
    // The result has the sign opposite to f, so the caller's f - g adds magnitudes instead of
    // cancelling. With s = 25, f = 3 gives g = -5 and f - g = 8; f = -3 gives 5 and -8.
    const float root = to_float(std::sqrt(static_cast<double>(s)));
    return f >= 0.0f ? -root : root;
}

// Returns whether some singular value did not converge.
bool straight_svdcmp(float** a, int m, int n, float* w, float** v)
{
    // Three stages follow. Reflections from the left and right reduce a to a diagonal, kept in w,
    // and the elements above it, kept in e; the reflections are then multiplied out into v and a;
    // finally rotations shrink e until w holds the singular values. Indices are 1-based
    // throughout, and a ends up holding the left factor.
    std::vector<float> e(n + 1);
    float g = 0.0f, scale = 0.0f, s = 0.0f;
    int l = 0;
    for (int i = 1; i <= n; i++) {
        l = i + 1;
        // Picks up the row reflection of the previous pass, so it has to run before scale and g
        // are reset. On the first pass both are 0, which makes e[1] = 0; the splitting search
        // below depends on that.
        e[i] = scale * g;
        g = s = scale = 0.0f;
        if (i <= m) {
            // Dividing by the sum of magnitudes keeps the squares in range. A column of zeros gets
            // no reflection and leaves g at 0.
            for (int k = i; k <= m; k++) scale = scale + std::fabs(a[k][i]);
            if (scale != 0.0f) {
                for (int k = i; k <= m; k++) {
                    a[k][i] = a[k][i] / scale;
                    s = s + a[k][i] * a[k][i];
                }
                const float f = a[i][i];
                g = householder_g(s, f);
                // f and g have opposite signs, so h is minus the sum of two positive amounts and a
                // usable divisor. For a scaled column (0.6, 0.8), s = 1, g = -1 and h = -1.6.
                const float h = f * g - s;
                a[i][i] = f - g;
                // For each later column the full dot product with the reflection vector is taken
                // before any element of that column changes.
                for (int j = l; j <= n; j++) {
                    float t = 0.0f;
                    for (int k = i; k <= m; k++) t = t + a[k][i] * a[k][j];
                    const float fj = t / h;
                    for (int k = i; k <= m; k++) a[k][j] = a[k][j] + fj * a[k][i];
                }
                // Restores the original scale, since the accumulation below divides by a[i][i] and
                // by w[i], which must be in the same units.
                for (int k = i; k <= m; k++) a[k][i] = a[k][i] * scale;
            }
        }
        w[i] = scale * g;
        g = s = scale = 0.0f;
        // The last column has nothing to its right, and a wide matrix has no rows beyond m. The
        // row's result g waits until the next pass stores it in e[i + 1].
        if (i <= m && i != n) {
            for (int k = l; k <= n; k++) scale = scale + std::fabs(a[i][k]);
            if (scale != 0.0f) {
                for (int k = l; k <= n; k++) {
                    a[i][k] = a[i][k] / scale;
                    s = s + a[i][k] * a[i][k];
                }
                const float f = a[i][l];
                g = householder_g(s, f);
                const float h = f * g - s;
                a[i][l] = f - g;
                // e[l..n] serves as scratch space here: later passes assign each of those elements
                // before the second stage reads them.
                for (int k = l; k <= n; k++) e[k] = a[i][k] / h;
                for (int j = l; j <= m; j++) {
                    float t = 0.0f;
                    for (int k = l; k <= n; k++) t = t + a[j][k] * a[i][k];
                    for (int k = l; k <= n; k++) a[j][k] = a[j][k] + t * e[k];
                }
                for (int k = l; k <= n; k++) a[i][k] = a[i][k] * scale;
            }
        }
    }
    // Builds v from the last column back to the first, so each reflection acts only on the block
    // already finished. On entry to a pass, l is i + 1 and g is e[l].
    l = n + 1;
    g = 0.0f;
    for (int i = n; i >= 1; i--) {
        if (i < n) {
            // g is 0 where no row reflection was made. For i > m that also keeps the loop from
            // reading rows of a that do not exist.
            if (g != 0.0f) {
                // Two divisions in this order, not one by the product a[i][l] * g, which could
                // underflow and would round differently.
                for (int j = l; j <= n; j++) v[j][i] = (a[i][j] / a[i][l]) / g;
                for (int j = l; j <= n; j++) {
                    float t = 0.0f;
                    for (int k = l; k <= n; k++) t = t + a[i][k] * v[k][j];
                    for (int k = l; k <= n; k++) v[k][j] = v[k][j] + t * v[k][i];
                }
            }
            for (int j = l; j <= n; j++) v[i][j] = v[j][i] = 0.0f;
        }
        v[i][i] = 1.0f;
        g = e[i];
        l = i;
    }
    // Only min(m, n) column reflections exist. Going backwards lets each one overwrite its own
    // stored vector once it has been applied to the columns on its right.
    for (int i = std::min(m, n); i >= 1; i--) {
        l = i + 1;
        g = w[i];
        for (int j = l; j <= n; j++) a[i][j] = 0.0f;
        if (g != 0.0f) {
            g = 1.0f / g;
            for (int j = l; j <= n; j++) {
                float t = 0.0f;
                for (int k = l; k <= m; k++) t = t + a[k][i] * a[k][j];
                const float f = (t / a[i][i]) * g;
                for (int k = i; k <= m; k++) a[k][j] = a[k][j] + f * a[k][i];
            }
            for (int j = i; j <= m; j++) a[j][i] = a[j][i] * g;
        } else {
            // With w[i] = 0 there is nothing to apply: the column is cleared and the addition
            // below turns it into a unit column.
            for (int j = i; j <= m; j++) a[j][i] = 0.0f;
        }
        a[i][i] = a[i][i] + 1.0f;
    }
    bool unconverged = false;
    // Settles the singular values from the last to the first, with at most 100 passes for each.
    for (int k = n; k >= 1; k--) {
        for (int pass = 1; pass <= 100; pass++) {
            bool cancel = true;
            int nm = 0;
            // Looks upwards for a place to split. A negligible e[l] ends the search with nothing
            // to cancel; a negligible w[l - 1] ends it with e[l] still to be removed. Because e[1]
            // is 0 and is tested first, the loop stops at l = 1 without reading w[0]. The limit
            // 1e-6 is absolute, not relative to the matrix.
            for (l = k; l >= 1; l--) {
                nm = l - 1;
                if (std::fabs(e[l]) < 1.0e-6f) {
                    cancel = false;
                    break;
                }
                if (std::fabs(w[nm]) < 1.0e-6f) break;
            }
            if (cancel) {
                // Starting from c = 0 and sn = 1, the first step takes all of e[l] into f and
                // leaves 0 behind. Each rotation then pushes the remainder one column further,
                // always pairing column nm = l - 1 of a with column i, until it is negligible.
                float c = 0.0f, sn = 1.0f;
                for (int i = l; i <= k; i++) {
                    const float f = sn * e[i];
                    e[i] = c * e[i];
                    if (std::fabs(f) < 1.0e-6f) break;
                    const float gi = w[i];
                    float h = straight_pythag(f, gi);
                    w[i] = h;
                    h = 1.0f / h;
                    c = gi * h;
                    sn = -(f * h);
                    for (int j = 1; j <= m; j++) {
                        const float y = a[j][nm], z = a[j][i];
                        a[j][nm] = y * c + z * sn;
                        a[j][i] = z * c - y * sn;
                    }
                }
            }
            float z = w[k];
            // The value stands alone, so it has converged. A negative one is made positive by
            // flipping its column of v, which leaves the product of the three factors unchanged.
            if (l == k) {
                if (z < 0.0f) {
                    w[k] = -z;
                    for (int j = 1; j <= n; j++) v[j][k] = -v[j][k];
                }
                break;
            }
            // Only records the failure: the last pass still runs and the loop moves on to the next
            // k. A value left this way has not been through the sign change above, which is why
            // the inverse takes magnitudes afterwards.
            if (pass == 100) unconverged = true;
            float x = w[l];
            float y = w[k - 1];
            float gg = e[k - 1];
            float h = e[k];
            // The shift comes from the trailing 2 x 2 corner. Reaching this line means the search
            // went past l = k, so neither e[k] nor w[k - 1] was below 1e-6 when it looked; their
            // doubled product is the divisor.
            float f = ((y - z) * (y + z) + (gg - h) * (gg + h)) / ((h + h) * y);
            gg = straight_pythag(f, 1.0f);
            // Giving the root the sign of f keeps f + signed_g from cancelling.
            const double signed_g = f >= 0.0f ? std::fabs(static_cast<double>(gg)) : -std::fabs(static_cast<double>(gg));
            // The squares' difference is formed in float, the rest in double with a single
            // rounding at the end. Moving a cast would change the last bits.
            f = to_float((static_cast<double>((x - z) * (x + z)) +
                          static_cast<double>(h) * (static_cast<double>(y) / (static_cast<double>(f) + signed_g) -
                                                    static_cast<double>(h))) /
                         static_cast<double>(x));
            float c = 1.0f, sn = 1.0f;
            // One sweep from l to k - 1. The first rotation of each step acts on columns j and i
            // of v and creates an element out of place; the second acts on the same columns of a,
            // removes it and hands the next one on in f, gg and x.
            for (int j = l; j <= k - 1; j++) {
                const int i = j + 1;
                gg = e[i];
                y = w[i];
                h = sn * gg;
                gg = c * gg;
                z = straight_pythag(f, h);
                e[j] = z;
                c = f / z;
                sn = h / z;
                f = x * c + gg * sn;
                gg = gg * c - x * sn;
                h = y * sn;
                y = y * c;
                for (int r = 1; r <= n; r++) {
                    const float p = v[r][j], q = v[r][i];
                    v[r][j] = p * c + q * sn;
                    v[r][i] = q * c - p * sn;
                }
                z = straight_pythag(f, h);
                w[j] = z;
                // When z is 0 any rotation will do, so c and sn keep their earlier values and 1 /
                // 0 is avoided.
                if (z != 0.0f) {
                    z = 1.0f / z;
                    c = f * z;
                    sn = h * z;
                }
                f = c * gg + sn * y;
                x = c * y - sn * gg;
                for (int r = 1; r <= m; r++) {
                    const float p = a[r][j], q = a[r][i];
                    a[r][j] = p * c + q * sn;
                    a[r][i] = q * c - p * sn;
                }
            }
            // The block is now split off at l, while e[k] and w[k] carry what the next pass for
            // the same k starts from.
            e[l] = 0.0f;
            e[k] = f;
            w[k] = x;
        }
    }
    return unconverged;
}

void straight_svbksb(float** u, const float* w, float** v, int m, int n, const float* b, float* x)
{
    // Computes t as the transpose of u times b, divided by w, and then x = v t. The full t has to
    // exist before the second loop, since each x[j] uses all of it.
    std::vector<float> t(n + 1);
    for (int j = 1; j <= n; j++) {
        float s = 0.0f;
        // A zero singular value contributes 0 instead of a division by zero; callers zero small
        // values to drop those directions.
        if (w[j] != 0.0f) {
            for (int i = 1; i <= m; i++) s = s + u[i][j] * b[i];
            s = s / w[j];
        }
        t[j] = s;
    }
    for (int j = 1; j <= n; j++) {
        float s = 0.0f;
        for (int r = 1; r <= n; r++) s = s + v[j][r] * t[r];
        x[j] = s;
    }
}

void straight_svdvar(float** v, int n, const float* w, float** covariance)
{
    std::vector<float> q(n + 1);
    // Weights 1 / w^2, so w = 2 counts 0.25; a zero value is left out here just as in
    // straight_svbksb.
    for (int i = 1; i <= n; i++) q[i] = w[i] != 0.0f ? 1.0f / (w[i] * w[i]) : 0.0f;
    for (int i = 1; i <= n; i++)
        for (int j = 1; j <= i; j++) {
            float t = 0.0f;
            // The bracketing matters: v[i][k] * v[j][k] is rounded before the weight is applied.
            // Only j <= i is computed, and the mirror element is a copy.
            for (int k = 1; k <= n; k++) t = t + (v[i][k] * v[j][k]) * q[k];
            covariance[i][j] = covariance[j][i] = t;
        }
}

// C = A B on 0-based matrices, each element summed from 0 with k ascending.
void straight_product(float** A, float** B, float** C, int n, int p, int q)
{
    for (int i = 0; i < n; i++)
        for (int j = 0; j < q; j++) {
            float s = 0.0f;
            for (int k = 0; k < p; k++) s = s + A[i][k] * B[k][j];
            C[i][j] = s;
        }
}

// A 0-based copy in, the inverse out.
void straight_inverse(float** A, float** B, int n)
{
    // u, v and w are 1-based for straight_svdcmp while A, B and p start at 0, hence the + 1 in the
    // indices below.
    Matrix u(n, n), v(n, n);
    std::vector<float> w(n + 1);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) u.get()[i + 1][j + 1] = A[i][j];
    // Without convergence some values may still be negative, and those would fall under the
    // threshold by sign alone.
    if (straight_svdcmp(u.get(), n, n, w.data(), v.get()))
        for (int i = 1; i <= n; i++) w[i] = std::fabs(w[i]);
    float wmax = 0.0f;
    for (int i = 1; i <= n; i++)
        if (w[i] > wmax) wmax = w[i];
    // The cut is relative: with wmax = 2 a value of 1e-6 lies below 2e-6 and becomes 0, while 1e-3
    // is kept and inverted to 1000.
    const float thresh = to_float(static_cast<double>(wmax) * 1.0e-6);
    // An all-zero set of values gives the zero matrix, not infinities.
    for (int i = 1; i <= n; i++) w[i] = thresh > w[i] || w[i] == 0.0f ? 0.0f : 1.0f / w[i];
    // Scales the transposed u first and multiplies by v second. Grouping the three factors the
    // other way would round differently.
    Matrix p(n, n, 0);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) p.get()[i][j] = u.get()[j + 1][i + 1] * w[i + 1];
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            float s = 0.0f;
            for (int k = 0; k < n; k++) s = s + v.get()[i + 1][k + 1] * p.get()[k][j];
            B[i][j] = s;
        }
}

void straight_rotate(float& x, float& y, float s, float tau)
{
    // Both old values are saved first because each result needs both. With tau = s / (1 + c) this
    // is the rotation x = c g - s h, y = s g + c h, written as small corrections to the old
    // values. For s = 0.6 and c = 0.8, tau is 1/3, and (1, 0) becomes (0.8, 0.6).
    const float g = x, h = y;
    x = g - s * (h + g * tau);
    y = h + s * (g - h * tau);
}

void straight_jacobi(float** a, int n, float* d, float** v, int* rotations)
{
    // b holds the diagonal as it was at the start of a sweep and z sums the changes made during
    // it. Rebuilding d from the two after each sweep limits the round-off that many small updates
    // would gather.
    std::vector<float> b(n + 1), z(n + 1);
    for (int p = 1; p <= n; p++) {
        for (int q = 1; q <= n; q++) v[p][q] = 0.0f;
        v[p][p] = 1.0f;
    }
    for (int p = 1; p <= n; p++) {
        b[p] = d[p] = a[p][p];
        z[p] = 0.0f;
    }
    *rotations = 0;
    // With no pair to rotate, d and v are already complete.
    if (n < 2) return;
    for (int i = 1; i <= 50; i++) {
        float sm = 0.0f;
        for (int p = 1; p <= n - 1; p++)
            for (int q = p + 1; q <= n; q++) sm = sm + std::fabs(a[p][q]);
        // Convergence means exactly 0, not merely small. It is reached because later sweeps set
        // negligible elements to 0 outright.
        if (sm == 0.0f) return;
        // The first three sweeps rotate only the larger elements. For n = 3 and sm = 2 the bar is
        // 0.4 / 9, about 0.044; from the fourth sweep on, any nonzero element counts.
        const float tresh = i < 4 ? to_float(0.2 * static_cast<double>(sm) / static_cast<double>(n * n)) : 0.0f;
        for (int p = 1; p <= n - 1; p++) {
            for (int q = p + 1; q <= n; q++) {
                const float g = 100.0f * std::fabs(a[p][q]);
                // From the fifth sweep on, an element that could not alter either diagonal value
                // even at 100 times its size is dropped without a rotation or a count. With both
                // diagonals at 1 and an element of 1e-10, 1 + 1e-8 is still 1 in float.
                if (i > 4 && std::fabs(d[p]) + g == std::fabs(d[p]) && std::fabs(d[q]) + g == std::fabs(d[q])) {
                    a[p][q] = 0.0f;
                } else if (std::fabs(a[p][q]) > tresh) {
                    float h = d[q] - d[p];
                    float t;
                    // The diagonal difference dwarfs the element, so t = a[p][q] / h is accurate
                    // enough, and theta, whose square might overflow, is not needed.
                    if (std::fabs(h) + g == std::fabs(h)) {
                        t = a[p][q] / h;
                    } else {
                        const float theta = to_float(0.5 * static_cast<double>(h) / static_cast<double>(a[p][q]));
                        // Of the two possible tangents this is the smaller, at most 1 in size, so
                        // the angle never exceeds 45 degrees. theta * theta is squared in float
                        // before it is widened.
                        t = to_float(1.0 / (std::fabs(static_cast<double>(theta)) +
                                            std::sqrt(1.0 + static_cast<double>(theta * theta))));
                        if (theta < 0.0f) t = -t;
                    }
                    const float c = to_float(1.0 / std::sqrt(static_cast<double>(t * t + 1.0f)));
                    const float s = t * c;
                    const float tau = to_float(static_cast<double>(s) / (1.0 + static_cast<double>(c)));
                    // h is reused for the amount that passes from d[p] to d[q]; z records the same
                    // change for the end of the sweep.
                    h = t * a[p][q];
                    z[p] = z[p] - h;
                    z[q] = z[q] + h;
                    d[p] = d[p] - h;
                    d[q] = d[q] + h;
                    a[p][q] = 0.0f;
                    // The ranges split at p and q so that every access stays above the diagonal.
                    // For n = 5, p = 2, q = 4: j = 1 pairs a[1][2] with a[1][4], j = 3 pairs
                    // a[2][3] with a[3][4], and j = 5 pairs a[2][5] with a[4][5]. The last loop
                    // turns full columns of v.
                    for (int j = 1; j <= p - 1; j++) straight_rotate(a[j][p], a[j][q], s, tau);
                    for (int j = p + 1; j <= q - 1; j++) straight_rotate(a[p][j], a[j][q], s, tau);
                    for (int j = q + 1; j <= n; j++) straight_rotate(a[p][j], a[q][j], s, tau);
                    for (int j = 1; j <= n; j++) straight_rotate(v[j][p], v[j][q], s, tau);
                    ++*rotations;
                }
            }
        }
        for (int p = 1; p <= n; p++) {
            b[p] = b[p] + z[p];
            d[p] = b[p];
            z[p] = 0.0f;
        }
    }
    std::abort();  // the inputs here always converge
}

void straight_gaussj(float** a, int n, float** b, int m)
{
    // ipiv counts how often a column has served as pivot, and indxr and indxc remember each pass's
    // exchange so that it can be undone at the end.
    std::vector<int> indxc(n + 1), indxr(n + 1), ipiv(n + 1, 0);
    int irow = 1, icol = 1;
    for (int i = 1; i <= n; i++) {
        float big = 0.0f;
        for (int j = 1; j <= n; j++) {
            if (ipiv[j] == 1) continue;
            for (int k = 1; k <= n; k++) {
                if (ipiv[k] == 0) {
                    // With >= the last of equal candidates wins. It also lets a 0 be chosen when
                    // nothing larger is left, which the zero test on the pivot then catches. A NaN
                    // fails the comparison and is never picked.
                    if (std::fabs(a[j][k]) >= big) {
                        big = std::fabs(a[j][k]);
                        irow = j;
                        icol = k;
                    }
                } else if (ipiv[k] > 1) {
                    std::abort();  // the inputs here are never singular
                }
            }
        }
        ++ipiv[icol];
        // Brings the pivot onto the diagonal. The right-hand sides move with their equations, so
        // the solution needs no reordering later.
        if (irow != icol) {
            for (int l = 1; l <= n; l++) std::swap(a[irow][l], a[icol][l]);
            for (int l = 1; l <= m; l++) std::swap(b[irow][l], b[icol][l]);
        }
        indxr[i] = irow;
        indxc[i] = icol;
        if (a[icol][icol] == 0.0f) std::abort();
        const float pivinv = 1.0f / a[icol][icol];
        // The inverse is built in the space of a: the pivot's slot is set to 1 so that the scaling
        // leaves 1 / pivot there. For a = 4 and b = 2 this gives 0.25 and 0.5.
        a[icol][icol] = 1.0f;
        for (int l = 1; l <= n; l++) a[icol][l] = a[icol][l] * pivinv;
        for (int l = 1; l <= m; l++) b[icol][l] = b[icol][l] * pivinv;
        for (int ll = 1; ll <= n; ll++) {
            if (ll == icol) continue;
            // The factor is saved and its slot cleared before the row update, which then writes
            // the inverse's element there instead of a plain 0.
            const float dum = a[ll][icol];
            a[ll][icol] = 0.0f;
            for (int l = 1; l <= n; l++) a[ll][l] = a[ll][l] - a[icol][l] * dum;
            for (int l = 1; l <= m; l++) b[ll][l] = b[ll][l] - b[icol][l] * dum;
        }
    }
    // Exchanging rows of the matrix exchanges columns of its inverse. They are undone last to
    // first, since later exchanges were made on top of earlier ones.
    for (int l = n; l >= 1; l--)
        if (indxr[l] != indxc[l])
            for (int k = 1; k <= n; k++) std::swap(a[k][indxr[l]], a[k][indxc[l]]);
}

void straight_svdfit(const float* x, const float* y, const float* sigma, int n_data, float* params, int n_params,
                     float** u, float** v, float* w, float* chi_square, Basis basis)
{
    std::vector<float> b(n_data + 1), f(n_params + 1);
    for (int i = 1; i <= n_data; i++) {
        basis(x[i], f.data(), n_params);
        // The weight is rounded once as 1 / sigma and then multiplied in. Dividing each term by
        // sigma could give other bits.
        const float r = 1.0f / sigma[i];
        for (int j = 1; j <= n_params; j++) u[i][j] = f[j] * r;
        b[i] = y[i] * r;
    }
    straight_svdcmp(u, n_data, n_params, w, v);
    float wmax = 0.0f;
    for (int j = 1; j <= n_params; j++)
        if (w[j] > wmax) wmax = w[j];
    // Small singular values are zeroed in w itself, so straight_svbksb skips them and the caller
    // sees the edited values. With wmax = 100 everything below 0.001 goes.
    const float limit = to_float(1.0e-5 * static_cast<double>(wmax));
    for (int j = 1; j <= n_params; j++)
        if (w[j] < limit) w[j] = 0.0f;
    straight_svbksb(u, w, v, n_data, n_params, b.data(), params);
    *chi_square = 0.0f;
    for (int i = 1; i <= n_data; i++) {
        // The basis is evaluated again because the decomposition has overwritten u and f holds
        // only the latest point. Here the residual is divided by sigma, unlike the weighting
        // above.
        basis(x[i], f.data(), n_params);
        float s = 0.0f;
        for (int j = 1; j <= n_params; j++) s = s + params[j] * f[j];
        const float t = (y[i] - s) / sigma[i];
        *chi_square = *chi_square + t * t;
    }
}

// ---- the library against the straightforward forms ----

// Whether two runs of floats have the same bits, NaN matching any NaN.
bool same_bits(const std::vector<float>& got, const std::vector<float>& want, std::string& where)
{
    // Sizes are settled first because the loop indexes both vectors; where is written only when
    // the answer is false.
    if (got.size() != want.size()) {
        where = "sizes differ";
        return false;
    }
    for (std::size_t k = 0; k < got.size(); k++)
        if (!golden::same(got[k], golden::bits(want[k]))) {
            where = "element " + std::to_string(k) + ": " + std::to_string(got[k]) + " vs " + std::to_string(want[k]);
            return false;
        }
    return true;
}

// A macro, so that a failure is reported at the line of the test that uses it. The do-while makes
// it a single statement, and where_ is fresh for each use.
#define EXPECT_SAME_BITS(got, want)                                          \
    do {                                                                     \
        std::string where_;                                                  \
        EXPECT_TRUE(same_bits(got, want, where_)) << where_;                 \
    } while (false)

// Random shapes that cover every remainder of the vector widths, tall (some
// tall enough to be worked on by columns), wide and square, plus rank
// deficiency, equal columns, graded rows and rows of exact zeros.
std::vector<Dense> random_shapes()
{
    std::vector<Dense> c;
    // A new seed for each matrix gives different contents that are still the same on every run.
    std::uint32_t seed = 100;
    // The square orders also feed the inverse and Jacobi tests, which skip the other shapes.
    for (int n = 1; n <= 40; n++) c.push_back(random_dense("square", n, n, seed++));
    const int shapes[][2] = {{1, 9},   {9, 1},   {1, 33},  {33, 1},  {2, 17},  {17, 2},  {3, 40},
                             {40, 3},  {31, 13}, {13, 31}, {64, 64}, {65, 33}, {33, 65}, {100, 7},
                             {7, 100}, {97, 80}, {80, 97}, {130, 129}, {129, 32}, {300, 37}, {1000, 50}};
    for (const auto& s : shapes) c.push_back(random_dense("random", s[0], s[1], seed++));
    c.push_back(low_rank("rank 3", 24, 19, 3, seed++));
    c.push_back(low_rank("rank 5", 19, 24, 5, seed++));
    c.push_back(low_rank("rank 4, tall", 200, 12, 4, seed++));
    c.push_back(graded("graded", 20, 18, seed++));
    Dense zero_rows = random_dense("zero rows and a zero column", 21, 15, seed++);
    // x is stored row by row from index 0, so row 3 of 15 columns is x[45] to x[59]. Rows 3 and 11
    // and column 6 become zero.
    for (int j = 0; j < 15; j++) zero_rows.x[3 * 15 + j] = zero_rows.x[11 * 15 + j] = 0.0f;
    for (int i = 0; i < 21; i++) zero_rows.x[i * 15 + 6] = 0.0f;
    c.push_back(zero_rows);
    Dense twins = random_dense("equal columns", 26, 17, seed++);
    for (int i = 0; i < 26; i++) twins.x[i * 17 + 9] = twins.x[i * 17 + 2];
    c.push_back(twins);
    return c;
}

std::string shape_of(const Dense& d)
{
    return d.name + " " + std::to_string(d.rows) + " x " + std::to_string(d.cols);
}

TEST(LinalgStraight, SvdcmpSvbksbAndSvdvar)
{
    for (const Dense& d : random_shapes()) {
        SCOPED_TRACE(shape_of(d));
        const int m = d.rows, n = d.cols;
        // Both routines overwrite their matrix, so each gets its own copy.
        Matrix a(d), v(n, n), want_a(d), want_v(n, n);
        std::vector<float> w(n + 1), want_w(n + 1);
        svdcmp(a.get(), m, n, w.data(), v.get());
        straight_svdcmp(want_a.get(), m, n, want_w.data(), want_v.get());
        std::vector<float> got, want;
        a.append_to(got);
        v.append_to(got);
        got.insert(got.end(), w.begin(), w.end());
        want_a.append_to(want);
        want_v.append_to(want);
        want.insert(want.end(), want_w.begin(), want_w.end());
        EXPECT_SAME_BITS(got, want);

        Lcg gen(5);
        std::vector<float> b(m + 1), x(n + 1), want_x(n + 1);
        for (int i = 1; i <= m; i++) b[i] = gen.next();
        // The index 1 + n / 2 stays within 1..n, even for n = 1. The zero also reaches svdvar
        // below.
        w[1 + n / 2] = 0.0f;  // an exact zero is left out
        svbksb(a.get(), w.data(), v.get(), m, n, b.data(), x.data());
        // Both forms start from the library's factors, so this compares the back substitution
        // alone and a difference in the decomposition is not reported twice.
        straight_svbksb(a.get(), w.data(), v.get(), m, n, b.data(), want_x.data());
        EXPECT_SAME_BITS(x, want_x);

        Matrix cov(n, n), want_cov(n, n);
        svdvar(v.get(), n, w.data(), cov.get());
        straight_svdvar(v.get(), n, w.data(), want_cov.get());
        std::vector<float> got_cov, want_cov_bits;
        cov.append_to(got_cov);
        want_cov.append_to(want_cov_bits);
        EXPECT_SAME_BITS(got_cov, want_cov_bits);
    }
}

TEST(LinalgStraight, Pythag)
{
    Lcg gen(9);
    for (int k = 0; k < 20000; k++) {
        // Magnitudes over the whole float range, with many near-ties.
        const float a = std::ldexp(gen.next(), static_cast<int>(gen.next() * 140.0f));
        const float b = k % 3 == 0 ? a * (1.0f + gen.next() / 1024.0f) : std::ldexp(gen.next(), static_cast<int>(gen.next() * 140.0f));
        const float got = pythag(a, b), want = straight_pythag(a, b);
        // Stops at the first difference rather than reporting up to 20000 of them.
        ASSERT_EQ(golden::bits(got), golden::bits(want)) << a << ", " << b;
    }
}

TEST(LinalgStraight, Inverse)
{
    for (const Dense& d : random_shapes()) {
        if (d.rows != d.cols) continue;
        SCOPED_TRACE(shape_of(d));
        const int n = d.rows;
        Matrix a(d, 0), b(n, n, 0), want(n, n, 0);
        getInverseMatrixUsingSVD(a.get(), b.get(), n);
        // Reads the same a after the library has used it, so the comparison also relies on the
        // library leaving its input unchanged.
        straight_inverse(a.get(), want.get(), n);
        std::vector<float> got_bits, want_bits;
        b.append_to(got_bits);
        want.append_to(want_bits);
        EXPECT_SAME_BITS(got_bits, want_bits);
    }
}

TEST(LinalgStraight, MatrixProduct)
{
    std::uint32_t seed = 500;
    // Each triple is n, p, q: {5, 300, 7} multiplies 5 x 300 by 300 x 7. p sets the length of
    // every sum and q the width of the result.
    const int shapes[][3] = {{1, 1, 1},   {1, 7, 1},    {5, 1, 9},    {3, 4, 17},   {4, 9, 24},
                             {7, 13, 31}, {9, 2, 33},   {16, 16, 16}, {17, 23, 41}, {33, 65, 7},
                             {64, 64, 64}, {70, 3, 130}, {131, 129, 67}, {5, 300, 7}, {6, 600, 21}};
    for (const auto& s : shapes) {
        const int n = s[0], p = s[1], q = s[2];
        SCOPED_TRACE(std::to_string(n) + " x " + std::to_string(p) + " times " + std::to_string(p) + " x " +
                     std::to_string(q));
        const Dense a = random_dense("A", n, p, seed++), b = random_dense("B", p, q, seed++);
        Matrix am(a, 0), bm(b, 0), c(n, q, 0), want(n, q, 0);
        matrix_matrix_mult(am.get(), bm.get(), c.get(), n, p, q);
        straight_product(am.get(), bm.get(), want.get(), n, p, q);
        std::vector<float> got_bits, want_bits;
        c.append_to(got_bits);
        want.append_to(want_bits);
        EXPECT_SAME_BITS(got_bits, want_bits);
    }
}

TEST(LinalgStraight, Jacobi)
{
    std::vector<Dense> inputs;
    for (const Dense& d : random_shapes())
        if (d.rows == d.cols) inputs.push_back(symmetric(d));
    inputs.push_back(symmetric(hilbert(12)));
    // Orders well past the vector widths, with many blocks of rows between p
    // and q and several batches of logged rotations per sweep, and inputs
    // whose rotations skip or hang on tiny differences: equal diagonal
    // entries and equal eigenvalues, a block that is already diagonal,
    // entries of many scales.
    std::uint32_t seed = 250;
    for (int n : {45, 97, 130}) inputs.push_back(symmetric(random_dense("random", n, n, seed++)));
    // The eigenvalues are 71 once and 1 sixty-nine times, and the equal diagonal makes the very
    // first difference h = 0.
    Dense ones{"all ones plus the identity", 70, 70, std::vector<float>(70 * 70, 1.0f)};
    for (int i = 0; i < 70; i++) ones.x[i * 70 + i] = 2.0f;
    inputs.push_back(symmetric(ones));
    Dense block = random_dense("a diagonal block", 83, 83, seed++);
    // Clears the elements above the diagonal for rows and columns 19 to 59, counted from 0; from
    // row 59 on the inner loop is empty.
    for (int i = 19; i < 83; i++)
        for (int j = i + 1; j < 60; j++) block.x[i * 83 + j] = 0.0f;
    inputs.push_back(symmetric(block));
    Dense scales = random_dense("entries of many scales", 97, 97, seed++);
    for (int i = 0; i < 97; i++)
        for (int j = 0; j < 97; j++) scales.x[i * 97 + j] = std::ldexp(scales.x[i * 97 + j], (i + j) % 31 - 15);
    inputs.push_back(symmetric(scales));
    for (const Dense& d : inputs) {
        SCOPED_TRACE(shape_of(d));
        const int n = d.rows;
        Matrix a(d), v(n, n), want_a(d), want_v(n, n);
        std::vector<float> e(n + 1), want_e(n + 1);
        // Different starting values, so the comparison fails if neither routine writes its count.
        int rotations = -1, want_rotations = -2;
        jacobi(a.get(), n, e.data(), v.get(), &rotations);
        straight_jacobi(want_a.get(), n, want_e.data(), want_v.get(), &want_rotations);
        EXPECT_EQ(rotations, want_rotations);
        std::vector<float> got, want;
        a.append_to(got);
        v.append_to(got);
        got.insert(got.end(), e.begin(), e.end());
        want_a.append_to(want);
        want_v.append_to(want);
        want.insert(want.end(), want_e.begin(), want_e.end());
        EXPECT_SAME_BITS(got, want);
    }
}

TEST(LinalgStraight, Gaussj)
{
    std::vector<System> inputs;
    std::uint32_t seed = 300;
    // n % 4 gives 0 to 3 right-hand sides, so orders divisible by 4 only invert.
    for (int n = 1; n <= 40; n++) inputs.push_back(random_system("random", n, n % 4, seed++));
    for (int n : {64, 65, 100, 131}) inputs.push_back(random_system("random", n, 2, seed++));
    for (int n : {7, 16, 33, 50}) inputs.push_back(tied_system("tied", n, seed++));
    // Equal largest candidates within the winning row: the last column wins.
    inputs.push_back({"tie within a row", 3, 1, {1, 2, 1, 2, 1, 1, 3, 1, 3}, {1, 2, 3}});
    // The passes take 5 and then 3.2 in row 3. That leaves row 2 with 2.6875 in both columns 2 and
    // 4, so the tie arises in the third pass.
    inputs.push_back({"tie within a row, later pass", 4, 1, {5, 1, 2, 1, 1, 3, 1, 3, 2, 1, 4, 1, 1, 1, 1, 2}, {1, 1, 1, 1}});
    System nan = random_system("a NaN", 23, 1, seed++);
    nan.a[5 * 23 + 17] = __builtin_nanf("");
    inputs.push_back(nan);
    for (const System& s : inputs) {
        SCOPED_TRACE(s.name + " " + std::to_string(s.n) + ", m = " + std::to_string(s.m));
        // For m = 0, b still gets one column of zeros so that the matrix has a width. It is
        // compared afterwards too, which would show a stray write.
        const Dense a_in{s.name, s.n, s.n, s.a}, b_in{s.name, s.n, std::max(s.m, 1), s.m > 0 ? s.b : std::vector<float>(s.n, 0.0f)};
        Matrix a(a_in), b(b_in), want_a(a_in), want_b(b_in);
        gaussj(a.get(), s.n, b.get(), s.m);
        straight_gaussj(want_a.get(), s.n, want_b.get(), s.m);
        std::vector<float> got, want;
        a.append_to(got);
        b.append_to(got);
        want_a.append_to(want);
        want_b.append_to(want);
        EXPECT_SAME_BITS(got, want);
    }
}

TEST(LinalgStraight, Svdfit)
{
    std::vector<Fit> inputs = svdfit_inputs();
    inputs.push_back(random_fit("degree 5, 3001 points", 3001, 6, true, nullptr, 400));
    inputs.push_back(random_fit("degree 8, 257 points", 257, 9, true, nullptr, 401));
    // Two points for three parameters make the design matrix wider than tall, so at least one
    // singular value is negligible.
    inputs.push_back(random_fit("degree 2, 2 points", 2, 3, true, nullptr, 402));
    for (const Fit& f : inputs) {
        SCOPED_TRACE(f.name);
        const int n = static_cast<int>(f.x.size()), p = f.n_params;
        // The routines count from 1, so each array starts with an unused zero.
        std::vector<float> x(1, 0.0f), y(1, 0.0f), sigma(1, 0.0f);
        x.insert(x.end(), f.x.begin(), f.x.end());
        y.insert(y.end(), f.y.begin(), f.y.end());
        sigma.insert(sigma.end(), f.sigma.begin(), f.sigma.end());
        const Basis basis = f.polynomial ? fpoly : f.basis;
        Matrix u(n, p), v(p, p), want_u(n, p), want_v(p, p);
        std::vector<float> params(p + 1), w(p + 1), want_params(p + 1), want_w(p + 1);
        // The markers differ, so a chi-square that neither side writes fails the comparison.
        float chi2 = -1, want_chi2 = -2;
        svdfit(x.data(), y.data(), sigma.data(), n, params.data(), p, u.get(), v.get(), w.data(), &chi2, basis);
        straight_svdfit(x.data(), y.data(), sigma.data(), n, want_params.data(), p, want_u.get(), want_v.get(),
                        want_w.data(), &want_chi2, basis);
        // From here params and want_params only collect results, appended in the same order on
        // both sides so that one comparison covers chi-square, u, v and w as well.
        params.push_back(chi2);
        want_params.push_back(want_chi2);
        u.append_to(params);
        v.append_to(params);
        want_u.append_to(want_params);
        want_v.append_to(want_params);
        params.insert(params.end(), w.begin(), w.end());
        want_params.insert(want_params.end(), want_w.begin(), want_w.end());
        EXPECT_SAME_BITS(params, want_params);
    }
}

}  // namespace
