// The threads of the many-column routines (numerics/columns.h).
//
// Those routines share one pool of threads, started on their first use and
// joined when the library is unloaded. Its size is the number of CPUs the
// process may run on (its affinity mask), or MAPBATCHER_THREADS from the
// environment when that holds a positive integer at first use, or the count
// given here. The caller's thread counts as one of them. Results never
// depend on the count: each column is computed by one thread, the same way
// whatever the count. Every other numeric routine runs on its caller's
// thread alone.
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
