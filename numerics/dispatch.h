// Which instruction-set level the numerics run at.
// Conventions shared by every numeric routine (float data, 1-based
// index-range arrays, nrerror, thread tags): numerics/stat.h.
#pragma once

#include "mapbatcher_export.h"

// The hot loops of the dense linear algebra, the transforms and selection are
// built once per x86-64 level and pick one at run time, once per process, at
// the first call of such a routine or of mapbatcher_dispatch_level: the CPU's
// best level, lowered by the environment variable MAPBATCHER_ISA when it is
// "baseline", "v3" or "v4" (read then; later changes have no effect). Every
// level gives the same bits. A level above what the CPU supports is capped to
// the CPU's best; a value that is none of the three (a typo such as "V3" or
// "avx2") selects the CPU's best. Either way one line on stderr names the
// value and the level used; an unset or empty MAPBATCHER_ISA says nothing.
// On other architectures only the portable path exists and MAPBATCHER_ISA is
// not read.
extern "C" {
// The level in use: "baseline" (x86-64, SSE2), "v3" (x86-64-v3, AVX2) or "v4"
// (x86-64-v4, AVX-512) on x86-64, "portable" elsewhere. A static string; any
// thread.
MAPBATCHER_EXPORT const char* mapbatcher_dispatch_level(void);
}
