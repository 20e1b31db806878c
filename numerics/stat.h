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
// 0-based: matrices are any float** whose rows 0..n-1 hold columns 0..m-1
// (matrix(0, n - 1, 0, m - 1) serves); vectors are plain 0-based arrays.
// Single precision; every sum starts at 0 and adds its products with the
// index ascending. A size <= 0 runs its loop zero times (an empty sum is 0).
// Outputs must not share storage with inputs, except where noted.

// C[0..n-1][0..q-1] = A (n x p) B (p x q); p <= 0 gives zeros.
MAPBATCHER_EXPORT void matrix_matrix_mult(float** A, float** B, float** C, int n, int p, int q);
// C[0..n-1][0..n-1] = A A^T for A n x m: the lower triangle is computed and
// mirrored, so C is exactly symmetric.
MAPBATCHER_EXPORT void transposematrix_matrix_mult(float** A, float** C, int n, int m);
// y[0..n-1] = A (n x m) x[0..m-1].
MAPBATCHER_EXPORT void matrix_vector_mult(float** A, float* x, float* y, int n, int m);
// Dot product of a[0..n-1] and b[0..n-1].
MAPBATCHER_EXPORT float vector_vector_mult(float* a, float* b, int n);
// B (m x n) = A^T for A n x m.
MAPBATCHER_EXPORT void matrix_transpose(float** A, float** B, int n, int m);
// Copies n x m elements from S to D. mode 0: 0-based to 0-based; 1: 1-based
// to 1-based; 2: 0-based S into 1-based D; 3: 1-based S into 0-based D. Any
// other mode copies nothing. Nothing outside the copied block is written.
MAPBATCHER_EXPORT void copy_matrix(float** S, float** D, int n, int m, int mode);
// In place: row i of A (n x m) is multiplied by d[i].
MAPBATCHER_EXPORT void diagmatrix_matrix_mult(float* d, float** A, int n, int m);
// C (n x n) = A A^T over columns 0..q-1 of A, as transposematrix_matrix_mult;
// B, p and both flags are not read.
MAPBATCHER_EXPORT void fast_matrix_matrix_mult(float** A, float** B, float** C, int n, int p, int q,
                                               bool, bool);

// ---- Singular value decomposition, inverse by SVD, Jacobi eigen ----
// 1-based arrays, except the 0-based matrices of getInverseMatrixUsingSVD.
// In svdcmp negligible means below an absolute 1.0e-6, whatever the size of
// the matrix.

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
// B[0..n-1][0..n-1] = V diag(1/w) U^T from svdcmp of the 0-based A, dropping
// every singular value below 1.0e-6 times the largest (one equal to it is
// kept): the inverse, or the pseudo-inverse of a singular A; the zero matrix
// when all values are 0. Unconverged values count by magnitude. A is only
// read; B may be A. Threshold formed in double. Always returns true. n < 1:
// nothing written. [process-wide state: calls svdcmp and reads its flag]
MAPBATCHER_EXPORT bool getInverseMatrixUsingSVD(float** A, float** B, int n);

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
// One call per (x, y) pair of a stream. The caller owns the state N, Sx, Sy,
// Vx, Vy, Cxy (count, sums, and sums of squared and crossed deviations from
// the running means just after each pair), sets all six to 0 to start a
// stream, and may share one state between both routines (each call adds its
// pair). Single precision; counts are exact up to 2^24 pairs. NaN or infinite
// inputs stay in the sums until the caller restarts.

// Adds the pair; *r = Cxy / sqrt(Vx Vy), or 0 when that root is not positive.
MAPBATCHER_EXPORT void pearsn_inc(float x, float y, float& N, float& Sx, float& Sy, float& Vx,
                                  float& Vy, float& Cxy, float* r);
// Adds the pair; regression of y on x: *slope = Cxy / Vx (0 unless Vx > 0),
// *mean_y = Sy / N, *intercept = Sy / N - slope Sx / N.
MAPBATCHER_EXPORT void regr_inc(float x, float y, float& N, float& Sx, float& Sy, float& Vx,
                                float& Vy, float& Cxy, float* intercept, float* slope,
                                float* mean_y);

// ---- Sample tests and correlation ----
// No state; any thread on distinct arrays. Samples are 1-based (1..n) and are
// only read unless a routine says otherwise. Statistics only: p-values come
// from the conversions above (t_to_p, r_to_p, pearsn_prob). The trailing
// float* of ttest, tutest, kstwo and pearsn are neither read nor written.

// Mean and variance (two passes, round-off corrected, divisor n - 1) of
// data[1..n]; n = 1 gives variance NaN.
MAPBATCHER_EXPORT void avevar(const float data[], unsigned long n, float* mean, float* variance);
// Student's t with pooled variance, root and quotient in double; degrees of
// freedom n1 + n2 - 2. Two constant samples give t = 0.
MAPBATCHER_EXPORT void ttest(const float sample1[], unsigned long n1, const float sample2[],
                             unsigned long n2, float* t, float* unused);
// Student's t for unequal variances, root and quotient in double; both
// variances 0 give t = 0.
MAPBATCHER_EXPORT void tutest(const float sample1[], unsigned long n1, const float sample2[],
                              unsigned long n2, float* t, float* unused);
// Two-sample Kolmogorov-Smirnov distance D; sorts both samples in place
// (n1, n2 >= 1). A NaN in either sample gives D = NaN.
MAPBATCHER_EXPORT void kstwo(float sample1[], unsigned long n1, float sample2[], unsigned long n2,
                             float* D, float* unused);
// Pearson's r of x[1..n] and y[1..n], all in float; a constant sample or
// n = 0 gives r = 0.
MAPBATCHER_EXPORT void pearsn(const float x[], const float y[], unsigned long n, float* r,
                              float* unused1, float* unused2);
// Replaces the ascending values[1..n] by their ranks, ties by their mean
// rank, and stores the tie sum Σ (m³ - m) over runs of m equal values. Note
// the count comes first.
MAPBATCHER_EXPORT void crank(unsigned long n, float values[], float* ties);
// Spearman: sum D of squared rank differences, its z score and two-tailed
// p (erfcc), and the rank correlation. Works on two copies (allocated and
// released here). When a sample is constant: rank_corr = rank_corr_p = 0 and
// rank_diff_z, rank_diff_p stay untouched; otherwise rank_corr_p stays
// untouched.
MAPBATCHER_EXPORT void spear(const float sample1[], const float sample2[], unsigned long n,
                             float* rank_diff, float* rank_diff_z, float* rank_diff_p,
                             float* rank_corr, float* rank_corr_p);
// Least-squares line y = intercept + slope x over points 1..count. weighted
// != 0 uses the standard deviations sigma[1..count] and gives the goodness of
// fit fit_p = gammq((count - 2)/2, chi2/2): count <= 2 then ends the process.
// weighted = 0 ignores sigma (may be null), scales the standard errors by the
// scatter and sets fit_p = 1 (count <= 2: IEEE result).
MAPBATCHER_EXPORT void fit(const float x[], const float y[], int count, const float sigma[],
                           int weighted, float* intercept, float* slope, float* intercept_sd,
                           float* slope_sd, float* chi2, float* fit_p);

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
// One process-wide stream: the shuffle table and the cached normal deviate
// are shared by all callers, whatever seed variable they pass; *seed holds
// the congruential state. A seed <= 0 restarts the stream, which is then a
// function of the seed alone (0 and -1 give the same); the very first call
// in a process restarts too, taking a positive seed as 1. Seeds beyond
// 2^31 - 2 in magnitude are reduced modulo 2^31 - 1, a multiple of it
// counting as 1. [process-wide state]

// Uniform deviate in (0, 1), from 1/(2^31 - 1) to 1 - 2^-23; scaled in double.
MAPBATCHER_EXPORT float ran1(long* seed);
// Standard normal deviate by the polar method on pairs of ran1 deviates; the
// second of each pair is cached for the next call, which returns it without
// drawing and without looking at *seed (so a restart takes effect one call
// later). The logarithm and square root are taken in double. [process-wide state]
MAPBATCHER_EXPORT float gasdev(long* seed);

// ---- Fast Fourier transforms ----
// In place, 1-based, complex values interleaved (real part of point k, from 0,
// at 2k+1, imaginary part at 2k+2). direction +1 computes
// H_m = sum_k h_k exp(+2 pi i k m / N), -1 the same with the minus sign;
// nothing is divided by the length. Angles and roots of unity are double, data
// float. A length that is not a power of two (or whose array could not be
// addressed) ends the process through nrerror before any element is touched.
// Stateless; no allocation.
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

// Weighted linear least squares through the SVD of the design matrix:
// fits params[1..n_params] of y = sum params[j] X_j(x) to x, y, sigma[1..n_data]
// (sigma nonzero). basis(x, X, n_params) fills X[1..n_params]. On return
// u[1..n_data][1..n_params] holds U, v[1..n_params][1..n_params] V and
// w[1..n_params] the singular values, those below 1e-5 of the largest (limit
// formed in double) set to 0; *chi_square is the weighted residual sum of
// squares. Sizes below 1: no fit, *chi_square = 0, no array touched. Uses the
// SVD and so shares its no-convergence flag [process-wide state].
MAPBATCHER_EXPORT void svdfit(float* x, float* y, float* sigma, int n_data, float* params,
                              int n_params, float** u, float** v, float* w, float* chi_square,
                              void (*basis)(float, float*, int));

// Polynomial basis for svdfit: terms[j] = x^(j-1), j = 1..n_terms, by repeated
// multiplication. n_terms < 1 writes nothing.
MAPBATCHER_EXPORT void fpoly(float x, float* terms, int n_terms);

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
