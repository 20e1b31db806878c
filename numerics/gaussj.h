// Gauss-Jordan elimination and covariance reordering.
// Conventions shared by every numeric routine (float data, 1-based
// index-range arrays, nrerror, thread tags): numerics/stat.h.
#pragma once

#include "mapbatcher_export.h"
#include "nrutil.h"

// Solves A.X = B by Gauss-Jordan elimination with full pivoting: a[1..n][1..n]
// is replaced by its inverse, b[1..n][1..m] by X. With m < 1, b is neither
// read nor written (it may be null); with n < 1 nothing happens. Rows are
// exchanged element by element, so rows need not be contiguous. An exactly
// zero pivot ends the process with "gaussj: Singular Matrix-2"; a column met
// again after a pass found only NaN candidates, with "gaussj: Singular Matrix-1".
// A nearly singular matrix of finite entries can end either way: a tiny pivot
// may overflow the elimination into infinities and NaN before a zero shows.
MAPBATCHER_EXPORT void gaussj(float** a, int n, float** b, int m);

// Spreads the leading n_fit x n_fit block of covariance[1..n_params][1..n_params],
// packed in the order of the nonzero entries of fit_mask[1..n_params], to the
// parameters' own rows and columns; rows and columns of fixed parameters
// become 0. n_fit is the number of nonzero mask entries (0 clears everything).
MAPBATCHER_EXPORT void covsrt(float** covariance, int n_params, int* fit_mask, int n_fit);
