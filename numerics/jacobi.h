// Jacobi eigen decomposition of symmetric matrices, 1-based arrays.
// Conventions shared by every numeric routine (float data, 1-based
// index-range arrays, nrerror, thread tags): numerics/stat.h.
#pragma once

#include "mapbatcher_export.h"
#include "nrutil.h"

// Eigenvalues d[1..n] (unsorted) and normalised eigenvectors, the columns of
// v[1..n][1..n], of the symmetric a[1..n][1..n] by cyclic Jacobi rotations;
// *rotations counts them. Reads the diagonal and the upper triangle only;
// the upper triangle ends as zeros, the rest of a is left as it was. Some
// rotation terms in double. More than 50 sweeps: nrerror("Too many
// iterations in routine jacobi"); finite input gets there only by overflow,
// with entries near 1e38 (entries up to 5e37 were seen to converge), and a
// NaN above the diagonal gets there too. n < 1: only *rotations = 0 is
// written.
MAPBATCHER_EXPORT void jacobi(float** a, int n, float* d, float** v, int* rotations);
// Sorts d[1..n] descending by straight selection, exchanging the columns of
// v[1..n][1..n] with it; of equal largest values the last comes first.
MAPBATCHER_EXPORT void eigsrt(float* d, float** v, int n);
