// Golden tables: the exact bits of a routine's results over a fixed grid of
// inputs, pinned from results that were checked bit for bit against an
// independent model. Rounding-level changes (a step moved from double to
// float, a constant cut short, a sum reordered, a fused multiply-add) change
// bits that no tolerance sees; these tables see them.
//
// Each table lives in <topic>.inc beside the program gen_<topic>.cpp that
// writes it; the .inc says what it pins and how to write it again. A table
// is rewritten only when a change of result is intended.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace golden {

inline std::uint32_t bits(float x)
{
    std::uint32_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

inline std::uint64_t bits(double x)
{
    std::uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

// Equal bits, except that any NaN matches any NaN: the sign and payload of
// a NaN made by an invalid operation differ between architectures, and no
// caller may rely on them.
inline bool same(float got, std::uint32_t want)
{
    const bool want_nan = (want & 0x7f800000u) == 0x7f800000u && (want & 0x007fffffu) != 0;
    if (want_nan) return got != got;
    return bits(got) == want;
}

inline bool same(double got, std::uint64_t want)
{
    const bool want_nan = (want & 0x7ff0000000000000u) == 0x7ff0000000000000u && (want & 0x000fffffffffffffu) != 0;
    if (want_nan) return got != got;
    return bits(got) == want;
}

// For the generators: one value as a C++ literal of its bits.
inline void print(std::FILE* out, float x) { std::fprintf(out, "0x%08xu", static_cast<unsigned>(bits(x))); }
inline void print(std::FILE* out, double x)
{
    std::fprintf(out, "0x%016llxull", static_cast<unsigned long long>(bits(x)));
}

}  // namespace golden
