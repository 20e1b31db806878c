// Float vectors for the dispatched bodies of cpu_dispatch.h, as GCC vector
// extensions: each operator is the one IEEE operation it names on every
// lane, so a lane computes exactly what the scalar code computes for its
// element. Products and sums stay separate instructions (the wide targets
// switch FMA off, and the build never contracts).
//
// Internal to the library: no public header includes it.
#pragma once

#include "numerics/cpu_dispatch.h"

#include <cstdint>
#include <cstring>
#include <utility>

// Vectors wider than the baseline's registers would change the calling
// convention of a function that takes or returns one. The helpers here and
// the kernels built on them are always inlined into a body of their own
// level, so no such call is ever made; compilers warn all the same, so the
// warning is off for the rest of every unit that includes this header. GCC
// emits its note only after the unit is parsed, past this pragma: the
// library's CMake target passes it -Wno-psabi as well.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace mapbatcher::simd {

// A float vector of `Bytes` bytes, and its number of lanes.
template <int Bytes>
struct Vec {
    typedef float type __attribute__((vector_size(Bytes)));
    static constexpr int lanes = Bytes / static_cast<int>(sizeof(float));
};

// The 32-bit integer vector of the same size.
template <int Bytes>
struct Ints {
    typedef std::int32_t type __attribute__((vector_size(Bytes)));
};

// The widest float vector of an instruction-set tag.
template <class Isa>
struct Floats : Vec<Isa::bytes> {};

template <class V>
MAPBATCHER_ALWAYS_INLINE V load(const float* p)
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class V>
MAPBATCHER_ALWAYS_INLINE void store(float* p, V v)
{
    std::memcpy(p, &v, sizeof v);
}

// x on every lane (a copy: the sign of a zero is kept).
template <class V, std::size_t... I>
MAPBATCHER_ALWAYS_INLINE V broadcast_first(V v, std::index_sequence<I...>)
{
    return __builtin_shufflevector(v, v, (static_cast<int>(I) * 0)...);
}

template <class V>
MAPBATCHER_ALWAYS_INLINE V splat(float x)
{
    V v = {};
    v[0] = x;
    return broadcast_first(v, std::make_index_sequence<sizeof(V) / sizeof(float)>{});
}

// The largest lane of v, none of them NaN.
template <class V, int Half, std::size_t... I>
MAPBATCHER_ALWAYS_INLINE V shift_down(V v, std::index_sequence<I...>)
{
    return __builtin_shufflevector(v, v, static_cast<int>((I + Half) % sizeof...(I))...);
}

template <class V, int Half = static_cast<int>(sizeof(V) / sizeof(float)) / 2>
MAPBATCHER_ALWAYS_INLINE float largest_lane(V v)
{
    if constexpr (Half == 0) {
        return v[0];
    } else {
        const V w = shift_down<V, Half>(v, std::make_index_sequence<sizeof(V) / sizeof(float)>{});
        return largest_lane<V, Half / 2>(w > v ? w : v);
    }
}

// Transposes the square of vectors r[0..lanes-1] in place: afterwards r[i][c]
// holds what r[c][i] held. Pure data movement, log2(lanes) rounds of
// exchanging half blocks.
template <class V, int L, int K, std::size_t... I>
MAPBATCHER_ALWAYS_INLINE V exchange_low(V a, V b, std::index_sequence<I...>)
{
    return __builtin_shufflevector(a, b, ((I & K) ? static_cast<int>(I - K + L) : static_cast<int>(I))...);
}

template <class V, int L, int K, std::size_t... I>
MAPBATCHER_ALWAYS_INLINE V exchange_high(V a, V b, std::index_sequence<I...>)
{
    return __builtin_shufflevector(a, b, ((I & K) ? static_cast<int>(I + L) : static_cast<int>(I + K))...);
}

template <class V, int L, int K>
MAPBATCHER_ALWAYS_INLINE void transpose_round(V* r)
{
    if constexpr (K >= 1) {
#pragma GCC unroll 16
        for (int i = 0; i < L; i++) {
            if ((i & K) != 0) continue;
            const V a = r[i], b = r[i + K];
            r[i] = exchange_low<V, L, K>(a, b, std::make_index_sequence<L>{});
            r[i + K] = exchange_high<V, L, K>(a, b, std::make_index_sequence<L>{});
        }
        transpose_round<V, L, K / 2>(r);
    }
}

template <class Isa>
MAPBATCHER_ALWAYS_INLINE void transpose(typename Floats<Isa>::type* r)
{
    constexpr int L = Floats<Isa>::lanes;
    transpose_round<typename Floats<Isa>::type, L, L / 2>(r);
}

}  // namespace mapbatcher::simd
