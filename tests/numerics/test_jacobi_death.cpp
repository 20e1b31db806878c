#include "numerics/stat.h"
#include "support.h"

#include <gtest/gtest.h>

#include <limits>


namespace {

// A NaN above the diagonal keeps the sum of magnitudes from ever reaching 0.
TEST(JacobiDeathTest, FiftySweepsWithoutConvergenceEndTheProcess)
{
    float** a = matrix(1, 2, 1, 2);
    float** v = matrix(1, 2, 1, 2);
    float* d = vector(1, 2);
    a[1][1] = 1;
    a[1][2] = std::numeric_limits<float>::quiet_NaN();
    a[2][2] = 2;
    int rotations = 0;
    EXPECT_EXIT(jacobi(a, 2, d, v, &rotations), testing::ExitedWithCode(1),
                support::nrerror_report("Too many iterations in routine jacobi"));
    free_vector(d, 1, 2);
    free_matrix(v, 1, 2, 1, 2);
    free_matrix(a, 1, 2, 1, 2);
}

}  // namespace
