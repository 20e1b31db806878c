#include "numerics/stat.h"
#include "support.h"
#include "golden/mrqmin_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using support::Mat;
using support::Vec;

TEST(Fgauss, ValuesAndDerivativesOfOneTriple)
{
    Vec p{1, 0, 1}, d(3);
    float y = -1;
    fgauss(0.0f, p.v, &y, d.v, 3);
    EXPECT_EQ(y, 1.0f);
    EXPECT_EQ(d[1], 1.0f);
    EXPECT_EQ(d[2], 0.0f);
    EXPECT_EQ(d[3], 0.0f);

    // At x = 1: e = exp(-1); dy/dE = 2 B e z / G and dy/dG = 2 B e z^2 / G.
    fgauss(1.0f, p.v, &y, d.v, 3);
    const float e = static_cast<float>(std::exp(-1.0));
    EXPECT_EQ(y, e);
    EXPECT_EQ(d[1], e);
    EXPECT_FLOAT_EQ(d[2], 2 * e);
    EXPECT_FLOAT_EQ(d[3], 2 * e);
}

TEST(Fgauss, SumsTriplesAndIgnoresAnIncompleteLastOne)
{
    // Two whole triples, then arrays of 7 and 8 that end in a partial triple;
    // the arrays are exactly n long, so ASan reports any reach beyond.
    for (int n : {6, 7, 8}) {
        SCOPED_TRACE(n);
        Vec p(n, 5.0f), d(n, -1.0f);
        p[1] = 2; p[2] = 1; p[3] = 0.5f;   // 2 exp(-((x-1)/0.5)^2)
        p[4] = 3; p[5] = -1; p[6] = 2;     // 3 exp(-((x+1)/2)^2)
        float y;
        fgauss(0.0f, p.v, &y, d.v, n);
        const double expected = 2 * std::exp(-4.0) + 3 * std::exp(-0.25);
        EXPECT_NEAR(y, expected, 4e-7);
        EXPECT_NEAR(d[4], std::exp(-0.25), 1e-7);
        for (int i = 7; i <= n; i++) EXPECT_EQ(d[i], 0.0f) << "left-over parameter " << i;
    }
}

// A model linear in its parameters, y = a1 + a2 x + a3 x^2, whose curvature
// and gradient are plain weighted sums; all inputs are small integers and
// powers of two, so every sum is exact.
void quadratic(float x, float* a, float* y, float* d, int)
{
    d[1] = 1;
    d[2] = x;
    d[3] = x * x;
    *y = a[1] + a[2] * x + a[3] * x * x;
}

TEST(Mrqcof, PacksFittedParametersInMaskOrder)
{
    Vec x{-1, 0, 1, 2}, y{1, 0, 3, 4}, sigma{1, 2, 1, 0.5f};
    Vec a{0.5f, 0, 1};  // model values 1.5, 0.5, 1.5, 4.5
    int mask[] = {0, 1, 0, 1};  // fit a1 and a3 ([0] unused)
    Mat alpha(3);
    Vec beta(3, 99.0f);
    alpha[3][3] = 99.0f;  // outside the packed 2x2 block: must stay
    float chi2 = -1;
    mrqcof(x.v, y.v, sigma.v, 4, a.v, mask, 3, alpha.m, beta.v, &chi2, quadratic);
    // weights 1, 1/4, 1, 4; residuals -0.5, -0.5, 1.5, -0.5
    // alpha = [[sum w, sum w x^2], [sum w x^2, sum w x^4]]
    EXPECT_EQ(alpha[1][1], 1 + 0.25f + 1 + 4);
    EXPECT_EQ(alpha[1][2], 1 + 0 + 1 + 16);
    EXPECT_EQ(alpha[2][1], alpha[1][2]);
    EXPECT_EQ(alpha[2][2], 1 + 0 + 1 + 64);
    EXPECT_EQ(alpha[3][3], 99.0f);
    // beta = [sum w r, sum w r x^2]
    EXPECT_EQ(beta[1], -0.5f - 0.125f + 1.5f - 2);
    EXPECT_EQ(beta[2], -0.5f + 0 + 1.5f - 8);
    EXPECT_EQ(beta[3], 99.0f);
    EXPECT_EQ(chi2, 0.25f + 0.0625f + 2.25f + 1);
}

// After a rejected first step; 0.001 * 10 in float is not the float nearest 0.01.
const float lambda_after_first_rejection = 0.001f * 10.0f;

// The exact-data fit of one Gaussian, y = 2 exp(-x^2) at x = -2, -1.5, ..., 2
// with sigma = 1, started from (1, 0.5, 1.5).
struct GaussFit : testing::Test {
    static constexpr int n = 9;
    Vec x, y, sigma, a;
    Mat covar, alpha;
    float chi2 = 0, lambda = -1;
    GaussFit() : x(n), y(n), sigma(n, 1.0f), a{1, 0.5f, 1.5f}, covar(3), alpha(3)
    {
        for (int i = 1; i <= n; i++) {
            x[i] = -2.0f + 0.5f * static_cast<float>(i - 1);
            y[i] = 2.0f * static_cast<float>(std::exp(-double(x[i]) * x[i]));
        }
    }
    void step(int* mask)
    {
        mrqmin(x.v, y.v, sigma.v, n, a.v, mask, 3, covar.m, alpha.m, &chi2, fgauss, &lambda);
    }
};

TEST_F(GaussFit, StepByStepTowardTheTrueParameters)
{
    int mask[] = {0, 1, 1, 1};
    step(mask);
    // The first trial (chi^2 about 2.879) is rejected: lambda 0.001 -> 0.01,
    // chi^2 stays that of the start, params stay.
    EXPECT_NEAR(chi2, 2.830, 5e-4);
    EXPECT_EQ(lambda, lambda_after_first_rejection);
    EXPECT_EQ(a[1], 1.0f);
    EXPECT_EQ(a[2], 0.5f);
    EXPECT_EQ(a[3], 1.5f);

    // From then on each call either lowers chi^2 and divides lambda by ten,
    // or restores everything and multiplies lambda by ten.
    int accepted = 0;
    for (int call = 0; call < 40; call++) {
        SCOPED_TRACE(call);
        const float before_chi2 = chi2, before_lambda = lambda;
        const float before_a[] = {a[1], a[2], a[3]};
        const float before_alpha = alpha[2][3];
        step(mask);
        if (chi2 < before_chi2) {
            accepted++;
            EXPECT_EQ(lambda, static_cast<float>(before_lambda * 0.1));
        } else {
            EXPECT_EQ(chi2, before_chi2);
            EXPECT_EQ(lambda, before_lambda * 10.0f);
            EXPECT_EQ(a[1], before_a[0]);
            EXPECT_EQ(a[2], before_a[1]);
            EXPECT_EQ(a[3], before_a[2]);
            EXPECT_EQ(alpha[2][3], before_alpha);
        }
    }
    EXPECT_GT(accepted, 3);
    // Exact data: float round-off in y and the model limits chi^2 and the
    // parameters, not the method.
    EXPECT_LT(chi2, 1e-10f);
    EXPECT_NEAR(a[1], 2.0f, 1e-5);
    EXPECT_NEAR(a[2], 0.0f, 1e-5);
    EXPECT_NEAR(a[3], 1.0f, 1e-5);

    // Final call: covariance = inverse of the curvature; nothing else moves.
    const float final_a2 = a[2], final_chi2 = chi2, final_alpha = alpha[1][2];
    lambda = 0;
    step(mask);
    EXPECT_EQ(a[2], final_a2);
    EXPECT_EQ(chi2, final_chi2);
    EXPECT_EQ(alpha[1][2], final_alpha);
    for (int i = 1; i <= 3; i++) {
        for (int j = 1; j <= 3; j++) {
            double s = 0;
            for (int k = 1; k <= 3; k++) s += double(alpha[i][k]) * covar[k][j];
            EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-5) << i << "," << j;
            EXPECT_EQ(covar[i][j], covar[j][i]);
        }
    }
}

// A fixed parameter never moves and its derivative is never read: a model
// that reports NaN for it would poison the curvature if it were.
void fgauss_nan_centre(float x, float* a, float* y, float* d, int n)
{
    fgauss(x, a, y, d, n);
    d[2] = std::nanf("");
}

TEST_F(GaussFit, FixedParameterStaysAndGetsZeroCovariance)
{
    a[2] = 0.0f;  // the true centre, held fixed
    int mask[] = {0, 1, 0, 1};
    auto call = [&] {
        mrqmin(x.v, y.v, sigma.v, n, a.v, mask, 3, covar.m, alpha.m, &chi2, fgauss_nan_centre,
               &lambda);
    };
    call();
    for (int i = 0; i < 20; i++) call();
    EXPECT_EQ(a[2], 0.0f);
    EXPECT_NEAR(a[1], 2.0f, 1e-5);
    EXPECT_NEAR(a[3], 1.0f, 1e-5);
    EXPECT_FALSE(std::isnan(alpha[1][1] + alpha[1][2] + alpha[2][2]));
    lambda = 0;
    call();
    for (int k = 1; k <= 3; k++) {
        EXPECT_EQ(covar[2][k], 0.0f);
        EXPECT_EQ(covar[k][2], 0.0f);
    }
    EXPECT_GT(covar[1][1], 0.0f);
    EXPECT_GT(covar[3][3], 0.0f);
    EXPECT_EQ(covar[1][3], covar[3][1]);
}

TEST_F(GaussFit, PerfectStartRejectsEveryStep)
{
    a[1] = 2; a[2] = 0; a[3] = 1;
    // Data made by the model itself, so every residual is exactly zero.
    for (int i = 1; i <= n; i++) {
        float d[4];
        fgauss(x[i], a.v, &y[i], d, 3);
    }
    int mask[] = {0, 1, 1, 1};
    float expected_lambda = lambda_after_first_rejection;
    for (int call = 0; call < 5; call++) {
        step(mask);
        EXPECT_EQ(chi2, 0.0f);
        EXPECT_EQ(lambda, expected_lambda);
        expected_lambda *= 10.0f;
    }
    EXPECT_EQ(a[1], 2.0f);
    lambda = 0;
    step(mask);
}

TEST_F(GaussFit, ReopeningReleasesTheOpenFitAndStartsAfresh)
{
    int mask[] = {0, 1, 1, 1};
    step(mask);
    step(mask);
    // A second initial call while the first fit is open (LeakSanitizer would
    // report the first fit's storage if it were dropped).
    a[1] = 1; a[2] = 0.5f; a[3] = 1.5f;
    lambda = -1;
    step(mask);
    EXPECT_NEAR(chi2, 2.830, 5e-4);
    EXPECT_EQ(lambda, lambda_after_first_rejection);
    lambda = 0;
    step(mask);
    // No fit is open now: a further call changes nothing.
    const float before = covar[1][1];
    lambda = 0.5f;
    step(mask);
    EXPECT_EQ(lambda, 0.5f);
    EXPECT_EQ(covar[1][1], before);
    EXPECT_EQ(a[1], 1.0f);
}

TEST_F(GaussFit, MaskFittingNothingRejectsStepsAndClearsCovariance)
{
    int mask[] = {0, 0, 0, 0};
    covar[1][1] = covar[3][2] = 7.0f;
    step(mask);
    EXPECT_NEAR(chi2, 2.830, 5e-4);
    step(mask);
    EXPECT_EQ(lambda, lambda_after_first_rejection * 10.0f);
    EXPECT_EQ(a[1], 1.0f);
    lambda = 0;
    step(mask);
    for (int i = 1; i <= 3; i++) {
        for (int j = 1; j <= 3; j++) EXPECT_EQ(covar[i][j], 0.0f);
    }
}

// A published problem: Misra1a (dental research, y = b1 (1 - exp(-b2 x)),
// 14 points) from the NIST StRD nonlinear regression suite, certified
// b1 = 238.94212918, b2 = 5.5015643181e-4, residual sum of squares
// 0.12455138894. Started from the suite's first start (500, 1e-4).
void misra1a(float x, float* b, float* y, float* d, int)
{
    const float e = std::exp(-b[2] * x);
    *y = b[1] * (1 - e);
    d[1] = 1 - e;
    d[2] = b[1] * x * e;
}

TEST(Mrqmin, ReachesCertifiedValuesOfMisra1a)
{
    Vec x{77.6f, 114.9f, 141.1f, 190.8f, 239.9f, 289.0f, 332.8f,
          378.4f, 434.8f, 477.3f, 536.8f, 593.1f, 689.1f, 760.0f};
    Vec y{10.07f, 14.73f, 17.94f, 23.93f, 29.61f, 35.18f, 40.02f,
          44.82f, 50.76f, 55.05f, 61.01f, 66.40f, 75.47f, 81.78f};
    Vec sigma(14, 1.0f), b{500.0f, 1e-4f};
    Mat covar(2), alpha(2);
    int mask[] = {0, 1, 1};
    float chi2 = 0, lambda = -1;
    // Stop as a driver would: after five calls in a row that leave chi^2
    // nearly unchanged.
    int quiet = 0;
    for (int calls = 0; calls < 500 && quiet < 5; calls++) {
        const float before = chi2;
        mrqmin(x.v, y.v, sigma.v, 14, b.v, mask, 2, covar.m, alpha.m, &chi2, misra1a, &lambda);
        quiet = (calls > 0 && before - chi2 <= 1e-6f * chi2) ? quiet + 1 : 0;
    }
    lambda = 0;
    mrqmin(x.v, y.v, sigma.v, 14, b.v, mask, 2, covar.m, alpha.m, &chi2, misra1a, &lambda);
    // Each residual (about 0.1) is the difference of two floats near 80, so
    // it carries an error of about 80 * 6e-8 = 5e-6, i.e. 5e-5 of itself:
    // chi^2 is good to about 1e-4. At the minimum that error moves the
    // parameters far less (seen: 5e-7 relative); 1e-5 leaves room for
    // another compiler's exp.
    EXPECT_NEAR(b[1], 238.94212918, 238.94 * 1e-5);
    EXPECT_NEAR(b[2], 5.5015643181e-4, 5.5e-4 * 1e-5);
    EXPECT_NEAR(chi2, 0.12455138894, 0.1246 * 1e-4);
    // Standard errors from the covariance scaled by the residual variance:
    // certified 2.7070075241 and 7.2668688436e-6 (seen: 1e-4 relative).
    const double s2 = chi2 / (14 - 2);
    EXPECT_NEAR(std::sqrt(covar[1][1] * s2), 2.7070075241, 2.707 * 1e-3);
    EXPECT_NEAR(std::sqrt(covar[2][2] * s2), 7.2668688436e-6, 7.27e-6 * 1e-3);
}

// Today's results, bit for bit, over a fixed grid (see the table's head).
#include "golden/mrqmin.inc"

TEST(Mrqmin, PinnedBitsOverAGrid)
{
    for (const std::string& d : golden::differences(golden::mrqmin_run(), mrqmin_pinned)) ADD_FAILURE() << d;
}

}  // namespace
