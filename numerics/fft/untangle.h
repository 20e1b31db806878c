// Internal to the transforms: the untangling of one pair of a real
// transform's packed spectrum (untangle_pair) and of a run of pairs in
// vectors (untangle_run), shared by realft (untangle_halves.cpp) and rlft3
// (untangle_rows.cpp). Relies on fft_internal.h; inlined into each level's
// body (cpu_dispatch.h).
#pragma once

#include "numerics/fft/fft_internal.h"

namespace mapbatcher::fft {

// Pair i (from 2) joins positions a = 2i - 1, b = 2i with their mirrors
// c = N + 3 - 2i, d = N + 4 - 2i by the root (ur, ui): four float steps,
// then each result as a sum of the float terms widened to double and the
// products with the root in double, rounded once. Pairs are independent;
// their roots come from one chain, or from four consecutive stretches of it
// that run side by side.
// rlft3 untangles its rows the same way: the a, b of a pair in one row, its
// c, d in the mirror row (front and back below; the same array in realft).
MAPBATCHER_ALWAYS_INLINE void untangle_pair(float* front, float* back, unsigned long N, float k, unsigned long i,
                                            double ur, double ui)
{
    float* const ab = front + 2 * i - 1;
    float* const cd = back + N + 3 - 2 * i;
    const float er = 0.5f * (ab[0] + cd[0]);
    const float ei = 0.5f * (ab[1] - cd[1]);
    const float dr = -k * (ab[1] + cd[1]);
    const float di = k * (ab[0] - cd[0]);
    ab[0] = static_cast<float>(er + ur * dr - ui * di);
    ab[1] = static_cast<float>(ei + ur * di + ui * dr);
    cd[0] = static_cast<float>(er - ur * dr + ui * di);
    cd[1] = static_cast<float>(-ei + ur * di + ui * dr);
}

// Runs of pairs in the wide vectors: four (in 32 bytes of interleaved
// a, b) at v3 and v4, or eight (in 64) at v4, where the conversions between
// float and double that bound the untangling cost the same per instruction
// at either width.
template <class FL>
struct PairRun;
template <>
struct PairRun<F8> {
    using F = F4;
    using D = D4;
    static constexpr unsigned long pairs = 4;
    // The a's and b's of pairs i.. from their interleaved run, and the c's
    // and d's of the same pairs from the mirror half, which runs backward.
    MAPBATCHER_ALWAYS_INLINE static void split(const F8& v, F4& a, F4& b)
    {
        a = __builtin_shufflevector(v, v, 0, 2, 4, 6);
        b = __builtin_shufflevector(v, v, 1, 3, 5, 7);
    }
    MAPBATCHER_ALWAYS_INLINE static void split_back(const F8& v, F4& c, F4& d)
    {
        c = __builtin_shufflevector(v, v, 6, 4, 2, 0);
        d = __builtin_shufflevector(v, v, 7, 5, 3, 1);
    }
    MAPBATCHER_ALWAYS_INLINE static void join(const F4& a, const F4& b, F8& v)
    {
        v = __builtin_shufflevector(a, b, 0, 4, 1, 5, 2, 6, 3, 7);
    }
    MAPBATCHER_ALWAYS_INLINE static void join_back(const F4& c, const F4& d, F8& v)
    {
        v = __builtin_shufflevector(c, d, 3, 7, 2, 6, 1, 5, 0, 4);
    }
    // Lane by lane: GCC 12 builds __builtin_convertvector here from two halves.
    MAPBATCHER_ALWAYS_INLINE static void to_double(const F4& x, D4& out) { out = D4{x[0], x[1], x[2], x[3]}; }
};
template <>
struct PairRun<F16> {
    using F = F8;
    using D = D8;
    static constexpr unsigned long pairs = 8;
    MAPBATCHER_ALWAYS_INLINE static void split(const F16& v, F8& a, F8& b)
    {
        a = __builtin_shufflevector(v, v, 0, 2, 4, 6, 8, 10, 12, 14);
        b = __builtin_shufflevector(v, v, 1, 3, 5, 7, 9, 11, 13, 15);
    }
    MAPBATCHER_ALWAYS_INLINE static void split_back(const F16& v, F8& c, F8& d)
    {
        c = __builtin_shufflevector(v, v, 14, 12, 10, 8, 6, 4, 2, 0);
        d = __builtin_shufflevector(v, v, 15, 13, 11, 9, 7, 5, 3, 1);
    }
    MAPBATCHER_ALWAYS_INLINE static void join(const F8& a, const F8& b, F16& v)
    {
        v = __builtin_shufflevector(a, b, 0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
    }
    MAPBATCHER_ALWAYS_INLINE static void join_back(const F8& c, const F8& d, F16& v)
    {
        v = __builtin_shufflevector(c, d, 7, 15, 6, 14, 5, 13, 4, 12, 3, 11, 2, 10, 1, 9, 0, 8);
    }
    // GCC 12 widens eight floats as two halves of four (see widen in butterflies.h).
    MAPBATCHER_ALWAYS_INLINE static void to_double(const F8& x, D8& out)
    {
#if MAPBATCHER_X86_DISPATCH && !defined(__clang__)
        __asm__("vcvtps2pd %1, %0" : "=v"(out) : "v"(x));
#else
        out = __builtin_convertvector(x, D8);
#endif
    }
};

// Pairs i.. of a run with roots (ur, ui), lane m doing pair i + m's steps
// in untangle_pair's order. Their a, b run forward from 2i - 1 and their
// c, d backward from N + 4 - 2i. The last term of d's sum, -ei, is widened
// as ei and then negated: both steps are exact, so in either order they
// give the same bits.
template <class Isa, class FL>
MAPBATCHER_ALWAYS_INLINE void untangle_run(float* front, float* back, unsigned long N, float k, unsigned long i,
                                           const typename PairRun<FL>::D& ur, const typename PairRun<FL>::D& ui)
{
    using R = PairRun<FL>;
    using F = typename R::F;
    using D = typename R::D;
    float* const low = front + 2 * i - 1;                         // a, b of pairs i, i+1, ...
    float* const high = back + N + 3 - 2 * (i + R::pairs - 1);  // c, d of the last pair of the run, ..., i
    FL l, h;
    load(l, low);
    load(h, high);
    F va, vb, vc, vd;
    R::split(l, va, vb);
    R::split_back(h, vc, vd);
    const F half = 0.5f - F{}, kk = k - F{}, nk = -k - F{};
    const F er = half * (va + vc), ei = half * (vb - vd), dr = nk * (vb + vd), di = kk * (va - vc);
    D der, dei, ddr, ddi;
    R::to_double(er, der);
    R::to_double(ei, dei);
    R::to_double(dr, ddr);
    R::to_double(di, ddi);
    D urdr = ur * ddr, uidi = ui * ddi, urdi = ur * ddi, uidr = ui * ddr;
    mapbatcher::isa::unfused<Isa>(urdr);
    mapbatcher::isa::unfused<Isa>(uidi);
    mapbatcher::isa::unfused<Isa>(urdi);
    mapbatcher::isa::unfused<Isa>(uidr);
    const F na = __builtin_convertvector(der + urdr - uidi, F);
    const F nb = __builtin_convertvector(dei + urdi + uidr, F);
    const F nc = __builtin_convertvector(der - urdr + uidi, F);
    const F nd = __builtin_convertvector(-dei + urdi + uidr, F);
    R::join(na, nb, l);
    R::join_back(nc, nd, h);
    store(low, l);
    store(high, h);
}

// Index i's mirror along a dimension of length len (1-based): the index of
// frequency -(i - 1).
MAPBATCHER_ALWAYS_INLINE long mirror(long i, long len) { return i == 1 ? 1 : len - i + 2; }

// A chain of roots: pairs first..first+count-1, the first by (ur, ui),
// each next one by the step after.
struct Chain {
    double ur = 1.0, ui = 0.0;
    unsigned long first = 0, count = 0;
};
}  // namespace mapbatcher::fft
