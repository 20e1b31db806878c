/*
 * Turns raw fuzzer bytes into floats, samples and counts, and holds the checks and the reporting
 * that the fuzz targets share. The drawing methods build on one another, from picking a case up to
 * filling a whole sample, and all consume the same provider, so what one draw yields depends on
 * those made before it. A failed probability check formats its value and passes it to the
 * reporting function, which ends the process.
 */
#include "fuzz_support.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace fuzz {

// Does not return, so callers need no recovery path after a failed check. The abort is what makes
// the fuzzer record the input as a crash.
void finding(const char* routine, const std::string& what)
{
    std::fprintf(stderr, "FINDING in %s: %s\n", routine, what.c_str());
    std::fflush(stderr);
    std::abort();
}

// NaN fails every comparison and so has its own branch: it is reported unless nan_allowed. A
// number outside [0, 1] is reported whatever that flag says.
void probability(const char* routine, float p, bool nan_allowed, const std::string& arguments)
{
    if (std::isnan(p) ? !nan_allowed : !(p >= 0.0f && p <= 1.0f))
        finding(routine, "probability " + show(p) + " outside [0, 1]" + (arguments.empty() ? "" : " for " + arguments));
}

// The negated <= rejects NaN along with infinities and large magnitudes; an empty sample counts as
// ordinary.
bool ordinary(const float* first, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if (!(std::fabs(first[i]) <= 1e15f)) return false;
    return true;
}

// Compares bits: 0 and -0 differ, and a NaN equals another with the same payload.
bool same(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool same(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

std::string show(float v)
{
    char text[64];
    // Nine significant digits identify a float uniquely and %a gives it exactly: 0.1f shows as
    // 0.100000001 (0x1.99999ap-4).
    std::snprintf(text, sizeof text, "%.9g (%a)", static_cast<double>(v), static_cast<double>(v));
    return text;
}

// The provider's range includes both ends, so the result is 0 to count - 1; count must be at least
// 1, or the subtraction wraps.
unsigned Input::pick(unsigned count) { return provider_.ConsumeIntegralInRange<unsigned>(0, count - 1); }

float Input::value()
{
    static const float special[] = {0.0f,
                                    -0.0f,
                                    1.0f,
                                    -1.0f,
                                    0.5f,
                                    std::numeric_limits<float>::infinity(),
                                    -std::numeric_limits<float>::infinity(),
                                    std::numeric_limits<float>::quiet_NaN(),
                                    std::numeric_limits<float>::max(),
                                    -std::numeric_limits<float>::max(),
                                    std::numeric_limits<float>::min(),
                                    std::numeric_limits<float>::denorm_min(),
                                    std::numeric_limits<float>::epsilon(),
                                    16777216.0f,
                                    1e-30f,
                                    1e30f};
    switch (pick(5)) {
    case 0: return static_cast<float>(in<int>(-8, 8));
    case 1: return special[pick(sizeof special / sizeof special[0])];
    // The exponents go past the float range on purpose at both ends: 1 * 2^-160 becomes 0 and
    // 32767 * 2^130 becomes infinity, with subnormals reachable in between.
    case 2: return std::ldexp(static_cast<float>(in<std::int16_t>(-32768, 32767)), in<int>(-160, 130));
    case 3: {
        std::uint32_t bits = provider_.ConsumeIntegral<std::uint32_t>();
        float v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    default: return moderate();
    }
}

float Input::moderate()
{
    // A 16-bit mantissa over 2^-20 .. 2^4: from about 1e-6 to 1e6.
    return std::ldexp(static_cast<float>(in<std::int16_t>(-32768, 32767)), in<int>(-20, 4));
}

std::vector<float> Input::values(std::size_t n)
{
    std::vector<float> v(n);
    // Whole samples of one kind: ordinary samples, or constant ones, would
    // otherwise be rare.
    switch (pick(3)) {
    case 0:
        for (float& x : v) x = value();
        break;
    case 1:
        for (float& x : v) x = moderate();
        break;
    default: {
        const float c = value();
        for (float& x : v) x = c;
        if (n > 0 && flag()) v[in<std::size_t>(0, n - 1)] = value();  // all but one
    }
    }
    return v;
}

// About one draw in eight takes an extreme, far above any sample size built here, so the result
// suits plain numeric arguments and not array lengths. The table needs a 64-bit unsigned long.
unsigned long Input::count(unsigned long small_max)
{
    static const unsigned long extreme[] = {0UL,
                                            1UL,
                                            2UL,
                                            3UL,
                                            100000000UL,
                                            2147483647UL,
                                            4294967296UL,
                                            1UL << 61,
                                            std::numeric_limits<unsigned long>::max()};
    if (pick(8) == 0) return extreme[pick(sizeof extreme / sizeof extreme[0])];
    return in<unsigned long>(0, small_max);
}

}  // namespace fuzz
