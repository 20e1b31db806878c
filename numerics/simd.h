// Float vectors for the dispatched bodies of cpu_dispatch.h, as GCC vector
// extensions: each operator is the one IEEE operation it names on every
// lane, so a lane computes exactly what the scalar code computes for its
// element. Products and sums stay separate instructions (the wide targets
// switch FMA off, and the build never contracts).
//
// Internal to the library; not installed.
#pragma once

#include "numerics/cpu_dispatch.h"

#include <cstdint>
#include <cstring>

// Vectors wider than the baseline's registers would change the calling
// convention of a function that takes or returns one. The helpers here and
// the kernels built on them are always inlined into a body of their own
// level, so no such call is ever made; GCC warns all the same, so the
// warning is off for the rest of every unit that includes this header.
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
template <class V>
MAPBATCHER_ALWAYS_INLINE V splat(float x)
{
    V v;
    for (int k = 0; k < static_cast<int>(sizeof(V) / sizeof(float)); k++) v[k] = x;
    return v;
}

}  // namespace mapbatcher::simd
