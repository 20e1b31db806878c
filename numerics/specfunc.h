// Special functions: log-gamma, incomplete beta and gamma functions,
// complementary error function, Kolmogorov-Smirnov probability.
// Conventions shared by every numeric routine (float data, 1-based
// index-range arrays, nrerror, thread tags): numerics/stat.h.
#pragma once

#include "mapbatcher_export.h"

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
