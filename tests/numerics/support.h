// Helpers shared by the numerics tests.
#pragma once

#include "numerics/nrutil.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <string>

namespace support {

// The regex for nrerror's whole three-line report of `message` (itself a
// regex) and nothing else on stderr, for EXPECT_EXIT.
std::string nrerror_report(const std::string& message);

// A 1-based float vector from nrutil over exactly 1..n, so that ASan reports
// any reach past either end.
struct Vec {
    int n;
    float* v;
    explicit Vec(int size, float fill = 0.0f) : n(size), v(vector(1, size))
    {
        for (int i = 1; i <= n; i++) v[i] = fill;
    }
    Vec(std::initializer_list<float> values) : Vec(static_cast<int>(values.size()))
    {
        int i = 1;
        for (float x : values) v[i++] = x;
    }
    ~Vec() { free_vector(v, 1, n); }
    Vec(const Vec&) = delete;
    Vec& operator=(const Vec&) = delete;
    float& operator[](int i) const { return v[i]; }
};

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

}  // namespace support
