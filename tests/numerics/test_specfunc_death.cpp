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
        // Only a call on the wrong side of a + 1 can exhaust the limits. The
        // series: k + 1 rounds back to k = 2^30, so every term grows by
        // x/k = 1 + 2^-20 and never falls below 3e-7 of the sum.
        FatalCase{"GserBeyondItsSide", [] { gser(&out, 0x1p30f, 0x1.00001p30f, &gln); },
                  "a too large, ITMAX too small in routine gser"},
        // The fraction at x = a = 1e25: its first denominator x + 1 - a is 0.
        FatalCase{"GcfBelowItsSide", [] { gcf(&out, 1e25f, 1e25f, &gln); },
                  "a too large, ITMAX too small in gcf"}),
    support::fatal_case_name);

}  // namespace
