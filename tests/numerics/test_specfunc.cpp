#include "numerics/stat.h"
#include "support.h"
#include "golden/specfunc_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

// Two kinds of checks: published values, to every digit given (exact bits
// where the value is exact in float), and agreement with references computed
// here in long double from closed forms that share no code or method with the
// routines (binomial tails, finite gamma sums, erfc, the dual theta series).
// Tolerances are in FLT_EPSILON units, with the reason for each beside it.
namespace {

using ld = long double;
constexpr float eps = FLT_EPSILON;
const float nan = std::numeric_limits<float>::quiet_NaN();
const float inf = std::numeric_limits<float>::infinity();

using support::check;
using support::Value;

// I_x(a, b) for whole a, b: the probability of at least a successes in
// a + b - 1 trials of probability x. The first term is formed from its
// logarithm, so that large shapes neither overflow nor underflow, and each
// next one from the last; past the peak the sum stops once the terms fall
// below 1e-40 of it.
ld binomial_tail(long a, long b, ld x)
{
    const long n = a + b - 1;
    ld term = std::exp(std::lgamma(static_cast<ld>(n) + 1) - std::lgamma(static_cast<ld>(a) + 1) -
                       std::lgamma(static_cast<ld>(n - a) + 1) + a * std::log(x) + (n - a) * std::log1p(-x));
    const ld odds = x / (1 - x);
    ld sum = 0;
    for (long j = a; j <= n; j++) {
        sum += term;
        if (j > n * x && term < 1e-40L * sum) break;
        term *= odds * static_cast<ld>(n - j) / static_cast<ld>(j + 1);
    }
    return sum;
}

// Q(a, x) = Σ_{k<a} e^-x x^k/k! for whole a; Q(1/2, x) = erfc(√x). Terms
// more than 60 standard deviations below the peak at k = x are left out
// (below e^-1800 of it); the first one kept is formed from its logarithm, so
// that large a and x neither overflow nor underflow, and each next one from
// the last.
ld gamma_q(double a, ld x)
{
    if (a == 0.5) return std::erfc(std::sqrt(x));
    if (x == 0) return 1;
    const long first = static_cast<long>(std::fmax(0.0L, x - 60 * std::sqrt(x) - 60));
    ld term = std::exp(-x + first * std::log(x) - std::lgamma(static_cast<ld>(first) + 1));
    ld sum = 0;
    for (long k = first; k < static_cast<long>(a); k++) {
        sum += term;
        term *= x / static_cast<ld>(k + 1);
    }
    return sum;
}

// Q(a, x) to first order in a tiny shape: a E1(x), E1 by its series
// -γ - ln x + Σ (-1)^(k+1) x^k / (k k!).
ld gamma_q_small_shape(ld a, ld x)
{
    ld sum = -0.5772156649015328606L - std::log(x);
    ld power = 1;
    for (int k = 1; k < 60; k++) {
        power *= -x / k;
        sum -= power / k;
    }
    return a * sum;
}

TEST(SpecialFunctions, PublishedValues)
{
    const Value table[] = {
        {"gammln(1)", gammln(1.0), 0.0, 1e-15},
        {"gammln(2)", gammln(2.0), 0.0, 1e-15},
        {"gammln(0.5)", gammln(0.5), 0.57236494292, 5e-12},
        {"gammln(10)", gammln(10.0), 12.8018274801, 5e-11},
        {"betai(2,3,0)", betai(2, 3, 0), 0, 0},
        {"betai(0.5,7,0)", betai(0.5f, 7, 0), 0, 0},
        {"betai(2,3,1)", betai(2, 3, 1), 1, 0},
        {"betai(0.5,7,1)", betai(0.5f, 7, 1), 1, 0},
        {"betai(2,3,-0.1)", betai(2, 3, -0.1f), 0, 0},
        {"betai(2,3,1.1)", betai(2, 3, 1.1f), 0, 0},
        {"betai(2,3,0.4)", betai(2, 3, 0.4f), 0.5248f, 0},
        {"betai(1,1,0.3)", betai(1, 1, 0.3f), 0.3f, 0},
        {"betai(0.5,0.5,0.5)", betai(0.5f, 0.5f, 0.5f), 0.5, 0},
        {"gammq(0.5,0)", gammq(0.5f, 0), 1, 0},
        {"gammq(3,0)", gammq(3, 0), 1, 0},
        {"gammq(1,2)", gammq(1, 2), 0.135335, 5e-7},
        {"gammq(2,3)", gammq(2, 3), 0.199148, 5e-7},
        {"erfcc(0)", erfcc(0), 1, 0},
        {"erfcc(1)", erfcc(1), 0.1572992, 5e-8},
        {"erfcc(-1)", erfcc(-1), 1.8427007, 5e-8},
        {"erfcc(0.5)", erfcc(0.5f), 0.4795001, 5e-8},
        {"erfcc(-0.5)", erfcc(-0.5f), 1.5205, 5e-5},
        {"probks(0)", probks(0), 1, 0},  // the series never settles
        {"probks(1)", probks(1), 0.27000, 5e-6},
        {"probks(2)", probks(2), 6.709e-4, 5e-8},
        {"probks(30)", probks(30), 0, 0},  // first term underflows and ends the series
    };
    check(table);
}

TEST(Gammln, AgreesWithLgamma)
{
    // The six-term series is the limit, not double rounding: about 4e-13
    // relative was measured; 1e-12 is still 1e-5 of FLT_EPSILON.
    for (double x = 0.01; x <= 200; x *= 1.07) {
        SCOPED_TRACE(x);
        const ld expected = std::lgamma(static_cast<ld>(x));
        EXPECT_NEAR(gammln(x), expected, 1e-12 * std::fmax(1.0, std::fabs(static_cast<double>(expected))));
    }
}

// Below the switch point the result is F·fraction/a, relative to its size;
// beyond it 1 - F·fraction/b, whose float subtraction makes the error absolute.
// 4 eps below: the fraction stops at a relative change of 3e-7 (2.5 eps), and
// F, the product and the quotient each round once. 2 eps above: same, scaled
// by a remainder below 1. (Measured: 1.4 and 0.8 eps.) Results below FLT_MIN
// are subnormal and keep only an absolute precision.
void expect_betai(long a, long b, float x, ld expected)
{
    const float got = betai(static_cast<float>(a), static_cast<float>(b), x);
    if (x < (a + 1.0) / (a + b + 2.0))
        EXPECT_NEAR(got, expected, 4 * eps * std::fmax(expected, FLT_MIN));
    else
        EXPECT_NEAR(got, expected, 2 * eps);
}

TEST(Betai, AgreesWithBinomialTails)
{
    for (int a : {1, 2, 3, 7, 12, 30})
        for (int b : {1, 2, 5, 12, 30})
            for (float x = 1 / 64.0f; x < 1; x += 1 / 64.0f) {
                SCOPED_TRACE(std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(x));
                expect_betai(a, b, x, binomial_tail(a, b, x));
            }
    // I_x(1/2, 1/2) = (2/π) asin √x; both branches, 2 eps relative (1 measured).
    for (float x = 1 / 256.0f; x < 1; x += 1 / 256.0f) {
        SCOPED_TRACE(x);
        const ld pi = 3.14159265358979323846264338327950288L;
        const ld expected = 2 / pi * std::asin(std::sqrt(static_cast<ld>(x)));
        EXPECT_NEAR(betai(0.5f, 0.5f, x), expected, 2 * eps * expected);
    }
}

TEST(Betai, ConvergesForLargeShapes)
{
    // Near the switch point the fraction needs about 3.2 cbrt(a) steps, far
    // more than 100 here. I_{1/2}(a, a) is 1/2 exactly: stopped after 100
    // steps the fraction gave 0.4826 at a = 5e5 and -1.49 at a = 5e7.
    for (float a : {5e4f, 5e5f, 5e6f, 5e7f}) {
        SCOPED_TRACE(a);
        EXPECT_NEAR(betai(a, a, 0.5f), 0.5, 2 * eps);
    }
    EXPECT_NEAR(F_to_p(1, 100000000, 100000000), 0.5, 2 * eps);
    // Unequal shapes, within two standard deviations of the switch point on
    // either side, against binomial tails.
    for (long a : {20000L, 300000L})
        for (int k = -4; k <= 4; k++) {
            const double point = (a + 1.0) / (2.0 * a + 1002.0);
            const float x = static_cast<float>(point + k * 0.5 * std::sqrt(point * (1 - point) / (2.0 * a)));
            SCOPED_TRACE(std::to_string(a) + " " + std::to_string(x));
            expect_betai(a, a + 1000, x, binomial_tail(a, a + 1000, x));
        }
}

TEST(Betai, SwitchPointFromBothSides)
{
    // a = b puts the switch exactly at 0.5, where the symmetric form takes over
    // (the comparison is strict); (2, 3)'s switch 3/7 is not a float.
    struct Case {
        int a, b;
        float point;
    };
    const Case cases[] = {{2, 2, 0.5f}, {7, 7, 0.5f}, {2, 3, 3.0f / 7.0f}, {5, 1, 6.0f / 8.0f}};
    for (const Case c : cases) {
        const float below = std::nextafter(c.point, 0.0f);
        const float above = std::nextafter(c.point, 1.0f);
        ASSERT_LT(below, (c.a + 1.0) / (c.a + c.b + 2.0));
        for (float x : {below, c.point, above}) {
            SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.b) + " " + std::to_string(x));
            expect_betai(c.a, c.b, x, binomial_tail(c.a, c.b, x));
        }
    }
    // I_x(2, 2) = 3x² - 2x³ is 1/2 at the switch; symmetric, so 0.5 exactly.
    EXPECT_EQ(betai(2, 2, 0.5f), 0.5f);
}

// Tolerance for Q(a, x): the series and the fraction run in float and stop at
// a relative change of 3e-7 (2.5 eps), and ln Γ(a) passes between the steps as
// a float, whose rounding (up to |ln Γ(a)|·eps/2) the exponential turns into a
// relative error. Below x = a + 1, Q = 1 - P is a float subtraction, so there
// the error is absolute. (Measured up to 6.5 eps for small a, 30 for a = 30.)
void expect_gammq(float a, float x)
{
    const ld expected = gamma_q(a, x);
    const double tolerance = (8 + std::fabs(std::lgamma(a)) / 2) * eps;
    if (x < a + 1.0)
        EXPECT_NEAR(gammq(a, x), expected, tolerance);
    else
        EXPECT_NEAR(gammq(a, x), expected, tolerance * expected);
}

TEST(Gammq, AgreesWithClosedForms)
{
    for (float a : {0.5f, 1.0f, 2.0f, 3.0f, 5.0f, 10.0f, 20.0f, 30.0f})
        for (float x = 1 / 32.0f; x <= a + 50; x += 1 / 32.0f) {
            SCOPED_TRACE(std::to_string(a) + " " + std::to_string(x));
            expect_gammq(a, x);
        }
}

TEST(Gammq, SwitchPointFromBothSides)
{
    // Below a + 1 the series, at and above it the continued fraction.
    for (float a : {0.5f, 1.0f, 2.0f, 10.0f}) {
        const float point = a + 1;
        for (float x : {std::nextafter(point, 0.0f), point, std::nextafter(point, inf)}) {
            SCOPED_TRACE(std::to_string(a) + " " + std::to_string(x));
            expect_gammq(a, x);
        }
    }
}

TEST(Gammq, ConvergesForLargeShapesNearTheMean)
{
    // Near x = a the series needs about 4 sqrt(a) terms and the fraction
    // about 3 sqrt(a) steps: far more than 100 once a passes a few hundred.
    // The float ln Γ(a) limits accuracy here, as expect_gammq allows.
    struct Case {
        float a, x;
    };
    for (const Case c : {Case{499, 490}, Case{1000, 999}, Case{1000, 1000}, Case{10000, 10001},
                         Case{2e4f, 1.9e4f}, Case{1e5f, 1e5f}, Case{1e6f, 1.0001e6f}}) {
        SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.x));
        expect_gammq(c.a, c.x);
    }
}

// A probability, never NaN.
void expect_probability(float p)
{
    EXPECT_GE(p, 0.0f);
    EXPECT_LE(p, 1.0f);
}

TEST(Gammq, InTheUnitIntervalAcrossTheWholeFloatRange)
{
    // Every binade of a from the smallest subnormal to FLT_MAX, with x at 0,
    // on both sides of a and of a + 1, and far beyond. From a = 2^24 on, k + 1
    // rounds back to k and the series runs about 3.4e6 terms when x is near
    // a, so only some of those binades take x there.
    const float near_a_binades[] = {0x1p24f, 0x1p40f, 0x1p53f, 0x1p127f};
    for (int e = -149; e <= 127; e++) {
        for (float a : {std::ldexp(1.0f, e), std::ldexp(1.75f, e)}) {
            std::vector<float> xs = {0.0f, FLT_TRUE_MIN, 0.5f * a, 2 * a, 64 * a, FLT_MAX};
            const bool slow = a >= 0x1p24f && std::find(std::begin(near_a_binades), std::end(near_a_binades),
                                                         std::ldexp(1.0f, e)) == std::end(near_a_binades);
            if (!slow) {
                float above = static_cast<float>(a + 1.0);  // the first x for the fraction
                while (above < a + 1.0) above = std::nextafter(above, inf);
                for (float x : {std::nextafter(a, 0.0f), a, std::nextafter(a, inf), std::nextafter(above, 0.0f), above})
                    xs.push_back(x);
            }
            for (float x : xs) {
                if (std::isinf(x)) continue;
                SCOPED_TRACE(std::to_string(a) + " " + std::to_string(x));
                expect_probability(gammq(a, x));
            }
        }
    }
    // FLT_MAX itself, with x just below it and equal to it.
    expect_probability(gammq(FLT_MAX, std::nextafter(FLT_MAX, 0.0f)));
    expect_probability(gammq(FLT_MAX, FLT_MAX));
}

TEST(SpecialFunctions, RoundingNeverLeavesTheUnitInterval)
{
    // Q = 1 - P for tiny shapes, where P can round to just above 1 (Q was
    // -5.96e-7 for the first shape); Q itself is about a ln(1/x), below a
    // float step, and the float ln Γ(a) costs |ln Γ(a)|/2 steps as in
    // expect_gammq.
    for (float a : {1.65048162e-12f, 1e-9f, 1e-6f})
        for (float x : {1.65048164e-14f, 1e-8f, 0.01f, 0.5f}) {
            SCOPED_TRACE(testing::Message() << a << " " << x);
            const float q = gammq(a, x);
            expect_probability(q);
            EXPECT_NEAR(q, gamma_q_small_shape(a, x), (8 + std::fabs(std::lgamma(a)) / 2) * eps);
        }
    // I_x(a, b) with one tiny and one large shape: the front factor and the
    // fraction round to a product just beyond 1 (up to 1.002 and -0.085 here).
    const float shapes[] = {1e-5f, 3e-4f, 0.01f, 0.12f, 1, 30, 460, 3464, 83848, 6e5f};
    for (float a : shapes)
        for (float b : shapes)
            for (float x : {1e-12f, 2e-6f, 4.5e-4f, 0.003f, 0.5f, 0.99887f, 0.99996f, 0.999995f, 0.99999917f}) {
                SCOPED_TRACE(testing::Message() << a << " " << b << " " << x);
                expect_probability(betai(a, b, x));
            }
    // Shapes whose float sum overflows: the front factor was ln Γ(inf) - inf
    // = NaN. Far below or above the mean a / (a + b), I_x is 0 or 1.
    for (float x : {1.63741661e-33f, 0.125186905f, 0.4f, 0.6f, 0.99f}) {
        SCOPED_TRACE(x);
        expect_probability(betai(FLT_MAX, FLT_MAX, x));
        expect_probability(betai(1e38f, 3e38f, x));
    }
    EXPECT_EQ(betai(FLT_MAX, FLT_MAX, 0.125186905f), 0.0f);
    EXPECT_EQ(betai(FLT_MAX, FLT_MAX, 0.6f), 1.0f);
    EXPECT_EQ(betai(1e38f, 3e38f, 0.125f), 0.0f);
    EXPECT_EQ(betai(1e38f, 3e38f, 0.4f), 1.0f);
    // probks's alternating sum of terms near 2 rounds above 1 for lambda
    // below about 0.25 (by up to 12 float steps).
    for (float lambda = 0.025f; lambda < 0.3f; lambda += 1e-4f) {
        SCOPED_TRACE(lambda);
        expect_probability(probks(lambda));
    }
}

TEST(GserGcf, CalledDirectlyStoreLogGammaAndTheirHalf)
{
    struct Case {
        float a, x;
    };
    for (const Case c : {Case{0.5f, 0.3f}, Case{3, 2}, Case{3, 5}, Case{10, 12}}) {
        SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.x));
        float p = -1, q = -1, gln_series = 0, gln_fraction = 0;
        gser(&p, c.a, c.x, &gln_series);
        gcf(&q, c.a, c.x, &gln_fraction);
        const float gln = static_cast<float>(gammln(c.a));
        EXPECT_EQ(gln_series, gln);
        EXPECT_EQ(gln_fraction, gln);
        EXPECT_FLOAT_EQ(gln, static_cast<float>(std::lgamma(static_cast<ld>(c.a))));
        // Each is used on its own side of a + 1; there P + Q = 1 closely.
        const ld expected = gamma_q(c.a, c.x);
        if (c.x < c.a + 1)
            EXPECT_NEAR(p, 1 - expected, 4 * eps);
        else
            EXPECT_NEAR(q, expected, 8 * eps * expected);
    }
    float p = -1, gln = 0;
    gser(&p, 4, 0, &gln);  // x = 0: P = 0 without a series
    EXPECT_EQ(p, 0.0f);
    EXPECT_EQ(gln, static_cast<float>(gammln(4)));
    // Far beyond a + 1 the terms overflow float before they shrink; P is 1
    // to float there (it was NaN where e^-x underflows as well).
    for (float x : {200.0f, 1e10f, 1e30f}) {
        SCOPED_TRACE(x);
        p = -1;
        gser(&p, 3, x, &gln);
        EXPECT_EQ(p, 1.0f);
    }
}

TEST(Erfcc, AgreesWithErfc)
{
    // The fitted form's own error grows with x; rounding t and the result to
    // float add up to about one FLT_EPSILON more. The bounds are those
    // measured on every float (1.91, 1.98, 2.99, 5.54, 9.85, 17.5, 33.6).
    auto bound = [](float x) {
        if (x < 1) return 2.0;
        if (x < 2) return 3.0;
        if (x < 4) return 5.6;
        if (x < 5) return 10.0;
        if (x < 8) return 18.0;
        return 34.0;
    };
    for (float x = -4; x <= 9.1875f; x += 1 / 1024.0f) {
        SCOPED_TRACE(x);
        const ld expected = std::erfc(static_cast<ld>(x));
        EXPECT_NEAR(erfcc(x), expected, bound(x) * eps * expected);
    }
}

TEST(Erfcc, NegativeArgumentsMirrorExactly)
{
    for (float x : {0.25f, 0.5f, 1.0f, 1.7f, 3.0f, 12.0f}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(erfcc(-x), 2.0f - erfcc(x));
    }
}

TEST(Probks, AgreesWithDualThetaSeries)
{
    // Q_KS(λ) = 1 - (√(2π)/λ) Σ exp(-(2k-1)²π²/(8λ²)) converges fast where the
    // routine's alternating series does not. A = -2λ² is rounded to float and
    // exp turns its relative error into up to 2λ²·eps; the rest is the float
    // sum of the terms (measured 7.4 eps at λ = 3).
    const ld pi = 3.14159265358979323846264338327950288L;
    for (float lambda = 0.25f; lambda <= 3; lambda += 1 / 64.0f) {
        SCOPED_TRACE(lambda);
        ld theta = 0;
        for (int k = 1; k < 40; k++)
            theta += std::exp(-(2 * k - 1) * (2 * k - 1) * pi * pi / (8 * static_cast<ld>(lambda) * lambda));
        const ld expected = 1 - std::sqrt(2 * pi) / lambda * theta;
        EXPECT_NEAR(probks(lambda), expected, (4 + 2.0 * lambda * lambda) * eps * expected);
    }
}

TEST(SpecialFunctions, OutsideTheDomainGiveIeeeResults)
{
    EXPECT_EQ(gammln(0), std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(gammln(-1)));
    EXPECT_TRUE(std::isnan(betai(0, 1, 0.2f)));  // a = 0 divides 0 by 0
    EXPECT_TRUE(std::isnan(betai(-1, 2, 0.5f)));
    EXPECT_TRUE(std::isnan(betai(nan, 1, 0.5f)));
    EXPECT_TRUE(std::isnan(betai(1, 1, nan)));
    // NaN passes the argument test of gammq; it must come back as NaN rather
    // than exhaust the iteration limit and end the process.
    EXPECT_TRUE(std::isnan(gammq(nan, 1)));
    EXPECT_TRUE(std::isnan(gammq(1, nan)));
    EXPECT_TRUE(std::isnan(gammq(1, inf)));
    // At a = +inf every term of the series is 0: it must not run to its limit.
    EXPECT_EQ(gammq(inf, 1), 1.0f);
    EXPECT_EQ(gammq(inf, 1e-43f), 1.0f);
    EXPECT_TRUE(std::isnan(gammq(inf, inf)));
    EXPECT_TRUE(std::isnan(erfcc(nan)));
    EXPECT_EQ(erfcc(inf), 0.0f);
    EXPECT_EQ(erfcc(-inf), 2.0f);
    EXPECT_EQ(probks(nan), 1.0f);  // never settles, like λ = 0
}

// Today's results, bit for bit, over a fixed grid (see the table's head).
#include "golden/specfunc.inc"

TEST(SpecialFunctions, PinnedBitsOverAGrid)
{
    for (const std::string& d : golden::differences(golden::specfunc_run(), specfunc_pinned)) ADD_FAILURE() << d;
}

}  // namespace
