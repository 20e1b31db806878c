// Special functions: log-gamma, incomplete beta and gamma functions,
// complementary error function, Kolmogorov-Smirnov probability.
// Conventions shared by every numeric routine (float data, 1-based
// index-range arrays, nrerror, thread tags): numerics/stat.h.
#pragma once

#include "mapbatcher_export.h"

// No state; every routine may run on any thread. Every probability returned
// lies in [0, 1] (rounding that would leave it outside is put back on the
// nearer end); NaN comes only from NaN or infinite arguments, from betai's
// shapes <= 0, and from gcf called below its side.

// ln Γ(x) for x > 0 (Lanczos series, all in double). x <= 0 is not tested:
// the IEEE result (gammln(0) = +inf).
MAPBATCHER_EXPORT double gammln(double x);
// Continued fraction of I_x(a, b) by modified Lentz, in double, rounded to
// float; used by betai below its switch point. Near that point it needs about
// 3.2 cbrt(max(a, b)) steps; after 2^20, enough for shapes up to about 3e16,
// it returns the last approximation without reaching the 3e-7 tolerance. A
// NaN argument gives NaN.
MAPBATCHER_EXPORT float betacf(double a, double b, double x);
// Regularised incomplete beta I_x(a, b), a, b > 0; log-gamma front factor in
// double, from a + b formed in float: where that sum rounds, the result errs
// by about ln(a + b) times the rounding (the half-integer shapes of the
// conversions add exactly below 2^23); a sum that overflows float is taken
// in double. Largest relative error measured against mpmath over random
// float shapes, x within three standard deviations of the mean
// (scripts/accuracy.py): 1.1e-6 at a + b near 10, 1.8e-5 at 100, 2.1e-4 at
// 1000, 4.5e-3 at 1e4, 4.6% at 1e5, 54% at 1e6. x outside [0, 1] gives 0;
// a or b <= 0 or NaN: IEEE result.
MAPBATCHER_EXPORT float betai(float a, float b, float x);
// Q(a, x) = 1 - P(a, x) in [0, 1], a > 0, x >= 0: series below x = a + 1,
// continued fraction from there on, each run until it converges. Only x < 0
// or a <= 0 ends the process ("Invalid arguments in routine gammq"); a NaN
// argument, or x = +inf, gives NaN; a = +inf with x finite gives 1. ln Γ(a) passes between the steps as a
// float, which bounds the accuracy by about |ln Γ(a)|/2 FLT_EPSILON
// (absolute below a + 1, relative above): 3.5e-4 at a = 1000, 6% at 1e5
// (measured against mpmath near x = a: 2.4e-4 and 6.2%; 2e-7 to 7e-7 for
// a near 1 and 10).
MAPBATCHER_EXPORT float gammq(float a, float x);
// Series for P(a, x) into *gamser, in [0, 1]; always stores ln Γ(a) into
// *gln first. For x < a + 1 it always converges (within 4.2e6 terms, for any
// float a > 0), and a sum that overflows float gives P = 1; a = +inf gives
// P = 0 (NaN for x = +inf). x < 0 ends the
// process ("x less than 0 in routine gser"), and so does an x beyond a + 1
// whose terms keep growing for 2^23 terms without overflowing ("a too large,
// ITMAX too small in routine gser"); *gamser is then not stored.
MAPBATCHER_EXPORT void gser(float* gamser, float a, float x, float* gln);
// Continued fraction for Q(a, x) into *gammcf; always stores ln Γ(a) into
// *gln first. For x >= a + 1 it converges (at most 18 000 steps over every
// binade of float) to a value in [0, 1], except at x = a from a = 2^53 on,
// where a + 1 rounds to a and the first denominator is 0 (gammq sends x = a
// to the series). There, and below a + 1, it may give NaN (x = 0, a = 1;
// x = a = 2^60) or not settle (x = a = 2^100), and then ends the process
// after 2^23 steps ("a too large, ITMAX too small in gcf").
MAPBATCHER_EXPORT void gcf(float* gammcf, float a, float x, float* gln);
// erfc(x) by a rational-exponential fit; polynomial and exponential in
// double; erfcc(-x) = 2 - erfcc(x) exactly. Relative error, measured on every
// float against long double (and again against mpmath on a grid:
// scripts/accuracy.py): 2 FLT_EPSILON for x < 1 and for all x < 0, 3
// below 2, 5.6 below 4, 10 below 5, 18 below 8 and 34 up to 9.2, beyond which
// the result is subnormal (0 from 10.1 on).
MAPBATCHER_EXPORT float erfcc(float x);
// Kolmogorov-Smirnov tail Q_KS(λ) = 2 Σ (-1)^(j-1) exp(-2 j² λ²), summed in
// float and kept in [0, 1]; returns 1 when 100 terms do not settle (|λ| below
// 0.031, where Q_KS is 1 to float).
MAPBATCHER_EXPORT float probks(float lambda);
