// The library's threads.
//
// One pool of threads, started on first use and joined when the library is
// unloaded. The many-column routines (numerics/columns.h) always use it, on
// as many threads as the process may run on CPUs (its affinity mask), or
// MAPBATCHER_THREADS from the environment when that holds a positive integer
// at first use, or the count given here. The caller's thread counts as one
// of them. The single routines run on their caller's thread alone unless the
// caller has chosen a count (here or through MAPBATCHER_THREADS): then a
// large call of fourn (from 2^15 points), rlft3 (2^16 floats), four1 (2^22
// points, and realft's inverse with it), matrix_matrix_mult (2^20 terms),
// gaussj (order 384), jacobi (order 200), svdcmp (200,000 elements, and so
// getInverseMatrixUsingSVD) or sort (2^20 values whose order is unique, and
// hpsort with it) shares its work among them. Results never depend
// on the count: every element is computed by one thread, the same way
// whatever the count.
#pragma once

#include "mapbatcher_export.h"

#ifdef __cplusplus
extern "C" {
#endif
// Uses count threads from the next call on; count <= 0 restores the default
// (MAPBATCHER_THREADS, else the CPUs of the affinity mask). Thread-safe; a
// call already running keeps the threads it started with.
MAPBATCHER_EXPORT void mapbatcher_set_threads(int count);
// The number of threads the next call will use (at least 1).
MAPBATCHER_EXPORT int mapbatcher_threads(void);
#ifdef __cplusplus
}
#endif
