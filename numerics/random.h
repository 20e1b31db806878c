// Uniform and Gaussian random deviates.
// Conventions shared by every numeric routine (float data, 1-based
// index-range arrays, nrerror, thread tags): numerics/stat.h.
#pragma once

#include "mapbatcher_export.h"

// One process-wide stream: the shuffle table and the cached normal deviate
// are shared by all callers, whatever seed variable they pass; *seed holds
// the congruential state. A seed <= 0 restarts the stream, which is then a
// function of the seed alone (0 and -1 give the same); the very first call
// in a process restarts too, taking a positive seed as 1. Seeds beyond
// 2^31 - 2 in magnitude are reduced modulo 2^31 - 1, a multiple of it
// counting as 1. [process-wide state: never call ran1 or gasdev from two
// threads at once, even with distinct seed variables; the sequences would
// interleave and the shared table and cache race]

// Uniform deviate in (0, 1), from 1/(2^31 - 1) to 1 - 2^-23; scaled in double.
MAPBATCHER_EXPORT float ran1(long* seed);
// Standard normal deviate by the polar method on pairs of ran1 deviates; the
// second of each pair is cached for the next call, which returns it without
// drawing and without looking at *seed (so a restart takes effect one call
// later). The logarithm and square root are taken in double. [process-wide
// state, as ran1's: never from two threads at once]
MAPBATCHER_EXPORT float gasdev(long* seed);
