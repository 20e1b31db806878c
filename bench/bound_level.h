// Bounds: the least work that a routine's fixed steps leave, coded plainly
// and run beside the same peers as the routine. scripts/bench.sh prints
// "<case> bound" rows, bound / peer: how much of a target those steps take
// up alone, whatever the code around them.
//
// A bound runs at the width the library would pick here: the CPU's best
// level, capped by MAPBATCHER_ISA as the library caps it. Each bound is
// built once per level, without fused multiply-add like the library.
#pragma once

#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#define BOUND_TARGET_V3 __attribute__((target("arch=x86-64-v3,no-fma")))
#define BOUND_TARGET_V4 __attribute__((target("arch=x86-64-v4,no-fma")))
#endif

enum class BoundLevel { baseline, v3, v4 };

inline BoundLevel bound_level()
{
    BoundLevel best = BoundLevel::baseline;
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("x86-64-v4")) best = BoundLevel::v4;
    else if (__builtin_cpu_supports("x86-64-v3")) best = BoundLevel::v3;
#endif
    const char* cap = std::getenv("MAPBATCHER_ISA");
    if (cap == nullptr) return best;
    if (std::strcmp(cap, "baseline") == 0) return BoundLevel::baseline;
    if (std::strcmp(cap, "v3") == 0 && best == BoundLevel::v4) return BoundLevel::v3;
    return best;
}
