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
// 1-based arrays. Negligible means below an absolute 1.0e-6, whatever the
// size of the matrix.

// A[1..m][1..n] = U diag(w) V^T. On return a holds U (m x n), w[1..n] the
// singular values (not negative once converged, not sorted: w[k] goes with
// column k of U and V) and v[1..n][1..n] V itself; any m, n >= 1, m < n too.
// Square roots in double. A value not converged after 100 QR passes keeps its
// last pass (possibly negative) and raises a library-internal flag that
// getInverseMatrixUsingSVD reads; nothing ends the process. n < 1: nothing
// written; m < 1: w = 0, v = identity. [process-wide state]
MAPBATCHER_EXPORT void svdcmp(float** a, int m, int n, float* w, float** v);
// sqrt(a^2 + b^2) without overflow or underflow of the squares; the root of
// 1 + q^2 is taken in double.
MAPBATCHER_EXPORT float pythag(float a, float b);
// x[1..n] solving A x = b[1..m] from svdcmp's u, w, v; components with w[j]
// exactly 0 are left out (zero small w first to drop them). x may be b.
// n < 1: nothing written.
MAPBATCHER_EXPORT void svbksb(float** u, float* w, float** v, int m, int n, float* b, float* x);
// covariance[1..n][1..n] = V diag(1/w^2) V^T, terms with w[k] exactly 0
// left out. n < 1: nothing written.
MAPBATCHER_EXPORT void svdvar(float** v, int n, float* w, float** covariance);

// Eigenvalues d[1..n] (unsorted) and normalised eigenvectors, the columns of
// v[1..n][1..n], of the symmetric a[1..n][1..n] by cyclic Jacobi rotations;
// *rotations counts them. Reads the diagonal and the upper triangle only;
// the upper triangle ends as zeros, the rest of a is left as it was. Some
// rotation terms in double. More than 50 sweeps: nrerror("Too many
// iterations in routine jacobi"). n < 1: only *rotations = 0 is written.
MAPBATCHER_EXPORT void jacobi(float** a, int n, float* d, float** v, int* rotations);
// Sorts d[1..n] descending by straight selection, exchanging the columns of
// v[1..n][1..n] with it; of equal largest values the last comes first.
MAPBATCHER_EXPORT void eigsrt(float* d, float** v, int n);

// ---- Special functions ----

// ---- Probability conversions ----

// ---- Incremental correlation and regression ----

// ---- Sample tests and correlation ----

// ---- Sorting and selection ----
// Count first for sorting, rank first for selection. All work in place on
// values[1..n] and touch nothing outside it, also when values hold NaN (their
// place in the result is then unspecified). No state; no argument is checked.

// Ascending quicksort. n = 0 returns at once; n must not exceed 2^31 - 1.
// Ends the process through nrerror if its pending-range stack overflows
// (cannot happen for such n) or cannot be allocated.
MAPBATCHER_EXPORT void sort(unsigned long n, float* values);
// As sort, and every move of values[t] is made in companion[1..n] too, so pairs
// stay together. The stack overflows (nrerror) only for n of 2^28 or more.
MAPBATCHER_EXPORT void sort2(unsigned long n, float* values, float* companion);
// Ascending heapsort; allocates nothing, n log n at worst.
MAPBATCHER_EXPORT void hpsort(unsigned long n, float* values);
// k-th smallest of values[1..n] (k in 1..n); rearranges values so that
// values[k] is the result, nothing before it is greater, nothing after smaller.
MAPBATCHER_EXPORT float select(unsigned long k, unsigned long n, float* values);
// As select on unsigned 16-bit values, compared as unsigned.
MAPBATCHER_EXPORT unsigned short select_ushort(unsigned long k, unsigned long n, unsigned short* values);

// ---- Random deviates ----

// ---- Fast Fourier transforms ----
// In place, 1-based, complex values interleaved (real part of point k, from 0,
// at 2k+1, imaginary part at 2k+2). direction +1 computes
// H_m = sum_k h_k exp(+2 pi i k m / N), -1 the same with the minus sign;
// nothing is divided by the length. Angles and roots of unity are double, data
// float. A length that is not a power of two ends the process through nrerror
// before any element is touched. Stateless; no allocation.
// four1: data[1..2n] holds n complex points; n = 0 returns at once. Products
// with the roots are formed in double and rounded to float.
MAPBATCHER_EXPORT void four1(float* data, unsigned long n_complex, int direction);
// realft: data[1..n] real, n >= 2 (n = 0 returns). direction 1 leaves the packed
// half spectrum: data[1] = H_0, data[2] = H_{n/2}, data[2k+1..2k+2] = H_k. Any other
// value inverts a packed spectrum to the data times n/2. Products in double.
MAPBATCHER_EXPORT void realft(float* data, unsigned long n_real, int direction);
// fourn: data[1..2L] of dims[1] x ... x dims[n_dims] complex points, row-major
// (last index fastest), L the product. Roots rounded to float, products in
// float. n_dims <= 0 or a zero length returns at once.
MAPBATCHER_EXPORT void fourn(float* data, const unsigned long* dims, int n_dims, int direction);
// rlft3: real data[1..len1][1..len2][1..len3] (len1 = 1 for 2-D, len3 >= 2) in one
// contiguous block; direction 1 leaves H(.,.,0..len3/2-1) interleaved along the
// last index and H(i1,i2,len3/2) in nyquist[i1][2*i2-1..2*i2] (nyquist over
// [1..len1][1..2*len2]); -1 reads both back to the data times len1*len2*len3/2.
// A tensor that is not one contiguous block ends the process with status 1,
// printing nothing.
MAPBATCHER_EXPORT void rlft3(float*** data, float** nyquist, unsigned long len1, unsigned long len2,
                             unsigned long len3, int direction);

// ---- Gauss-Jordan elimination, least squares by SVD, Levenberg-Marquardt ----
// 1-based matrices and vectors throughout; sizes are int. All arithmetic is
// float except where a comment names a double step.

// Solves A.X = B by Gauss-Jordan elimination with full pivoting: a[1..n][1..n]
// is replaced by its inverse, b[1..n][1..m] by X. With m < 1, b is neither
// read nor written (it may be null); with n < 1 nothing happens. Rows are
// exchanged element by element, so rows need not be contiguous. An exactly
// zero pivot ends the process with "gaussj: Singular Matrix-2"; a column met
// again after a pass found only NaN candidates, with "gaussj: Singular Matrix-1".
MAPBATCHER_EXPORT void gaussj(float** a, int n, float** b, int m);

// Spreads the leading n_fit x n_fit block of covariance[1..n_params][1..n_params],
// packed in the order of the nonzero entries of fit_mask[1..n_params], to the
// parameters' own rows and columns; rows and columns of fixed parameters
// become 0. n_fit is the number of nonzero mask entries (0 clears everything).
MAPBATCHER_EXPORT void covsrt(float** covariance, int n_params, int* fit_mask, int n_fit);

// Model callback of the fits below: model(x, params[1..n_params], &y,
// derivs[1..n_params], n_params) sets y(x) and the derivative with respect to
// every fitted parameter.
//
// Curvature alpha[j][k] = sum dy/da_j dy/da_k / sigma^2 (both triangles),
// gradient beta[j] = sum (y_i - y(x_i)) / sigma^2 dy/da_j and
// *chi_square = sum ((y_i - y(x_i)) / sigma_i)^2 at params, packed over the
// fitted parameters in mask order (leading block / positions only).
MAPBATCHER_EXPORT void mrqcof(float* x, float* y, float* sigma, int n_data, float* params,
                              int* fit_mask, int n_params, float** curvature, float* gradient,
                              float* chi_square,
                              void (*model)(float, float*, float*, float*, int));

// One Levenberg-Marquardt step on the parameters whose fit_mask entry is
// nonzero [process-wide state: one open fit per process; never on two threads
// at once]. *lambda < 0 opens a fit (abandoning and releasing any fit still
// open), sets *lambda = 0.001 and takes the first step; *lambda > 0 takes one
// step: an accepted step (chi^2 strictly lower) updates params and curvature
// and multiplies lambda by 0.1 (in double), a rejected one restores
// *chi_square and multiplies lambda by 10. *lambda == 0 closes the fit:
// covariance[1..n_params][1..n_params] becomes the covariance matrix, zero for
// fixed parameters; params, curvature and *chi_square stay. Pass the same data,
// mask, sizes, model, curvature and covariance throughout a fit. A call with
// *lambda >= 0 and no open fit does nothing. A mask fitting nothing gives a fit
// whose steps are all rejected and a zero covariance. A fitted parameter that
// does not influence the model ends the process with "gaussj: Singular Matrix-2".
MAPBATCHER_EXPORT void mrqmin(float* x, float* y, float* sigma, int n_data, float* params,
                              int* fit_mask, int n_params, float** covariance, float** curvature,
                              float* chi_square,
                              void (*model)(float, float*, float*, float*, int), float* lambda);

// Sum of Gaussians, a model callback for mrqmin: y = sum B exp(-((x - E) / G)^2)
// over the triples (B, E, G) at params[1..3], [4..6], ...; derivs gets dy/dB,
// dy/dE, dy/dG. exp and part of the derivative are formed in double. A
// left-over parameter or two beyond the last whole triple gets derivative 0.
MAPBATCHER_EXPORT void fgauss(float x, float* params, float* y, float* derivs, int n_params);
