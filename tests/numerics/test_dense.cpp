#include "numerics/stat.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using support::Mat;
using support::Rows;

TEST(Dense, WorkedProducts)
{
    Mat a({{1, 2}, {3, 4}}, 0);
    Mat b({{5, 6}, {7, 8}}, 0);
    Mat c(2, 2, 0);
    matrix_matrix_mult(a, b, c, 2, 2, 2);
    EXPECT_EQ(c.values(), (Rows{{19, 22}, {43, 50}}));

    // Non-square shapes: (2 x 3)(3 x 1).
    Mat wide({{1, 2, 3}, {4, 5, 6}}, 0);
    Mat column(Rows{{1}, {-1}, {2}}, 0);
    Mat product(2, 1, 0);
    matrix_matrix_mult(wide, column, product, 2, 3, 1);
    EXPECT_EQ(product.values(), (Rows{{5}, {11}}));

    Mat aat(2, 2, 0);
    transposematrix_matrix_mult(wide, aat, 2, 3);
    EXPECT_EQ(aat.values(), (Rows{{14, 32}, {32, 77}}));

    // B, p and the flags are not read: B is a 1 x 1 matrix of NaN.
    Mat nan_b(1, 1, 0, std::nanf(""));
    Mat fast(2, 2, 0);
    fast_matrix_matrix_mult(wide, nan_b, fast, 2, 5, 3, true, false);
    EXPECT_EQ(fast.values(), (Rows{{14, 32}, {32, 77}}));

    float x[] = {1, -1, 2};
    float y[2] = {};
    matrix_vector_mult(wide, x, y, 2, 3);
    EXPECT_EQ(y[0], 5.0f);
    EXPECT_EQ(y[1], 11.0f);
    EXPECT_EQ(vector_vector_mult(x, x, 3), 6.0f);

    Mat t(3, 2, 0);
    matrix_transpose(wide, t, 2, 3);
    EXPECT_EQ(t.values(), (Rows{{1, 4}, {2, 5}, {3, 6}}));
}

TEST(Dense, SumsRunInFloatWithTheIndexAscending)
{
    // 1e8 + 1 rounds back to 1e8 in float, so the ascending sum is 0; any
    // other order, a double accumulator or a fused multiply-add gives 1.
    float a[] = {1e8f, 1.0f, -1e8f};
    float ones[] = {1.0f, 1.0f, 1.0f};
    EXPECT_EQ(vector_vector_mult(a, ones, 3), 0.0f);

    Mat row({{1e8f, 1.0f, -1e8f}}, 0);
    Mat col(Rows{{1}, {1}, {1}}, 0);
    Mat c(1, 1, 0, 7.0f);
    matrix_matrix_mult(row, col, c, 1, 3, 1);
    EXPECT_EQ(c.values(), (Rows{{0}}));
    float y = 7.0f;
    matrix_vector_mult(row, ones, &y, 1, 3);
    EXPECT_EQ(y, 0.0f);

    // The product is rounded to float before it is added: 3 * (1/3f) rounds
    // to exactly 1, then 1 + 2^-24 rounds back to 1.
    float thirds[] = {1.0f / 3.0f, 0x1p-24f};
    float factors[] = {3.0f, 1.0f};
    EXPECT_EQ(vector_vector_mult(thirds, factors, 2), 1.0f);
}

// Large enough to be shared out among threads by runs of row tiles: rows
// not a multiple of a tile, the last columns fewer than a vector, and sums
// longer than a block of B's rows. Each element must be the plain float sum
// in k order at every count; C keeps NaN outside the n x q block written.
TEST(Dense, ProductKeepsItsBitsAtEveryThreadCount)
{
    struct Shape {
        int n, p, q;
    };
    for (const Shape& s : {Shape{130, 97, 101}, Shape{257, 300, 33}, Shape{1003, 1100, 7}, Shape{9, 400, 400}}) {
        SCOPED_TRACE(testing::Message() << s.n << " x " << s.p << " x " << s.q);
        Mat a(s.n, s.p, 0), b(s.p, s.q, 0);
        unsigned state = 12345;
        const auto next = [&state] {
            state = state * 1664525u + 1013904223u;
            return static_cast<float>(state >> 8) * 0x1p-23f - 1.0f;
        };
        for (int i = 0; i < s.n; i++)
            for (int k = 0; k < s.p; k++) a.m[i][k] = next();
        for (int k = 0; k < s.p; k++)
            for (int j = 0; j < s.q; j++) b.m[k][j] = next();
        Rows want(static_cast<std::size_t>(s.n) + 1, std::vector<float>(static_cast<std::size_t>(s.q) + 1, std::nanf("")));
        for (int i = 0; i < s.n; i++)
            for (int j = 0; j < s.q; j++) {
                float sum = 0.0f;
                for (int k = 0; k < s.p; k++) sum += a.m[i][k] * b.m[k][j];
                want[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = sum;
            }
        for (int threads : {1, 2, 3, 8}) {
            SCOPED_TRACE(testing::Message() << threads << " threads");
            mapbatcher_set_threads(threads);
            Mat c(s.n + 1, s.q + 1, 0, std::nanf(""));
            matrix_matrix_mult(a, b, c, s.n, s.p, s.q);
            mapbatcher_set_threads(0);
            const Rows got = c.values();
            bool same = true;
            for (std::size_t i = 0; i < got.size(); i++)
                for (std::size_t j = 0; j < got[i].size(); j++)
                    same = same && (std::isnan(want[i][j]) ? std::isnan(got[i][j])
                                                           : std::memcmp(&got[i][j], &want[i][j], sizeof(float)) == 0);
            EXPECT_TRUE(same);
        }
    }
}

TEST(Dense, EmptySizes)
{
    Mat a(2, 2, 0, 1.0f);
    Mat c(2, 3, 0, 7.0f);
    matrix_matrix_mult(a, a, c, 2, 0, 3);  // empty sums
    EXPECT_EQ(c.values(), (Rows{{0, 0, 0}, {0, 0, 0}}));

    Mat untouched(2, 2, 0, 7.0f);
    matrix_matrix_mult(a, a, untouched, 2, 2, 0);
    matrix_matrix_mult(a, a, untouched, 0, 2, 2);
    matrix_matrix_mult(a, a, untouched, -1, 2, 2);
    EXPECT_EQ(untouched.values(), (Rows{{7, 7}, {7, 7}}));

    Mat aat(2, 2, 0, 7.0f);
    transposematrix_matrix_mult(a, aat, 2, 0);
    EXPECT_EQ(aat.values(), (Rows{{0, 0}, {0, 0}}));

    float y[2] = {7, 7};
    matrix_vector_mult(a, nullptr, y, 2, -3);
    EXPECT_EQ(y[0], 0.0f);
    EXPECT_EQ(y[1], 0.0f);
    EXPECT_EQ(vector_vector_mult(nullptr, nullptr, 0), 0.0f);
}

TEST(Dense, CopyModesConvertIndexBases)
{
    const Rows values = {{1, 2}, {3, 4}};
    const Mat zero_based(values, 0), one_based(values, 1);
    const struct {
        int mode;
        const Mat& from;
        long to_base;
    } modes[] = {{0, zero_based, 0}, {1, one_based, 1}, {2, zero_based, 1}, {3, one_based, 0}};
    for (const auto& c : modes) {
        SCOPED_TRACE(c.mode);
        Mat to(2, 2, c.to_base, 7.0f);  // holds elements [base..base+1] only
        copy_matrix(c.from, to, 2, 2, c.mode);
        EXPECT_EQ(to.values(), values);
    }

    // Only the n x m block moves: a 1 x 2 copy into a 3 x 3 matrix.
    Mat big(3, 3, 1, 7.0f);
    copy_matrix(zero_based, big, 1, 2, 2);
    EXPECT_EQ(big.values(), (Rows{{1, 2, 7}, {7, 7, 7}, {7, 7, 7}}));

    for (int mode : {4, -1, 100}) {
        SCOPED_TRACE(mode);
        Mat d(2, 2, 1, 7.0f);
        copy_matrix(zero_based, d, 2, 2, mode);
        EXPECT_EQ(d.values(), (Rows{{7, 7}, {7, 7}}));
    }
}

TEST(Dense, DiagonalScalingInPlace)
{
    Mat a({{1, -2, 3}, {-4, 5, -0.0f}, {0.5f, -1, 2}}, 0);
    float d[] = {2, 0, -1};
    diagmatrix_matrix_mult(d, a, 3, 3);
    const Rows got = a.values();
    EXPECT_EQ(got, (Rows{{2, -4, 6}, {0, 0, 0}, {-0.5f, 1, -2}}));
    // A zero factor keeps the sign of each element: -4 * 0 is -0.
    EXPECT_TRUE(std::signbit(got[1][0]));
    EXPECT_FALSE(std::signbit(got[1][1]));
    EXPECT_TRUE(std::signbit(got[1][2]));
}

}  // namespace
