// Linear least squares by SVD, with a polynomial basis.
// Conventions shared by every numeric routine (float data, 1-based
// index-range arrays, nrerror, thread tags): numerics/stat.h.
#pragma once

#include "mapbatcher_export.h"
#include "nrutil.h"

// Weighted linear least squares through the SVD of the design matrix:
// fits params[1..n_params] of y = sum params[j] X_j(x) to x, y, sigma[1..n_data]
// (sigma nonzero). basis(x, X, n_params) fills X[1..n_params]. On return
// u[1..n_data][1..n_params] holds U, v[1..n_params][1..n_params] V and
// w[1..n_params] the singular values, those below 1e-5 of the largest (limit
// formed in double and rounded to float; a value equal to it stays) set to 0
// without a word: a degenerate basis still fits, with the minimum-norm
// params. The rank of the fit is the count of nonzero w[j] after the call,
// and the residual degrees of freedom for *chi_square are n_data minus that
// rank, not n_data - n_params. *chi_square is the weighted residual sum of
// squares. Sizes below 1: no fit, *chi_square = 0, no array touched. Raises
// svdcmp's flag of the calling thread as svdcmp does (svdcmp_no_convergence)
// [per-thread state: safe on several threads at once on distinct arrays]. A
// basis that throws, like a fatal report a handler turns into a throw,
// leaves u, v, w, params and *chi_square unspecified and leaks nothing.
MAPBATCHER_EXPORT void svdfit(float* x, float* y, float* sigma, int n_data, float* params,
                              int n_params, float** u, float** v, float* w, float* chi_square,
                              void (*basis)(float, float*, int));

// Polynomial basis for svdfit: terms[j] = x^(j-1), j = 1..n_terms, by repeated
// multiplication. n_terms < 1 writes nothing.
MAPBATCHER_EXPORT void fpoly(float x, float* terms, int n_terms);
