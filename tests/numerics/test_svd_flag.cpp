// The non-convergence flag is internal to the library; this test links the
// library's objects to read it.
#include "numerics/svd.h"
#include "numerics/svd_flag.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

namespace {

// A NaN never passes the negligibility tests, so every pass is spent.
void decompose(float a11, float a12, float a21, float a22)
{
    float** a = matrix(1, 2, 1, 2);
    float** v = matrix(1, 2, 1, 2);
    float* w = vector(1, 2);
    a[1][1] = a11;
    a[1][2] = a12;
    a[2][1] = a21;
    a[2][2] = a22;
    svdcmp(a, 2, 2, w, v);
    free_vector(w, 1, 2);
    free_matrix(v, 1, 2, 1, 2);
    free_matrix(a, 1, 2, 1, 2);
}

TEST(NoConvergenceInSVD, RaisedByAnUnconvergedCallAndClearedByTheNext)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    decompose(1, nan, 0, 1);
    EXPECT_TRUE(NoConvergenceInSVD);
    EXPECT_EQ(svdcmp_no_convergence(), 1);
    decompose(1, 1, 0, 1);
    EXPECT_FALSE(NoConvergenceInSVD);
    EXPECT_EQ(svdcmp_no_convergence(), 0);
    decompose(nan, 0, 0, 1);
    EXPECT_TRUE(NoConvergenceInSVD);
    decompose(0, 0, 0, 0);
    EXPECT_FALSE(NoConvergenceInSVD);
}

}  // namespace

TEST(NoConvergenceInSVD, EachThreadSeesOnlyItsOwnDecompositions)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    decompose(1, 1, 0, 1);
    bool raised_there = false;
    std::thread other([&] {
        decompose(1, nan, 0, 1);
        raised_there = svdcmp_no_convergence() == 1;
    });
    other.join();
    EXPECT_TRUE(raised_there);
    EXPECT_EQ(svdcmp_no_convergence(), 0);
}
