/*
 * Tests svdcmp, svbksb, svdvar and pythag, first on small matrices with known answers, then on
 * random ones against LAPACK where it is available. A decomposition test builds an Svd from a
 * matrix and compares the values w and the product U diag(w) V^T with what went in. Matrices and
 * vectors are 1-based float arrays, so results meet 0-based reference tables with a shift of one.
 * Sums made for checking run in double, which keeps their own rounding well below the float error
 * being measured.
 */
#include "numerics/stat.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <random>
#include <vector>

#if MAPBATCHER_HAVE_LAPACK
// Double-precision LAPACK as the independent reference (trailing hidden
// lengths of the character arguments).
extern "C" void dgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n, double* a,
                        const int* lda, double* s, double* u, const int* ldu, double* vt,
                        const int* ldvt, double* work, const int* lwork, int* info, std::size_t,
                        std::size_t);
#endif

namespace {

using support::Mat;
using support::Vec;

// The decomposition of a copy of A.
struct Svd {
    // U has the shape of A even when A is wide, because svdcmp replaces its input by U in place. V
    // is square and is returned as V, not as its transpose.
    Mat u, v;
    Vec w;
    Svd(const Mat& a) : u(a.rows, a.cols), v(a.cols, a.cols), w(a.cols)
    {
        // The decomposition overwrites u, so A is copied and stays intact for the comparison with
        // product().
        for (int i = 1; i <= a.rows; i++)
            for (int j = 1; j <= a.cols; j++) u[i][j] = a[i][j];
        svdcmp(u, a.rows, a.cols, w.v, v);
    }
    // (U diag(w) V^T)[i][j], in double.
    double product(int i, int j) const
    {
        double s = 0.0;
        // Column k of U and column k of V belong to w[k]. V is read as v[j][k] because its rows
        // stand for the columns of A.
        for (int k = 1; k <= v.cols; k++) s += static_cast<double>(u[i][k]) * w[k] * v[j][k];
        return s;
    }
};

void fill_random(const Mat& a, unsigned seed)
{
    // A fixed seed repeats the same matrix on each run with one standard library. The mapping from
    // engine to distribution is left to the library, so the entries may differ elsewhere and no
    // test may rely on particular ones.
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (int i = 1; i <= a.rows; i++)
        for (int j = 1; j <= a.cols; j++) a[i][j] = uniform(gen);
}

// Largest |X^T X - I| over the columns that `keep` selects, in double.
double orthonormality_error(const Mat& x, const std::function<bool(int)>& keep)
{
    double worst = 0.0;
    for (int p = 1; p <= x.cols; p++)
        for (int q = 1; q <= x.cols; q++) {
            // A pair counts only if both columns are selected. With no column selected the result
            // is 0.
            if (!keep(p) || !keep(q)) continue;
            double s = 0.0;
            for (int r = 1; r <= x.rows; r++) s += static_cast<double>(x[r][p]) * x[r][q];
            worst = std::max(worst, std::fabs(s - (p == q ? 1.0 : 0.0)));
        }
    return worst;
}

TEST(Svdcmp, MovesTheSignOfANegativeValueIntoV)
{
    // Singular values are returned non-negative, so the -2 has to live in the signs of U and V: u
    // w v gives -1 * 3 * -1 = 3 and -1 * 2 * 1 = -2. All these numbers are exact in float, which
    // permits EXPECT_EQ.
    Mat a({{3, 0}, {0, -2}});
    Svd d(a);
    EXPECT_EQ(d.w[1], 3.0f);
    EXPECT_EQ(d.w[2], 2.0f);
    const float u[2][2] = {{-1, 0}, {0, -1}}, v[2][2] = {{-1, 0}, {0, 1}};
    for (int i = 1; i <= 2; i++)
        for (int j = 1; j <= 2; j++) {
            EXPECT_EQ(d.u[i][j], u[i - 1][j - 1]) << i << "," << j;
            EXPECT_EQ(d.v[i][j], v[i - 1][j - 1]) << i << "," << j;
            EXPECT_EQ(d.product(i, j), a[i][j]);
        }
}

TEST(Svdcmp, KeepsTheOrderInWhichTheBidiagonalFormYieldsValues)
{
    // A^T A = {{1, 1}, {1, 2}} has the eigenvalues (3 -+ sqrt(5)) / 2, whose roots are 0.618 and
    // 1.618. The smaller one comes first: svdcmp does not sort, so callers must not take w[1] for
    // the largest.
    Mat a({{1, 1}, {0, 1}});
    Svd d(a);
    EXPECT_NEAR(d.w[1], 0.618034f, 1e-6);
    EXPECT_NEAR(d.w[2], 1.618034f, 1e-6);
    for (int i = 1; i <= 2; i++)
        for (int j = 1; j <= 2; j++) EXPECT_NEAR(d.product(i, j), a[i][j], 1e-6);
}

TEST(Svdcmp, FewerRowsThanColumnsGiveAZeroValueAndAZeroColumn)
{
    // Two rows allow at most two nonzero values. Their squares, 90.403 + 0.597, add up to 91, the
    // sum of the squared entries.
    Mat a({{1, 2, 3}, {4, 5, 6}});
    Svd d(a);
    EXPECT_NEAR(d.w[1], 9.508031f, 4e-6);
    EXPECT_NEAR(d.w[2], 0.7728694f, 1e-6);
    EXPECT_EQ(d.w[3], 0.0f);
    EXPECT_EQ(d.u[1][3], 0.0f);
    EXPECT_EQ(d.u[2][3], 0.0f);
    for (int i = 1; i <= 2; i++)
        for (int j = 1; j <= 3; j++) EXPECT_NEAR(d.product(i, j), a[i][j], 5e-6);
    // Only V is tested for orthonormality, since the zero third column of U cannot have length 1.
    EXPECT_LT(orthonormality_error(d.v, [](int) { return true; }), 1e-6);
}

TEST(Svdcmp, ZeroMatrixGivesIdentityFactors)
{
    // With 2x3 the loop over i ends before j = 3, so the last column of U is expected to be all
    // zero; with 3x2 it is the last row.
    const int shapes[][2] = {{1, 1}, {2, 3}, {3, 2}, {4, 4}};
    for (const auto& shape : shapes) {
        const int m = shape[0], n = shape[1];
        SCOPED_TRACE(testing::Message() << m << "x" << n);
        Mat a(m, n);
        for (int i = 1; i <= m; i++)
            for (int j = 1; j <= n; j++) a[i][j] = 0.0f;
        Svd d(a);
        for (int j = 1; j <= n; j++) {
            EXPECT_EQ(d.w[j], 0.0f);
            for (int i = 1; i <= m; i++) EXPECT_EQ(d.u[i][j], i == j ? 1.0f : 0.0f);
            for (int i = 1; i <= n; i++) EXPECT_EQ(d.v[i][j], i == j ? 1.0f : 0.0f);
        }
    }
}

// The tolerance is absolute: at this scale the superdiagonal already counts
// as zero, so the bidiagonal diagonal is returned as it stands.
TEST(Svdcmp, ToleranceDoesNotScaleWithTheMatrix)
{
    Mat a({{1e-7f, 1e-7f}, {0, 1e-7f}});
    Svd d(a);
    EXPECT_FLOAT_EQ(d.w[1], 1e-7f);
    EXPECT_FLOAT_EQ(d.w[2], 1e-7f);
    // The product does not restore A here: the entry (1,2) was 1e-7 and comes back as 0, because
    // the superdiagonal was dropped.
    for (int i = 1; i <= 2; i++)
        for (int j = 1; j <= 2; j++) EXPECT_NEAR(d.product(i, j), i == j ? 1e-7 : 0.0, 1e-13);
}

#if MAPBATCHER_HAVE_LAPACK
// Shapes tall, wide and square; reference singular values from LAPACK in
// double on the same float input.
TEST(Svdcmp, RandomMatricesAgreeWithLapack)
{
    const int shapes[][2] = {{1, 1}, {1, 4}, {4, 1}, {5, 5}, {8, 3}, {3, 8}, {20, 20}, {60, 12}};
    unsigned seed = 1;
    for (const auto& shape : shapes) {
        const int m = shape[0], n = shape[1];
        SCOPED_TRACE(testing::Message() << m << "x" << n);
        Mat a(m, n);
        fill_random(a, seed++);
        Svd d(a);

        // LAPACK stores matrices by column: with m = 8, element (2,3) goes to (3 - 1) * 8 + 1 =
        // 17. It returns only min(m, n) values.
        std::vector<double> col(static_cast<std::size_t>(m) * n), s(std::min(m, n));
        for (int i = 1; i <= m; i++)
            for (int j = 1; j <= n; j++) col[(j - 1) * m + (i - 1)] = a[i][j];
        // The call with lwork = -1 merely asks for the best workspace size, which comes back in
        // query. No vectors are requested, so their pointers may be null, but their leading
        // dimensions must still be at least 1.
        int lwork = -1, info = 0, one = 1;
        double query = 0.0;
        dgesvd_("N", "N", &m, &n, col.data(), &m, s.data(), nullptr, &one, nullptr, &one, &query,
                &lwork, &info, 1, 1);
        std::vector<double> work(static_cast<std::size_t>(query));
        lwork = static_cast<int>(query);
        dgesvd_("N", "N", &m, &n, col.data(), &m, s.data(), nullptr, &one, nullptr, &one,
                work.data(), &lwork, &info, 1, 1);
        ASSERT_EQ(info, 0);

        // Sorts a copy in descending order to match LAPACK. d.w itself must keep its order, since
        // its entries are tied to the columns of U and V. The + 1 skips the unused element 0.
        std::vector<float> w(d.w.v + 1, d.w.v + 1 + n);
        EXPECT_TRUE(std::all_of(w.begin(), w.end(), [](float x) { return x >= 0.0f; }));
        std::sort(w.begin(), w.end(), std::greater<float>());
        // Rounding errors grow with the largest singular value, not with each single one, so the
        // bound is float precision times s[0], widened by the root of the larger dimension.
        const double scale = s[0] * 1.2e-7 * std::sqrt(static_cast<double>(std::max(m, n)));
        // A wide matrix has n values in w but only m in s: for 3x8 the last five must be about 0,
        // and s must not be read for them.
        for (int k = 0; k < n; k++)
            EXPECT_NEAR(w[k], k < std::min(m, n) ? s[k] : 0.0, 4 * scale) << "value " << k;

        double worst = 0.0;
        for (int i = 1; i <= m; i++)
            for (int j = 1; j <= n; j++) worst = std::max(worst, std::fabs(d.product(i, j) - a[i][j]));
        EXPECT_LT(worst, 4 * scale);
        const double tolerance = 2.4e-7 * std::max(m, n);
        // Columns of U that belong to the zero values of a wide matrix are
        // not orthonormal (the random shapes are far from rank-deficient).
        EXPECT_LT(orthonormality_error(d.u, [&](int k) { return d.w[k] > 1e-3 * s[0]; }),
                  tolerance);
        // V is orthonormal in full for each shape, so no column is left out.
        EXPECT_LT(orthonormality_error(d.v, [](int) { return true; }), tolerance);
    }
}
#endif

// Nothing is touched outside the arrays (null arrays would fault).
TEST(Svdcmp, SizesBelowOneTouchNoArray)
{
    svdcmp(nullptr, 3, 0, nullptr, nullptr);
    svdcmp(nullptr, 2, -1, nullptr, nullptr);
    Mat v(2, 2);
    Vec w(2);
    svdcmp(nullptr, 0, 2, w.v, v);  // no rows: w = 0, V = identity
    for (int j = 1; j <= 2; j++) {
        EXPECT_EQ(w[j], 0.0f);
        for (int i = 1; i <= 2; i++) EXPECT_EQ(v[i][j], i == j ? 1.0f : 0.0f);
    }
    svbksb(nullptr, nullptr, nullptr, 2, 0, nullptr, nullptr);
    svdvar(nullptr, 0, nullptr, nullptr);
}

TEST(Pythag, HypotenuseWithoutOverflow)
{
    // Squaring 1e30 would overflow float and squaring 1e-30 would vanish to 0, so the result has
    // to come from a ratio of the two sides. Both orders of 3 and 4 try each side as the larger
    // one, and 0, 0 must not divide by zero.
    const struct {
        float a, b, expected;
    } cases[] = {{3, 4, 5},         {4, 3, 5},         {0, 0, 0},        {-5, 12, 13},
                 {0, -2, 2},        {1e30f, 1e30f, 1.4142135e30f},     {1e-30f, 1e-30f, 1.4142135e-30f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << ", " << c.b);
        EXPECT_FLOAT_EQ(pythag(c.a, c.b), c.expected);
    }
}

TEST(Svbksb, SolvesAnOverdeterminedConsistentSystem)
{
    Mat a(5, 3);
    fill_random(a, 42);
    const float x0[] = {0.5f, -2.0f, 1.25f};
    Vec b(5), x(3);
    // b is built as A x0, so the five equations in three unknowns agree up to rounding and the
    // least-squares solution is x0 itself.
    for (int i = 1; i <= 5; i++) {
        double s = 0.0;
        for (int j = 1; j <= 3; j++) s += static_cast<double>(a[i][j]) * x0[j - 1];
        b[i] = static_cast<float>(s);
    }
    Svd d(a);
    svbksb(d.u, d.w.v, d.v, 5, 3, b.v, x.v);
    for (int j = 1; j <= 3; j++) EXPECT_NEAR(x[j], x0[j - 1], 2e-6);
}

TEST(Svbksb, SolutionMayOverwriteTheRightHandSide)
{
    Mat a({{4, 1, 0}, {1, 3, 1}, {0, 1, 2}});
    Svd d(a);
    Vec b(3);
    b[1] = 5;  // A (1, 1, 1)
    b[2] = 5;
    b[3] = 3;
    // b is passed as both input and output, so svbksb must finish reading b before it writes the
    // first element of x.
    svbksb(d.u, d.w.v, d.v, 3, 3, b.v, b.v);
    for (int j = 1; j <= 3; j++) EXPECT_NEAR(b[j], 1.0f, 1e-6);
}

TEST(Svbksb, ExactZeroValuesAreLeftOut)
{
    // The factors are written by hand, so the zero is exact. x[1] = 4 / 2 = 2, while the second
    // component, which would be 6 / 0, is dropped and leaves 0 instead of infinity.
    Mat u({{1, 0}, {0, 1}}), v({{1, 0}, {0, 1}});
    Vec w(2), b(2), x(2);
    w[1] = 2;
    w[2] = 0;
    b[1] = 4;
    b[2] = 6;
    svbksb(u, w.v, v, 2, 2, b.v, x.v);
    EXPECT_EQ(x[1], 2.0f);
    EXPECT_EQ(x[2], 0.0f);
}

TEST(Svdvar, CovarianceFromVAndW)
{
    {
        Mat v({{1, 0}, {0, 1}}), c(2, 2);
        Vec w(2);
        // Each value enters as 1 / w^2, here 1/4. A zero value contributes nothing, so c[2][2] is
        // 0 rather than infinite.
        w[1] = 2;
        w[2] = 0;
        svdvar(v, 2, w.v, c);
        EXPECT_EQ(c[1][1], 0.25f);
        EXPECT_EQ(c[1][2], 0.0f);
        EXPECT_EQ(c[2][1], 0.0f);
        EXPECT_EQ(c[2][2], 0.0f);
    }
    // A rotation: C = V diag(1, 1/4) V^T, symmetric bit for bit.
    Mat v({{0.6f, -0.8f}, {0.8f, 0.6f}}), c(2, 2);
    Vec w(2);
    // The weights are 1 and 1/4: c[1][1] = 0.36 + 0.16 = 0.52, c[2][2] = 0.64 + 0.09 = 0.73 and
    // c[1][2] = 0.48 - 0.12 = 0.36.
    w[1] = 1;
    w[2] = 2;
    svdvar(v, 2, w.v, c);
    EXPECT_FLOAT_EQ(c[1][1], 0.36f + 0.64f * 0.25f);
    EXPECT_FLOAT_EQ(c[2][2], 0.64f + 0.36f * 0.25f);
    EXPECT_FLOAT_EQ(c[1][2], 0.48f - 0.48f * 0.25f);
    EXPECT_EQ(c[1][2], c[2][1]);
}

}  // namespace
