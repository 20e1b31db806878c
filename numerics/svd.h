// Singular value decomposition and the matrix inverse by SVD.
// Conventions shared by every numeric routine (float data, 1-based
// index-range arrays, nrerror, thread tags): numerics/stat.h.
#pragma once

#include "mapbatcher_export.h"
#include "nrutil.h"

// 1-based arrays, except the 0-based matrices of getInverseMatrixUsingSVD.
// In svdcmp negligible means below an absolute 1.0e-6, whatever the size of
// the matrix.

// A[1..m][1..n] = U diag(w) V^T. On return a holds U (m x n), w[1..n] the
// singular values (not negative once converged, not sorted: w[k] goes with
// column k of U and V) and v[1..n][1..n] V itself; any m, n >= 1, m < n too.
// Square roots in double. A value not converged after 100 QR passes keeps its
// last pass (possibly negative) and raises the calling thread's flag, which
// svdcmp_no_convergence reports and getInverseMatrixUsingSVD reads; nothing
// ends the process. A QR pass over
// singular values of about 1.8e19 (the root of FLT_MAX) or more overflows
// its float squares, and every result is then NaN. n < 1: nothing written;
// m < 1: w = 0, v = identity. A tall matrix (m >= 4n) of at most 64 columns
// is worked on in a temporary copy held by columns, m x n floats more, when
// the memory can be had. Keeps per-thread state (the flag): safe on several
// threads at once on distinct arrays.
MAPBATCHER_EXPORT void svdcmp(float** a, int m, int n, float* w, float** v);
// 1 when the last svdcmp on the calling thread (also through svdfit or
// getInverseMatrixUsingSVD) left a singular value unconverged, else 0.
extern "C" MAPBATCHER_EXPORT int svdcmp_no_convergence(void);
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
// when all values are 0. Unconverged values count by magnitude. Entries near
// 1e20 give NaN throughout: svdcmp's float squares overflow (above). A is
// only read; B may be A. Threshold formed in double. Always returns true.
// n < 1: nothing written. Calls svdcmp and reads the calling thread's flag:
// safe on several threads at once on distinct arrays.
MAPBATCHER_EXPORT bool getInverseMatrixUsingSVD(float** A, float** B, int n);
