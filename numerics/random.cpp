// Uniform and Gaussian deviates: a minimal-standard multiplicative
// congruential generator (16807 mod 2^31 - 1, by Schrage's method so that no
// product leaves 32 bits) behind a 32-entry shuffle table, and the polar
// method on pairs of its deviates.
//
// The shuffle table and the cached normal deviate are process-wide, as users
// expect one stream per process that a negative seed restarts; only the
// congruential state lives in the caller's seed.
#include "numerics/random.h"

#include <cmath>

namespace {

constexpr long modulus = 2147483647;  // 2^31 - 1, prime
constexpr long multiplier = 16807;
constexpr long quotient = 127773;  // modulus / multiplier
constexpr long remainder = 2836;   // modulus % multiplier
constexpr int table_size = 32;
constexpr long table_divisor = 1 + (modulus - 1) / table_size;  // 2^26
constexpr double scale = 1.0 / 2147483647.0;
constexpr double cap = 1.0 - 1.2e-7;

// 16807 s mod (2^31 - 1) for s in 1..2^31 - 2.
long step(long s)
{
    const long k = s / quotient;
    s = multiplier * (s - k * quotient) - remainder * k;
    return s < 0 ? s + modulus : s;
}

// Seeds are taken modulo 2^31 - 1 in magnitude, with 0 standing for 1, so
// that the state always lies in 1..2^31 - 2: there the generator never
// reaches 0 and every table index stays in 0..31. Seeds already in range are
// left as they are.
long in_range(unsigned long magnitude)
{
    const auto s = static_cast<long>(magnitude % static_cast<unsigned long>(modulus));
    return s == 0 ? 1 : s;
}

// The shuffle table and the entry it last handed out, which picks the slot
// of the next; last_output is 0 until the first restart.
long last_output = 0;
long shuffle_table[table_size];

// gasdev makes its deviates in pairs; the second waits here for the next call.
bool normal_cached = false;
float cached_normal;

// The body of ran1, kept internal so that gasdev's calls are inlined rather
// than made through the exported (interposable) symbol.
inline float uniform(long* seed)
{
    if (*seed <= 0 || last_output == 0) {
        // 0 - (unsigned) seed is the magnitude of any negative seed, LONG_MIN too.
        *seed = *seed < 0 ? in_range(0UL - static_cast<unsigned long>(*seed)) : 1;
        for (int j = table_size + 7; j >= 0; j--) {  // 8 warm-up steps first
            *seed = step(*seed);
            if (j < table_size) shuffle_table[j] = *seed;
        }
        last_output = shuffle_table[0];
    } else if (*seed >= modulus) {
        *seed = in_range(static_cast<unsigned long>(*seed));
    }
    *seed = step(*seed);
    const long j = last_output / table_divisor;
    last_output = shuffle_table[j];
    shuffle_table[j] = *seed;
    const auto t = static_cast<float>(static_cast<double>(last_output) * scale);
    return static_cast<double>(t) > cap ? static_cast<float>(cap) : t;
}

}  // namespace

float ran1(long* seed) { return uniform(seed); }

float gasdev(long* seed)
{
    if (normal_cached) {
        normal_cached = false;
        return cached_normal;
    }
    float c1;
    float c2;
    float rr;
    do {
        const float u1 = uniform(seed);
        const float u2 = uniform(seed);
        c1 = static_cast<float>(2.0 * u1 - 1.0);
        c2 = static_cast<float>(2.0 * u2 - 1.0);
        rr = c1 * c1 + c2 * c2;
    } while (rr >= 1.0f || rr == 0.0f);
    const auto f = static_cast<float>(std::sqrt(-2.0 * std::log(static_cast<double>(rr)) / rr));
    cached_normal = c1 * f;
    normal_cached = true;
    return c2 * f;
}
