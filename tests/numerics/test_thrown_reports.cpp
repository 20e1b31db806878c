// Fatal reports of the transforms and of jacobi, thrown by the handler of
// numerics/nrutil.h instead of ending the process: each reaches the caller
// with its exact message, leaves no work array behind (the sanitize preset's
// LeakSanitizer and valgrind see any), and the next call on good input gives
// the pinned bits again.
//
// The transforms allocate nothing, and report before they touch an element.
// jacobi reports only after its sweeps have allocated every work array; the
// dispatched sweeps (above 16 rows) hold the most. The work arrays of the
// SVD family and jacobi's own allocation failures cannot be provoked through
// the public interface: every size they take is an int no larger than the
// arrays the caller has already passed.
#include "numerics/fft.h"
#include "numerics/jacobi.h"
#include "numerics/nrutil.h"

#include "golden/fft_grid.h"
#include "golden/fft.inc"
#include "golden/golden.h"
#include "golden/linalg_grid.h"
#include "golden/linalg.inc"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// The message of the report that call throws, or "" when it throws none.
std::string thrown_report(const std::function<void()>& call)
{
    const mapbatcher_numerics::throwing_nrerror_scope throwing;
    try {
        call();
    } catch (const mapbatcher_numerics::numerics_error& e) {
        return e.what();
    }
    return "";
}

// Every golden row of the routine gives its pinned bits.
void expect_golden_transforms(const std::string& routine)
{
    const std::vector<golden::fft::Case> cases = golden::fft::cases();
    ASSERT_EQ(cases.size(), std::size(fft_rows)) << "fft.inc is out of step with fft_grid.h";
    int checked = 0;
    for (std::size_t r = 0; r < cases.size(); r++) {
        if (cases[r].routine != routine) continue;
        EXPECT_EQ(golden::mismatch(fft_rows[r], golden::fft::run(cases[r])), "") << fft_rows[r].name;
        checked++;
    }
    EXPECT_GT(checked, 0) << "no golden row of " << routine;
}

// Data that a report must leave untouched: reports come before any element
// is read or written.
struct Untouched {
    std::vector<float> data = std::vector<float>(65, 0.25f);
    float* one_based() { return data.data(); }
    bool intact() const
    {
        for (float x : data)
            if (std::memcmp(&x, &data[0], sizeof x) != 0) return false;
        return data[0] == 0.25f;
    }
};

struct TransformReport {
    const char* what;
    const char* routine;  // whose golden rows are checked after the report
    std::function<void(float*)> call;
    const char* message;
};

TEST(ThrownReports, TransformsReportTheirLengthsAndRunOnAfterwards)
{
    static unsigned long odd_dims[] = {0, 4, 3};
    static unsigned long huge_dims[] = {0, 1UL << 31, 1UL << 31};
    const TransformReport reports[] = {
        {"four1 of 3 points", "four1", [](float* d) { four1(d, 3, 1); }, "four1(): n_complex is not a power of two"},
        {"four1 of 2^62 points", "four1", [](float* d) { four1(d, 1UL << 62, -1); },
         "four1(): n_complex is too large"},
        {"realft of 1 point", "realft", [](float* d) { realft(d, 1, 1); },
         "realft(): n_real is not a power of two of at least 2"},
        {"realft of 12 points", "realft", [](float* d) { realft(d, 12, -1); },
         "realft(): n_real is not a power of two of at least 2"},
        {"realft of 2^63 points", "realft", [](float* d) { realft(d, 1UL << 63, 1); },
         "realft(): n_real is too large"},
        {"fourn of 4 x 3", "fourn", [](float* d) { fourn(d, odd_dims, 2, 1); },
         "fourn(): a length is not a power of two"},
        {"fourn of 2^31 x 2^31", "fourn", [](float* d) { fourn(d, huge_dims, 2, 1); },
         "fourn(): the product of the lengths is too large"},
        {"rlft3 with len3 1", "rlft3", [](float*) { rlft3(nullptr, nullptr, 2, 2, 1, 1); },
         "rlft3(): a length is not a power of two, or len3 is below 2"},
        {"rlft3 of 2^30 cubed", "rlft3", [](float*) { rlft3(nullptr, nullptr, 1UL << 30, 1UL << 30, 1UL << 30, 1); },
         "rlft3(): the product of the lengths is too large"},
    };
    for (const TransformReport& r : reports) {
        SCOPED_TRACE(r.what);
        Untouched data;
        EXPECT_EQ(thrown_report([&] { r.call(data.one_based()); }), r.message);
        EXPECT_TRUE(data.intact());
        expect_golden_transforms(r.routine);
    }
}

// rlft3's one report without nrerror's text goes to the handler too.
TEST(ThrownReports, Rlft3ReportsATensorOfSeparateRows)
{
    float*** data = f3tensor(1, 2, 1, 2, 1, 4);
    float** nyquist = matrix(1, 2, 1, 4);
    float* apart = vector(1, 4);
    for (long i = 1; i <= 2; i++)
        for (long j = 1; j <= 2; j++)
            for (long k = 1; k <= 4; k++) data[i][j][k] = 1.0f;
    for (long k = 1; k <= 4; k++) apart[k] = 1.0f;
    float* const last_row = data[2][2];
    data[2][2] = apart;  // every index valid, the elements no longer one block

    EXPECT_EQ(thrown_report([&] { rlft3(data, nyquist, 2, 2, 4, 1); }),
              "rlft3(): the tensor is not one contiguous block");
    for (long k = 1; k <= 4; k++) EXPECT_EQ(apart[k], 1.0f) << "element " << k << " was touched";

    data[2][2] = last_row;
    free_vector(apart, 1, 4);
    free_matrix(nyquist, 1, 2, 1, 4);
    free_f3tensor(data, 1, 2, 1, 2, 1, 4);
    expect_golden_transforms("rlft3");
}

// A symmetric n x n matrix with a NaN above the diagonal: the sum of the
// magnitudes never reaches 0, so the sweeps run out.
golden::linalg::Dense never_converging(int n)
{
    golden::linalg::Dense d = golden::linalg::random_dense("with a NaN", n, n, 91);
    d = golden::linalg::symmetric(d);
    d.x[1] = std::numeric_limits<float>::quiet_NaN();  // (1, 2), 0-based (0, 1)
    return d;
}

TEST(ThrownReports, JacobiReportsTooManySweepsAndRunsOnAfterwards)
{
    // 3 rows take the rotations at once; 17 and 40 the dispatched sweeps,
    // with their logs and transposed copies.
    for (int n : {3, 17, 40}) {
        SCOPED_TRACE("n = " + std::to_string(n));
        EXPECT_EQ(thrown_report([&] { golden::linalg::jacobi_results(never_converging(n)); }),
                  "Too many iterations in routine jacobi");

        const std::vector<golden::linalg::Dense> inputs = golden::linalg::jacobi_inputs();
        ASSERT_EQ(inputs.size(), golden::linalg::jacobi_pinned.size()) << "linalg.inc is out of step";
        for (std::size_t c = 0; c < inputs.size(); c++) {
            const std::vector<float> got = golden::linalg::jacobi_results(inputs[c]);
            const std::vector<std::uint32_t>& want = golden::linalg::jacobi_pinned[c].bits;
            ASSERT_EQ(got.size(), want.size()) << inputs[c].name;
            for (std::size_t k = 0; k < got.size(); k++)
                EXPECT_TRUE(golden::same(got[k], want[k])) << inputs[c].name << ", result " << k;
        }
    }
}

}  // namespace
