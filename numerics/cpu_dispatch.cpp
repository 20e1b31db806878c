/*
 * Settles the instruction-set level once per process: supported() probes the CPU, capped() lowers
 * the result to any recognised request, and level() keeps the answer that pick() switches on.
 */
#include "numerics/cpu_dispatch.h"

#include <cstdlib>
#include <cstring>

namespace mapbatcher::isa {

namespace {

Level supported()
{
#if MAPBATCHER_X86_DISPATCH
    // Fills in the CPU data the checks below read, in case a static initialiser gets here first.
    __builtin_cpu_init();
#if defined(__clang__)
    // clang has no names for the levels; these are the features its code
    // generation for them relies on.
    const bool v3 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                    __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("fma");
    const bool v4 = v3 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                    __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512dq") &&
                    __builtin_cpu_supports("avx512vl");
#else
    const bool v3 = __builtin_cpu_supports("x86-64-v3");
    const bool v4 = __builtin_cpu_supports("x86-64-v4");
#endif
    // Highest first: a v4 CPU also passes the v3 test.
    if (v4) return Level::v4;
    if (v3) return Level::v3;
#endif
    return Level::baseline;
}

}  // namespace

Level capped(const char* request, Level supported)
{
    if (request == nullptr) return supported;
    Level wanted;
    if (std::strcmp(request, "baseline") == 0)
        wanted = Level::baseline;
    else if (std::strcmp(request, "v3") == 0)
        wanted = Level::v3;
    else if (std::strcmp(request, "v4") == 0)
        wanted = Level::v4;
    else
        return supported;
    // Relies on the enumerators ascending: "v4" on a v3 CPU compares 2 < 1 and yields v3, while
    // "baseline" compares 0 < 1 and wins.
    return wanted < supported ? wanted : supported;
}

Level level()
{
    static const Level chosen = capped(std::getenv("MAPBATCHER_ISA"), supported());
    return chosen;
}

}  // namespace mapbatcher::isa
