#include "numerics/stat.h"
#include "support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using support::nrerror_report;

struct Fatal {
    const char* name;
    void (*call)();
    const char* message;
};

class SpecialFunctionDeathTest : public testing::TestWithParam<Fatal> {};

TEST_P(SpecialFunctionDeathTest, EndsWithItsReport)
{
    EXPECT_EXIT(GetParam().call(), testing::ExitedWithCode(1), nrerror_report(GetParam().message));
}

float out, gln;

INSTANTIATE_TEST_SUITE_P(
    SpecialFunctions, SpecialFunctionDeathTest,
    testing::Values(
        Fatal{"GammqShapeZero", [] { gammq(0, 1); }, "Invalid arguments in routine gammq"},
        Fatal{"GammqShapeNegative", [] { gammq(-2, 1); }, "Invalid arguments in routine gammq"},
        Fatal{"GammqNegativeX", [] { gammq(1, -1); }, "Invalid arguments in routine gammq"},
        Fatal{"GserNegativeX", [] { gser(&out, 1, -1, &gln); }, "x less than 0 in routine gser"},
        // With x near a large a the terms shrink by x/(a + n) ~ 1: 100 are too few.
        Fatal{"GserExhausted", [] { gammq(1000, 1000); },
              "a too large, ITMAX too small in routine gser"},
        Fatal{"GcfExhausted", [] { gammq(10000, 10001); }, "a too large, ITMAX too small in gcf"}),
    [](const testing::TestParamInfo<Fatal>& info) { return std::string(info.param.name); });

}  // namespace
