// Single-precision numerics: dense matrix helpers, linear algebra, special
// functions, probability conversions, running and sample statistics, sorting
// and selection, random deviates, Fourier transforms and fitting.
//
// Conventions shared by every routine below:
// - Data are float. Where a routine carries a step out in double and rounds
//   back, its comment says so; results depend on that mix, bit for bit.
// - Arrays are index-range arrays (numerics/nrutil.h), 1-based (1..n) unless a
//   routine says 0-based. The caller owns every array it passes.
// - No error codes: degenerate input yields a defined value; unrecoverable
//   conditions end the process through nrerror (three lines on stderr, exit 1).
// - Thread safety: routines keep no state and may run concurrently on distinct
//   arrays, except those marked [process-wide state], which must not run on
//   two threads at once.
#pragma once

#include "mapbatcher_export.h"
#include "numerics/nrutil.h"

// ---- Dense matrix helpers (0-based row-pointer matrices) ----

// ---- Singular value decomposition, inverse by SVD, Jacobi eigen ----

// ---- Special functions ----
// No state; every routine may run on any thread. Loops stop after 100 steps.

// ln Γ(x) for x > 0 (Lanczos series, all in double). x <= 0 is not tested:
// the IEEE result (gammln(0) = +inf).
MAPBATCHER_EXPORT double gammln(double x);
// Continued fraction of I_x(a, b) by modified Lentz, in double, rounded to
// float; used by betai below its switch point. After 100 steps without
// reaching the 3e-7 tolerance it returns the last approximation.
MAPBATCHER_EXPORT float betacf(double a, double b, double x);
// Regularised incomplete beta I_x(a, b), a, b > 0; log-gamma front factor in
// double. x outside [0, 1] gives 0; a or b <= 0 or NaN: IEEE result.
MAPBATCHER_EXPORT float betai(float a, float b, float x);
// Q(a, x) = 1 - P(a, x), a > 0, x >= 0: series below x = a + 1, continued
// fraction from there on. x < 0 or a <= 0 ends the process (nrerror); a NaN
// argument, or x = +inf, gives NaN.
MAPBATCHER_EXPORT float gammq(float a, float x);
// Series for P(a, x) into *gamser, meant for x < a + 1; always stores
// ln Γ(a) into *gln first. x < 0, or no convergence in 100 terms (a too
// large), ends the process without storing *gamser.
MAPBATCHER_EXPORT void gser(float* gamser, float a, float x, float* gln);
// Continued fraction for Q(a, x) into *gammcf, meant for x >= a + 1; always
// stores ln Γ(a) into *gln first. No convergence in 100 steps ends the process.
MAPBATCHER_EXPORT void gcf(float* gammcf, float a, float x, float* gln);
// erfc(x) by a rational-exponential fit, within 2 FLT_EPSILON relative;
// polynomial and exponential in double; erfcc(-x) = 2 - erfcc(x) exactly.
MAPBATCHER_EXPORT float erfcc(float x);
// Kolmogorov-Smirnov tail Q_KS(λ) = 2 Σ (-1)^(j-1) exp(-2 j² λ²), summed in
// float; returns 1 when 100 terms do not settle (λ near 0).
MAPBATCHER_EXPORT float probks(float lambda);

// ---- Probability conversions ----
// No state; any thread. p-values of t and r are two-tailed, of F upper-tail.
// Counts and degrees of freedom enter as floats. Out-of-domain arguments give
// the IEEE result (often NaN), never a report.

// p of Student's t with df degrees of freedom (NaN for df = 0).
MAPBATCHER_EXPORT float t_to_p(float t, unsigned long df);
// p of a correlation r over n samples (df = n - 2): 1 for n < 2 or r = 0, 0
// for r = 1; t formed in double. n = 2 with other r gives NaN.
MAPBATCHER_EXPORT float r_to_p(float r, unsigned long n);
// Upper-tail p of F with df1 (numerator) and df2 degrees of freedom; F < 0
// gives 0.
MAPBATCHER_EXPORT float F_to_p(float F, unsigned long df1, unsigned long df2);
// Inverses: a fixed walk of 25 forward evaluations whose step halves at each
// reversal, so their precision is that of the walk, not of float.
// t with p-value p; the walk reaches [0, 54] (4 + 25 * 2), so p = 0 or
// df = 0 gives 54.
MAPBATCHER_EXPORT float p_to_t(float p, unsigned long df);
// r with p-value p over n samples, never above 1 (p = 0 gives 1).
MAPBATCHER_EXPORT float p_to_r(float p, unsigned long n);
// F with upper-tail p-value p, within [0, 60]; p = 0 gives 60.
MAPBATCHER_EXPORT float p_to_F(float p, unsigned long df1, unsigned long df2);
// z = 2 sqrt(-ln(1 - p)) by a closed formula, the root in double; p = 1 uses
// 1 - p = 2^-23; p > 1 gives a negative z, p < 0 NaN.
MAPBATCHER_EXPORT float p_to_z(float p);
// Pearson's r of x[1..n] and y[1..n] into *r and its two-tailed p-value into
// *p; a constant sample gives r = 0, p = 1. n < 3 leaves no degrees of
// freedom: p = 1. The last argument is neither read nor written.
MAPBATCHER_EXPORT void pearsn_prob(const float x[], const float y[], unsigned long n, float* r,
                                   float* p, float* unused);

// ---- Incremental correlation and regression ----

// ---- Sample tests and correlation ----

// ---- Sorting and selection ----
// Count first for sorting, rank first for selection.
MAPBATCHER_EXPORT void sort(unsigned long n, float* values);
MAPBATCHER_EXPORT void sort2(unsigned long n, float* values, float* companion);
MAPBATCHER_EXPORT void hpsort(unsigned long n, float* values);
MAPBATCHER_EXPORT float select(unsigned long k, unsigned long n, float* values);
MAPBATCHER_EXPORT unsigned short select_ushort(unsigned long k, unsigned long n, unsigned short* values);

// ---- Random deviates ----

// ---- Fast Fourier transforms ----

// ---- Gauss-Jordan elimination, least squares by SVD, Levenberg-Marquardt ----
