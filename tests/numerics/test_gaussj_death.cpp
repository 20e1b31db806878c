#include "numerics/stat.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>


namespace {

struct Singular {
    const char* name;
    int n;
    std::vector<float> a;  // row-major
    const char* message;
};

class GaussjDeathTest : public testing::TestWithParam<Singular> {};

TEST_P(GaussjDeathTest, EndsWithItsReport)
{
    const Singular& c = GetParam();
    float** a = matrix(1, c.n, 1, c.n);
    for (int i = 0; i < c.n * c.n; i++) a[1 + i / c.n][1 + i % c.n] = c.a[i];
    float** b = matrix(1, c.n, 1, 1);
    for (int i = 1; i <= c.n; i++) b[i][1] = 1.0f;
    EXPECT_EXIT(gaussj(a, c.n, b, 1), testing::ExitedWithCode(1), support::nrerror_report(c.message));
    free_matrix(b, 1, c.n, 1, 1);
    free_matrix(a, 1, c.n, 1, c.n);
}

const float nan = std::nanf("");

// Singular-1 needs a pass with no candidate at all (every remaining element
// NaN): with three NaN rows the second pass reuses column 1 and the third
// pass's scan meets its count of 2.
INSTANTIATE_TEST_SUITE_P(
    Gaussj, GaussjDeathTest,
    testing::Values(Singular{"dependent_rows", 2, {1, 2, 2, 4}, "gaussj: Singular Matrix-2"},
                    Singular{"zero_matrix", 3, std::vector<float>(9, 0.0f),
                             "gaussj: Singular Matrix-2"},
                    Singular{"zero_row", 3, {1, 2, 3, 0, 0, 0, 4, 5, 7}, "gaussj: Singular Matrix-2"},
                    Singular{"order_one_zero", 1, {0}, "gaussj: Singular Matrix-2"},
                    Singular{"all_nan", 3, std::vector<float>(9, nan), "gaussj: Singular Matrix-1"}),
    [](const testing::TestParamInfo<Singular>& info) { return std::string(info.param.name); });

}  // namespace
