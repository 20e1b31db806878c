// Without a handler, a fatal report inside a worker thread is the stated
// three-line report and exit status 1, made by the caller's thread.
#include "numerics/stat.h"
#include "support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using support::nrerror_report;

TEST(ColumnsDeathTest, AReportFromAWorkerEndsTheProcess)
{
    mapbatcher_set_threads(4);
    std::vector<float> a(10000, 1.0f), x(10000, 2.0f), out(10000);
    a[9000] = 0.0f;
    EXPECT_EXIT(gammq_array(a.data(), x.data(), 10000, out.data()), testing::ExitedWithCode(1),
                nrerror_report("Invalid arguments in routine gammq"));
    EXPECT_EXIT(realft_columns(out.data(), 6, 3, 3, 1), testing::ExitedWithCode(1), nrerror_report("realft\\(\\): n_real is not a power of two of at least 2"));
}

TEST(ColumnsDeathTest, ABadArgumentEndsTheProcess)
{
    float out[2];
    EXPECT_EXIT(ttest_columns(nullptr, 2, 1, out, 2, 1, 1, out, nullptr), testing::ExitedWithCode(1),
                nrerror_report("ttest_columns: group1 is null"));
}

}  // namespace
