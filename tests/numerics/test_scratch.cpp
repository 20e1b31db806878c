// Routines that take scratch memory to go faster work without it when it
// cannot be had, and the results keep every bit. This test links the
// library's objects with malloc wrapped (-Wl,--wrap=malloc), so that it can
// refuse a routine's first large block, its scratch, and let everything else
// through: the arrays a routine cannot do without, which it takes later,
// would end the process if refused.
#include "numerics/sort.h"
#include "numerics/svd.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Far above the routines' own small vectors, far below their scratch blocks.
constexpr std::size_t large = 64 * 1024;
int refusals_left = 0;
int refused = 0;

}  // namespace

extern "C" void* __real_malloc(std::size_t size);
extern "C" void* __wrap_malloc(std::size_t size)
{
    if (size >= large && refusals_left > 0) {
        refusals_left--;
        refused++;
        return nullptr;
    }
    return __real_malloc(size);
}

namespace {

using support::Mat;
using support::Rows;

// Runs call with its first large request refused; returns how many were.
template <class Call>
int refusing_scratch(Call call)
{
    refused = 0;
    refusals_left = 1;
    call();
    refusals_left = 0;
    return refused;
}

std::vector<std::uint32_t> bits(const Rows& rows)
{
    std::vector<std::uint32_t> out;
    for (const auto& row : rows)
        for (float x : row) {
            std::uint32_t b;
            std::memcpy(&b, &x, sizeof b);
            out.push_back(b);
        }
    return out;
}

TEST(WithoutScratch, SvdcmpOfATallMatrixKeepsItsBits)
{
    // Tall and narrow enough to be decomposed in a copy held by columns.
    const int m = 1000, n = 50;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    Rows a(m, std::vector<float>(n));
    for (auto& row : a)
        for (float& x : row) x = uniform(random);

    Mat a1(a), v1(n, n), a2(a), v2(n, n);
    Mat w1(1, n), w2(1, n);
    svdcmp(a1, m, n, w1.m[1], v1);
    ASSERT_EQ(refusing_scratch([&] { svdcmp(a2, m, n, w2.m[1], v2); }), 1);

    EXPECT_EQ(bits(a2.values()), bits(a1.values()));
    EXPECT_EQ(bits(w2.values()), bits(w1.values()));
    EXPECT_EQ(bits(v2.values()), bits(v1.values()));
}

TEST(WithoutScratch, SortKeepsItsBits)
{
    // Distinct keys, many enough for the radix sort.
    const unsigned long n = 100000;
    std::mt19937 random(11);
    std::uniform_real_distribution<float> uniform(-1e6f, 1e6f);
    Rows values(1, std::vector<float>(n));
    for (float& x : values[0]) x = uniform(random);

    Mat sorted(values), fallback(values);
    sort(n, sorted.m[1]);
    ASSERT_EQ(refusing_scratch([&] { sort(n, fallback.m[1]); }), 1);
    EXPECT_EQ(bits(fallback.values()), bits(sorted.values()));
}

}  // namespace
