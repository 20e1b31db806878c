#include "numerics/stat.h"
#include "support.h"
#include "golden/pvalue_grid.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

// Published values to every digit given, the edges of the step-halving
// searches, and agreement with closed forms for small degrees of freedom
// computed here in long double: t with 1 and 2, r with 3 and 4 samples, F with
// (2, d) degrees of freedom.
namespace {

using ld = long double;
constexpr float eps = FLT_EPSILON;
const ld pi = 3.14159265358979323846264338327950288L;

using support::check;
using support::Value;

TEST(Conversions, PublishedValues)
{
    const Value table[] = {
        {"t_to_p(0,1)", t_to_p(0, 1), 1, 0},
        {"t_to_p(0,25)", t_to_p(0, 25), 1, 0},
        {"t_to_p(-2,10)", t_to_p(-2, 10), 0.073388, 5e-7},
        {"t_to_p(2,1)", t_to_p(2, 1), 0.29517, 5e-6},
        {"r_to_p(0,2)", r_to_p(0, 2), 1, 0},
        {"r_to_p(0,50)", r_to_p(0, 50), 1, 0},
        {"r_to_p(1,2)", r_to_p(1, 2), 0, 0},
        {"r_to_p(1,50)", r_to_p(1, 50), 0, 0},
        {"r_to_p(0.7,0)", r_to_p(0.7f, 0), 1, 0},
        {"r_to_p(0.7,1)", r_to_p(0.7f, 1), 1, 0},
        {"r_to_p(0.5,10)", r_to_p(0.5f, 10), 0.141113, 5e-7},
        {"r_to_p(0.5,3)", r_to_p(0.5f, 3), 0.666667, 5e-7},
        {"r_to_p(-1,10)", r_to_p(-1, 10), 0, 0},  // r = -1 takes the formula
        {"F_to_p(0,3,7)", F_to_p(0, 3, 7), 1, 0},
        {"F_to_p(-1,3,7)", F_to_p(-1, 3, 7), 0, 0},
        {"F_to_p(3,1,10)", F_to_p(3, 1, 10), 0.113937, 5e-7},
        {"p_to_t(0.05,10)", p_to_t(0.05f, 10), 2.22814, 5e-6},
        {"p_to_t(0.01,20)", p_to_t(0.01f, 20), 2.84534, 5e-6},
        {"p_to_r(0.05,10)", p_to_r(0.05f, 10), 0.631894, 5e-7},
        {"p_to_F(0.05,3,3)", p_to_F(0.05f, 3, 3), 9.27663, 5e-6},
        {"p_to_F(0.05,1,10)", p_to_F(0.05f, 1, 10), 4.96460, 5e-6},
        {"p_to_z(1)", p_to_z(1), 7.98558, 5e-6},  // 1 - p taken as 2^-23
        {"p_to_z(0.5)", p_to_z(0.5f), 1.66511, 5e-6},
        {"p_to_z(0.05)", p_to_z(0.05f), 0.452961, 5e-7},
        {"p_to_z(1.5)", p_to_z(1.5f), -1.66511, 5e-6},
    };
    check(table);
    // The sign of t and r does not matter, to the bit.
    EXPECT_EQ(t_to_p(-2, 10), t_to_p(2, 10));
    EXPECT_EQ(r_to_p(-0.5f, 10), r_to_p(0.5f, 10));
}

TEST(Conversions, DegenerateArguments)
{
    EXPECT_TRUE(std::isnan(t_to_p(1.5f, 0)));   // no degrees of freedom: 0/0
    EXPECT_TRUE(std::isnan(r_to_p(0.3f, 2)));   // likewise with two samples
    // p_to_z outside [0, 1]: the formula runs on with q = 1 - p.
    struct Z {
        float p;
        float z;  // NaN: not a number; otherwise exactly, with its sign
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Z zs[] = {
        {0, -0.0f},                       // the root of -0
        {-1e-30f, -0.0f},                 // 1 - p rounds to 1
        {-0x1p-24f, -0.0f},               // still
        {-0x1.000002p-24f, nan},          // 1 - p above 1: the root of a negative
        {-0.5f, nan},
        {0x1.fffffep0f, -0x1.6a09e8p-11f},  // 1 < p < 2: q < 0, z < 0
        {2, 0.0f},                        // q = -1: -0 times -1
        {0x1.000002p1f, nan},
        {4, nan},
    };
    for (const Z& c : zs) {
        SCOPED_TRACE(c.p);
        const float z = p_to_z(c.p);
        if (std::isnan(c.z)) {
            EXPECT_TRUE(std::isnan(z));
        } else {
            EXPECT_EQ(z, c.z);
            EXPECT_EQ(std::signbit(z), std::signbit(c.z));
        }
    }
}

TEST(Conversions, PValuesStayInTheUnitIntervalAtLargeDegreesOfFreedom)
{
    // The float argument of betai loses its digits as the degrees of freedom
    // grow, and its front factor can then round to far beyond 1: F_to_p(1, 5,
    // 1e8) gave -2.4e11. Whatever is left of the value, it is a probability.
    const unsigned long dfs[] = {1, 5, 100, 100000, 20000001, 100000000};
    for (unsigned long d1 : dfs)
        for (unsigned long d2 : dfs)
            for (float F : {0.5f, 0.9f, 1.0f, 1.01f, 3.0f, 17.0f}) {
                SCOPED_TRACE(testing::Message() << F << " " << d1 << " " << d2);
                const float p = F_to_p(F, d1, d2);
                EXPECT_GE(p, 0.0f);
                EXPECT_LE(p, 1.0f);
            }
    for (unsigned long df : dfs)
        for (float t : {0.25f, 1.0f, 2.0f, 3.0f, 5.0f}) {
            SCOPED_TRACE(testing::Message() << t << " " << df);
            const float p = t_to_p(t, df);
            EXPECT_GE(p, 0.0f);
            EXPECT_LE(p, 1.0f);
        }
}

TEST(Searches, EdgesOfTheWalk)
{
    // p = 0 is never above P(v): every step goes up by the initial step.
    for (unsigned long df : {1ul, 10ul, 1000ul}) {
        SCOPED_TRACE(df);
        EXPECT_EQ(p_to_t(0, df), 54.0f);
        EXPECT_EQ(p_to_F(0, df, 3), 60.0f);
    }
    // p = 1 closes in on 0; in p_to_t and p_to_F every trial value is a
    // multiple of the step, so the walk lands on 0 exactly and turns there.
    EXPECT_EQ(p_to_t(1, 5), 0.00048828125f);  // 2^-11
    EXPECT_EQ(p_to_F(1, 2, 5), 0.0f);
    // No degrees of freedom: P is NaN everywhere, so the walk only goes up.
    for (float p : {0.0f, 0.05f, 0.5f, 1.0f}) {
        SCOPED_TRACE(p);
        EXPECT_EQ(p_to_t(p, 0), 54.0f);
    }
    // For p in [0, 1] neither t nor F goes negative.
    for (float p = 0; p <= 1; p += 1 / 64.0f) {
        SCOPED_TRACE(p);
        EXPECT_GE(p_to_t(p, 3), 0.0f);
        EXPECT_GE(p_to_F(p, 3, 4), 0.0f);
    }
}

TEST(Searches, CorrelationNeverExceedsOne)
{
    // The walk, once past 1, sees only NaN p-values and keeps climbing (to 5.4
    // for p = 0, about 1.175 for p = 1e-4 and n = 3). A correlation cannot
    // exceed 1: those walks return 1.
    for (unsigned long n : {3ul, 4ul, 10ul, 100ul}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(p_to_r(0, n), 1.0f);
    }
    EXPECT_EQ(p_to_r(1e-4f, 3), 1.0f);
    for (unsigned long n : {2ul, 3ul, 4ul, 10ul})
        for (float p = 0; p <= 1; p += 1 / 1024.0f) {
            SCOPED_TRACE(std::to_string(n) + " " + std::to_string(p));
            EXPECT_LE(p_to_r(p, n), 1.0f);
        }
    // Values below 1 are the walk's own: they still match the p-value.
    for (float p : {1e-3f, 0.01f}) {
        SCOPED_TRACE(p);
        const float r = p_to_r(p, 4);  // 4 samples: p = 1 - |r|
        EXPECT_LT(r, 1.0f);
        EXPECT_NEAR(r, 1 - p, 3e-5);
    }
}

TEST(Conversions, AgreeWithClosedForms)
{
    // 2 eps relative: one rounding each in t·t + ν, the quotient and betai's
    // own (measured up to 1.3 eps). The grid keeps t·t + ν exact.
    for (float t = -20; t <= 20; t += 1 / 16.0f) {
        SCOPED_TRACE(t);
        const ld abs_t = std::fabs(static_cast<ld>(t));
        const ld p1 = 1 - 2 / pi * std::atan(abs_t);
        const ld p2 = 1 - abs_t / std::sqrt(abs_t * abs_t + 2);
        EXPECT_NEAR(t_to_p(t, 1), p1, 2 * eps * p1);
        EXPECT_NEAR(t_to_p(t, 2), p2, 2 * eps * p2);
    }
    // Near r = 0 the float x = df/(t² + df) lies just below 1, where the
    // p-value moves like √(1 - x) ≈ |r|: its rounding costs about eps/(8|r|)
    // absolute. Elsewhere 4 eps relative (measured 3.1).
    for (float r = -0.998f; r <= 0.998f; r += 1 / 512.0f) {
        if (std::fabs(r) < 1 / 64.0f) continue;
        SCOPED_TRACE(r);
        const ld abs_r = std::fabs(static_cast<ld>(r));
        const ld p3 = 1 - 2 / pi * std::asin(abs_r);
        const ld p4 = 1 - abs_r;
        const double slack = eps * (1 - abs_r) / abs_r;
        EXPECT_NEAR(r_to_p(r, 3), p3, 4 * eps * p3 + slack);
        EXPECT_NEAR(r_to_p(r, 4), p4, 4 * eps * p4 + slack);
    }
    // (2, d): P(F' >= F) = (1 + 2F/d)^(-d/2). 2 eps (measured 1.9).
    for (float F = 0; F <= 50; F += 1 / 16.0f) {
        SCOPED_TRACE(F);
        for (unsigned long d : {2ul, 5ul}) {
            const ld expected = std::pow(1 + 2 * static_cast<ld>(F) / d, -static_cast<ld>(d) / 2);
            EXPECT_NEAR(F_to_p(F, 2, d), expected, 2 * eps * expected);
        }
    }
}

TEST(Searches, AgreeWithClosedFormInverses)
{
    // The walk halves its step only at reversals, so its resolution depends
    // on how far the answer lies from the start. Over this grid the worst
    // errors seen were t 2.4e-4, r 5.5e-5 and F 3.9e-3 (F = 24, ten steps
    // away); the bounds allow two to four times that. A one-tailed p, swapped degrees
    // of freedom or a misplaced halving miss by far more.
    for (float p = 0.04f; p <= 0.96f; p += 0.01f) {
        SCOPED_TRACE(p);
        const ld q = 1 - static_cast<ld>(p);
        EXPECT_NEAR(p_to_t(p, 1), std::tan(pi / 2 * q), 1e-3);
        EXPECT_NEAR(p_to_t(p, 2), std::sqrt(2 * q * q / (1 - q * q)), 1e-3);
        EXPECT_NEAR(p_to_r(p, 3), std::sin(pi / 2 * q), 1e-4);
        EXPECT_NEAR(p_to_r(p, 4), q, 1e-4);
        EXPECT_NEAR(p_to_F(p, 2, 2), 1 / static_cast<ld>(p) - 1, 0.01);
        EXPECT_NEAR(p_to_F(p, 2, 5), 2.5L * (std::pow(static_cast<ld>(p), -0.4L) - 1), 0.01);
    }
}

TEST(PToZ, AgreesWithClosedForm)
{
    // p = k/4096 keeps 1 - p and its square exact in float; what remains is
    // the double root rounded to float and the product with q (1 eps;
    // measured 0.8).
    for (int k = 1; k < 4096; k += 5) {
        const float p = k / 4096.0f;
        SCOPED_TRACE(p);
        const ld expected = 2 * std::sqrt(-std::log(1 - static_cast<ld>(p)));
        EXPECT_NEAR(p_to_z(p), expected, eps * expected);
    }
}

TEST(PearsnProb, WorkedSamples)
{
    struct Case {
        const char* what;
        float x[8], y[8];  // x[0], y[0] unused: 1-based
        unsigned long n;
        float r, p;
        double p_tolerance;
    };
    const Case cases[] = {
        {"r = 0.5", {0, 1, 2, 3}, {0, 1, 3, 2}, 3, 0.5f, 0.666667f, 5e-7},
        {"r = 1", {0, 1, 2, 3, 4, 5}, {0, 2, 4, 6, 8, 10}, 5, 1.0f, 1.2e-30f, 5e-32},
        {"r = -1", {0, 1, 2, 3, 4, 5}, {0, 10, 8, 6, 4, 2}, 5, -1.0f, 1.2e-30f, 5e-32},
        {"constant x", {0, 2, 2, 2, 2}, {0, 1, 5, 2, 3}, 4, 0.0f, 1.0f, 0},
        // Constants whose float means are inexact: r was -3e-8 here and 1 (with
        // p = 0) for two constants below.
        {"constant x, inexact mean", {0, 0.003f, 0.003f, 0.003f, 0.003f, 0.003f, 0.003f, 0.003f},
         {0, 1, 2, 3, 4, 5, 6, 8}, 7, 0.0f, 1.0f, 0},
        // Five points on a line: rounding gave r = 1 + 2^-21 and p = NaN; now as
        // for r = 1.
        {"collinear, r rounded past 1", {0, 15, 9, 39, 20, 31},
         {0, 0x1.4433b6p+6f, 0x1.b91b74p+5f, 0x1.7165dp+7f, 0x1.9a935cp+6f, 0x1.2c4c7ep+7f}, 5, 1.0f, 1.2e-30f, 5e-32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        float r = -9, p = -9, untouched = 42;
        pearsn_prob(c.x, c.y, c.n, &r, &p, &untouched);
        EXPECT_EQ(r, c.r);
        EXPECT_NEAR(p, c.p, c.p_tolerance);
        EXPECT_EQ(untouched, 42.0f);
    }
}

TEST(PearsnProb, TwoConstantSamplesAreUncorrelated)
{
    // Nine 215000000 (0x1.9a9a9ap+27) and nine 0.1: both float means miss,
    // and the equal deviations gave r = 1, p = 0.
    const std::vector<float> x(10, 215000000.0f), y(10, 0.1f);
    float r = -9, p = -9;
    pearsn_prob(x.data(), y.data(), 9, &r, &p, nullptr);
    EXPECT_EQ(r, 0.0f);
    EXPECT_EQ(p, 1.0f);
    pearsn(x.data(), y.data(), 9, &r, nullptr, nullptr);
    EXPECT_EQ(r, 0.0f);
}

TEST(PearsnProb, AgreesWithLongDoubleOnFourPairs)
{
    // With four pairs p = 1 - |r| exactly. r is formed in float from sums of
    // four terms (a few eps); p inherits that error in absolute terms.
    const float x[] = {0, 0.3f, 1.7f, 2.2f, 4.1f};
    const float ys[][5] = {{0, 1.0f, 0.2f, 2.5f, 1.9f}, {0, -3, 1, 0.5f, -2}, {0, 5, 4.5f, 3.9f, 3}};
    for (const auto& y : ys) {
        ld mx = 0, my = 0;
        for (int j = 1; j <= 4; j++) {
            mx += x[j] / 4.0L;
            my += y[j] / 4.0L;
        }
        ld sxx = 0, syy = 0, sxy = 0;
        for (int j = 1; j <= 4; j++) {
            sxx += (x[j] - mx) * (x[j] - mx);
            syy += (y[j] - my) * (y[j] - my);
            sxy += (x[j] - mx) * (y[j] - my);
        }
        const ld expected = sxy / std::sqrt(sxx * syy);
        SCOPED_TRACE(static_cast<double>(expected));
        float r = 0, p = 0;
        pearsn_prob(x, y, 4, &r, &p, nullptr);
        EXPECT_NEAR(r, expected, 8 * eps);
        EXPECT_NEAR(p, 1 - std::fabs(expected), 16 * eps);
    }
}

TEST(PearsnProb, FewerThanThreePairsGiveOne)
{
    // No degrees of freedom are left: p = 1 rather than the wrapped-round
    // count's meaningless value or 0/0.
    const float x[] = {0, 1, 2}, y[] = {0, 3, 7};
    const float expected_r[] = {0, 0, 1};
    for (unsigned long n : {0ul, 1ul, 2ul}) {
        SCOPED_TRACE(n);
        float r = -9, p = -9;
        pearsn_prob(x, y, n, &r, &p, nullptr);
        EXPECT_EQ(r, expected_r[n]);
        EXPECT_EQ(p, 1.0f);
    }
}

// Today's results, bit for bit, over a fixed grid (see the table's head).
#include "golden/pvalue.inc"

// A NaN statistic or p-value converts to NaN, never to a finite value: the
// walks of the inverses compare false against a NaN p and would climb to
// their upper end (54, 60, 1). pearsn_prob's NaN samples are in the sample
// tests' NaN table.
TEST(Conversions, NanGivesNan)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(std::isnan(t_to_p(nan, 10)));
    EXPECT_TRUE(std::isnan(r_to_p(nan, 10)));
    EXPECT_TRUE(std::isnan(r_to_p(nan, 1)));  // no degrees of freedom: 1 only for numbers
    EXPECT_TRUE(std::isnan(F_to_p(nan, 3, 10)));
    EXPECT_TRUE(std::isnan(p_to_t(nan, 10)));
    EXPECT_TRUE(std::isnan(p_to_r(nan, 10)));
    EXPECT_TRUE(std::isnan(p_to_F(nan, 3, 10)));
    EXPECT_TRUE(std::isnan(p_to_z(nan)));
    // Fewer than three pairs: p = 1 only for numbers.
    const float x[] = {0, 1, nan}, y[] = {0, 2, 3};
    float r = 0, p = 0;
    pearsn_prob(x, y, 2, &r, &p, nullptr);
    EXPECT_TRUE(std::isnan(r));
    EXPECT_TRUE(std::isnan(p));
}

TEST(Conversions, PinnedBitsOverAGrid)
{
    for (const std::string& d : golden::differences(golden::pvalue_run(), pvalue_pinned)) ADD_FAILURE() << d;
}

}  // namespace
