#include "support.h"

#include <cstdio>
#include <cstdlib>

// Linked into every numerics test: allocations that cannot succeed must come
// back as null so that the allocators' own failure reports can be tested under
// AddressSanitizer and ThreadSanitizer too.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
extern "C" const char* __tsan_default_options() { return "allocator_may_return_null=1"; }

namespace support {

Mat::Mat(int rows_, int cols_, long base_, float fill)
    : rows(rows_), cols(cols_), base(base_), m(matrix(base_, base_ + rows_ - 1, base_, base_ + cols_ - 1))
{
    for (long i = base; i < base + rows; i++)
        for (long j = base; j < base + cols; j++) m[i][j] = fill;
}

Mat::Mat(const Rows& values, long base_)
    : Mat(static_cast<int>(values.size()), static_cast<int>(values.at(0).size()), base_)
{
    for (int i = 0; i < rows; i++)
        for (int j = 0; j < cols; j++)
            m[base + i][base + j] = values[static_cast<std::size_t>(i)].at(static_cast<std::size_t>(j));
}

Mat::~Mat() { free_matrix(m, base, base + rows - 1, base, base + cols - 1); }

Rows Mat::values() const
{
    Rows out(static_cast<std::size_t>(rows));
    for (int i = 0; i < rows; i++)
        for (int j = 0; j < cols; j++) out[static_cast<std::size_t>(i)].push_back(m[base + i][base + j]);
    return out;
}

testing::AssertionResult shows(float got, const std::string& want)
{
    int significant = 0;
    for (auto i = want.find_first_of("123456789"); i < want.size(); i++)
        significant += want[i] >= '0' && want[i] <= '9';
    char shown[32];
    std::snprintf(shown, sizeof shown, "%.*g", significant < 7 ? 9 : significant, static_cast<double>(got));
    const bool ok = significant < 7 ? got == std::strtof(want.c_str(), nullptr) : shown == want;
    if (ok) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "got " << shown << ", want " << want;
}

std::string nrerror_report(const std::string& message)
{
    // AddressSanitizer prints a warning of its own before it refuses a huge
    // request; elsewhere the report must be all that reaches stderr.
#if defined(__SANITIZE_ADDRESS__)
    const std::string start = "(^|\n)";
#else
    const std::string start = "^";
#endif
    return start + "Numerical library run-time error\\.\\.\\.\n" + message +
           "\n\\.\\.\\.now exiting to system\\.\\.\\.\n$";
}

void PrintTo(const FatalCase& c, std::ostream* os) { *os << c.name; }

std::string fatal_case_name(const testing::TestParamInfo<FatalCase>& info) { return info.param.name; }

}  // namespace support
