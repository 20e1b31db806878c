#include "numerics/stat.h"
#include "support.h"

#include <gtest/gtest.h>


namespace {

using support::FatalCase;

class SpecialFunctionDeathTest : public support::FatalTest {};

TEST_P(SpecialFunctionDeathTest, EndsWithItsReport) { expect_fatal(); }

float out, gln;

INSTANTIATE_TEST_SUITE_P(
    SpecialFunctions, SpecialFunctionDeathTest,
    testing::Values(
        FatalCase{"GammqShapeZero", [] { gammq(0, 1); }, "Invalid arguments in routine gammq"},
        FatalCase{"GammqShapeNegative", [] { gammq(-2, 1); }, "Invalid arguments in routine gammq"},
        FatalCase{"GammqNegativeX", [] { gammq(1, -1); }, "Invalid arguments in routine gammq"},
        FatalCase{"GserNegativeX", [] { gser(&out, 1, -1, &gln); }, "x less than 0 in routine gser"},
        // With x near a large a the terms shrink by x/(a + n) ~ 1: 100 are too few.
        FatalCase{"GserExhausted", [] { gammq(1000, 1000); },
              "a too large, ITMAX too small in routine gser"},
        FatalCase{"GcfExhausted", [] { gammq(10000, 10001); }, "a too large, ITMAX too small in gcf"}),
    support::fatal_case_name);

}  // namespace
