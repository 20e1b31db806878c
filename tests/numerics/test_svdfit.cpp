#include "numerics/stat.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <random>
#include <vector>

namespace {

using support::Mat;
using support::Vec;

// Everything one svdfit call needs beside the data.
struct Fit {
    int n_data, n_params;
    Mat u, v;
    Vec params, w;
    float chi2 = -1;
    Fit(int points, int terms)
        : n_data(points), n_params(terms), u(points, terms), v(terms, terms), params(terms), w(terms)
    {
    }
    void run(const Vec& x, const Vec& y, const Vec& sigma, void (*basis)(float, float*, int))
    {
        svdfit(x.v, y.v, sigma.v, n_data, params.v, n_params, u, v, w.v, &chi2, basis);
    }
};

TEST(Fpoly, PowersByRepeatedMultiplication)
{
    Vec t(4, -1.0f);
    fpoly(2.0f, t.v, 4);
    EXPECT_EQ(t[1], 1.0f);
    EXPECT_EQ(t[2], 2.0f);
    EXPECT_EQ(t[3], 4.0f);
    EXPECT_EQ(t[4], 8.0f);
    fpoly(5.0f, t.v, 1);
    EXPECT_EQ(t[1], 1.0f);
    EXPECT_EQ(t[2], 2.0f);  // beyond the count: untouched
    fpoly(5.0f, t.v, 0);    // no term at all: nothing written
    fpoly(5.0f, t.v, -3);
    EXPECT_EQ(t[1], 1.0f);
}

TEST(Svdfit, ExactLine)
{
    Vec x{1, 2, 3}, y{3, 5, 7}, sigma(3, 1.0f);
    Fit fit(3, 2);
    fit.run(x, y, sigma, fpoly);
    EXPECT_NEAR(fit.params[1], 1.0f, 1e-5);
    EXPECT_NEAR(fit.params[2], 2.0f, 1e-5);
    EXPECT_NEAR(fit.chi2, 0.0f, 1e-10);
}

// Anscombe's quartet, set I (Anscombe 1973): published fit y = 3.0001 +
// 0.5001 x, residual sum of squares 13.763 (exact least squares:
// 3.000090909, 0.500090909, 13.76269).
const std::initializer_list<float> anscombe_x = {10, 8, 13, 9, 11, 14, 6, 4, 12, 7, 5};
const std::initializer_list<float> anscombe_y = {8.04f, 6.95f, 7.58f, 8.81f, 8.33f, 9.96f,
                                                 7.24f, 4.26f, 10.84f, 4.82f, 5.68f};

// The design matrix has condition number k = 29 and the residual is sizeable,
// so float least squares may lose about (k + k^2 |r| / (|A| |x|)) * 6e-8,
// i.e. 3e-6 relative (seen: 1e-7); the bounds are 1e-5 relative.
TEST(Svdfit, PublishedStraightLine)
{
    Vec x(anscombe_x), y(anscombe_y), sigma(11, 1.0f);
    Fit fit(11, 2);
    fit.run(x, y, sigma, fpoly);
    EXPECT_NEAR(fit.params[1], 3.000090909, 3e-5);
    EXPECT_NEAR(fit.params[2], 0.500090909, 5e-6);
    EXPECT_NEAR(fit.chi2, 13.76269, 13.76 * 1e-5);
}

// {1, x, x}: the two equal columns leave one singular value at round-off
// level, which must be dropped; the minimum-norm solution then splits the
// slope evenly and fits as well as {1, x}.
void line_with_duplicate(float x, float* f, int)
{
    f[1] = 1;
    f[2] = x;
    f[3] = x;
}

TEST(Svdfit, DuplicatedBasisDropsTheSingularValue)
{
    Vec x(anscombe_x), y(anscombe_y), sigma(11, 1.0f);
    Fit fit(11, 3);
    fit.run(x, y, sigma, line_with_duplicate);
    int zeros = 0;
    for (int j = 1; j <= 3; j++) zeros += fit.w[j] == 0.0f;
    EXPECT_EQ(zeros, 1);
    EXPECT_NEAR(fit.params[1], 3.000090909, 3e-5);
    EXPECT_NEAR(fit.params[2], 0.500090909 / 2, 5e-6);
    EXPECT_NEAR(fit.params[3], 0.500090909 / 2, 5e-6);
    EXPECT_NEAR(fit.chi2, 13.76269, 13.76 * 1e-5);
}

// Point 1 sees only the first function (1), point 2 only the second
// (second_value): the singular values are 1 and second_value.
float second_value;
void unit_and_second(float x, float* f, int)
{
    f[1] = x == 1.0f ? 1.0f : 0.0f;
    f[2] = x == 1.0f ? 0.0f : second_value;
}

// The cut is strict: a singular value equal to 1e-5 of the largest (limit
// formed in double, then rounded: exactly 1e-5f here) survives and keeps its
// coefficient; one just below it is dropped and the coefficient is 0. The
// rank a caller reads off w is the count of nonzero values.
TEST(Svdfit, SingularValueAtTheCutSurvives)
{
    struct Case {
        float small;   // the second basis function's value at point 2
        float param2;  // its fitted coefficient
        int rank;
    };
    const Case cases[] = {{1e-5f, 2.0f, 2}, {std::nextafter(1e-5f, 0.0f), 0.0f, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.small);
        Vec x({1.0f, 2.0f}), y({3.0f, 2.0f * c.small}), sigma(2, 1.0f);
        Fit fit(2, 2);
        second_value = c.small;
        fit.run(x, y, sigma, unit_and_second);
        int rank = 0;
        for (int j = 1; j <= 2; j++) rank += fit.w[j] != 0.0f;
        EXPECT_EQ(rank, c.rank);
        EXPECT_EQ(fit.params[1], 3.0f);
        EXPECT_NEAR(fit.params[2], c.param2, 2e-6f);
    }
}

TEST(Svdfit, ScalingSigmaKeepsParamsAndDividesChiSquare)
{
    Vec x(anscombe_x), y(anscombe_y), sigma1(11, 1.0f), sigma3(11, 3.0f);
    Fit fit1(11, 3), fit3(11, 3);
    fit1.run(x, y, sigma1, fpoly);
    fit3.run(x, y, sigma3, fpoly);
    for (int j = 1; j <= 3; j++) {
        // Only rounding of 1/3 separates the two systems.
        EXPECT_NEAR(fit3.params[j], fit1.params[j], 1e-5 * (1 + std::fabs(fit1.params[j]))) << j;
    }
    EXPECT_NEAR(fit3.chi2, fit1.chi2 / 9, fit1.chi2 / 9 * 1e-5);
}

void zero_basis(float, float* f, int n)
{
    for (int j = 1; j <= n; j++) f[j] = 0;
}

TEST(Svdfit, ZeroBasisGivesZeroCoefficients)
{
    Vec x{1, 2, 3}, y{1, -1, 2}, sigma{1, 2, 1};
    Fit fit(3, 2);
    fit.params[1] = fit.params[2] = 9;
    fit.run(x, y, sigma, zero_basis);
    EXPECT_EQ(fit.w[1], 0.0f);
    EXPECT_EQ(fit.w[2], 0.0f);
    EXPECT_EQ(fit.params[1], 0.0f);
    EXPECT_EQ(fit.params[2], 0.0f);
    EXPECT_EQ(fit.chi2, 1.0f + 0.25f + 4.0f);
}

// Weighted cubic on random data against the normal equations solved in
// double: an independent route to the same least-squares solution. The
// weighted design matrix has condition number 2e2, so the float fit may be
// off by about 2e2 * 6e-8 = 1.2e-5 per unit coefficient (seen: 3e-6); the
// bound is 1e-4 on coefficients of order 1.
TEST(Svdfit, AgreesWithNormalEquationsInDouble)
{
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> u01(0.0f, 1.0f);
    const int n = 50, p = 4;
    Vec x(n), y(n), sigma(n);
    for (int i = 1; i <= n; i++) {
        x[i] = 2 * u01(gen);
        y[i] = 1 - 2 * x[i] + 0.5f * x[i] * x[i] * x[i] + 0.1f * (u01(gen) - 0.5f);
        sigma[i] = 0.05f + 0.1f * u01(gen);
    }
    Fit fit(n, p);
    fit.run(x, y, sigma, fpoly);

    double a[p][p + 1] = {};
    for (int i = 1; i <= n; i++) {
        double f[p], wi = 1.0 / (double(sigma[i]) * sigma[i]);
        for (int j = 0; j < p; j++) f[j] = std::pow(double(x[i]), j);
        for (int j = 0; j < p; j++) {
            for (int k = 0; k < p; k++) a[j][k] += wi * f[j] * f[k];
            a[j][p] += wi * f[j] * y[i];
        }
    }
    for (int c = 0; c < p; c++) {  // Gauss-Jordan in double, no pivoting needed (SPD)
        for (int r = 0; r < p; r++) {
            if (r == c) continue;
            const double factor = a[r][c] / a[c][c];
            for (int k = c; k <= p; k++) a[r][k] -= factor * a[c][k];
        }
    }
    double chi2 = 0;
    for (int i = 1; i <= n; i++) {
        double s = 0;
        for (int j = 0; j < p; j++) s += a[j][p] / a[j][j] * std::pow(double(x[i]), j);
        chi2 += std::pow((y[i] - s) / sigma[i], 2);
    }
    for (int j = 0; j < p; j++) {
        EXPECT_NEAR(fit.params[j + 1], a[j][p] / a[j][j], 1e-4) << "coefficient " << j;
    }
    EXPECT_NEAR(fit.chi2, chi2, chi2 * 1e-4);
}

TEST(Svdfit, SizesBelowOneFitNothing)
{
    Vec x{1, 2}, y{1, 2}, sigma{1, 1};
    Fit fit(2, 1);
    fit.params[1] = fit.w[1] = 5;
    svdfit(x.v, y.v, sigma.v, 2, fit.params.v, 0, fit.u, fit.v, fit.w.v, &fit.chi2, fpoly);
    EXPECT_EQ(fit.chi2, 0.0f);
    svdfit(x.v, y.v, sigma.v, 0, fit.params.v, 1, fit.u, fit.v, fit.w.v, &fit.chi2, fpoly);
    EXPECT_EQ(fit.params[1], 5.0f);
    EXPECT_EQ(fit.w[1], 5.0f);
}

}  // namespace
