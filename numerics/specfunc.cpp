// Special functions: log-gamma, incomplete beta and gamma, erfc, and the
// Kolmogorov-Smirnov tail.
//
// Every routine follows a fixed mix of float and double, step by step: callers
// compare results with published single-precision values, and a version that
// worked throughout in double would differ from them in the last digits. So
// each cast below marks a rounding that belongs to the result; none of them is
// incidental.
#include "numerics/specfunc.h"
#include "numerics/nrutil.h"

#include <cmath>
#include <limits>

namespace {

constexpr int max_iterations = 100;  // probks: where it has not settled, Q_KS is 1 to float
constexpr double relative_tolerance = 3e-7;

// betacf near its switch point needs about 3.2 cbrt(s) steps for shapes s
// (measured from 1e-3 to 1e16): over 100 from s = 3e4 on, as in F_to_p with
// 1e5 degrees of freedom on both sides. 2^20 steps cover shapes to about
// 3e16; far beyond that betai's front factor, a difference of log-gammas near
// s ln s in double, has lost every float digit anyway.
constexpr long beta_fraction_limit = 1L << 20;

// gser and gcf run until they converge; these limits only stop a call made
// on the wrong side of x = a + 1, where neither need settle in float.
//
// The series, for x < a + 1: after its first term x/k <= 1 (k >= a + 1 > x,
// also once k + 1 rounds back to k from 2^24 on), so no term exceeds the one
// before. While the test fails each term is over 3e-7 of the sum, so the
// float sum loses at most 2^-24 / 3e-7, a fifth, of each term it adds; after
// n terms the sum is at least 0.8 n times the last term, and the test passes
// by n = 1 / (0.8 * 3e-7), about 4.2e6, for every float a > 0.
constexpr long series_limit = 1L << 23;
// The fraction, for x >= a + 1: no such bound is known in float; measured
// over every binade of a (x from a + 1 upward, densest near it) it needs
// about 3 sqrt(a) steps up to a = 2^24 and never more than 18 000 beyond,
// where rounding shortens it. The limit leaves a margin of over 400.
constexpr long fraction_limit = 1L << 23;
constexpr double lentz_floor = 1e-30;  // replaces denominators that vanish

// Lentz step: a denominator this close to 0 is moved off it.
double off_zero(double v) { return std::fabs(v) < lentz_floor ? lentz_floor : v; }
float off_zero(float v) { return std::fabs(double{v}) < lentz_floor ? 1e-30f : v; }

// Rounding can leave a probability just outside [0, 1] (1 - P below 0 for a
// tiny shape, an alternating sum above 1); it goes back to the nearer end.
// Values inside keep their bits; NaN passes through.
float unit_interval(float p) { return p < 0.0f ? 0.0f : p > 1.0f ? 1.0f : p; }

// exp(-x + a ln x - ln Γ(a)), the factor shared by the series and the
// fraction of the incomplete gamma function, in double.
double gamma_front(float a, float x, float gln)
{
    return std::exp(-double{x} + double{a} * std::log(double{x}) - double{gln});
}

}  // namespace

double gammln(double x)
{
    static const double cof[6] = {76.18009172947146,     -86.50532032941678,
                                  24.01409824083091,     -1.231739572450155,
                                  0.001208650973866179, -5.395239384953e-06};
    double u = x + 5.5;
    u -= (x + 0.5) * std::log(u);
    double series = 1.000000000190015;
    double y = x;
    for (double c : cof) series += c / ++y;
    return std::log(2.5066282746310007 * series / x) - u;
}

float betacf(double a, double b, double x)
{
    const double s = a + b;
    const double u = a + 1.0;
    const double v = a - 1.0;
    double c = 1.0;
    double d = 1.0 / off_zero(1.0 - s * x / u);
    double h = d;
    for (long m = 1; m <= beta_fraction_limit; m++) {
        const long m2 = 2 * m;
        double k = m * (b - m) * x / ((v + m2) * (a + m2));
        d = off_zero(1.0 + k * d);
        c = off_zero(1.0 + k / c);
        d = 1.0 / d;
        h *= d * c;
        k = -(a + m) * (s + m) * x / ((a + m2) * (u + m2));
        d = off_zero(1.0 + k * d);
        c = off_zero(1.0 + k / c);
        d = 1.0 / d;
        const double delta = d * c;
        h *= delta;
        // NaN (from a NaN argument) stays NaN: no point running to the limit.
        if (std::fabs(delta - 1.0) < relative_tolerance || std::isnan(delta)) break;
    }
    return static_cast<float>(h);
}

float betai(float a, float b, float x)
{
    if (x < 0.0f || x > 1.0f) return 0.0f;
    // Shapes whose float sum overflows (both near the top of float) take it
    // in double; every other sum keeps its float rounding.
    const float ab = a + b;
    const double sum = std::isinf(ab) && std::isfinite(a) && std::isfinite(b) ? double{a} + b : ab;
    float front = 0.0f;
    if (x != 0.0f && x != 1.0f)
        front = static_cast<float>(std::exp(gammln(sum) - gammln(a) - gammln(b) +
                                            double{a} * std::log(double{x}) +
                                            double{b} * std::log(1.0 - x)));
    // The fraction converges fast only below the switch point; beyond it the
    // symmetry I_x(a, b) = 1 - I_(1-x)(b, a) is used.
    if (x < (a + 1.0) / (sum + 2.0)) return unit_interval(front * betacf(a, b, x) / a);
    return unit_interval(1.0f - front * betacf(b, a, 1.0 - x) / b);
}

void gser(float* gamser, float a, float x, float* gln)
{
    *gln = static_cast<float>(gammln(a));
    if (x <= 0.0f) {
        if (x < 0.0f) nrerror("x less than 0 in routine gser");
        *gamser = 0.0f;
        return;
    }
    // P(a, x) tends to 0 as a grows; at a = +inf every term is 0 and the
    // series would never settle.
    if (std::isinf(a)) {
        *gamser = std::isinf(x) ? std::numeric_limits<float>::quiet_NaN() : 0.0f;
        return;
    }
    float k = a;
    float term = 1.0f / a;
    float sum = term;
    for (long n = 1; n <= series_limit; n++) {
        k += 1.0f;
        term *= x / k;
        sum += term;
        // A sum that is no longer finite cannot converge. NaN (from a NaN
        // argument) is passed on. A sum beyond float means P is 1 to float:
        // below a + 1 the sum is about e^x / a and overflows only for a below
        // 1e-38, where Q < 1e-36; beyond a + 1, Q < 1 / sum.
        if (std::fabs(double{term}) < std::fabs(double{sum}) * relative_tolerance ||
            !std::isfinite(sum)) {
            *gamser = std::isinf(sum) ? 1.0f
                                      : unit_interval(static_cast<float>(sum * gamma_front(a, x, *gln)));
            return;
        }
    }
    nrerror("a too large, ITMAX too small in routine gser");
}

void gcf(float* gammcf, float a, float x, float* gln)
{
    *gln = static_cast<float>(gammln(a));
    float b = static_cast<float>(double{x} + 1.0 - a);
    float c = static_cast<float>(1.0 / lentz_floor);
    float d = 1.0f / b;
    float h = d;
    long i = 1;
    for (; i <= fraction_limit; i++) {
        const float k = static_cast<float>(-i) * (static_cast<float>(i) - a);
        b += 2.0f;
        d = off_zero(k * d + b);
        c = off_zero(b + k / c);
        d = 1.0f / d;
        const float delta = d * c;
        h *= delta;
        // As in gser, a NaN (an infinite or NaN argument) ends the fraction.
        if (std::fabs(double{delta} - 1.0) < relative_tolerance || std::isnan(delta)) break;
    }
    if (i > fraction_limit) nrerror("a too large, ITMAX too small in gcf");
    *gammcf = unit_interval(static_cast<float>(gamma_front(a, x, *gln) * h));
}

float gammq(float a, float x)
{
    if (x < 0.0f || a <= 0.0f) nrerror("Invalid arguments in routine gammq");
    float value;
    float gln;
    // From a = 2^53 on, a + 1 rounds to a in double; x = a still belongs to
    // the series (the fraction's first denominator x + 1 - a would be 0).
    if (x < a + 1.0 || x == a) {
        gser(&value, a, x, &gln);
        return 1.0f - value;
    }
    gcf(&value, a, x, &gln);
    return value;
}

float erfcc(float x)
{
    const float z = std::fabs(x);
    const float t = static_cast<float>(1.0 / (1.0 + 0.5 * z));
    const double poly =
        t * (1.00002368 +
             t * (0.37409196 +
                  t * (0.09678418 +
                       t * (-0.18628806 +
                            t * (0.27886807 +
                                 t * (-1.13520398 +
                                      t * (1.48851587 + t * (-0.82215223 + t * 0.17087277))))))));
    const float zz = z * z;
    const float result = static_cast<float>(t * std::exp(-1.26551223 - zz + poly));
    return x >= 0.0f ? result : 2.0f - result;
}

float probks(float lambda)
{
    const float a = static_cast<float>(-2.0 * lambda * lambda);
    float f = 2.0f;
    float sum = 0.0f;
    float previous = 0.0f;
    for (int j = 1; j <= max_iterations; j++) {
        const float term = static_cast<float>(f * std::exp(a * j * j));
        sum += term;
        if (std::fabs(term) <= 0.001 * previous || std::fabs(term) <= 1e-8 * sum)
            return unit_interval(sum);
        f = -f;
        previous = std::fabs(term);
    }
    return 1.0f;  // not settled: lambda below 0.031, where Q_KS is 1 to float
}
