#include "numerics/stat.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// AddressSanitizer may print a warning of its own before the refused work
// vectors of spear; elsewhere the report must be all that reaches stderr.
#if defined(__SANITIZE_ADDRESS__)
constexpr const char* report_start = "(^|\n)";
#else
constexpr const char* report_start = "^";
#endif

const char* report(const char* message)
{
    static std::string text;
    text = std::string(report_start) + "Numerical library run-time error\\.\\.\\.\n" + message +
           "\n\\.\\.\\.now exiting to system\\.\\.\\.\n$";
    return text.c_str();
}

float out[6];

TEST(FitDeathTest, WeightedFitNeedsThreePoints)
{
    // The goodness of fit asks gammq for shape (count - 2)/2 <= 0.
    const float x[] = {0, 1, 2}, y[] = {0, 1, 3}, sigma[] = {0, 1, 1};
    for (int count : {2, 1}) {
        SCOPED_TRACE(count);
        EXPECT_EXIT(fit(x, y, count, sigma, 1, &out[0], &out[1], &out[2], &out[3], &out[4], &out[5]),
                    testing::ExitedWithCode(1), report("Invalid arguments in routine gammq"));
    }
}

TEST(SpearDeathTest, WorkVectorsThatCannotBeAllocated)
{
    // 2^40 pairs need 4 TiB per copy; the allocation fails before any
    // element is read.
    const float x[] = {0, 1};
    EXPECT_EXIT(spear(x, x, 1ul << 40, &out[0], &out[1], &out[2], &out[3], &out[4]),
                testing::ExitedWithCode(1), report("allocation failure in vector\\(\\)"));
}

}  // namespace
