#include "numerics/stat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using Rows = std::vector<std::vector<float>>;

// A matrix over rows [base..base+r-1] and columns [base..base+c-1], holding
// exactly those elements, so that ASan reports any access outside them.
class Matrix {
public:
    Matrix(long rows, long cols, long base = 0, float fill = 0.0f)
        : r_(rows), c_(cols), base_(base), m_(matrix(base, base + rows - 1, base, base + cols - 1))
    {
        for (long i = 0; i < r_; i++)
            for (long j = 0; j < c_; j++) m_[base_ + i][base_ + j] = fill;
    }
    Matrix(const Rows& rows, long base = 0)
        : Matrix(static_cast<long>(rows.size()), static_cast<long>(rows[0].size()), base)
    {
        for (long i = 0; i < r_; i++)
            for (long j = 0; j < c_; j++)
                m_[base_ + i][base_ + j] = rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
    }
    ~Matrix() { free_matrix(m_, base_, base_ + r_ - 1, base_, base_ + c_ - 1); }
    Matrix(const Matrix&) = delete;
    Matrix& operator=(const Matrix&) = delete;

    float** get() const { return m_; }
    Rows rows() const
    {
        Rows out(static_cast<std::size_t>(r_));
        for (long i = 0; i < r_; i++)
            for (long j = 0; j < c_; j++) out[static_cast<std::size_t>(i)].push_back(m_[base_ + i][base_ + j]);
        return out;
    }

private:
    long r_, c_, base_;
    float** m_;
};

TEST(Dense, WorkedProducts)
{
    Matrix a({{1, 2}, {3, 4}});
    Matrix b({{5, 6}, {7, 8}});
    Matrix c(2, 2);
    matrix_matrix_mult(a.get(), b.get(), c.get(), 2, 2, 2);
    EXPECT_EQ(c.rows(), (Rows{{19, 22}, {43, 50}}));

    // Non-square shapes: (2 x 3)(3 x 1).
    Matrix wide({{1, 2, 3}, {4, 5, 6}});
    Matrix column(Rows{{1}, {-1}, {2}});
    Matrix product(2, 1);
    matrix_matrix_mult(wide.get(), column.get(), product.get(), 2, 3, 1);
    EXPECT_EQ(product.rows(), (Rows{{5}, {11}}));

    Matrix aat(2, 2);
    transposematrix_matrix_mult(wide.get(), aat.get(), 2, 3);
    EXPECT_EQ(aat.rows(), (Rows{{14, 32}, {32, 77}}));

    // B, p and the flags are not read: B is a 1 x 1 matrix of NaN.
    Matrix nan_b(1, 1, 0, std::nanf(""));
    Matrix fast(2, 2);
    fast_matrix_matrix_mult(wide.get(), nan_b.get(), fast.get(), 2, 5, 3, true, false);
    EXPECT_EQ(fast.rows(), (Rows{{14, 32}, {32, 77}}));

    float x[] = {1, -1, 2};
    float y[2] = {};
    matrix_vector_mult(wide.get(), x, y, 2, 3);
    EXPECT_EQ(y[0], 5.0f);
    EXPECT_EQ(y[1], 11.0f);
    EXPECT_EQ(vector_vector_mult(x, x, 3), 6.0f);

    Matrix t(3, 2);
    matrix_transpose(wide.get(), t.get(), 2, 3);
    EXPECT_EQ(t.rows(), (Rows{{1, 4}, {2, 5}, {3, 6}}));
}

TEST(Dense, SumsRunInFloatWithTheIndexAscending)
{
    // 1e8 + 1 rounds back to 1e8 in float, so the ascending sum is 0; any
    // other order, a double accumulator or a fused multiply-add gives 1.
    float a[] = {1e8f, 1.0f, -1e8f};
    float ones[] = {1.0f, 1.0f, 1.0f};
    EXPECT_EQ(vector_vector_mult(a, ones, 3), 0.0f);

    Matrix row({{1e8f, 1.0f, -1e8f}});
    Matrix col(Rows{{1}, {1}, {1}});
    Matrix c(1, 1, 0, 7.0f);
    matrix_matrix_mult(row.get(), col.get(), c.get(), 1, 3, 1);
    EXPECT_EQ(c.rows(), (Rows{{0}}));
    float y = 7.0f;
    matrix_vector_mult(row.get(), ones, &y, 1, 3);
    EXPECT_EQ(y, 0.0f);

    // The product is rounded to float before it is added: 3 * (1/3f) rounds
    // to exactly 1, then 1 + 2^-24 rounds back to 1.
    float thirds[] = {1.0f / 3.0f, 0x1p-24f};
    float factors[] = {3.0f, 1.0f};
    EXPECT_EQ(vector_vector_mult(thirds, factors, 2), 1.0f);
}

TEST(Dense, EmptySizes)
{
    Matrix a(2, 2, 0, 1.0f);
    Matrix c(2, 3, 0, 7.0f);
    matrix_matrix_mult(a.get(), a.get(), c.get(), 2, 0, 3);  // empty sums
    EXPECT_EQ(c.rows(), (Rows{{0, 0, 0}, {0, 0, 0}}));

    Matrix untouched(2, 2, 0, 7.0f);
    matrix_matrix_mult(a.get(), a.get(), untouched.get(), 2, 2, 0);
    matrix_matrix_mult(a.get(), a.get(), untouched.get(), 0, 2, 2);
    matrix_matrix_mult(a.get(), a.get(), untouched.get(), -1, 2, 2);
    EXPECT_EQ(untouched.rows(), (Rows{{7, 7}, {7, 7}}));

    Matrix aat(2, 2, 0, 7.0f);
    transposematrix_matrix_mult(a.get(), aat.get(), 2, 0);
    EXPECT_EQ(aat.rows(), (Rows{{0, 0}, {0, 0}}));

    float y[2] = {7, 7};
    matrix_vector_mult(a.get(), nullptr, y, 2, -3);
    EXPECT_EQ(y[0], 0.0f);
    EXPECT_EQ(y[1], 0.0f);
    EXPECT_EQ(vector_vector_mult(nullptr, nullptr, 0), 0.0f);
}

TEST(Dense, CopyModesConvertIndexBases)
{
    const Rows values = {{1, 2}, {3, 4}};
    Matrix zero_based(values);
    Matrix one_based(2, 2, 1, 7.0f);  // elements [1..2][1..2] only
    copy_matrix(zero_based.get(), one_based.get(), 2, 2, 2);
    EXPECT_EQ(one_based.rows(), values);

    Matrix back(2, 2, 0, 7.0f);
    copy_matrix(one_based.get(), back.get(), 2, 2, 3);
    EXPECT_EQ(back.rows(), values);

    Matrix same0(2, 2, 0, 7.0f);
    copy_matrix(zero_based.get(), same0.get(), 2, 2, 0);
    EXPECT_EQ(same0.rows(), values);
    Matrix same1(2, 2, 1, 7.0f);
    copy_matrix(one_based.get(), same1.get(), 2, 2, 1);
    EXPECT_EQ(same1.rows(), values);

    // Only the n x m block moves: a 1 x 2 copy into a 3 x 3 matrix.
    Matrix big(3, 3, 1, 7.0f);
    copy_matrix(zero_based.get(), big.get(), 1, 2, 2);
    EXPECT_EQ(big.rows(), (Rows{{1, 2, 7}, {7, 7, 7}, {7, 7, 7}}));

    for (int mode : {4, -1, 100}) {
        SCOPED_TRACE(mode);
        Matrix d(2, 2, 1, 7.0f);
        copy_matrix(zero_based.get(), d.get(), 2, 2, mode);
        EXPECT_EQ(d.rows(), (Rows{{7, 7}, {7, 7}}));
    }
}

TEST(Dense, DiagonalScalingInPlace)
{
    Matrix a({{1, -2, 3}, {-4, 5, -0.0f}, {0.5f, -1, 2}});
    float d[] = {2, 0, -1};
    diagmatrix_matrix_mult(d, a.get(), 3, 3);
    const Rows got = a.rows();
    EXPECT_EQ(got, (Rows{{2, -4, 6}, {0, 0, 0}, {-0.5f, 1, -2}}));
    // A zero factor keeps the sign of each element: -4 * 0 is -0.
    EXPECT_TRUE(std::signbit(got[1][0]));
    EXPECT_FALSE(std::signbit(got[1][1]));
    EXPECT_TRUE(std::signbit(got[1][2]));
}

}  // namespace
