#include "numerics/nrutil.h"
#include "support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using support::nrerror_report;

TEST(NrerrorDeathTest, WritesThreeLinesAndExitsWithOne)
{
    EXPECT_EXIT(nrerror("bad thing"), testing::ExitedWithCode(1), nrerror_report("bad thing"));
}

struct Failure {
    const char* name;
    void (*allocate)();
    const char* message;
};

class AllocationDeathTest : public testing::TestWithParam<Failure> {};

TEST_P(AllocationDeathTest, ReportsItsOwnMessage)
{
    EXPECT_EXIT(GetParam().allocate(), testing::ExitedWithCode(1), nrerror_report(GetParam().message));
}

// A negative count asks for more than malloc can give. Large positive counts
// reach the later blocks of a matrix or tensor.
constexpr long huge = 1L << 40;
INSTANTIATE_TEST_SUITE_P(
    Nrutil, AllocationDeathTest,
    testing::Values(
        Failure{"vector", [] { vector(1, -5); }, "allocation failure in vector\\(\\)"},
        Failure{"ivector", [] { ivector(1, -5); }, "allocation failure in ivector\\(\\)"},
        Failure{"cvector", [] { cvector(1, -5); }, "allocation failure in cvector\\(\\)"},
        Failure{"lvector", [] { lvector(1, -5); }, "allocation failure in lvector\\(\\)"},
        Failure{"dvector", [] { dvector(1, -5); }, "allocation failure in dvector\\(\\)"},
        Failure{"matrix1", [] { matrix(1, -5, 1, 2); }, "allocation failure 1 in matrix\\(\\)"},
        Failure{"matrix2", [] { matrix(1, 2, 1, -5); }, "allocation failure 2 in matrix\\(\\)"},
        Failure{"dmatrix2", [] { dmatrix(1, 2, 1, -5); }, "allocation failure 2 in matrix\\(\\)"},
        Failure{"imatrix1", [] { imatrix(1, -5, 1, 2); }, "allocation failure 1 in matrix\\(\\)"},
        Failure{"submatrix", [] { submatrix(nullptr, 1, -5, 1, 1, 1, 1); },
                "allocation failure in submatrix\\(\\)"},
        Failure{"convert", [] { convert_matrix(nullptr, 1, -5, 1, 1); },
                "allocation failure in convert_matrix\\(\\)"},
        Failure{"f3tensor1", [] { f3tensor(1, -5, 1, 1, 1, 1); }, "allocation failure 1 in f3tensor\\(\\)"},
        Failure{"f3tensor2", [] { f3tensor(1, 2, 1, -5, 1, 1); }, "allocation failure 2 in f3tensor\\(\\)"},
        Failure{"f3tensor3", [] { f3tensor(1, 2, 1, 2, 1, -5); }, "allocation failure 3 in f3tensor\\(\\)"},
        Failure{"c3tensor3", [] { c3tensor(1, 1, 1, 1, 1, huge); }, "allocation failure 3 in c3tensor\\(\\)"}),
    [](const testing::TestParamInfo<Failure>& info) { return std::string(info.param.name); });

}  // namespace
