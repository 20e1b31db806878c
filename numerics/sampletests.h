// Sample tests and correlation: mean and variance, t tests, Kolmogorov-
// Smirnov, Pearson, Spearman and the straight-line fit.
// Conventions shared by every numeric routine (float data, 1-based
// index-range arrays, nrerror, thread tags): numerics/stat.h.
#pragma once

#include "mapbatcher_export.h"
#include "nrutil.h"

// No state; any thread on distinct arrays. Samples are 1-based (1..n) and are
// only read unless a routine says otherwise. Statistics only: p-values come
// from the conversions in numerics/pvalue.h (t_to_p, r_to_p, pearsn_prob).
// The trailing float* of ttest, tutest, kstwo and pearsn are neither read nor
// written. A NaN anywhere in a sample makes every result derived from it NaN
// (never the r = 0 or fit_p = 1 of a degenerate sample); data without NaN
// are not affected.

// Mean and variance (two passes, round-off corrected, divisor n - 1) of
// data[1..n]. The variance is never below 0, and exactly 0 when all values
// are equal, even where their float mean misses them; n = 1 gives NaN.
//
// Data far from 0 (an offset much larger than their spread, as raw signal
// intensities) cost the means, and so ttest's and tutest's t, digits: the
// float sum and mean carry rounding at the offset's magnitude, which the
// difference of two means keeps while their common part cancels. The
// variance keeps its precision. Measured over 20 000 pairs of samples of 20
// values of unit spread, against the same formulas in long double on the same
// floats (scripts/accuracy.py), t's largest error (absolute, relative above
// |t| = 1) is 8e-7 at offset 0, 2e-5 at 10, 1.2e-4 at 100, 1.6e-3 at 1000
// and 1.2e-2 at 10 000. Remedy: subtract a common offset from both samples
// first, in float (a value near the data, such as the first one, subtracts
// exactly); subtracting the offset itself restored 4.4e-7 at every offset
// above.
MAPBATCHER_EXPORT void avevar(float data[], unsigned long n, float* mean, float* variance);
// Student's t with pooled variance, root and quotient in double; degrees of
// freedom n1 + n2 - 2. Two constant samples give t = 0. Data far from 0 lose
// digits (see avevar).
MAPBATCHER_EXPORT void ttest(float sample1[], unsigned long n1, float sample2[], unsigned long n2,
                             float* t, float* unused);
// Student's t for unequal variances, root and quotient in double; both
// variances 0 give t = 0. Data far from 0 lose digits (see avevar).
MAPBATCHER_EXPORT void tutest(float sample1[], unsigned long n1, float sample2[], unsigned long n2,
                              float* t, float* unused);
// Two-sample Kolmogorov-Smirnov distance D; sorts both samples in place
// (n1, n2 >= 1). A NaN in either sample gives D = NaN.
MAPBATCHER_EXPORT void kstwo(float sample1[], unsigned long n1, float sample2[], unsigned long n2,
                             float* D, float* unused);
// Pearson's r of x[1..n] and y[1..n], all in float, in [-1, 1] (rounding
// past either end is put back on it); a constant sample or n = 0 gives r = 0.
MAPBATCHER_EXPORT void pearsn(float x[], float y[], unsigned long n, float* r, float* unused1,
                              float* unused2);
// Replaces the ascending values[1..n] by their ranks, ties by their mean
// rank, and stores the tie sum Σ (m³ - m) over runs of m equal values. Note
// the count comes first.
MAPBATCHER_EXPORT void crank(unsigned long n, float values[], float* ties);
// Spearman: sum D of squared rank differences, its z score and two-tailed
// p (erfcc), and the rank correlation. Works on two copies (allocated and
// released here). When a sample is constant: rank_corr = rank_corr_p = 0 and
// rank_diff_z, rank_diff_p stay untouched; otherwise rank_corr_p stays
// untouched. A NaN in either sample sets all five outputs to NaN.
MAPBATCHER_EXPORT void spear(float sample1[], float sample2[], unsigned long n, float* rank_diff,
                             float* rank_diff_z, float* rank_diff_p, float* rank_corr,
                             float* rank_corr_p);
// Least-squares line y = intercept + slope x over points 1..count. weighted
// != 0 uses the standard deviations sigma[1..count] and gives the goodness of
// fit fit_p = gammq((count - 2)/2, chi2/2): count <= 2 then ends the process.
// weighted = 0 ignores sigma (may be null), scales the standard errors by the
// scatter and sets fit_p = 1 (count <= 2: IEEE result), NaN when x or y
// holds a NaN. With weights, a NaN only in y leaves intercept_sd and slope_sd,
// which come from x and sigma, as they are.
MAPBATCHER_EXPORT void fit(float x[], float y[], int count, float sigma[], int weighted,
                           float* intercept, float* slope, float* intercept_sd, float* slope_sd,
                           float* chi2, float* fit_p);

// The routines above take their arrays as plain float*, and are exported so;
// all but kstwo only read them. These let callers pass const samples.
inline void avevar(const float data[], unsigned long n, float* mean, float* variance)
{
    avevar(const_cast<float*>(data), n, mean, variance);
}
inline void ttest(const float sample1[], unsigned long n1, const float sample2[], unsigned long n2,
                  float* t, float* unused)
{
    ttest(const_cast<float*>(sample1), n1, const_cast<float*>(sample2), n2, t, unused);
}
inline void tutest(const float sample1[], unsigned long n1, const float sample2[], unsigned long n2,
                   float* t, float* unused)
{
    tutest(const_cast<float*>(sample1), n1, const_cast<float*>(sample2), n2, t, unused);
}
inline void pearsn(const float x[], const float y[], unsigned long n, float* r, float* unused1,
                   float* unused2)
{
    pearsn(const_cast<float*>(x), const_cast<float*>(y), n, r, unused1, unused2);
}
inline void spear(const float sample1[], const float sample2[], unsigned long n, float* rank_diff,
                  float* rank_diff_z, float* rank_diff_p, float* rank_corr, float* rank_corr_p)
{
    spear(const_cast<float*>(sample1), const_cast<float*>(sample2), n, rank_diff, rank_diff_z,
          rank_diff_p, rank_corr, rank_corr_p);
}
inline void fit(const float x[], const float y[], int count, const float sigma[], int weighted,
                float* intercept, float* slope, float* intercept_sd, float* slope_sd, float* chi2,
                float* fit_p)
{
    fit(const_cast<float*>(x), const_cast<float*>(y), count, const_cast<float*>(sigma), weighted,
        intercept, slope, intercept_sd, slope_sd, chi2, fit_p);
}
