#include "numerics/stat.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using support::Mat;
using support::Rows;

struct WorkedCase {
    const char* what;
    Rows a, b, inverse, solution;
};

// Small enough to follow by hand; every step is exact in float, so the
// results must be too.
TEST(Gaussj, WorkedCasesComeOutExactly)
{
    const WorkedCase cases[] = {
        {"larger diagonal pivot first", {{2, 0}, {0, 4}}, {{1}, {1}}, {{0.5f, 0}, {0, 0.25f}},
         {{0.5f}, {0.25f}}},
        {"tie goes to the later candidate, rows exchanged", {{0, 1}, {1, 0}}, {{3}, {5}},
         {{0, 1}, {1, 0}}, {{5}, {3}}},
        {"general 2x2", {{1, 2}, {3, 4}}, {{5}, {6}}, {{-2, 1}, {1.5f, -0.5f}}, {{-4}, {4.5f}}},
        {"n = 1", {{4}}, {{2, -8}}, {{0.25f}}, {{0.5f, -2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Mat a(c.a), b(c.b);
        gaussj(a, a.rows, b, b.cols);
        EXPECT_EQ(a.values(), c.inverse);
        EXPECT_EQ(b.values(), c.solution);
    }
}

// Above order 10 the pivot search is folded into the row updates; among
// equal candidates in the winning row it takes the last column, as the
// search on its own does. Row 1 offers 3 in columns 1 and 2: column 2 wins,
// and the solution of [[3, 3], [2, 1]] x = 1 (x = 2/3, -1/3, the rest
// untouched) carries that path's rounding; the first column gives x[2] one
// bit away.
TEST(Gaussj, FoldedSearchTakesTheLastOfEqualColumns)
{
    const int n = 11;
    Rows a(n, std::vector<float>(n, 0.0f)), b(n, {1.0f});
    for (int i = 0; i < n; i++) a[i][i] = 1.0f;
    a[0][0] = a[0][1] = 3.0f;
    a[1][0] = 2.0f;
    Mat m(a), rhs(b);
    gaussj(m, n, rhs, 1);
    const Rows x = rhs.values();
    EXPECT_EQ(x[0][0], 0x1.555554p-1f);
    EXPECT_EQ(x[1][0], -0x1.555552p-2f);
    for (int i = 2; i < n; i++) EXPECT_EQ(x[i][0], 1.0f) << i;
    const Rows inverse = m.values();
    EXPECT_EQ(inverse[0][0], -0x1.555556p-2f);
    EXPECT_EQ(inverse[0][1], 1.0f);
    EXPECT_EQ(inverse[1][0], 0x1.555556p-1f);
    EXPECT_EQ(inverse[1][1], -1.0f);
}

TEST(Gaussj, WithoutRightHandSidesOnlyInverts)
{
    Mat a({{1, 2}, {3, 4}});
    gaussj(a, 2, nullptr, 0);  // b is never touched
    EXPECT_EQ(a.values(), (Rows{{-2, 1}, {1.5f, -0.5f}}));
}

TEST(Gaussj, OrderZeroChangesNothing)
{
    Mat a(2, 2), b(Rows{{7}, {8}});
    gaussj(a, 0, b, 1);
    EXPECT_EQ(a.values(), (Rows{{0, 0}, {0, 0}}));  // singular, but no pass runs
    EXPECT_EQ(b.values(), (Rows{{7}, {8}}));
}

// Rows that do not lie in one block: elimination must exchange contents,
// never the caller's row pointers.
TEST(Gaussj, ExchangesRowContentsNotRowPointers)
{
    // A = [[0,3,0],[0,0,2],[1,0,0]] (element [0] of each row unused), b = (3, 2, 1).
    std::vector<float> row1{0, 0, 3, 0}, row2{0, 0, 0, 2}, row3{0, 1, 0, 0};
    std::vector<float> rhs1{0, 3}, rhs2{0, 2}, rhs3{0, 1};
    float* a[] = {nullptr, row1.data(), row2.data(), row3.data()};
    float* b[] = {nullptr, rhs1.data(), rhs2.data(), rhs3.data()};
    gaussj(a, 3, b, 1);
    EXPECT_EQ(a[1], row1.data());
    EXPECT_EQ(a[2], row2.data());
    EXPECT_EQ(a[3], row3.data());
    EXPECT_EQ(b[1], rhs1.data());
    const float inverse[3][3] = {{0, 0, 1}, {1.0f / 3, 0, 0}, {0, 0.5f, 0}};
    for (int i = 1; i <= 3; i++) {
        for (int j = 1; j <= 3; j++) EXPECT_EQ(a[i][j], inverse[i - 1][j - 1]) << i << "," << j;
        EXPECT_EQ(b[i][1], 1.0f) << i;  // x = (1, 1, 1)
    }
}

// Residuals on random, diagonally dominant systems (condition number of a
// few units), so float round-off bounds them near n * FLT_EPSILON.
TEST(Gaussj, InvertsAndSolvesRandomSystems)
{
    std::mt19937 gen(12345);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (int n : {1, 2, 3, 5, 8, 17, 40}) {
        for (int m : {1, 3}) {
            SCOPED_TRACE(testing::Message() << "n = " << n << ", m = " << m);
            Mat a(n, n), a0(n, n), b(n, m), b0(n, m);
            for (int i = 1; i <= n; i++) {
                for (int j = 1; j <= n; j++) a[i][j] = a0[i][j] = uniform(gen) + (i == j ? n : 0);
                for (int j = 1; j <= m; j++) b[i][j] = b0[i][j] = uniform(gen);
            }
            gaussj(a, n, b, m);
            const double tolerance = 8 * n * 1.2e-7;
            for (int i = 1; i <= n; i++) {
                for (int j = 1; j <= n; j++) {
                    double s = 0;
                    for (int k = 1; k <= n; k++) s += double(a0[i][k]) * a[k][j];
                    EXPECT_NEAR(s, i == j ? 1.0 : 0.0, tolerance) << "A.inv at " << i << "," << j;
                }
                for (int j = 1; j <= m; j++) {
                    double s = 0;
                    for (int k = 1; k <= n; k++) s += double(a0[i][k]) * b[k][j];
                    EXPECT_NEAR(s, b0[i][j], tolerance * n) << "A.X at " << i << "," << j;
                }
            }
        }
    }
}

// The 4x4 Hilbert matrix has an integer inverse and condition number about
// 1.6e4, so float elimination may lose about 1.6e4 * 6e-8 = 1e-3 relative.
TEST(Gaussj, HilbertInverseWithinConditionBound)
{
    Mat a(4, 4);
    for (int i = 1; i <= 4; i++) {
        for (int j = 1; j <= 4; j++) a[i][j] = 1.0f / static_cast<float>(i + j - 1);
    }
    const double exact[4][4] = {{16, -120, 240, -140},
                                {-120, 1200, -2700, 1680},
                                {240, -2700, 6480, -4200},
                                {-140, 1680, -4200, 2800}};
    gaussj(a, 4, nullptr, 0);
    for (int i = 1; i <= 4; i++) {
        for (int j = 1; j <= 4; j++) {
            EXPECT_NEAR(a[i][j], exact[i - 1][j - 1], 2e-3 * 6480) << i << "," << j;
        }
    }
}

// covsrt against the definition for every mask over up to five parameters:
// the packed block entry (p, q) lands at the positions of the p-th and q-th
// fitted parameters, everything else becomes zero.
TEST(Covsrt, SpreadsPackedBlockForEveryMask)
{
    for (int n = 1; n <= 5; n++) {
        for (int bits = 0; bits < (1 << n); bits++) {
            SCOPED_TRACE(testing::Message() << "n = " << n << ", mask bits = " << bits);
            std::vector<int> mask(n + 1, 0), packed_at(n + 1, 0);
            int n_fit = 0;
            for (int j = 1; j <= n; j++) {
                mask[j] = (bits >> (j - 1)) & 1 ? j : 0;  // any nonzero marks a fitted one
                if (mask[j]) packed_at[j] = ++n_fit;
            }
            Mat c(n, n);
            for (int i = 1; i <= n; i++) {
                for (int j = 1; j <= n; j++) {
                    c[i][j] = (i <= n_fit && j <= n_fit) ? float(10 * i + j) : -1.0f;  // -1: stale
                }
            }
            covsrt(c, n, mask.data(), n_fit);
            for (int i = 1; i <= n; i++) {
                for (int j = 1; j <= n; j++) {
                    const float expected =
                        (mask[i] && mask[j]) ? float(10 * packed_at[i] + packed_at[j]) : 0.0f;
                    EXPECT_EQ(c[i][j], expected) << "at [" << i << "][" << j << "]";
                }
            }
        }
    }
}

// Counts that break the promise n_fit = number of fitted parameters: the
// matrix sits inside a larger block whose border must not change.
TEST(Covsrt, MismatchedCountsStayInsideTheMatrix)
{
    const float border = -7.0f;
    struct Case {
        const char* what;
        int n_fit;
        std::vector<int> mask;  // 1-based
    };
    const Case cases[] = {{"n_fit beyond n_params", 5, {0, 1, 1, 1}},
                          {"more fitted than n_fit", 1, {0, 1, 1, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        float** block = matrix(0, 5, 0, 5);
        for (int i = 0; i <= 5; i++)
            for (int j = 0; j <= 5; j++)
                block[i][j] = (i >= 1 && i <= 3 && j >= 1 && j <= 3) ? float(10 * i + j) : border;
        std::vector<int> mask = c.mask;
        covsrt(block, 3, mask.data(), c.n_fit);
        for (int i = 0; i <= 5; i++)
            for (int j = 0; j <= 5; j++) {
                if (i >= 1 && i <= 3 && j >= 1 && j <= 3) {
                    // All fitted and no fewer than fitted: nothing to move.
                    if (c.n_fit >= 3) {
                        EXPECT_EQ(block[i][j], float(10 * i + j)) << i << "," << j;
                    }
                } else {
                    EXPECT_EQ(block[i][j], border) << i << "," << j;
                }
            }
        free_matrix(block, 0, 5, 0, 5);
    }
}

}  // namespace
