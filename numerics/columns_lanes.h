// Lane helpers for the many-column routines: the same body runs on a vector
// of adjacent columns (a GCC vector of floats, see numerics/simd.h) and on a
// single column (a float), so that the columns left over beside the last
// full vector see the very operations of the others. Library-internal.
#pragma once

#include "numerics/cpu_dispatch.h"
#include "numerics/simd.h"

#include <type_traits>

namespace mapbatcher::lanes {

template <class T>
MAPBATCHER_ALWAYS_INLINE T get(const float* p)
{
    if constexpr (std::is_same_v<T, float>)
        return *p;
    else
        return simd::load<T>(p);
}

template <class T>
MAPBATCHER_ALWAYS_INLINE void put(float* p, T v)
{
    if constexpr (std::is_same_v<T, float>)
        *p = v;
    else
        simd::store<T>(p, v);
}

template <class T>
MAPBATCHER_ALWAYS_INLINE T splat(float x)
{
    if constexpr (std::is_same_v<T, float>)
        return x;
    else
        return simd::splat<T>(x);
}

// The type of a lane-wise comparison, and its operations.
template <class T>
using Mask = decltype(T{} == T{});

template <class T>
MAPBATCHER_ALWAYS_INLINE Mask<T> all_true()
{
    const T zero{};
    return zero == zero;
}

template <class M>
MAPBATCHER_ALWAYS_INLINE M both(M a, M b)
{
    if constexpr (std::is_same_v<M, bool>)
        return a && b;
    else
        return a & b;
}

template <class M>
MAPBATCHER_ALWAYS_INLINE M either(M a, M b)
{
    if constexpr (std::is_same_v<M, bool>)
        return a || b;
    else
        return a | b;
}

template <class M, class T>
MAPBATCHER_ALWAYS_INLINE T select(M m, T a, T b)
{
    return m ? a : b;
}

// Calls body(j, T{}) for every column j of [begin, end): with T the vector
// type of Isa over each full run of lanes, then with T = float for the rest.
template <class Isa, class Body>
MAPBATCHER_ALWAYS_INLINE void over_columns(long begin, long end, Body&& body)
{
    using V = typename simd::Floats<Isa>::type;
    constexpr long L = simd::Floats<Isa>::lanes;
    long j = begin;
    for (; j + L <= end; j += L) body(j, V{});
    for (; j < end; j++) body(j, 0.0f);
}

}  // namespace mapbatcher::lanes

// Defines name_baseline, name_v3 and name_v4 for a body template
// name<Isa>(const Args&, long begin, long end).
#if MAPBATCHER_X86_DISPATCH
#define MAPBATCHER_COLUMN_BODIES(name, Args)                                                       \
    void name##_baseline(const Args& a, long b, long e) { name<::mapbatcher::isa::Baseline>(a, b, e); } \
    MAPBATCHER_TARGET_V3 void name##_v3(const Args& a, long b, long e) { name<::mapbatcher::isa::V3>(a, b, e); } \
    MAPBATCHER_TARGET_V4 void name##_v4(const Args& a, long b, long e) { name<::mapbatcher::isa::V4>(a, b, e); }
#else
#define MAPBATCHER_COLUMN_BODIES(name, Args)                                                       \
    void name##_baseline(const Args& a, long b, long e) { name<::mapbatcher::isa::Baseline>(a, b, e); }
#endif
