// Internal to the transforms (numerics/fft/), not installed: the constants
// and the vector types every part of them shares, and the per-level
// dispatchers through which the entry points (transforms.cpp) reach the
// complex engine (complex.cpp) and the real-data untangling
// (untangle_halves.cpp, untangle_rows.cpp).
//
// Radix-2 decimation-in-time transforms: an in-place bit-reversal reordering,
// then butterfly passes of doubling length. Every pass draws its roots of unity
// from the same two-term recurrence in double, seeded by two calls of sin, so a
// transform costs no trigonometry per butterfly; the recurrence's rounding is
// part of the results, and so is the precision each routine forms its products
// in (double in four1 and realft, float in fourn).
#pragma once

#include "numerics/cpu_dispatch.h"

#include <cstring>
#include <type_traits>

namespace mapbatcher::fft {

// The full turn as a decimal constant, not 2·π: results are pinned to it.
constexpr double full_turn = 6.28318530717959;
constexpr double half_turn = 3.141592653589793;

// Two floats per complex point and the index arithmetic (positions up to
// twice the float count) must stay within unsigned long.
constexpr unsigned long max_points = 1UL << 61;

inline bool is_power_of_two(unsigned long n) { return n != 0 && (n & (n - 1)) == 0; }

constexpr unsigned long block = 1UL << 11;  // points per cache-resident block; root table size
constexpr unsigned long column_points = 1UL << 11;  // points in the buffer of a block of columns
// fourn's transforms of at least this many points share their lines out
// among threads, when the caller has asked for more than one: below it,
// waking the threads costs more than they save.
constexpr unsigned long threaded_nd_points = 1UL << 15;
// The same for four1's transforms (and realft's inverse one) of at least
// this many points. Below, the array stays in the last-level cache, where
// one thread measured faster than two: its passes draw their roots beside
// the butterflies, while shares of a pass need the chain to each share's
// first root drawn before the pass.
constexpr unsigned long threaded_1d_points = 1UL << 22;

// Whole vectors (or points) to and from memory of any alignment.
template <class V>
MAPBATCHER_ALWAYS_INLINE void load(V& v, const void* from)
{
    std::memcpy(&v, from, sizeof v);
}
template <class V>
MAPBATCHER_ALWAYS_INLINE void store(void* to, const V& v)
{
    std::memcpy(to, &v, sizeof v);
}

// The compiler's generic vectors, with no instruction-set builtins, so that
// one body serves every dispatch level and other architectures.
typedef float F2 __attribute__((vector_size(8)));
typedef float F4 __attribute__((vector_size(16)));
typedef float F8 __attribute__((vector_size(32)));
typedef float F16 __attribute__((vector_size(64)));
typedef double D2 __attribute__((vector_size(16)));
typedef double D4 __attribute__((vector_size(32)));
typedef double D8 __attribute__((vector_size(64)));

// Vectors of Bytes for a level's body: at most 32 unless asked for more.
template <class Isa, int Bytes = (Isa::bytes < 32 ? Isa::bytes : 32)>
struct Lanes {
    static_assert(Bytes <= Isa::bytes, "no wider than the level's registers");
    using Level = Isa;
    static constexpr bool wide = Bytes >= 32;
    // points as (re, im) floats, and half as many points in double
    using F = std::conditional_t<Bytes == 64, F16, std::conditional_t<wide, F8, F4>>;
    using D = std::conditional_t<Bytes == 64, D8, std::conditional_t<wide, D4, D2>>;
    static constexpr unsigned long points = sizeof(F) / (2 * sizeof(float));
};

struct Background;
struct Chain;
struct Rotation;

// four1's transform of n_complex >= 1 points (a power of two), running the
// stretches queued in background alongside; and the same with none queued.
void transform_complex(float* data, unsigned long n_complex, int direction, Background& background);
void transform_complex(float* data, unsigned long n_complex, int direction);
// fourn's transform; L is the product of dims[1..n_dims] >= 1, each a power of two.
void transform_nd(float* data, const unsigned long* dims, int n_dims, unsigned long L, int direction);
// realft's untangling of the halves of data[1..N] along n_chains chains of roots.
void untangle_halves(float* data, unsigned long N, float k, const Rotation& rot, Chain* chains, int n_chains);
// rlft3's untangling of pairs first..first+n-1 of rows r0..r1-1 (counted
// from 0 over the l1 x l2 rows) with their mirror rows.
void untangle_planes(float*** data, long l1, long l2, unsigned long N, float k, unsigned long first,
                     unsigned long n, const double* rr, const double* ri, long r0, long r1);

}  // namespace mapbatcher::fft
