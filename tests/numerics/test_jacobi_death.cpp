#include "numerics/stat.h"
#include "support.h"

#include <gtest/gtest.h>

#include <limits>


namespace {

// A NaN above the diagonal keeps the sum of magnitudes from ever reaching 0;
// so do finite entries near 1e38, whose products overflow.
TEST(JacobiDeathTest, FiftySweepsWithoutConvergenceEndTheProcess)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* what;
        float a[3][3];
    } cases[] = {
        {"NaN above the diagonal", {{1, nan, 0}, {0, 2, 0}, {0, 0, 3}}},
        {"entries near 1e38", {{2e38f, 1e38f, 0.5e38f}, {0, 3e38f, 1e38f}, {0, 0, 3.4e38f}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        float** a = matrix(1, 3, 1, 3);
        float** v = matrix(1, 3, 1, 3);
        float* d = vector(1, 3);
        for (int i = 1; i <= 3; i++)
            for (int j = 1; j <= 3; j++) a[i][j] = c.a[i - 1][j - 1];
        int rotations = 0;
        EXPECT_EXIT(jacobi(a, 3, d, v, &rotations), testing::ExitedWithCode(1),
                    support::nrerror_report("Too many iterations in routine jacobi"));
        free_vector(d, 1, 3);
        free_matrix(v, 1, 3, 1, 3);
        free_matrix(a, 1, 3, 1, 3);
    }
}

}  // namespace
