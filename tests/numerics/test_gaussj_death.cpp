#include "numerics/stat.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using support::FatalCase;
using support::Rows;

// gaussj on a (row by row) with one right-hand side of ones.
void eliminate(const Rows& a_rows)
{
    support::Mat a(a_rows), b(a.rows, 1, 1, 1.0f);
    gaussj(a, a.rows, b, 1);
}

Rows filled(int n, float value) { return Rows(n, std::vector<float>(n, value)); }

class GaussjDeathTest : public support::FatalTest {};

TEST_P(GaussjDeathTest, EndsWithItsReport) { expect_fatal(); }

// Singular-1 needs a pass with no candidate at all (every remaining element
// NaN): with three NaN rows the second pass reuses column 1 and the third
// pass's scan meets its count of 2.
INSTANTIATE_TEST_SUITE_P(
    Gaussj, GaussjDeathTest,
    testing::Values(
        FatalCase{"dependent_rows", [] { eliminate({{1, 2}, {2, 4}}); }, "gaussj: Singular Matrix-2"},
        FatalCase{"zero_matrix", [] { eliminate(filled(3, 0.0f)); }, "gaussj: Singular Matrix-2"},
        FatalCase{"zero_row", [] { eliminate({{1, 2, 3}, {0, 0, 0}, {4, 5, 7}}); },
                  "gaussj: Singular Matrix-2"},
        FatalCase{"order_one_zero", [] { eliminate({{0}}); }, "gaussj: Singular Matrix-2"},
        FatalCase{"all_nan", [] { eliminate(filled(3, std::nanf(""))); }, "gaussj: Singular Matrix-1"}),
    support::fatal_case_name);

}  // namespace
