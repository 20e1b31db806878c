/*
 * Tests the single-precision inverse built on singular values, using zero-based matrices.
 * Hand-worked cases cover regular, singular and near-threshold input, and further tests cover
 * writing the result over the input and orders below one. When LAPACK is available, random
 * matrices are also inverted in double precision and the two results compared element by element.
 */
#include "numerics/stat.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <random>
#include <vector>

#if MAPBATCHER_HAVE_LAPACK
// Double-precision LAPACK as the independent reference.
extern "C" {
// Fortran routines take every argument by address and store matrices by column. This one factors
// the matrix in place and records its row exchanges in ipiv.
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
// Needs the factors and pivots left by dgetrf_, and overwrites the factors with the inverse.
void dgetri_(const int* n, double* a, const int* lda, const int* ipiv, double* work,
             const int* lwork, int* info);
}
#endif

namespace {

using support::Mat;

// Fills a from values, row by row.
void fill(const Mat& a, const float* values)
{
    // One copy fills the whole matrix only because its elements lie in a single block, starting at
    // the element whose two indices equal base.
    std::memcpy(&a[a.base][a.base], values, sizeof(float) * static_cast<std::size_t>(a.rows * a.cols));
}

struct Case {
    const char* name;
    int n;
    float a[4];
    float expected[4];
    float tolerance;  // 0: exact
};

// The regular case has determinant 4*6 - 7*2 = 10, giving {6, -7, -2, 4} / 10. The rank-one matrix
// has the single nonzero singular value 5, so its pseudo-inverse is the matrix divided by 25. With
// 1 as the larger value, 1e-7 is dropped and yields 0, while 1e-6 is kept and yields 1e6. Floats
// near 1e6 are 0.0625 apart, so the tolerance 0.1 allows one step.
const Case cases[] = {
    {"regular", 2, {4, 7, 2, 6}, {0.6f, -0.7f, -0.2f, 0.4f}, 1e-6f},
    {"negative 1x1", 1, {-4}, {-0.25f}, 0},
    {"1x1", 1, {5}, {0.2f}, 0},
    {"zero value dropped", 2, {2, 0, 0, 0}, {0.5f, 0, 0, 0}, 0},
    {"rank one", 2, {1, 2, 2, 4}, {0.04f, 0.08f, 0.08f, 0.16f}, 1e-7f},
    {"below the threshold", 2, {1, 0, 0, 1e-7f}, {1, 0, 0, 0}, 0},
    {"at the threshold", 2, {1, 0, 0, 1e-6f}, {1, 0, 0, 1e6f}, 0.1f},
    {"zero matrix", 2, {0, 0, 0, 0}, {0, 0, 0, 0}, 0},
};

TEST(GetInverseMatrixUsingSVD, WorkedCasesLeaveTheInputAlone)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mat a(c.n, c.n, 0), b(c.n, c.n, 0);
        fill(a, c.a);
        // The result is true for singular matrices too, so it does not tell the caller that values
        // were dropped.
        EXPECT_TRUE(getInverseMatrixUsingSVD(a, b, c.n));
        for (int i = 0; i < c.n; i++)
            for (int j = 0; j < c.n; j++) {
                const float want = c.expected[i * c.n + j];
                if (c.tolerance == 0)
                    EXPECT_EQ(b[i][j], want) << i << "," << j;
                else
                    EXPECT_NEAR(b[i][j], want, c.tolerance) << i << "," << j;
                EXPECT_EQ(a[i][j], c.a[i * c.n + j]);
            }
    }
}

TEST(GetInverseMatrixUsingSVD, OutputMayBeTheInput)
{
    Mat a(2, 2, 0);
    const float values[] = {4, 7, 2, 6};
    fill(a, values);
    // The same matrix serves as input and output, so the routine must finish reading an element
    // before overwriting it.
    getInverseMatrixUsingSVD(a, a, 2);
    const float expected[] = {0.6f, -0.7f, -0.2f, 0.4f};
    for (int k = 0; k < 4; k++) EXPECT_NEAR(a[k / 2][k % 2], expected[k], 1e-6f);
}

TEST(GetInverseMatrixUsingSVD, OrderBelowOneTouchesNoArray)
{
    EXPECT_TRUE(getInverseMatrixUsingSVD(nullptr, nullptr, 0));
    EXPECT_TRUE(getInverseMatrixUsingSVD(nullptr, nullptr, -3));
}

#if MAPBATCHER_HAVE_LAPACK
// Random matrices with a dominant diagonal (well conditioned, so single
// precision can show its accuracy) against LAPACK's inverse in double.
TEST(GetInverseMatrixUsingSVD, RandomMatricesAgreeWithLapack)
{
    std::mt19937 gen(5);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (int n : {2, 3, 7, 20, 50}) {
        SCOPED_TRACE(n);
        Mat a(n, n, 0), b(n, n, 0);
        std::vector<double> ref(static_cast<std::size_t>(n) * n);
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++) {
                // Adding n/2 to the diagonal keeps the matrix away from singular, so no singular
                // value should be dropped and the result is a true inverse.
                a[i][j] = uniform(gen) + (i == j ? 0.5f * static_cast<float>(n) : 0.0f);
                ref[j * n + i] = a[i][j];  // column-major
            }
        getInverseMatrixUsingSVD(a, b, n);

        std::vector<int> pivots(n);
        int info = 0, lwork = 64 * n;
        std::vector<double> work(lwork);
        // A nonzero info means a bad argument or a zero pivot. The assertion stops the test before
        // the reference could be used.
        dgetrf_(&n, &n, ref.data(), &n, pivots.data(), &info);
        ASSERT_EQ(info, 0);
        dgetri_(&n, ref.data(), &n, pivots.data(), work.data(), &lwork, &info);
        ASSERT_EQ(info, 0);
        double largest = 0.0, worst = 0.0;
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++) {
                largest = std::max(largest, std::fabs(ref[j * n + i]));
                worst = std::max(worst, std::fabs(b[i][j] - ref[j * n + i]));
            }
        // The bound is relative to the largest element of the inverse and grows with the order:
        // for n = 50 it is about 4.8e-5 times that element.
        EXPECT_LT(worst, 1.2e-7 * 8 * n * largest);
    }
}
#endif

}  // namespace
