// The generators keep process-wide state; every test here restarts ran1
// with a negative seed first and never depends on whether gasdev holds a
// cached deviate. Tests that need a fresh process are in test_random_death.cpp.
#include "numerics/stat.h"
#include "golden/random_grid.h"
#include "support.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr long m = 2147483647;

// 16807^k * s mod m by plain 64-bit modular arithmetic, independent of the
// generator's Schrage evaluation.
long power_step(long s, int k)
{
    unsigned long x = static_cast<unsigned long>(s);
    for (int i = 0; i < k; i++) x = x * 16807UL % static_cast<unsigned long>(m);
    return static_cast<long>(x);
}

std::vector<float> draw(long seed, int count)
{
    std::vector<float> out;
    for (int i = 0; i < count; i++) out.push_back(ran1(&seed));
    return out;
}

TEST(Ran1, ReferenceSequenceOfSeedMinusOne)
{
    long seed = -1;
    for (const char* want : {"0.41599935", "0.09196489", "0.75641048", "0.52970022", "0.93043649"})
        EXPECT_TRUE(support::shows(ran1(&seed), want));
}

TEST(Ran1, StateAdvancesAsTheMultiplicativeCongruence)
{
    // 40 steps at the restart, then one per call.
    for (long start : {-1L, -2L, -12345L, -1000000000L, -2147483646L}) {
        SCOPED_TRACE(start);
        long seed = start;
        for (int call = 1; call <= 2000; call++) {
            ran1(&seed);
            if (seed != power_step(-start, 40 + call)) {
                ADD_FAILURE() << "state after call " << call;
                break;
            }
        }
    }
    EXPECT_EQ(power_step(1, 1), 16807);
    EXPECT_EQ(power_step(1, 2), 16807L * 16807L);
}

TEST(Ran1, RestartReproducesTheSequenceOfItsSeed)
{
    const std::vector<float> first = draw(-12345, 100);
    draw(-777, 50);  // a different stream in between
    EXPECT_EQ(draw(-12345, 100), first);
    EXPECT_EQ(draw(0, 100), draw(-1, 100));
    EXPECT_NE(draw(-2, 100), draw(-1, 100));
}

TEST(Ran1, DeviatesAreUniformInTheOpenUnitInterval)
{
    // Ten bins of 200000 deviates, each count within 5 sigma of 20000.
    const int n = 200000;
    long seed = -4242;
    int bins[10] = {};
    double sum = 0;
    float lowest = 1.0f;
    float highest = 0.0f;
    for (int i = 0; i < n; i++) {
        const float u = ran1(&seed);
        lowest = std::min(lowest, u);
        highest = std::max(highest, u);
        sum += u;
        bins[static_cast<int>(u * 10.0f)]++;
    }
    EXPECT_GT(lowest, 0.0f);
    EXPECT_LE(highest, 0.99999988079071045f);
    EXPECT_NEAR(sum / n, 0.5, 5 * std::sqrt(1.0 / 12 / n));
    for (int b = 0; b < 10; b++) EXPECT_NEAR(bins[b], n / 10, 5 * std::sqrt(n * 0.1 * 0.9)) << b;
}

TEST(Ran1, SeedsBeyondTheModulusAreReducedModuloIt)
{
    // Magnitudes are taken modulo 2^31 - 1; a multiple of it counts as 1.
    EXPECT_EQ(draw(-m, 50), draw(-1, 50));
    EXPECT_EQ(draw(-(m + 5), 50), draw(-5, 50));
    EXPECT_EQ(draw(LONG_MIN, 50), draw(-2, 50));  // 2^63 mod (2^31 - 1) = 2

    // A positive state pushed out of range between calls is reduced too.
    long reference = -99;
    ran1(&reference);
    const long state = reference;
    const float expected = ran1(&reference);
    long seed = -99;
    ran1(&seed);
    ASSERT_EQ(seed, state);
    seed = state + 3 * m;
    EXPECT_EQ(ran1(&seed), expected);
    EXPECT_EQ(seed, reference);

    // The stream stays inside the generator's range afterwards.
    long huge = LONG_MAX;
    for (int i = 0; i < 1000; i++) {
        const float u = ran1(&huge);
        ASSERT_GT(u, 0.0f);
        ASSERT_LT(u, 1.0f);
        ASSERT_GE(huge, 1);
        ASSERT_LT(huge, m);
    }
}

TEST(Gasdev, DeviatesAreStandardNormal)
{
    // Whether a deviate is cached from an earlier test does not matter here.
    long seed = -31337;
    const int n = 200000;
    double sum = 0;
    double squares = 0;
    int within_one = 0;
    for (int i = 0; i < n; i++) {
        const double g = gasdev(&seed);
        sum += g;
        squares += g * g;
        if (std::fabs(g) < 1) within_one++;
    }
    EXPECT_NEAR(sum / n, 0.0, 5 / std::sqrt(n));
    EXPECT_NEAR(squares / n, 1.0, 5 * std::sqrt(2.0 / n));
    const double p = 0.6826894921370859;  // P(|g| < 1)
    EXPECT_NEAR(within_one, n * p, 5 * std::sqrt(n * p * (1 - p)));
}

// Today's results, bit for bit, over a fixed grid (see the table's head).
#include "golden/random.inc"

TEST(Deviates, PinnedBitsOverAGrid)
{
    for (const std::string& d : golden::differences(golden::random_run(), random_pinned)) ADD_FAILURE() << d;
}

}  // namespace
