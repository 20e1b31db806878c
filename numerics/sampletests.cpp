// Sample statistics: mean and variance, two t tests, the two-sample
// Kolmogorov-Smirnov distance, Pearson and Spearman correlation and the
// straight-line fit.
//
// The routines return statistics, not p-values (those come from the
// conversions), with two exceptions: spear's significance through erfcc and
// fit's goodness of fit through gammq. Several outputs are written as the
// steps go (a zero first, then every partial sum); a caller whose output
// aliases an input sees the same values as the stepwise definition.
#include "numerics/sampletests.h"
#include "numerics/sort.h"
#include "numerics/specfunc.h"

#include "numerics/centred_sums.h"
#include "numerics/work_arrays.h"

#include <cmath>
#include <limits>

namespace {

float square(float v) { return v * v; }

const float not_a_number = std::numeric_limits<float>::quiet_NaN();

}  // namespace

void avevar(float data[], unsigned long n, float* mean, float* variance)
{
    const float count = static_cast<float>(n);
    *mean = 0.0f;
    for (unsigned long j = 1; j <= n; j++) *mean += data[j];
    *mean /= count;
    float v = 0.0f;
    float e = 0.0f;  // sum of deviations: cancels the round-off of the mean
    bool constant = true;
    for (unsigned long j = 1; j <= n; j++) {
        const float d = data[j] - *mean;
        e += d;
        v += d * d;
        constant = constant && data[j] == data[1];
    }
    float var = (v - e * e / count) / static_cast<float>(n - 1);
    // The correction can overshoot (371 values 0.3 gave -7.5e-20), and equal
    // values whose float mean is inexact leave a spread of pure round-off:
    // neither is a variance. (A single value keeps its 0/0.)
    if (var < 0.0f || (constant && n > 1)) var = 0.0f;
    *variance = var;
}

void ttest(float sample1[], unsigned long n1, float sample2[], unsigned long n2, float* t,
           float* /*unused*/)
{
    float m1, s1, m2, s2;
    avevar(sample1, n1, &m1, &s1);
    avevar(sample2, n2, &m2, &s2);
    const float c1 = static_cast<float>(n1);
    const float c2 = static_cast<float>(n2);
    const float df = static_cast<float>(n1 + n2 - 2);
    const float pooled =
        (static_cast<float>(n1 - 1) * s1 + static_cast<float>(n2 - 1) * s2) / df;
    if (pooled == 0.0f) {
        *t = 0.0f;
        return;
    }
    const float diff = m1 - m2;
    *t = static_cast<float>(diff / std::sqrt((1.0 / c2 + 1.0 / c1) * pooled));
}

void tutest(float sample1[], unsigned long n1, float sample2[], unsigned long n2, float* t,
            float* /*unused*/)
{
    float m1, s1, m2, s2;
    avevar(sample1, n1, &m1, &s1);
    avevar(sample2, n2, &m2, &s2);
    if (s1 == 0.0f && s2 == 0.0f) {
        *t = 0.0f;
        return;
    }
    const float spread = s1 / static_cast<float>(n1) + s2 / static_cast<float>(n2);
    const float diff = m1 - m2;
    *t = static_cast<float>(diff / std::sqrt(double{spread}));
}

void kstwo(float sample1[], unsigned long n1, float sample2[], unsigned long n2, float* D,
           float* /*unused*/)
{
    sort(n1, sample1);
    sort(n2, sample2);
    *D = 0.0f;
    const float c1 = static_cast<float>(n1);
    const float c2 = static_cast<float>(n2);
    float f1 = 0.0f;
    float f2 = 0.0f;
    unsigned long i = 1;
    unsigned long j = 1;
    while (i <= n1 && j <= n2) {
        const float u = sample1[i];
        const float w = sample2[j];
        // Equal values advance both sides, so ties count as one step.
        const bool first = u <= w;
        const bool second = w <= u;
        if (!first && !second) break;  // a NaN: neither side can advance
        if (first) f1 = static_cast<float>(i++) / c1;
        if (second) f2 = static_cast<float>(j++) / c2;
        const float gap = std::fabs(f2 - f1);
        if (gap > *D) *D = gap;
    }
    // A NaN anywhere in either sample makes D NaN, wherever the sort left it:
    // the merge has met it or it lies in the part the merge did not reach.
    bool nan = false;
    for (; i <= n1; i++) nan = nan || std::isnan(sample1[i]);
    for (; j <= n2; j++) nan = nan || std::isnan(sample2[j]);
    if (nan) *D = std::numeric_limits<float>::quiet_NaN();
}

void pearsn(float x[], float y[], unsigned long n, float* r, float* /*unused*/,
            float* /*unused*/)
{
    const CentredSums sums = centred_sums(x, y, n);
    const float d = std::sqrt(sums.xx * sums.yy);
    *r = d > 0.0f ? within_plus_minus_one(sums.xy / d) : 0.0f;
    // d > 0 holds for no sample with a NaN, so only the fallback looks.
    if (!(d > 0.0f) && (any_nan(x, n) || any_nan(y, n))) *r = not_a_number;
}

void crank(unsigned long n, float values[], float* ties)
{
    *ties = 0.0f;
    unsigned long j = 1;
    while (j < n) {
        if (values[j + 1] != values[j]) {
            values[j] = static_cast<float>(j);
            j++;
            continue;
        }
        unsigned long k = j + 1;
        while (k <= n && values[k] == values[j]) k++;
        // Equal values share the mean of their positions j..k-1.
        const float rank = static_cast<float>(0.5 * static_cast<double>(j + k - 1));
        for (unsigned long p = j; p < k; p++) values[p] = rank;
        const float m = static_cast<float>(k - j);
        *ties += m * m * m - m;
        j = k;
    }
    if (j == n) values[n] = static_cast<float>(n);
}

void spear(float sample1[], float sample2[], unsigned long n, float* rank_diff,
           float* rank_diff_z, float* rank_diff_p, float* rank_corr, float* rank_corr_p)
{
    // Released in reverse on the way out, also when the sort's fatal report throws.
    const mapbatcher::detail::work_vector<float> r1(1, static_cast<long>(n));
    const mapbatcher::detail::work_vector<float> r2(1, static_cast<long>(n));
    for (unsigned long j = 1; j <= n; j++) {
        r1[j] = sample1[j];
        r2[j] = sample2[j];
    }
    // Ranks would place a NaN somewhere and report a finite correlation.
    const bool nan = any_nan(r1, n) || any_nan(r2, n);
    // Ranking each sample while carrying the other along leaves r1[j] and
    // r2[j] the ranks of one input pair.
    float t1, t2;
    sort2(n, r1, r2);
    crank(n, r1, &t1);
    sort2(n, r2, r1);
    crank(n, r2, &t2);

    *rank_diff = 0.0f;
    for (unsigned long j = 1; j <= n; j++) *rank_diff += square(r1[j] - r2[j]);
    const float d = *rank_diff;
    if (nan) {
        *rank_diff = *rank_diff_z = *rank_diff_p = *rank_corr = *rank_corr_p = not_a_number;
        return;
    }

    const float count = static_cast<float>(n);
    const float k = count * count * count - count;
    const float g = static_cast<float>((1.0 - t1 / k) * (1.0 - t2 / k));
    const float v = static_cast<float>((count - 1.0) * count * count * square(count + 1.0f) /
                                       36.0 * g);
    // A sample of equal values has no ranks to correlate.
    if (v == 0.0f || g == 0.0f) {
        *rank_corr = 0.0f;
        *rank_corr_p = 0.0f;
        return;
    }
    const double tie_term = (t1 + t2) / 12.0;
    const float expected = static_cast<float>(k / 6.0 - tie_term);
    *rank_diff_z = static_cast<float>((d - expected) / std::sqrt(double{v}));
    *rank_diff_p = erfcc(static_cast<float>(std::fabs(*rank_diff_z) / 1.4142136));
    *rank_corr = static_cast<float>((1.0 - (6.0 / k) * (d + tie_term)) / std::sqrt(double{g}));
}

void fit(float x[], float y[], int count, float sigma[], int weighted,
         float* intercept, float* slope, float* intercept_sd, float* slope_sd, float* chi2,
         float* fit_p)
{
    *slope = 0.0f;
    float w_sum = 0.0f;
    float sx = 0.0f;
    float sy = 0.0f;
    if (weighted) {
        for (int i = 1; i <= count; i++) {
            const float w = static_cast<float>(1.0 / (sigma[i] * sigma[i]));
            w_sum += w;
            sx += x[i] * w;
            sy += w * y[i];
        }
    } else {
        for (int i = 1; i <= count; i++) {
            sx += x[i];
            sy += y[i];
        }
        w_sum = static_cast<float>(count);
    }
    const float mx = sx / w_sum;
    float u_sum = 0.0f;
    for (int i = 1; i <= count; i++) {
        if (weighted) {
            const float u = (x[i] - mx) / sigma[i];
            u_sum += u * u;
            *slope += u * y[i] / sigma[i];
        } else {
            const float u = x[i] - mx;
            u_sum += u * u;
            *slope += u * y[i];
        }
    }
    *slope /= u_sum;
    *intercept = (sy - sx * *slope) / w_sum;
    const float spread = sx * sx / (w_sum * u_sum);
    *intercept_sd = static_cast<float>(std::sqrt((1.0 + spread) / w_sum));
    *slope_sd = static_cast<float>(std::sqrt(1.0 / u_sum));

    *chi2 = 0.0f;
    if (weighted) {
        for (int i = 1; i <= count; i++)
            *chi2 += square((y[i] - *intercept - *slope * x[i]) / sigma[i]);
        // Fewer than three points end the process here (gammq's shape <= 0).
        // count - 2 in double: the same value for every count but the two
        // lowest ints, where the int difference would overflow.
        *fit_p = gammq(static_cast<float>(0.5 * (static_cast<double>(count) - 2.0)), 0.5f * *chi2);
    } else {
        // Without errors the scatter of the points stands in for sigma.
        for (int i = 1; i <= count; i++) *chi2 += square(y[i] - *intercept - *slope * x[i]);
        // chi2 is NaN whenever the data hold a NaN; only then is it looked for.
        const unsigned long points = count > 0 ? static_cast<unsigned long>(count) : 0;
        *fit_p = std::isnan(*chi2) && (any_nan(x, points) || any_nan(y, points)) ? not_a_number
                                                                                   : 1.0f;
        const float s = std::sqrt(*chi2 / static_cast<float>(static_cast<double>(count) - 2.0));
        *intercept_sd *= s;
        *slope_sd = s * *slope_sd;
    }
}
