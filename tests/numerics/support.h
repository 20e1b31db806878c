// Helpers shared by the numerics tests.
#pragma once

#include "numerics/nrutil.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

namespace support {

// ---- Index-range arrays that release themselves ----
// Each holds exactly its elements, from the library's allocators, so that
// ASan reports any reach past either end. They convert to the raw pointer a
// routine takes, so a call reads as it would with nrutil's arrays.

// A 1-based array over exactly 1..n, zero-filled unless given values. float
// arrays come from vector(); other element types from a cvector block of
// the same bytes.
template <class T>
struct Array {
    int n;
    T* v;
    explicit Array(int size, T fill = T()) : n(size), v(allocate(size))
    {
        for (int i = 1; i <= n; i++) v[i] = fill;
    }
    Array(std::initializer_list<T> values) : Array(static_cast<int>(values.size()))
    {
        int i = 1;
        for (T x : values) v[i++] = x;
    }
    explicit Array(const std::vector<T>& values) : Array(static_cast<int>(values.size()))
    {
        for (int i = 1; i <= n; i++) v[i] = values[static_cast<std::size_t>(i - 1)];
    }
    ~Array()
    {
        if constexpr (std::is_same_v<T, float>)
            free_vector(v, 1, n);
        else
            free_cvector(reinterpret_cast<unsigned char*>(reinterpret_cast<std::uintptr_t>(v) + sizeof(T) - 1),
                         1, bytes(n));
    }
    Array(const Array&) = delete;
    Array& operator=(const Array&) = delete;

    operator T*() const { return v; }
    // Elements 1..n in order.
    std::vector<T> values() const { return std::vector<T>(&v[1], &v[1] + n); }

private:
    static long bytes(int size) { return static_cast<long>(size) * static_cast<long>(sizeof(T)); }
    static T* allocate(int size)
    {
        if constexpr (std::is_same_v<T, float>) {
            return vector(1, size);
        } else {
            // Position 1 is the block's first byte; handles are formed on
            // integers, as nrutil forms its own.
            const auto first = reinterpret_cast<std::uintptr_t>(cvector(1, bytes(size))) + 1;
            return reinterpret_cast<T*>(first - sizeof(T));
        }
    }
};
using Vec = Array<float>;

// A matrix's contents, row by row, to build one from and to compare with.
using Rows = std::vector<std::vector<float>>;

// A float matrix over rows base..base+rows-1 and columns base..base+cols-1,
// from matrix(); 1-based unless a base is given; filled with `fill`.
struct Mat {
    int rows, cols;
    long base;
    float** m;
    Mat(int rows, int cols, long base = 1, float fill = 0.0f);
    explicit Mat(int n) : Mat(n, n) {}
    explicit Mat(const Rows& values, long base = 1);
    ~Mat();
    Mat(const Mat&) = delete;
    Mat& operator=(const Mat&) = delete;

    operator float**() const { return m; }
    Rows values() const;
};

// ---- Reference values ----

// Whether got is the value the decimal want gives to its every digit: a want
// of fewer than seven significant digits names a float exactly (got must be
// the float nearest to it); a longer one is got rounded to as many
// significant digits.
testing::AssertionResult shows(float got, const std::string& want);

// One row of a table of reference values.
struct Value {
    const char* what;
    double got;
    double expected;
    double tolerance;  // half a unit of the last digit given; 0 when exact
};

template <std::size_t N>
void check(const Value (&table)[N])
{
    for (const Value& v : table) {
        SCOPED_TRACE(v.what);
        if (v.tolerance == 0)
            EXPECT_EQ(v.got, v.expected);
        else
            EXPECT_NEAR(v.got, v.expected, v.tolerance);
    }
}

// ---- Fatal paths ----

// The regex for nrerror's whole three-line report of `message` (itself a
// regex) and nothing else on stderr, for EXPECT_EXIT.
std::string nrerror_report(const std::string& message);

// One case of a table of fatal paths: call() ends the process through nrerror
// with `message` (a regex). Shown by its name in test names and reports.
struct FatalCase {
    const char* name;
    void (*call)();
    const char* message;
};
void PrintTo(const FatalCase& c, std::ostream* os);
// For INSTANTIATE_TEST_SUITE_P: each case's test is named after it.
std::string fatal_case_name(const testing::TestParamInfo<FatalCase>& info);

// Runs a table of FatalCase: INSTANTIATE_TEST_SUITE_P with a suite derived
// from this, and one TEST_P whose body is expect_fatal().
class FatalTest : public testing::TestWithParam<FatalCase> {
protected:
    void expect_fatal() const
    {
        EXPECT_EXIT(GetParam().call(), testing::ExitedWithCode(1), nrerror_report(GetParam().message));
    }
};

}  // namespace support
