#include "numerics/stat.h"
#include "support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using support::nrerror_report;

float out[6];

TEST(FitDeathTest, WeightedFitNeedsThreePoints)
{
    // The goodness of fit asks gammq for shape (count - 2)/2 <= 0.
    const float x[] = {0, 1, 2}, y[] = {0, 1, 3}, sigma[] = {0, 1, 1};
    for (int count : {2, 1}) {
        SCOPED_TRACE(count);
        EXPECT_EXIT(fit(x, y, count, sigma, 1, &out[0], &out[1], &out[2], &out[3], &out[4], &out[5]),
                    testing::ExitedWithCode(1), nrerror_report("Invalid arguments in routine gammq"));
    }
}

TEST(SpearDeathTest, WorkVectorsThatCannotBeAllocated)
{
    // 2^40 pairs need 4 TiB per copy; the allocation fails before any
    // element is read.
    const float x[] = {0, 1};
    EXPECT_EXIT(spear(x, x, 1ul << 40, &out[0], &out[1], &out[2], &out[3], &out[4]),
                testing::ExitedWithCode(1), nrerror_report("allocation failure in vector\\(\\)"));
}

}  // namespace
