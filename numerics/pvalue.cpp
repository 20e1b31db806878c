// Conversions between test statistics and p-values. The forward direction is
// one call of betai; the inverse routines run a fixed step-halving search of
// 25 forward evaluations, so that their cost never depends on the input.
#include "numerics/pvalue.h"
#include "numerics/specfunc.h"

#include "numerics/centred_sums.h"

#include <cmath>
#include <limits>

namespace {

// Student's t of a correlation r with df degrees of freedom, in double. The
// 1e-20 guards keep r = -1 and r = 1 from dividing by zero.
float t_of_r(float r, float df)
{
    const double rd = r;
    return static_cast<float>(rd * std::sqrt(df / ((rd + 1.0 + 1e-20) * (1.0 - rd + 1e-20))));
}

float two_tailed_t(float t, float df) { return betai(0.5f * df, 0.5f, df / (t * t + df)); }

// Walks v from start towards the value whose p-value is p; the step is halved
// at each reversal. probability(v) must fall as v grows. A NaN probability
// compares false and sends the walk upwards.
template <class Probability>
float search(float p, float start, float step, Probability probability)
{
    // A NaN p compares false with every q and would walk up to a finite end.
    if (std::isnan(p)) return p;
    float v = start;
    bool upward = true;
    for (int i = 0; i < 25; i++) {
        if (p > probability(v)) {
            v -= step;
            if (upward) step *= 0.5f;
            upward = false;
        } else {
            v += step;
            if (!upward) step *= 0.5f;
            upward = true;
        }
    }
    return v;
}

}  // namespace

float t_to_p(float t, unsigned long df) { return two_tailed_t(t, static_cast<float>(df)); }

float r_to_p(float r, unsigned long n)
{
    if (n < 2) return std::isnan(r) ? r : 1.0f;
    const float df = static_cast<float>(n - 2);
    if (r == 0.0f) return 1.0f;
    if (r == 1.0f) return 0.0f;
    return two_tailed_t(t_of_r(r, df), df);
}

float F_to_p(float F, unsigned long df1, unsigned long df2)
{
    if (F < 0.0f) return 0.0f;
    const float v1 = static_cast<float>(df1);
    const float v2 = static_cast<float>(df2);
    return betai(0.5f * v2, 0.5f * v1, v2 / (F * v1 + v2));
}

float p_to_t(float p, unsigned long df)
{
    return search(p, 4.0f, 2.0f, [df](float t) { return t_to_p(t, df); });
}

float p_to_r(float p, unsigned long n)
{
    const float r = search(p, 0.4f, 0.2f, [n](float r) { return r_to_p(r, n); });
    // Once the walk steps past 1, every p-value is NaN and it never comes back
    // (p = 0 ends at 5.4); a coefficient cannot exceed 1, so such a walk means 1.
    return r > 1.0f ? 1.0f : r;
}

float p_to_F(float p, unsigned long df1, unsigned long df2)
{
    return search(p, 10.0f, 2.0f, [df1, df2](float F) { return F_to_p(F, df1, df2); });
}

float p_to_z(float p)
{
    // p = 1 would take the log of 0; machine epsilon stands in for 1 - p.
    const float q = p == 1.0f ? 1.1920928955078125e-07f : 1.0f - p;
    const float s = q * q;
    const float z = static_cast<float>(std::sqrt(-2.0 * std::log(double{s}) / s));
    return z * q;
}

void pearsn_prob(float x[], float y[], unsigned long n, float* r, float* p,
                 float* /*unused*/)
{
    const CentredSums sums = centred_sums(x, y, n);
    const double d = std::sqrt(double{sums.xx * sums.yy});
    const float rr =
        static_cast<float>(d) > 0.0f ? within_plus_minus_one(static_cast<float>(sums.xy / d)) : 0.0f;
    *r = rr;
    // Only the fallback r = 0 can hide a NaN of the data, and its p would be 1.
    if (!(static_cast<float>(d) > 0.0f) && (any_nan(x, n) || any_nan(y, n))) {
        *r = *p = std::numeric_limits<float>::quiet_NaN();
        return;
    }
    // Fewer than three pairs leave no degrees of freedom (n - 2 would wrap
    // round for n < 2): no evidence against independence, p = 1.
    if (n < 3) {
        *p = 1.0f;
        return;
    }
    const float df = static_cast<float>(n - 2);
    *p = two_tailed_t(t_of_r(rr, df), df);
}
