// Dense matrix helpers on 0-based row-pointer matrices.
// Conventions shared by every numeric routine (float data, 1-based
// index-range arrays, nrerror, thread tags): numerics/stat.h.
#pragma once

#include "mapbatcher_export.h"
#include "nrutil.h"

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
