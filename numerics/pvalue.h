// Conversions between p-values and the t, r, F and z statistics.
// Conventions shared by every numeric routine (float data, 1-based
// index-range arrays, nrerror, thread tags): numerics/stat.h.
#pragma once

#include "mapbatcher_export.h"
#include "nrutil.h"

// No state; any thread. p-values of t and r are two-tailed, of F upper-tail,
// and lie in [0, 1]. Counts and degrees of freedom enter as floats. Out-of-
// domain arguments give the IEEE result (often NaN), never a report.
//
// Counts and degrees of freedom are unsigned 64-bit: a difference such as
// n - p with n < p wraps round to about 1.8e19 and is taken as that many
// degrees of freedom, without a report, and the p-value means nothing
// (t_to_p gives 1 for t = 0.5 and for t = 2, r_to_p 0 for r = 0.1). Form such
// a difference in signed arithmetic and check it before the call.
//
// The forward routines hand betai a float argument such as df/(t^2 + df),
// which nears 1 as t shrinks or the degrees of freedom grow and then keeps
// few digits of 1 - x. Largest relative error of t_to_p's p, measured
// against mpmath at the same float arguments (scripts/accuracy.py):
//   df            t in [1e-4, 0.01)   [0.01, 0.1)   [0.1, 6]
//   1, 2, 5, 10   5.3e-4              2.5e-5        1.4e-6
//   30, 100, 197  2.2e-3              4.1e-4        2.1e-5
//   1000          4.4e-3              1.2e-3        1.6e-4
//   1e4           8e-3                1.8%          0.21%
//   1e5           8e-3                5.2%          1.3%
//   1e6           8e-3                8.6%          14%
//   1e7           the result means nothing (100%)
// Near t = 0, p is exactly 1 while t^2 is below half a float ulp of df
// (up to 0.00024 sqrt(df): t < 0.00024 at df = 1, 0.0028 at 197, 0.0055 at
// 1000, 0.022 at 1e4), where the true p is 1 - 0.64 t (df = 1) to 1 - 0.8 t
// (large df). From 2^24
// degrees of freedom in all, betai's float sum of the shapes rounds too
// (numerics/specfunc.h).

// p of Student's t with df degrees of freedom (NaN for df = 0).
MAPBATCHER_EXPORT float t_to_p(float t, unsigned long df);
// p of a correlation r over n samples (df = n - 2): 1 for n < 2 or r = 0, 0
// for r = 1; t formed in double. n = 2 with other r gives NaN, and so does a
// NaN r for every n.
MAPBATCHER_EXPORT float r_to_p(float r, unsigned long n);
// Upper-tail p of F with df1 (numerator) and df2 degrees of freedom; F < 0
// gives 0.
MAPBATCHER_EXPORT float F_to_p(float F, unsigned long df1, unsigned long df2);
// Inverses: a fixed walk of 25 forward evaluations whose step halves at each
// reversal, so their precision is that of the walk, not of float. A NaN p
// gives NaN.
// t with p-value p; the walk reaches [0, 54] (4 + 25 * 2), so p = 0 or
// df = 0 gives 54.
MAPBATCHER_EXPORT float p_to_t(float p, unsigned long df);
// r with p-value p over n samples, never above 1 (p = 0 gives 1).
MAPBATCHER_EXPORT float p_to_r(float p, unsigned long n);
// F with upper-tail p-value p, within [0, 60]; p = 0 gives 60.
MAPBATCHER_EXPORT float p_to_F(float p, unsigned long df1, unsigned long df2);
// z = 2 sqrt(-ln(1 - p)) by a closed formula for p in [0, 1], the root in
// double; p = 1 uses 1 - p = 2^-23, and p = 0 gives -0. Outside, the formula
// runs on: 1 < p < 2 gives a negative z, p = 2 gives 0, p > 2 NaN; p < 0
// gives NaN once 1 - p rounds above 1 (p < -2^-24), and -0 before.
MAPBATCHER_EXPORT float p_to_z(float p);
// Pearson's r of x[1..n] and y[1..n] into *r, in [-1, 1] as pearsn's, and
// its two-tailed p-value into *p; a constant sample gives r = 0, p = 1. n < 3 leaves no degrees of
// freedom: p = 1. A NaN in either sample gives r = p = NaN. The last argument
// is neither read nor written.
MAPBATCHER_EXPORT void pearsn_prob(float x[], float y[], unsigned long n, float* r, float* p,
                                   float* unused);
// The same for const samples, which pearsn_prob only reads.
inline void pearsn_prob(const float x[], const float y[], unsigned long n, float* r, float* p,
                        float* unused)
{
    pearsn_prob(const_cast<float*>(x), const_cast<float*>(y), n, r, p, unused);
}
