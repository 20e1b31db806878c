/*
 * Checks how the numerics library ends the process on a fatal error. Each case makes a call that
 * must fail inside an EXPECT_EXIT child process, then compares the exit code and the text on
 * stderr with what is expected. The first tests cover nrerror and a replacement handler directly;
 * the parameterized suite feeds one failing allocation per row to a shared fixture.
 */
#include "numerics/nrutil.h"
#include "support.h"

#include <gtest/gtest.h>


namespace {

using support::nrerror_report;

TEST(NrerrorDeathTest, WritesThreeLinesAndExitsWithOne)
{
    EXPECT_EXIT(nrerror("bad thing"), testing::ExitedWithCode(1), nrerror_report("bad thing"));
}

// Ignoring the message and returning hands control back to nrerror, which must still end the
// process.
void returns(const char*) {}

TEST(NrerrorDeathTest, AHandlerThatReturnsIsFollowedByTheDefault)
{
    // The handler is set in the child only, so the parent and later tests keep theirs. The outer
    // parentheses keep the comma expression a single macro argument.
    EXPECT_EXIT((set_nrerror_handler(returns), nrerror("bad thing")), testing::ExitedWithCode(1),
                nrerror_report("bad thing"));
    EXPECT_EXIT((set_nrerror_handler(returns), vector(1, -5)), testing::ExitedWithCode(1),
                nrerror_report("allocation failure in vector\\(\\)"));
}

using support::FatalCase;

class AllocationDeathTest : public support::FatalTest {};

TEST_P(AllocationDeathTest, ReportsItsOwnMessage) { expect_fatal(); }

// A negative count asks for more than malloc can give. Large positive counts
// reach the later blocks of a matrix or tensor.
constexpr long huge = 1L << 40;
// Messages are regular expressions, hence the escaped parentheses. A digit tells which block
// failed: f3tensor(1, 2, 1, 2, 1, -5) has two good ranges and a bad third, so it reports 3.
// dmatrix and imatrix report as matrix().
INSTANTIATE_TEST_SUITE_P(
    Nrutil, AllocationDeathTest,
    testing::Values(
        FatalCase{"vector", [] { vector(1, -5); }, "allocation failure in vector\\(\\)"},
        FatalCase{"ivector", [] { ivector(1, -5); }, "allocation failure in ivector\\(\\)"},
        FatalCase{"cvector", [] { cvector(1, -5); }, "allocation failure in cvector\\(\\)"},
        FatalCase{"lvector", [] { lvector(1, -5); }, "allocation failure in lvector\\(\\)"},
        FatalCase{"dvector", [] { dvector(1, -5); }, "allocation failure in dvector\\(\\)"},
        FatalCase{"matrix1", [] { matrix(1, -5, 1, 2); }, "allocation failure 1 in matrix\\(\\)"},
        FatalCase{"matrix2", [] { matrix(1, 2, 1, -5); }, "allocation failure 2 in matrix\\(\\)"},
        FatalCase{"dmatrix2", [] { dmatrix(1, 2, 1, -5); }, "allocation failure 2 in matrix\\(\\)"},
        FatalCase{"imatrix1", [] { imatrix(1, -5, 1, 2); }, "allocation failure 1 in matrix\\(\\)"},
        FatalCase{"submatrix", [] { submatrix(nullptr, 1, -5, 1, 1, 1, 1); },
                "allocation failure in submatrix\\(\\)"},
        FatalCase{"convert", [] { convert_matrix(nullptr, 1, -5, 1, 1); },
                "allocation failure in convert_matrix\\(\\)"},
        FatalCase{"f3tensor1", [] { f3tensor(1, -5, 1, 1, 1, 1); }, "allocation failure 1 in f3tensor\\(\\)"},
        FatalCase{"f3tensor2", [] { f3tensor(1, 2, 1, -5, 1, 1); }, "allocation failure 2 in f3tensor\\(\\)"},
        FatalCase{"f3tensor3", [] { f3tensor(1, 2, 1, 2, 1, -5); }, "allocation failure 3 in f3tensor\\(\\)"},
        FatalCase{"c3tensor3", [] { c3tensor(1, 1, 1, 1, 1, huge); }, "allocation failure 3 in c3tensor\\(\\)"}),
    support::fatal_case_name);

}  // namespace
