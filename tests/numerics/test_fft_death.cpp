/*
 * Checks how the Fourier routines end the process on input they refuse, each case running in a
 * child process because the call does not return. One test builds a valid tensor whose rows are
 * scattered in memory and expects a wordless exit. The parameterized suite feeds bad lengths with
 * null arrays and matches the reported message.
 */
#include "numerics/stat.h"
#include "support.h"

#include <gtest/gtest.h>


namespace {

// An f3tensor whose innermost rows, but the first, are then pointed at
// separate allocations: every index is valid, the elements are not one block.
void transform_separate_rows()
{
    float*** data = f3tensor(1, 2, 1, 2, 1, 4);
    float** nyquist = matrix(1, 2, 1, 4);
    for (long i = 1; i <= 2; i++)
        for (long j = 1; j <= 2; j++) {
            // Row (1,1) stays in the tensor's own block. The other three, such as (2,1) with
            // product 2, are replaced.
            if (i * j > 1) data[i][j] = vector(1, 4);
            for (long k = 1; k <= 4; k++) data[i][j][k] = 1.0f;
        }
    rlft3(data, nyquist, 2, 2, 4, 1);
}

TEST(Rlft3DeathTest, TensorOfSeparateRowsExitsSilently)
{
    // The pattern matches only empty error output, so an exit with code 1 that printed a message
    // would fail here.
    EXPECT_EXIT(transform_separate_rows(), testing::ExitedWithCode(1), "^$");
}

using support::FatalCase;

class FftLengthDeathTest : public support::FatalTest {};

// Null arrays: the check must come before any element is touched.
TEST_P(FftLengthDeathTest, EndsThroughNrerror) { expect_fatal(); }

// Lengths are read from index 1, so the leading 0 is filler. 4 passes the power-of-two test and 3
// fails it.
const unsigned long three_by_four[] = {0, 4, 3};
// Both lengths are powers of two, so only the product check can refuse them: 2^80 does not fit in
// 64 bits.
const unsigned long too_many[] = {0, 1UL << 40, 1UL << 40};

// Messages are regular expressions, hence the escaped parentheses. In realft_1 the length 1 is
// itself a power of two, so that case exercises the lower limit of 2.
INSTANTIATE_TEST_SUITE_P(
    Fft, FftLengthDeathTest,
    testing::Values(
        FatalCase{"four1_3", [] { four1(nullptr, 3, 1); }, "four1\\(\\): n_complex is not a power of two"},
        FatalCase{"four1_12", [] { four1(nullptr, 12, -1); }, "four1\\(\\): n_complex is not a power of two"},
        FatalCase{"realft_1", [] { realft(nullptr, 1, 1); },
                  "realft\\(\\): n_real is not a power of two of at least 2"},
        FatalCase{"realft_6", [] { realft(nullptr, 6, -1); },
                  "realft\\(\\): n_real is not a power of two of at least 2"},
        FatalCase{"fourn_4x3", [] { fourn(nullptr, three_by_four, 2, 1); },
                  "fourn\\(\\): a length is not a power of two"},
        FatalCase{"fourn_huge", [] { fourn(nullptr, too_many, 2, 1); },
                  "fourn\\(\\): the product of the lengths is too large"},
        FatalCase{"rlft3_len3_1", [] { rlft3(nullptr, nullptr, 1, 1, 1, 1); },
                  "rlft3\\(\\): a length is not a power of two, or len3 is below 2"},
        FatalCase{"rlft3_len2_3", [] { rlft3(nullptr, nullptr, 2, 3, 4, -1); },
                  "rlft3\\(\\): a length is not a power of two, or len3 is below 2"},
        FatalCase{"rlft3_len1_0", [] { rlft3(nullptr, nullptr, 0, 2, 4, 1); },
                  "rlft3\\(\\): a length is not a power of two, or len3 is below 2"},
        FatalCase{"four1_huge", [] { four1(nullptr, 1UL << 62, 1); }, "four1\\(\\): n_complex is too large"},
        FatalCase{"rlft3_huge", [] { rlft3(nullptr, nullptr, 1UL << 30, 1UL << 30, 1UL << 30, 1); },
                  "rlft3\\(\\): the product of the lengths is too large"}),
    support::fatal_case_name);

}  // namespace
