// Argument checks and the split into pieces shared by the many-column
// routines. Library-internal.
#pragma once

#include "numerics/nrutil.h"
#include "numerics/thread_pool.h"
#include "numerics/threads.h"

#include <algorithm>
#include <cstdio>

namespace mapbatcher::columns {

[[noreturn]] inline void bad_argument(const char* routine, const char* argument, const char* fault)
{
    // No std::string: its out-of-line members would be exported with it.
    char message[160];
    std::snprintf(message, sizeof message, "%s: %s %s", routine, argument, fault);
    nrerror(message);
}

inline void not_null(const char* routine, const char* argument, const void* p)
{
    if (p == nullptr) bad_argument(routine, argument, "is null");
}

inline void not_negative(const char* routine, const char* argument, long n)
{
    if (n < 0) bad_argument(routine, argument, "is below 0");
}

inline void row_length(const char* routine, const char* argument, long ld, long columns)
{
    if (ld < columns) bad_argument(routine, argument, "is below the column count");
}

// Columns per piece: a few pieces per thread so that a slow thread is made
// up for, whole vectors of the widest level, and enough work per piece to
// pay for handing it out (`cost`: about the floats a column touches).
inline long grain(long columns, long cost)
{
    const long threads = mapbatcher_threads();
    long g = columns / (threads * 4);
    const long least = std::max(16L, 4096 / std::max(cost, 1L));
    g = std::max(g, least);
    return (g + 15) / 16 * 16;
}

}  // namespace mapbatcher::columns
