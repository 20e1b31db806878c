// Run-time choice of instruction set for the hot loops of the numerics.
//
// The library ships as one .so for any x86-64, so a routine that gains from
// wider vectors is built several times: once for the baseline, once for
// x86-64-v3 (AVX2) and once for x86-64-v4 (AVX-512), and picks one at run
// time. Every variant must give the same bits: each element sees the same
// operations in the same order, the variants differ only in how many
// independent elements they carry at once. Fused multiply-add is never
// allowed (it skips a rounding), so the wide targets switch FMA off, beside
// -ffp-contract=off; CI checks the built library for FMA instructions anyway,
// since GCC 12 still fuses some vectorised complex products at x86-64-v4.
//
// Writing a dispatched routine:
//   template <class Isa> MAPBATCHER_ALWAYS_INLINE void step(...) { ... }
//   void step_baseline(...) { step<isa::Baseline>(...); }
//   MAPBATCHER_TARGET_V3 void step_v3(...) { step<isa::V3>(...); }
//   MAPBATCHER_TARGET_V4 void step_v4(...) { step<isa::V4>(...); }
//   ... static const auto impl = MAPBATCHER_DISPATCH(step); impl(...);
// Everything the body calls must be inlined into it (MAPBATCHER_ALWAYS_INLINE,
// MAPBATCHER_INLINE_LAMBDA or a builtin): a function compiled outside the target stays at the
// baseline. The exception is a kernel kept apart on purpose (numerics/svd/ has a
// few, where a large body left its loops short of registers), itself built
// once per level with that level's target and picked by an isa tag:
//   MAPBATCHER_TARGET_V3 MAPBATCHER_NOINLINE void kernel(isa::V3, ...) { ... }
// On other architectures only the baseline exists, and MAPBATCHER_DISPATCH
// names it.
//
// Internal to the library; not installed.
#pragma once

#include <cstddef>
#include <type_traits>

#define MAPBATCHER_ALWAYS_INLINE inline __attribute__((always_inline))
// The same for a lambda inside a dispatched body, written after its
// parameter list: [&](int i) MAPBATCHER_INLINE_LAMBDA { ... }. GCC may
// otherwise keep a lambda out of line, compiled for the baseline.
#define MAPBATCHER_INLINE_LAMBDA __attribute__((always_inline))
// A kernel kept out of a large body, given its own registers: one function
// per level, each with that level's target, like the bodies themselves.
#define MAPBATCHER_NOINLINE __attribute__((noinline))

namespace mapbatcher::isa {

// Tags for the template parameter of a dispatched body, so that a body can
// pick its vector width with the level.
struct Baseline { static constexpr int bytes = 16; };
struct V3 { static constexpr int bytes = 32; };
struct V4 { static constexpr int bytes = 64; };

enum class Level { baseline = 0, v3 = 1, v4 = 2 };

// The highest level this CPU and its operating system support, capped by the
// environment variable MAPBATCHER_ISA ("baseline", "v3" or "v4"; anything
// else selects the CPU's best) so that tests can force each level. A request
// above what the CPU supports gets the highest supported level. An unknown or
// capped request writes request_note's line to stderr. Read once, on the
// first call; thread-safe. The public query is numerics/dispatch.h.
Level level();

// The level given by a value of MAPBATCHER_ISA, capped by `supported`; a
// null or unknown value leaves `supported`.
Level capped(const char* request, Level supported);

// The name of a level as mapbatcher_dispatch_level gives it ("portable" on
// other architectures).
const char* name(Level level);

// The warning for a value of MAPBATCHER_ISA that is not used as given (none
// of the three names, or above `supported`), naming the value and the level
// used, written into note[0..capacity) as snprintf does; returns its length,
// 0 (nothing written) for an unset or empty value and for a level that is
// used. (No std::string: its out-of-line members would be exported.)
std::size_t request_note(const char* request, Level supported, char* note, std::size_t capacity);

template <class F>
F pick(F baseline, [[maybe_unused]] F v3, [[maybe_unused]] F v4)
{
    switch (level()) {
    case Level::v4: return v4;
    case Level::v3: return v3;
    default: return baseline;
    }
}

}  // namespace mapbatcher::isa

#if defined(__x86_64__)
#define MAPBATCHER_X86_DISPATCH 1
#define MAPBATCHER_TARGET_V3 __attribute__((target("arch=x86-64-v3,no-fma")))
#define MAPBATCHER_TARGET_V4 __attribute__((target("arch=x86-64-v4,no-fma")))
#define MAPBATCHER_DISPATCH(name) ::mapbatcher::isa::pick(&name##_baseline, &name##_v3, &name##_v4)
#else
#define MAPBATCHER_X86_DISPATCH 0
#define MAPBATCHER_DISPATCH(name) (&name##_baseline)
#endif

namespace mapbatcher::isa {

// Hides how v was computed, so that a product passed through here stays a
// product. no-fma does not take AVX-512's own fused multiply-adds away from
// the v4 target, and GCC 12 at -O3 fuses the products of a complex product
// with their add/subtract pair into vfmaddsub there despite -ffp-contract=off.
// Costs nothing at the other levels, which have no such instruction. Clang
// keeps the operations apart as written (and rejects a register operand
// wider than the default target's outside a target function).
template <class Isa, class T>
MAPBATCHER_ALWAYS_INLINE void unfused([[maybe_unused]] T& v)
{
#if MAPBATCHER_X86_DISPATCH && !defined(__clang__)
    if constexpr (std::is_same_v<Isa, V4>) __asm__("" : "+v"(v));
#endif
}

}  // namespace mapbatcher::isa
