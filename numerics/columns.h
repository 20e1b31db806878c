// Many columns in one call: the statistics of one voxel, or one series, at
// every voxel at once.
//
// Each routine gives, column by column, exactly the bits of the single
// routine named in its comment applied to that column alone; only what all
// columns share (a decomposition, a shared series' sums) is computed once.
// Columns run side by side in vector lanes and across the threads of
// numerics/threads.h, at every instruction-set level and thread count with
// the same bits.
//
// Layout: time-major and 0-based. A matrix of n rows and `columns` columns
// holds the value of column j at point i at m[i * ld + j]; ld >= columns.
// Per-column results are dense arrays of `columns` floats, result[j] for
// column j. Outputs must not overlap inputs unless a routine says so.
//
// Arguments: a null array, a count below 0, an ld below the column count or
// a design with no rows ends in a fatal report (nrerror) naming the argument.
// Zero columns writes nothing. A column too short for its statistic gets what
// the single routine gives it. A fatal report of a single routine inside a
// worker thread stops the other workers, releases every work array and is
// then repeated by nrerror on the caller's thread, so that the caller's
// handler (numerics/nrutil.h) receives it.
//
// C linkage and plain types throughout: C, Python, R and Julia call these
// directly.
#pragma once

#include "mapbatcher_export.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- Least squares by SVD, one design for every column ----

// svdfit of every column against one design: design[i * n_regressors + k] is
// regressor k at point i (what a basis function returns for point i), sigma
// [0..n_rows-1] the standard deviations shared by every column (nonzero),
// data n_rows x columns. Column j's params[k * columns + j] (k = 0..
// n_regressors-1) and chi_square[j] are those svdfit gives for column j with
// that basis. Decomposed once; from it, written when not null:
// singular_values[0..n_regressors-1] as svdfit leaves w (those below 1e-5 of
// the largest set to 0), covariance[k * n_regressors + l] as svdvar forms it
// from them, *rank the number of nonzero singular values and *dof the
// residual degrees of freedom n_rows - rank. n_regressors = 0: chi_square is
// 0 for every column, rank 0, dof n_rows. Shares svdcmp's per-thread
// no-convergence flag: svdcmp_no_convergence() on the calling thread reports
// on the one decomposition. data, sigma and design only read.
MAPBATCHER_EXPORT void svdfit_columns(const float* design, long n_rows, long n_regressors,
                                      const float* sigma, const float* data, long columns,
                                      long ld, float* params, float* chi_square,
                                      float* covariance, float* singular_values, long* rank,
                                      long* dof);

// The t of a contrast c[0..n_regressors-1] for every column of an
// svdfit_columns result: t[j] = c.a / sqrt(c.C.c * chi_square[j] / dof), a
// column j's parameters (params as svdfit_columns writes them), C the
// covariance (covariance[k * n_regressors + l]). In double throughout, t
// rounded to float once at the end: c.a = sum over k of c[k] a[k], and c.C.c
// = sum over k of c[k] (sum over l of C[k][l] c[l]), every sum from 0 in
// ascending order; then chi_square[j] / dof, the product, the root and the
// quotient. Its error is that one float rounding beyond the inputs'. The
// quotients follow IEEE rules: a zero chi-square gives +-inf (NaN when c.a is
// 0 too); dof = 0 makes chi_square / dof infinite and t 0 (NaN for a zero
// chi-square). p, when not null, receives t_to_p(t[j], dof), the two-tailed
// p-value. dof must not be below 0.
MAPBATCHER_EXPORT void contrast_t_columns(const float* contrast, long n_regressors,
                                          const float* covariance, const float* params,
                                          const float* chi_square, long columns, long dof,
                                          float* t, float* p);

// ---- Sample statistics ----

// avevar of each column of data (n x columns): mean[j], variance[j].
MAPBATCHER_EXPORT void avevar_columns(const float* data, long n, long columns, long ld,
                                      float* mean, float* variance);
// ttest of column j of group1 (n1 x columns, rows ld1 apart) against column j
// of group2 (n2 x columns, rows ld2 apart): t[j]; when p is not null, p[j] =
// t_to_p(t[j], n1 + n2 - 2).
MAPBATCHER_EXPORT void ttest_columns(const float* group1, long n1, long ld1, const float* group2,
                                     long n2, long ld2, long columns, float* t, float* p);
// tutest of the same: t[j].
MAPBATCHER_EXPORT void tutest_columns(const float* group1, long n1, long ld1,
                                      const float* group2, long n2, long ld2, long columns,
                                      float* t);
// pearsn of each column of data (n x columns) with series[0..n-1]: r[j]. When
// p is not null, p[j] is the p-value pearsn_prob gives for that pair (r[j]
// stays pearsn's).
MAPBATCHER_EXPORT void pearsn_columns(const float* data, long n, long columns, long ld,
                                      const float* series, float* r, float* p);
// pearsn of column j of x (rows ldx apart) with column j of y (rows ldy
// apart), both n x columns: r[j], and pearsn_prob's p-value where p is not
// null.
MAPBATCHER_EXPORT void pearsn_paired_columns(const float* x, long ldx, const float* y, long ldy,
                                             long n, long columns, float* r, float* p);
// fit of a straight line to each column of data (n x columns) against x[0..
// n-1]: weighted by sigma[0..n-1] shared by every column, or unweighted when
// sigma is null. intercept, slope, their standard deviations, chi2 and the
// goodness of fit q per column, each as fit gives it (q = 1 unweighted; a
// weighted fit of fewer than three points ends in gammq's fatal report).
MAPBATCHER_EXPORT void fit_columns(const float* x, const float* data, long n, long columns,
                                   long ld, const float* sigma, float* intercept, float* slope,
                                   float* intercept_sd, float* slope_sd, float* chi2, float* q);

// ---- Elementwise over arrays of count values ----
// out[i] is the single routine of in[i] (with the shared degrees of freedom
// or sample count); out may be the input array itself.
MAPBATCHER_EXPORT void t_to_p_array(const float* t, long count, unsigned long df, float* p);
MAPBATCHER_EXPORT void r_to_p_array(const float* r, long count, unsigned long n, float* p);
MAPBATCHER_EXPORT void F_to_p_array(const float* F, long count, unsigned long df1,
                                    unsigned long df2, float* p);
MAPBATCHER_EXPORT void p_to_t_array(const float* p, long count, unsigned long df, float* t);
MAPBATCHER_EXPORT void p_to_r_array(const float* p, long count, unsigned long n, float* r);
MAPBATCHER_EXPORT void p_to_F_array(const float* p, long count, unsigned long df1,
                                    unsigned long df2, float* F);
MAPBATCHER_EXPORT void p_to_z_array(const float* p, long count, float* z);
// out[i] = betai(a[i], b[i], x[i]); gammq(a[i], x[i]); erfcc(x[i]);
// gammln(x[i]). gammq's fatal report on a bad pair reaches the caller as
// above.
MAPBATCHER_EXPORT void betai_array(const float* a, const float* b, const float* x, long count,
                                   float* out);
MAPBATCHER_EXPORT void gammq_array(const float* a, const float* x, long count, float* out);
MAPBATCHER_EXPORT void erfcc_array(const float* x, long count, float* out);
MAPBATCHER_EXPORT void gammln_array(const double* x, long count, double* out);

// ---- Fourier transforms of many series of one length, in place ----

// realft of each column of data (n_real x columns): column j afterwards holds
// what realft leaves in its array, row i at position i + 1 (row 0 H_0, row 1
// H_{n/2}, rows 2k, 2k+1 H_k). A length realft rejects ends in its report.
MAPBATCHER_EXPORT void realft_columns(float* data, unsigned long n_real, long columns, long ld,
                                      int direction);
// four1 of each column of data (2 n_complex rows: row 2k the real part of
// point k, row 2k + 1 its imaginary part), as four1 leaves it.
MAPBATCHER_EXPORT void four1_columns(float* data, unsigned long n_complex, long columns, long ld,
                                     int direction);
#ifdef __cplusplus
}
#endif
