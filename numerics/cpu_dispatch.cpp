/*
 * Probes the CPU for its x86-64 level, lowers it if the environment asks, and keeps the answer for
 * the life of the process. The first call of level() drives it all: supported() probes,
 * request_note() words a warning for a request that can't be met, and capped() settles the level.
 * The warning takes its level from capped() too, so the two agree.
 */
#include "numerics/cpu_dispatch.h"
#include "numerics/dispatch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace mapbatcher::isa {

namespace {

Level supported()
{
#if MAPBATCHER_X86_DISPATCH
    // Fills the data the checks below read, in case a static initialiser gets here before the
    // runtime's own constructor.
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
    // Relies on the enumerators ascending: "v3" (1) on a v4 CPU (2) gives v3, while "v4" on a v3
    // CPU stays v3.
    return wanted < supported ? wanted : supported;
}

const char* name(Level level)
{
#if MAPBATCHER_X86_DISPATCH
    switch (level) {
    case Level::v4: return "v4";
    case Level::v3: return "v3";
    default: return "baseline";
    }
#else
    static_cast<void>(level);
    return "portable";
#endif
}

std::size_t request_note(const char* request, Level supported, char* note, std::size_t capacity)
{
    if (request == nullptr || *request == '\0') return 0;
    const Level used = capped(request, supported);
    // capped() answers an unknown word and an excessive level alike with `supported`, so the
    // spelling is tested again to tell them apart.
    const bool known = std::strcmp(request, "baseline") == 0 || std::strcmp(request, "v3") == 0 ||
                       std::strcmp(request, "v4") == 0;
    const char* why = nullptr;
    if (!known)
        why = "is not baseline, v3 or v4";
    else if (std::strcmp(request, name(used)) != 0)
        why = "is beyond this CPU";
    else
        return 0;
    const int length = std::snprintf(note, capacity, "mapbatcher: MAPBATCHER_ISA=%s %s; using %s (the CPU's best)",
                                     request, why, name(used));
    // The full length even when the text was cut, so it can reach or exceed capacity.
    return length < 0 ? 0 : static_cast<std::size_t>(length);
}

Level level()
{
    // Concurrent first callers wait for this initialiser, so the warning prints at most once.
    static const Level chosen = [] {
#if MAPBATCHER_X86_DISPATCH
        const char* request = std::getenv("MAPBATCHER_ISA");
        const Level best = supported();
        char note[256];
        if (request_note(request, best, note, sizeof note) > 0) std::fprintf(stderr, "%s\n", note);
        return capped(request, best);
#else
        return supported();  // the portable path; nothing to choose
#endif
    }();
    return chosen;
}

}  // namespace mapbatcher::isa

const char* mapbatcher_dispatch_level(void) { return mapbatcher::isa::name(mapbatcher::isa::level()); }
