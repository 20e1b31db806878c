#include "numerics/stat.h"
#include "golden/sampletests_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

// Worked samples to every digit given, the degenerate paths with the outputs
// they leave alone, and agreement with references built here another way:
// long double sums, brute-force distribution functions and ranks.
namespace {

using ld = long double;
constexpr float eps = FLT_EPSILON;
const float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float untouched = -12345.0f;  // sentinel for outputs not to be written

// A 1-based sample: element 0 is padding, never read.
using Sample = std::vector<float>;
Sample sample(std::initializer_list<float> values)
{
    Sample s{untouched};
    s.insert(s.end(), values);
    return s;
}
unsigned long size(const Sample& s) { return s.size() - 1; }

// Deterministic pseudo-random values in [lo, hi): each test sees the same data.
Sample random_sample(unsigned long n, float lo, float hi, std::uint32_t seed)
{
    Sample s{untouched};
    for (unsigned long i = 0; i < n; i++) {
        seed = seed * 1664525u + 1013904223u;
        s.push_back(lo + (hi - lo) * static_cast<float>(seed >> 8) / 16777216.0f);
    }
    return s;
}

TEST(Avevar, WorkedSamples)
{
    float mean = 0, variance = 0;
    const Sample four = sample({1, 2, 3, 4});
    avevar(four.data(), 4, &mean, &variance);
    EXPECT_EQ(mean, 2.5f);
    EXPECT_NEAR(variance, 1.6666666, 5e-8);

    const Sample constant = sample({2, 2, 2});
    avevar(constant.data(), 3, &mean, &variance);
    EXPECT_EQ(mean, 2.0f);
    EXPECT_EQ(variance, 0.0f);

    const Sample one = sample({7.5f});
    avevar(one.data(), 1, &mean, &variance);
    EXPECT_EQ(mean, 7.5f);
    EXPECT_TRUE(std::isnan(variance));  // divisor n - 1 = 0
}

TEST(Avevar, AgreesWithLongDoubleOnAnOffsetSample)
{
    // Values near 1000 with a spread near 1: a one-pass formula would lose
    // the variance to cancellation. Float sums of 500 terms: 4 eps for the
    // mean, 16 for the variance (measured 0.4 and 2.7).
    const Sample s = random_sample(500, 999.0f, 1001.0f, 7);
    ld sum = 0;
    for (unsigned long j = 1; j <= 500; j++) sum += s[j];
    const ld mean = sum / 500;
    ld squares = 0;
    for (unsigned long j = 1; j <= 500; j++) squares += (s[j] - mean) * (s[j] - mean);
    const ld variance = squares / 499;
    float m = 0, v = 0;
    avevar(s.data(), 500, &m, &v);
    EXPECT_NEAR(m, mean, 4 * eps * mean);
    EXPECT_NEAR(v, variance, 16 * eps * variance);
}

struct TCase {
    const char* what;
    Sample a, b;
    double t, tolerance;
};

// Runs a t test over its table; the further out-argument must stay untouched.
template <std::size_t N>
void check_t(void (*test)(const float*, unsigned long, const float*, unsigned long, float*, float*),
             const TCase (&cases)[N])
{
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        float t = untouched, further = untouched;
        test(c.a.data(), size(c.a), c.b.data(), size(c.b), &t, &further);
        if (c.tolerance == 0)
            EXPECT_EQ(t, c.t);
        else
            EXPECT_NEAR(t, c.t, c.tolerance);
        EXPECT_EQ(further, untouched);
    }
}

TEST(Ttest, WorkedSamples)
{
    const TCase cases[] = {
        {"shifted by 2", sample({1, 2, 3, 4, 5}), sample({3, 4, 5, 6, 7}), -2, 0},
        {"both constant", sample({3, 3, 3}), sample({3, 3, 3}), 0, 0},
        {"uneven sizes", sample({2, 4, 6}), sample({1, 2, 3, 4}), 1.217997, 5e-7},
        {"one sample constant", sample({1, 2, 3, 4, 5}), sample({2, 2, 2}), 1.0606602, 5e-8},
    };
    check_t(ttest, cases);
}

TEST(Tutest, WorkedSamples)
{
    const TCase cases[] = {
        {"unequal sizes", sample({1, 2, 3, 4, 5}), sample({3, 4, 5, 6, 7, 8, 9}), -2.7774603, 5e-8},
        {"both variances zero", sample({1, 1}), sample({2, 2}), 0, 0},
        // Only one variance 0: t is formed as usual, 1/√(2.5/5).
        {"one variance zero", sample({1, 2, 3, 4, 5}), sample({2, 2, 2}), 1.4142135, 5e-8},
    };
    check_t(tutest, cases);
}

TEST(TTests, ConstantSamplesWithInexactFloatMeans)
{
    // n copies of v whose float mean is not v: every deviation is the same
    // round-off, and the corrected sum of squares came out -7.5e-20 for 371 x
    // 0.3 and 2.4e-21 for 185 x 0.1. A constant sample has variance 0, so
    // two of them give t = 0 (the first two pairs gave NaN, the last -1e10).
    struct Case {
        unsigned long n1;
        float v1;
        unsigned long n2;
        float v2;
    };
    for (const Case c : {Case{371, 0.3f, 3, 0.3f}, Case{2045, 0.3f, 60, 0}, Case{185, 0.1f, 30, 0.2f}}) {
        SCOPED_TRACE(std::to_string(c.n1) + " x " + std::to_string(c.v1));
        const Sample a(c.n1 + 1, c.v1), b(c.n2 + 1, c.v2);
        float mean = 0, variance = -1;
        avevar(a.data(), c.n1, &mean, &variance);
        EXPECT_EQ(variance, 0.0f);
        float sum = 0;  // the mean stays the float sum over n, round-off and all
        for (unsigned long j = 1; j <= c.n1; j++) sum += c.v1;
        EXPECT_EQ(mean, sum / static_cast<float>(c.n1));
        float t = -1, u = -1;
        ttest(a.data(), c.n1, b.data(), c.n2, &t, nullptr);
        tutest(a.data(), c.n1, b.data(), c.n2, &u, nullptr);
        EXPECT_EQ(t, 0.0f);
        EXPECT_EQ(u, 0.0f);
    }
}

TEST(TTests, AgreeWithLongDouble)
{
    // Means and variances from float sums over 40 and 60 values (a few eps
    // each); the difference of means (about 2 against means of 5 and 7)
    // magnifies their error: 16 eps (measured 6.6).
    const Sample a = random_sample(40, 0.0f, 10.0f, 1);
    const Sample b = random_sample(60, 1.0f, 13.0f, 2);
    auto moments = [](const Sample& s, ld& mean, ld& variance) {
        const unsigned long n = size(s);
        mean = 0;
        for (unsigned long j = 1; j <= n; j++) mean += s[j];
        mean /= n;
        variance = 0;
        for (unsigned long j = 1; j <= n; j++) variance += (s[j] - mean) * (s[j] - mean);
        variance /= n - 1;
    };
    ld ma, va, mb, vb;
    moments(a, ma, va);
    moments(b, mb, vb);
    const ld pooled = (39 * va + 59 * vb) / 98;
    const ld t_pooled = (ma - mb) / std::sqrt(pooled * (1.0L / 40 + 1.0L / 60));
    const ld t_welch = (ma - mb) / std::sqrt(va / 40 + vb / 60);
    float t = 0;
    ttest(a.data(), 40, b.data(), 60, &t, nullptr);
    EXPECT_NEAR(t, t_pooled, 16 * eps * std::fabs(t_pooled));
    tutest(a.data(), 40, b.data(), 60, &t, nullptr);
    EXPECT_NEAR(t, t_welch, 16 * eps * std::fabs(t_welch));
}

TEST(Kstwo, WorkedSamplesAndTies)
{
    struct Case {
        const char* what;
        Sample a, b;
        double D, tolerance;
    };
    const Case cases[] = {
        {"apart", sample({3, 1, 2}), sample({6, 4, 5}), 1, 0},
        {"equal", sample({0.5f, 0.25f, 0.75f}), sample({0.75f, 0.5f, 0.25f}), 0, 0},
        {"interleaved", sample({0.9f, 0.1f, 0.7f, 0.4f}), sample({0.5f, 0.2f, 0.3f}), 0.5, 0},
        // Equal values advance both sides: a one-sided step would report 0.5.
        {"ties", sample({2, 3, 1, 2}), sample({4, 2, 2}), 0.3333333, 5e-8},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.what);
        float D = untouched, further = untouched;
        Sample a_sorted = c.a, b_sorted = c.b;
        std::sort(a_sorted.begin() + 1, a_sorted.end());
        std::sort(b_sorted.begin() + 1, b_sorted.end());
        kstwo(c.a.data(), size(c.a), c.b.data(), size(c.b), &D, &further);
        if (c.tolerance == 0)
            EXPECT_EQ(D, c.D);
        else
            EXPECT_NEAR(D, c.D, c.tolerance);
        EXPECT_EQ(further, untouched);
        EXPECT_EQ(c.a, a_sorted);  // both samples come back sorted in place
        EXPECT_EQ(c.b, b_sorted);
    }
}

TEST(Kstwo, AgreesWithBruteForceDistance)
{
    // The largest gap between the two empirical distribution functions, each
    // evaluated at every data point by counting; same float quotients, so
    // the same value to the bit. Values on a coarse grid make ties common.
    for (std::uint32_t seed : {3u, 4u, 5u}) {
        SCOPED_TRACE(seed);
        Sample a = random_sample(37, 0, 20, seed), b = random_sample(23, 0, 20, seed + 100);
        for (float& v : a) v = std::floor(v);
        for (float& v : b) v = std::floor(v);
        float expected = 0;
        for (const Sample* s : {&a, &b})
            for (unsigned long k = 1; k < s->size(); k++) {
                const float x = (*s)[k];
                auto below = [x](const Sample& t) {
                    return static_cast<float>(
                        std::count_if(t.begin() + 1, t.end(), [x](float v) { return v <= x; }));
                };
                expected = std::max(expected, std::fabs(below(a) / 37 - below(b) / 23));
            }
        float D = 0;
        kstwo(a.data(), 37, b.data(), 23, &D, nullptr);
        EXPECT_EQ(D, expected);
    }
}

TEST(Kstwo, NanEndsTheMergeWithNan)
{
    // Neither side of the merge can advance past a NaN; it must still end.
    // Wherever the sort leaves the NaN, D is NaN.
    const Sample clean = sample({1, 2, 3, 4});
    for (int where = 1; where <= 4; where++)
        for (bool in_first : {true, false}) {
            SCOPED_TRACE(std::to_string(where) + (in_first ? " first" : " second"));
            Sample a = sample({1.5f, 2.5f, 3.5f, 4.5f}), b = clean;
            (in_first ? a : b)[where] = nan;
            float D = 0;
            kstwo(a.data(), 4, b.data(), 4, &D, nullptr);
            EXPECT_TRUE(std::isnan(D));
        }
    // A NaN in a part the merge never reaches (the other sample ends first).
    Sample a = sample({1, 2}), b = sample({5, 6, nan});
    float D = 0;
    kstwo(a.data(), 2, b.data(), 3, &D, nullptr);
    EXPECT_TRUE(std::isnan(D));
}

TEST(Pearsn, WorkedSamples)
{
    struct Case {
        const char* what;
        Sample x, y;
        float r;
    };
    const Case cases[] = {
        {"r = 0.5", sample({1, 2, 3}), sample({1, 3, 2}), 0.5f},
        {"constant x", sample({4, 4, 4, 4}), sample({1, 3, 2, 9}), 0.0f},
        // The float mean of seven 0.003 is not 0.003; r was -3e-8.
        {"constant x, inexact mean", sample({0.003f, 0.003f, 0.003f, 0.003f, 0.003f, 0.003f, 0.003f}),
         sample({1, 2, 3, 4, 5, 6, 8}), 0.0f},
        {"constant y, inexact mean", sample({1, 2, 3, 4, 5, 6, 8}),
         sample({0.003f, 0.003f, 0.003f, 0.003f, 0.003f, 0.003f, 0.003f}), 0.0f},
        {"no pairs", sample({}), sample({}), 0.0f},
        // Rounding gave 1 + 2^-21 for these five points on a line.
        {"collinear, r rounded past 1", sample({15, 9, 39, 20, 31}),
         sample({0x1.4433b6p+6f, 0x1.b91b74p+5f, 0x1.7165dp+7f, 0x1.9a935cp+6f, 0x1.2c4c7ep+7f}), 1.0f},
        {"anti-collinear", sample({15, 9, 39, 20, 31}),
         sample({-0x1.4433b6p+6f, -0x1.b91b74p+5f, -0x1.7165dp+7f, -0x1.9a935cp+6f, -0x1.2c4c7ep+7f}), -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        float r = untouched, f1 = untouched, f2 = untouched;
        pearsn(c.x.data(), c.y.data(), size(c.x), &r, &f1, &f2);
        EXPECT_EQ(r, c.r);
        EXPECT_EQ(f1, untouched);
        EXPECT_EQ(f2, untouched);
    }
}

TEST(Pearsn, AgreesWithLongDouble)
{
    // Float sums over 200 pairs and a float root: 8 eps (measured 0.2).
    const Sample x = random_sample(200, -5, 5, 11);
    Sample y = random_sample(200, -5, 5, 12);
    for (unsigned long j = 1; j <= 200; j++) y[j] += 0.5f * x[j];
    ld mx = 0, my = 0;
    for (unsigned long j = 1; j <= 200; j++) {
        mx += x[j];
        my += y[j];
    }
    mx /= 200;
    my /= 200;
    ld sxx = 0, syy = 0, sxy = 0;
    for (unsigned long j = 1; j <= 200; j++) {
        sxx += (x[j] - mx) * (x[j] - mx);
        syy += (y[j] - my) * (y[j] - my);
        sxy += (x[j] - mx) * (y[j] - my);
    }
    const ld expected = sxy / std::sqrt(sxx * syy);
    float r = 0;
    pearsn(x.data(), y.data(), 200, &r, nullptr, nullptr);
    EXPECT_NEAR(r, expected, 8 * eps);
    float r2 = 0, p = 0;
    pearsn_prob(x.data(), y.data(), 200, &r2, &p, nullptr);
    EXPECT_NEAR(r2, expected, 8 * eps);
}

TEST(Crank, MidRanksAndTieSums)
{
    struct Case {
        const char* what;
        Sample values, ranks;
        float ties;
    };
    const Case cases[] = {
        {"runs of two and three", sample({1, 2, 2, 3, 3, 3}), sample({1, 2.5f, 2.5f, 5, 5, 5}), 30},
        {"one run", sample({4, 4}), sample({1.5f, 1.5f}), 6},
        {"single", sample({1}), sample({1}), 0},
        {"run first", sample({0, 0, 0, 1}), sample({2, 2, 2, 4}), 24},
        {"no ties", sample({-3, 0.5f, 8}), sample({1, 2, 3}), 0},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.what);
        float ties = untouched;
        crank(size(c.values), c.values.data(), &ties);
        EXPECT_EQ(c.values, c.ranks);
        EXPECT_EQ(ties, c.ties);
    }
    // NaN equals nothing, not even another NaN: each is ranked alone.
    Sample with_nan = sample({1, nan, nan, 2});
    float ties = untouched;
    crank(4, with_nan.data(), &ties);
    EXPECT_EQ(with_nan, sample({1, 2, 3, 4}));
    EXPECT_EQ(ties, 0.0f);
}

struct Spear {
    float d = untouched, z = untouched, p = untouched, rs = untouched, rs_p = untouched;
};

Spear spear_of(const Sample& a, const Sample& b)
{
    Spear s;
    spear(a.data(), b.data(), size(a), &s.d, &s.z, &s.p, &s.rs, &s.rs_p);
    return s;
}

TEST(Spear, WorkedSamples)
{
    const Sample a = sample({1, 2, 3, 4, 5}), b = sample({5, 6, 7, 8, 7});
    const Spear s = spear_of(a, b);
    EXPECT_EQ(s.d, 3.5f);
    EXPECT_NEAR(s.z, -1.6415653, 5e-8);
    EXPECT_NEAR(s.p, 0.10068, 5e-6);
    EXPECT_NEAR(s.rs, 0.8207827, 5e-8);
    EXPECT_EQ(s.rs_p, untouched);
    EXPECT_EQ(a, sample({1, 2, 3, 4, 5}));  // the inputs are only read
    EXPECT_EQ(b, sample({5, 6, 7, 8, 7}));

    const Spear same = spear_of(a, a);
    EXPECT_EQ(same.d, 0.0f);
    EXPECT_EQ(same.z, -2.0f);
    EXPECT_NEAR(same.p, 0.0455003, 5e-8);
    EXPECT_EQ(same.rs, 1.0f);
    EXPECT_EQ(same.rs_p, untouched);

    const Spear reversed = spear_of(sample({1, 2, 3}), sample({3, 2, 1}));
    EXPECT_EQ(reversed.d, 8.0f);
    EXPECT_EQ(reversed.rs, -1.0f);
}

TEST(Spear, ConstantSampleTakesTheDegeneratePath)
{
    // All ties in one sample: no ranks to correlate. z and its p stay as they were.
    for (bool first : {true, false}) {
        SCOPED_TRACE(first);
        const Sample constant = sample({1, 1, 1}), rising = sample({1, 2, 3});
        const Spear s = first ? spear_of(constant, rising) : spear_of(rising, constant);
        EXPECT_EQ(s.d, 2.0f);
        EXPECT_EQ(s.rs, 0.0f);
        EXPECT_EQ(s.rs_p, 0.0f);
        EXPECT_EQ(s.z, untouched);
        EXPECT_EQ(s.p, untouched);
    }
}

TEST(Spear, AgreesWithBruteForceRanks)
{
    // Distinct values: ranks by counting, D exact (a sum of small integers),
    // rs = 1 - 6D/(n³ - n) and z = (D - E)/√V with E = (n³ - n)/6 and
    // V = (n-1) n² (n+1)² / 36. A few roundings in double and float: 4 eps.
    const unsigned long n = 50;
    const Sample a = random_sample(n, 0, 1, 21);
    Sample b = random_sample(n, 0, 1, 22);
    for (unsigned long j = 1; j <= n; j++) b[j] += a[j];
    auto rank = [](const Sample& s, unsigned long j) {
        return 1 + std::count_if(s.begin() + 1, s.end(), [&](float v) { return v < s[j]; });
    };
    ld D = 0;
    for (unsigned long j = 1; j <= n; j++) D += (rank(a, j) - rank(b, j)) * (rank(a, j) - rank(b, j));
    const ld k = static_cast<ld>(n) * n * n - n;
    const ld rs = 1 - 6 * D / k;
    const ld z = (D - k / 6) / std::sqrt((n - 1.0L) * n * n * (n + 1) * (n + 1) / 36);
    const Spear s = spear_of(a, b);
    EXPECT_EQ(s.d, D);
    EXPECT_NEAR(s.rs, rs, 4 * eps);
    EXPECT_NEAR(s.z, z, 4 * eps * std::fabs(z));
    // erfc(u) moves by 2u² = z² times a relative change of u: z's own few eps
    // (and the constant 1.4142136 for √2, 0.2 eps) are magnified that much.
    const ld p = std::erfc(std::fabs(z) / std::sqrt(2.0L));
    EXPECT_NEAR(s.p, p, (2 + 5 * z * z) * eps * p);
}

struct Line {
    float a = untouched, b = untouched, sa = untouched, sb = untouched, chi2 = untouched, q = untouched;
};

TEST(Fit, WorkedSamples)
{
    const Sample x = sample({1, 2, 3, 4}), y = sample({2, 4, 5, 8});
    struct Case {
        const char* what;
        const float* sigma;
        int weighted;
        double chi2, sa, sb, q;
    };
    const Sample ones = sample({1, 1, 1, 1}), halves = sample({0.5f, 0.5f, 0.5f, 0.5f});
    const Case cases[] = {
        // Without weights sigma is not read: null is fine.
        {"unweighted", nullptr, 0, 0.7, 0.7245688, 0.2645751, 1},
        {"sigma 1", ones.data(), 1, 0.7, 1.2247449, 0.4472136, 0.7046882},
        {"sigma 0.5", halves.data(), 1, 2.8, 0.6123725, 0.2236068, 0.2465971},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Line l;
        fit(x.data(), y.data(), 4, c.sigma, c.weighted, &l.a, &l.b, &l.sa, &l.sb, &l.chi2, &l.q);
        EXPECT_NEAR(l.a, 0, 5e-7);  // the data give 0 in exact arithmetic
        EXPECT_NEAR(l.b, 1.9, 5e-7);
        EXPECT_NEAR(l.chi2, c.chi2, 5e-6);
        EXPECT_NEAR(l.sa, c.sa, 5e-8);
        EXPECT_NEAR(l.sb, c.sb, 5e-8);
        EXPECT_NEAR(l.q, c.q, 5e-8);
    }
}

TEST(Fit, ManyPointsWithChiSquareNearTheirCount)
{
    // 1000 points off the line by +-0.99 with unit sigmas: chi2 near 980 and
    // fit_p = Q(499, chi2/2), beyond the first hundred terms of the series.
    const int n = 1000;
    std::vector<float> x(n + 1), y(n + 1), sigma(n + 1, 1.0f);
    for (int i = 1; i <= n; i++) {
        x[i] = static_cast<float>(i);
        y[i] = 2.0f + 0.5f * x[i] + (i % 2 ? 0.99f : -0.99f);
    }
    Line l;
    fit(x.data(), y.data(), n, sigma.data(), 1, &l.a, &l.b, &l.sa, &l.sb, &l.chi2, &l.q);
    EXPECT_NEAR(l.chi2, 980.09, 0.01);  // 980.1 less the rounding of 1000 float terms
    // Q(499, 490.045) = 0.65113 from the Poisson sum; the float ln Γ(499)
    // passed between the steps costs up to |ln Γ(499)|/2 FLT_EPSILON, 1.5e-4.
    EXPECT_NEAR(l.q, 0.65113, 1.5e-4);
}

TEST(Fit, AgreesWithLongDoubleNormalEquations)
{
    // Weighted least squares solved directly in long double, on points
    // scattered by about their sigma (chi2 near its 28 degrees of freedom).
    // Float sums over 30 points cost a few eps each: 8 eps (measured up to 2);
    // the intercept (Sy - slope·Sx)/W cancels, so 32 eps absolute (measured
    // 8.3); fit_p is 1 - P from the series, absolute as in gammq (0.3).
    const int n = 30;
    const Sample x = random_sample(n, 0, 10, 31);
    Sample y = random_sample(n, -0.5f, 0.5f, 32), sigma = random_sample(n, 0.2f, 1.0f, 33);
    for (int i = 1; i <= n; i++) y[i] = 1.5f + 0.75f * x[i] + 3.4f * sigma[i] * y[i];
    ld S = 0, Sx = 0, Sy = 0, Sxx = 0, Sxy = 0;
    for (int i = 1; i <= n; i++) {
        const ld w = 1 / (static_cast<ld>(sigma[i]) * sigma[i]);
        S += w;
        Sx += w * x[i];
        Sy += w * y[i];
        Sxx += w * x[i] * x[i];
        Sxy += w * x[i] * y[i];
    }
    const ld delta = S * Sxx - Sx * Sx;
    const ld a = (Sxx * Sy - Sx * Sxy) / delta, b = (S * Sxy - Sx * Sy) / delta;
    ld chi2 = 0;
    for (int i = 1; i <= n; i++) {
        const ld residual = (y[i] - a - b * x[i]) / sigma[i];
        chi2 += residual * residual;
    }
    Line l;
    fit(x.data(), y.data(), n, sigma.data(), 1, &l.a, &l.b, &l.sa, &l.sb, &l.chi2, &l.q);
    EXPECT_NEAR(l.b, b, 8 * eps * b);
    EXPECT_NEAR(l.a, a, 32 * eps);
    EXPECT_NEAR(l.sa, std::sqrt(Sxx / delta), 8 * eps * std::sqrt(Sxx / delta));
    EXPECT_NEAR(l.sb, std::sqrt(S / delta), 8 * eps * std::sqrt(S / delta));
    EXPECT_NEAR(l.chi2, chi2, 8 * eps * chi2);
    // Q(14, chi2/2) = e^-x Σ_{k<14} x^k/k! with x = chi2/2.
    ld q = 0, term = 1;
    for (int k = 0; k < 14; k++) {
        q += term;
        term = term * (chi2 / 2) / (k + 1);
    }
    q *= std::exp(-chi2 / 2);
    EXPECT_GT(q, 0.1L);
    EXPECT_LT(q, 0.9L);
    EXPECT_NEAR(l.q, q, 16 * eps);
}

// Today's results, bit for bit, over a fixed grid (see the table's head).
#include "golden/sampletests.inc"

// Without weights a count below 1 reads no point; even the lowest ints must
// not overflow on the way (count - 2).
TEST(Fit, CountBelowOneReadsNothing)
{
    for (int count : {0, -1, std::numeric_limits<int>::min() + 1, std::numeric_limits<int>::min()}) {
        SCOPED_TRACE(count);
        Line l;
        float* none = nullptr;
        fit(none, none, count, none, 0, &l.a, &l.b, &l.sa, &l.sb, &l.chi2, &l.q);
        EXPECT_EQ(l.chi2, 0.0f);
        EXPECT_EQ(l.q, 1.0f);
    }
}

// A NaN anywhere in the data makes every statistic derived from them NaN:
// the guards that send degenerate samples to r = 0 ("no correlation") or
// p = 1 compare false for NaN and must not report a plausible number. Each
// case puts one NaN into otherwise ordinary samples, in either sample, at
// the first, a middle and the last position, and into a constant sample,
// whose fallback would otherwise hide it.
TEST(SampleTests, NanInTheDataGivesNanForEveryResult)
{
    struct Case {
        const char* what;
        Sample x, y;
    };
    const Case cases[] = {
        {"x first", sample({nan, 2, 3, 4, 5}), sample({1, 3, 2, 5, 4})},
        {"x middle", sample({1, 2, nan, 4, 5}), sample({1, 3, 2, 5, 4})},
        {"y last", sample({1, 2, 3, 4, 5}), sample({1, 3, 2, 5, nan})},
        {"x constant, y middle", sample({2, 2, 2, 2, 2}), sample({1, 3, nan, 5, 4})},
        {"both", sample({1, nan, 3, 4, 5}), sample({nan, 3, 2, 5, 4})},
        {"x all NaN", sample({nan, nan, nan, nan, nan}), sample({1, 3, 2, 5, 4})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const unsigned long n = size(c.x);
        const bool x_has_nan = std::any_of(c.x.begin() + 1, c.x.end(), [](float v) { return std::isnan(v); });
        float mean, variance;
        avevar((x_has_nan ? c.x : c.y).data(), n, &mean, &variance);
        EXPECT_TRUE(std::isnan(mean));
        EXPECT_TRUE(std::isnan(variance));

        float t = untouched;
        ttest(c.x.data(), n, c.y.data(), n, &t, nullptr);
        EXPECT_TRUE(std::isnan(t));
        t = untouched;
        tutest(c.x.data(), n, c.y.data(), n, &t, nullptr);
        EXPECT_TRUE(std::isnan(t));

        float r = untouched;
        pearsn(c.x.data(), c.y.data(), n, &r, nullptr, nullptr);
        EXPECT_TRUE(std::isnan(r));
        float p = untouched;
        r = untouched;
        pearsn_prob(c.x.data(), c.y.data(), n, &r, &p, nullptr);
        EXPECT_TRUE(std::isnan(r));
        EXPECT_TRUE(std::isnan(p));

        float out[5] = {untouched, untouched, untouched, untouched, untouched};
        spear(c.x.data(), c.y.data(), n, &out[0], &out[1], &out[2], &out[3], &out[4]);
        for (float v : out) EXPECT_TRUE(std::isnan(v)) << v;

        Sample a = c.x, b = c.y;
        float D = untouched;
        kstwo(a.data(), n, b.data(), n, &D, nullptr);
        EXPECT_TRUE(std::isnan(D));

        const Sample sigma = sample({1, 1, 1, 1, 1});
        for (int weighted : {0, 1}) {
            SCOPED_TRACE(weighted);
            float l[6] = {untouched, untouched, untouched, untouched, untouched, untouched};
            fit(c.x.data(), c.y.data(), static_cast<int>(n), sigma.data(), weighted, &l[0], &l[1],
                &l[2], &l[3], &l[4], &l[5]);
            // With weights the standard errors come from x and sigma alone.
            const bool errors_from_y = !weighted;
            for (int k = 0; k < 6; k++) {
                if (x_has_nan || errors_from_y || (k != 2 && k != 3)) {
                    EXPECT_TRUE(std::isnan(l[k])) << k << ": " << l[k];
                }
            }
        }
    }
    // A NaN among the weights of a weighted fit.
    const Sample x = sample({1, 2, 3, 4}), y = sample({2, 4, 5, 8}), sigma = sample({1, 1, nan, 1});
    float l[6];
    fit(x.data(), y.data(), 4, sigma.data(), 1, &l[0], &l[1], &l[2], &l[3], &l[4], &l[5]);
    for (float v : l) EXPECT_TRUE(std::isnan(v)) << v;
}

TEST(SampleTests, PinnedBitsOverAGrid)
{
    for (const std::string& d : golden::differences(golden::sampletests_run(), sampletests_pinned)) ADD_FAILURE() << d;
}

}  // namespace
