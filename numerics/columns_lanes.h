// Lane helpers for the many-column routines: the same body runs on a vector
// of adjacent columns (a GCC vector of floats, see numerics/simd.h) and on a
// single column (a float), so that the columns left over beside the last
// full vector see the very operations of the others. Library-internal.
#pragma once

#include "numerics/cpu_dispatch.h"
#include "numerics/simd.h"

#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>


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

// The products of the butterflies are double: a vector of floats widens to
// two vectors of doubles, its low and its high half, each one register.
template <int Bytes>
struct Doubles {
    typedef double type __attribute__((vector_size(Bytes)));
    typedef float half __attribute__((vector_size(Bytes / 2)));
};

template <class D>
struct Pair {
    D lo, hi;
};
template <class D>
MAPBATCHER_ALWAYS_INLINE Pair<D> operator+(Pair<D> a, Pair<D> b) { return {a.lo + b.lo, a.hi + b.hi}; }
template <class D>
MAPBATCHER_ALWAYS_INLINE Pair<D> operator-(Pair<D> a, Pair<D> b) { return {a.lo - b.lo, a.hi - b.hi}; }
template <class D>
MAPBATCHER_ALWAYS_INLINE Pair<D> operator-(Pair<D> a) { return {-a.lo, -a.hi}; }
template <class D>
MAPBATCHER_ALWAYS_INLINE Pair<D> operator*(Pair<D> a, Pair<D> b) { return {a.lo * b.lo, a.hi * b.hi}; }
template <class D>
MAPBATCHER_ALWAYS_INLINE Pair<D> operator/(Pair<D> a, Pair<D> b) { return {a.lo / b.lo, a.hi / b.hi}; }

template <class T>
struct Wide {
    using D = typename Doubles<static_cast<int>(sizeof(T))>::type;
    using type = Pair<D>;
};
template <>
struct Wide<float> {
    using type = double;
};

template <class V, std::size_t... I>
MAPBATCHER_ALWAYS_INLINE auto low_half(V v, std::index_sequence<I...>)
{
    return __builtin_shufflevector(v, v, static_cast<int>(I)...);
}
template <class V, std::size_t... I>
MAPBATCHER_ALWAYS_INLINE auto high_half(V v, std::index_sequence<I...>)
{
    return __builtin_shufflevector(v, v, static_cast<int>(I + sizeof...(I))...);
}
template <class H, std::size_t... I>
MAPBATCHER_ALWAYS_INLINE auto joined(H lo, H hi, std::index_sequence<I...>)
{
    return __builtin_shufflevector(lo, hi, static_cast<int>(I)...);
}

template <class T>
MAPBATCHER_ALWAYS_INLINE typename Wide<T>::type widen(T v)
{
    if constexpr (std::is_same_v<T, float>) {
        return v;
    } else {
        using D = typename Wide<T>::D;
        constexpr std::size_t half = sizeof(T) / sizeof(float) / 2;
        return {__builtin_convertvector(low_half(v, std::make_index_sequence<half>{}), D),
                __builtin_convertvector(high_half(v, std::make_index_sequence<half>{}), D)};
    }
}

template <class T>
MAPBATCHER_ALWAYS_INLINE T narrow(typename Wide<T>::type v)
{
    if constexpr (std::is_same_v<T, float>) {
        return static_cast<float>(v);
    } else {
        using H = typename Doubles<static_cast<int>(sizeof(T))>::half;
        constexpr std::size_t lanes = sizeof(T) / sizeof(float);
        return joined(__builtin_convertvector(v.lo, H), __builtin_convertvector(v.hi, H),
                      std::make_index_sequence<lanes>{});
    }
}

template <class T>
MAPBATCHER_ALWAYS_INLINE typename Wide<T>::type splat_double(double x)
{
    if constexpr (std::is_same_v<T, float>) {
        return x;
    } else {
        using D = typename Wide<T>::D;
        D v = {};
        v[0] = x;
        v = simd::broadcast_first(v, std::make_index_sequence<sizeof(D) / sizeof(double)>{});
        return {v, v};
    }
}

template <class Isa, class T>
MAPBATCHER_ALWAYS_INLINE void product(typename Wide<T>::type& v)
{
    if constexpr (std::is_same_v<T, float>) {
        mapbatcher::isa::unfused<Isa>(v);
    } else {
        mapbatcher::isa::unfused<Isa>(v.lo);
        mapbatcher::isa::unfused<Isa>(v.hi);
    }
}


// The square root on every lane, in double: correctly rounded, as the scalar
// root it stands for.
template <class Isa, class T>
MAPBATCHER_ALWAYS_INLINE typename Wide<T>::type root(typename Wide<T>::type v)
{
    if constexpr (std::is_same_v<T, float>) {
        return std::sqrt(v);
    } else {
#if MAPBATCHER_X86_DISPATCH && !defined(__clang__)
        // The packed root by hand: no vector square root in GCC's vector
        // extensions, and intrinsics do not inline into these templates. The
        // operands take the register width of the level the body is built
        // for, as in isa::unfused. (Clang takes the lane-by-lane loop.)
        using D = typename Wide<T>::D;
        if constexpr (std::is_same_v<Isa, isa::Baseline> && sizeof(D) == 16) {
            __asm__("sqrtpd %1, %0" : "=x"(v.lo) : "x"(v.lo));
            __asm__("sqrtpd %1, %0" : "=x"(v.hi) : "x"(v.hi));
            return v;
        } else if constexpr (!std::is_same_v<Isa, isa::Baseline> && sizeof(D) >= 32) {
            __asm__("vsqrtpd %1, %0" : "=v"(v.lo) : "v"(v.lo));
            __asm__("vsqrtpd %1, %0" : "=v"(v.hi) : "v"(v.hi));
            return v;
        }
#endif
        constexpr int n = static_cast<int>(sizeof(v.lo) / sizeof(double));
        double lo[n], hi[n];
        std::memcpy(lo, &v.lo, sizeof lo);
        std::memcpy(hi, &v.hi, sizeof hi);
        for (int k = 0; k < n; k++) {
            lo[k] = std::sqrt(lo[k]);
            hi[k] = std::sqrt(hi[k]);
        }
        typename Wide<T>::type r;
        std::memcpy(&r.lo, lo, sizeof lo);
        std::memcpy(&r.hi, hi, sizeof hi);
        return r;
    }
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
