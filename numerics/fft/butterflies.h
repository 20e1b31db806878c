// Internal to the transforms: the butterflies. One at a time (butterfly, with
// the products in the root's precision: double for four1 and realft, float
// for fourn), and several at a time in vectors (butterflies, butterflies_at),
// each lane doing exactly the scalar steps; where the passes find the roots
// (RootLayout), and the regrouping of points for passes shorter than a
// vector (split, join). Relies on fft_internal.h; inlined into each level's
// body (cpu_dispatch.h).
#pragma once

#include "numerics/fft/fft_internal.h"

#include <algorithm>

namespace mapbatcher::fft {

// A root of unity as four1 (double) and fourn (rounded to float) use it; the
// overloads below form the products in the root's own precision.
struct RootD {
    double r, i;
    static RootD of(double ur, double ui) { return {ur, ui}; }
};
struct RootF {
    float r, i;
    static RootF of(double ur, double ui) { return {static_cast<float>(ur), static_cast<float>(ui)}; }
};

// tr + i ti = w (xr + i xi), the four products in the root's precision and
// kept apart from the sums (isa::unfused), which the compiler may otherwise
// pair up into one vector product at the v4 level and fuse.
template <class Isa, class Root>
MAPBATCHER_ALWAYS_INLINE void twiddle(Root w, float xr, float xi, float& tr, float& ti)
{
    using T = decltype(w.r);
    T rr = w.r * xr, ii = w.i * xi, ri = w.r * xi, ir = w.i * xr;
    mapbatcher::isa::unfused<Isa>(rr);
    mapbatcher::isa::unfused<Isa>(ii);
    mapbatcher::isa::unfused<Isa>(ri);
    mapbatcher::isa::unfused<Isa>(ir);
    tr = static_cast<float>(rr - ii);
    ti = static_cast<float>(ri + ir);
}

// Points p and q (0-based) of the interleaved array x.
template <class Isa, class Root>
MAPBATCHER_ALWAYS_INLINE void butterfly(float* x, unsigned long p, unsigned long q, Root w)
{
    float tr, ti;
    twiddle<Isa>(w, x[2 * q], x[2 * q + 1], tr, ti);
    const float pr = x[2 * p], pi = x[2 * p + 1];
    x[2 * q] = pr - tr;
    x[2 * q + 1] = pi - ti;
    x[2 * p] = pr + tr;
    x[2 * p + 1] = pi + ti;
}

// ---- Butterflies several at a time ----
// Every butterfly of a pass is the same few steps on its own pair of points
// with its own root, so vectors carry several pairs at once, each lane doing
// exactly the scalar steps in the scalar order: t = w·x[q] (products in
// double for four1, in float for fourn), x[q] = x[p] - t, x[p] = x[p] + t.
// Points stay interleaved (re, im) in the vectors: the lane-wise products
// (wr·xr, wr·xi) and (wi·xi, wi·xr) are combined by a subtract in the even
// lanes and an add in the odd ones, which is wr·xr - wi·xi and wr·xi + wi·xr
// as written. The vectors are the compiler's generic ones, with no
// instruction-set builtins, so one body serves every dispatch level (16 bytes
// at the baseline, 32 at x86-64-v3 and v4) and other architectures. four1's
// butterflies take 64 bytes at v4: they are bound by the conversions between
// float and double, which cost the same per instruction at either width.


// Where roots sit in a table of passes or a chunk of one pass: as (wr, wi)
// pairs, except for four1's double products at the wide levels, where each
// vector's P roots lie as their real parts, each twice, then their imaginary
// parts, each twice. The butterflies then load the (wr, wr) and (wi, wi)
// pairs they multiply by as they are, instead of shuffling them out of
// (wr, wi) pairs on the pipes that the conversions between float and double,
// which bound the loop, need. Named by what it is, not by the level, so that
// the shared tables built at the baseline level (passes.h) carry no level in
// their names; the helpers are inlined into each level's body.
template <class R, bool spread_, unsigned long P_>
struct RootLayout {
    static constexpr unsigned long P = P_;
    static constexpr bool spread = spread_;
    static constexpr unsigned long per_root = spread ? 4 : 2;
    static constexpr int log2_P = P == 8 ? 3 : P == 4 ? 2 : P == 2 ? 1 : 0;
    // Values of passes h = 1, 2, 4, ... below block; spread, a pass shorter
    // than a vector still takes a whole vector's room.
    static constexpr unsigned long table_size = spread ? 4 * block + 4 * P * (log2_P - 1) : 2 * (block - 1);
    // Room for a table or for the four chunks of roots of a long pass.
    static constexpr unsigned long work_size = std::max(table_size, per_root * block);

    // The offset of pass h in a table.
    MAPBATCHER_ALWAYS_INLINE static unsigned long pass(unsigned long h)
    {
        if constexpr (!spread) return 2 * (h - 1);
        if (h >= P) return 4 * h + 4 * P * (log2_P - 1);
        int k = 0;
        while ((1UL << k) < h) k++;
        return 4 * P * static_cast<unsigned long>(k);
    }
    // The offset of the vector of roots starting at root j, a multiple of P.
    MAPBATCHER_ALWAYS_INLINE static unsigned long at(unsigned long j) { return per_root * j; }
    MAPBATCHER_ALWAYS_INLINE static unsigned long re_at(unsigned long j)
    {
        return spread ? 4 * (j - j % P) + 2 * (j % P) : 2 * j;
    }
    MAPBATCHER_ALWAYS_INLINE static unsigned long im_at(unsigned long j) { return spread ? re_at(j) + 2 * P : 2 * j + 1; }
    MAPBATCHER_ALWAYS_INLINE static void put(R* w, unsigned long j, double ur, double ui)
    {
        w[re_at(j)] = static_cast<R>(ur);
        w[im_at(j)] = static_cast<R>(ui);
        if constexpr (spread) {
            w[re_at(j) + 1] = static_cast<R>(ur);
            w[im_at(j) + 1] = static_cast<R>(ui);
        }
    }
};
template <class L, class R>
using Layout = RootLayout<R, std::is_same_v<R, double> && L::wide,
                          std::is_same_v<R, double> && L::wide ? L::points : 1>;  // (wr, wi) pairs: any P


// Per point: (im, re); (re, re); (im, im); and (a - b, a + b) of the
// point's (re, im) lanes.
MAPBATCHER_ALWAYS_INLINE void swapped(const F4& v, F4& out) { out = __builtin_shufflevector(v, v, 1, 0, 3, 2); }
MAPBATCHER_ALWAYS_INLINE void swapped(const F8& v, F8& out) { out = __builtin_shufflevector(v, v, 1, 0, 3, 2, 5, 4, 7, 6); }
MAPBATCHER_ALWAYS_INLINE void swapped(const D2& v, D2& out) { out = __builtin_shufflevector(v, v, 1, 0); }
MAPBATCHER_ALWAYS_INLINE void swapped(const D4& v, D4& out) { out = __builtin_shufflevector(v, v, 1, 0, 3, 2); }
MAPBATCHER_ALWAYS_INLINE void swapped(const F16& v, F16& out)
{
    out = __builtin_shufflevector(v, v, 1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
}
MAPBATCHER_ALWAYS_INLINE void swapped(const D8& v, D8& out) { out = __builtin_shufflevector(v, v, 1, 0, 3, 2, 5, 4, 7, 6); }
MAPBATCHER_ALWAYS_INLINE void reals(const F4& v, F4& out) { out = __builtin_shufflevector(v, v, 0, 0, 2, 2); }
MAPBATCHER_ALWAYS_INLINE void reals(const F8& v, F8& out) { out = __builtin_shufflevector(v, v, 0, 0, 2, 2, 4, 4, 6, 6); }
MAPBATCHER_ALWAYS_INLINE void reals(const D2& v, D2& out) { out = __builtin_shufflevector(v, v, 0, 0); }
MAPBATCHER_ALWAYS_INLINE void imags(const F4& v, F4& out) { out = __builtin_shufflevector(v, v, 1, 1, 3, 3); }
MAPBATCHER_ALWAYS_INLINE void imags(const F8& v, F8& out) { out = __builtin_shufflevector(v, v, 1, 1, 3, 3, 5, 5, 7, 7); }
MAPBATCHER_ALWAYS_INLINE void imags(const D2& v, D2& out) { out = __builtin_shufflevector(v, v, 1, 1); }
MAPBATCHER_ALWAYS_INLINE void combine(const F4& a, const F4& b, F4& out)
{
    out = __builtin_shufflevector(a - b, a + b, 0, 5, 2, 7);
}
MAPBATCHER_ALWAYS_INLINE void combine(const F8& a, const F8& b, F8& out)
{
    out = __builtin_shufflevector(a - b, a + b, 0, 9, 2, 11, 4, 13, 6, 15);
}
MAPBATCHER_ALWAYS_INLINE void combine(const D2& a, const D2& b, D2& out) { out = __builtin_shufflevector(a - b, a + b, 0, 3); }
MAPBATCHER_ALWAYS_INLINE void combine(const D4& a, const D4& b, D4& out)
{
    out = __builtin_shufflevector(a - b, a + b, 0, 5, 2, 7);
}

// Floats to double, the low and the high half, and back.
MAPBATCHER_ALWAYS_INLINE void widen(const F4& x, D2& lo, D2& hi)
{
    lo = D2{x[0], x[1]};
    hi = D2{x[2], x[3]};
}
MAPBATCHER_ALWAYS_INLINE void widen(const F8& x, D4& lo, D4& hi)
{
    const F4 l = __builtin_shufflevector(x, x, 0, 1, 2, 3), h = __builtin_shufflevector(x, x, 4, 5, 6, 7);
    lo = D4{l[0], l[1], l[2], l[3]};
    hi = D4{h[0], h[1], h[2], h[3]};
}
MAPBATCHER_ALWAYS_INLINE void narrow(const D2& lo, const D2& hi, F4& x)
{
    x = __builtin_shufflevector(__builtin_convertvector(lo, F2), __builtin_convertvector(hi, F2), 0, 1, 2, 3);
}
MAPBATCHER_ALWAYS_INLINE void narrow(const D4& lo, const D4& hi, F8& x)
{
    // Joined before the conversion: converted apart, the halves each took a
    // needless move to clear their upper lanes before being joined.
    const D8 both = __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
    x = __builtin_convertvector(both, F8);
}

// The same at 64 bytes, only ever inlined into v4's bodies. GCC 12 builds
// the generic forms of the three that the double products use from more
// instructions than they need: it widens eight floats as two halves of
// four, joins two halves of a vector with a needless move, and merges the
// subtract and the add with a shuffle of its own. They bound these
// butterflies, so for GCC they are written out (an intrinsic would not
// inline into the generic helpers between here and the v4 body); each lane
// still takes the one operation named above.
#if MAPBATCHER_X86_DISPATCH && !defined(__clang__)
#define MAPBATCHER_FFT_V4_ASM 1
#else
#define MAPBATCHER_FFT_V4_ASM 0
#endif
MAPBATCHER_ALWAYS_INLINE void combine(const F16& a, const F16& b, F16& out)
{
    out = __builtin_shufflevector(a - b, a + b, 0, 17, 2, 19, 4, 21, 6, 23, 8, 25, 10, 27, 12, 29, 14, 31);
}
MAPBATCHER_ALWAYS_INLINE void combine(const D8& a, const D8& b, D8& out)
{
#if MAPBATCHER_FFT_V4_ASM
    out = a + b;
    __asm__("vsubpd %2, %1, %0%{%3%}" : "+v"(out) : "v"(a), "v"(b), "Yk"(static_cast<unsigned char>(0x55)));
#else
    out = __builtin_shufflevector(a - b, a + b, 0, 9, 2, 11, 4, 13, 6, 15);
#endif
}
MAPBATCHER_ALWAYS_INLINE void widen(const F16& x, D8& lo, D8& hi)
{
    const F8 l = __builtin_shufflevector(x, x, 0, 1, 2, 3, 4, 5, 6, 7);
    const F8 h = __builtin_shufflevector(x, x, 8, 9, 10, 11, 12, 13, 14, 15);
#if MAPBATCHER_FFT_V4_ASM
    __asm__("vcvtps2pd %1, %0" : "=v"(lo) : "v"(l));
    __asm__("vcvtps2pd %1, %0" : "=v"(hi) : "v"(h));
#else
    lo = __builtin_convertvector(l, D8);
    hi = __builtin_convertvector(h, D8);
#endif
}
MAPBATCHER_ALWAYS_INLINE void narrow(const D8& lo, const D8& hi, F16& x)
{
    const F8 h = __builtin_convertvector(hi, F8);
#if MAPBATCHER_FFT_V4_ASM
    __asm__("vcvtpd2ps %1, %t0" : "=v"(x) : "v"(lo));
    __asm__("vinsertf32x8 $1, %1, %0, %0" : "+v"(x) : "v"(h));
#else
    const F8 l = __builtin_convertvector(lo, F8);
    x = __builtin_shufflevector(l, h, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
#endif
}
#undef MAPBATCHER_FFT_V4_ASM

// t = w·x point by point, in the precision of the vectors, with the roots
// as (wr, wi) pairs, or as their (wr, wr) and (wi, wi) pairs.
template <class Isa, class V>
MAPBATCHER_ALWAYS_INLINE void product(const V& wr, const V& wi, const V& x, V& t)
{
    V xs;
    swapped(x, xs);
    V a = wr * x, b = wi * xs;
    mapbatcher::isa::unfused<Isa>(a);
    mapbatcher::isa::unfused<Isa>(b);
    combine(a, b, t);
}
template <class Isa, class V>
MAPBATCHER_ALWAYS_INLINE void product(const V& w, const V& x, V& t)
{
    V wr, wi;
    reals(w, wr);
    imags(w, wi);
    product<Isa>(wr, wi, x, t);
}

// The butterflies of the points in y (the p's) and x (the q's, replaced by
// the differences) in four1's double products, with the roots' (wr, wr) and
// (wi, wi) pairs in registers: those of the first two points in rlo and
// ilo, of the last two in rhi and ihi.
template <class L>
MAPBATCHER_ALWAYS_INLINE void butterflies(typename L::F& y, typename L::F& x, const typename L::D& rlo,
                                          const typename L::D& rhi, const typename L::D& ilo,
                                          const typename L::D& ihi)
{
    typename L::F t;
    typename L::D lo, hi, tlo, thi;
    widen(x, lo, hi);
    product<typename L::Level>(rlo, ilo, lo, tlo);
    product<typename L::Level>(rhi, ihi, hi, thi);
    narrow(tlo, thi, t);
    x = y - t;
    y = y + t;
}
// The same with a vector's roots at w as Layout puts them: doubles for
// four1's double products, floats for fourn's float ones.
template <class L, class R>
MAPBATCHER_ALWAYS_INLINE void butterflies(typename L::F& y, typename L::F& x, const R* w)
{
    typename L::F t;
    if constexpr (Layout<L, R>::spread) {
        constexpr unsigned long P = L::points;
        typename L::D rlo, rhi, ilo, ihi;
        load(rlo, w);
        load(rhi, w + P);
        load(ilo, w + 2 * P);
        load(ihi, w + 3 * P);
        butterflies<L>(y, x, rlo, rhi, ilo, ihi);
        return;
    } else if constexpr (std::is_same_v<R, double>) {
        typename L::D lo, hi, wlo, whi, tlo, thi;
        widen(x, lo, hi);
        load(wlo, w);
        load(whi, w + L::points);
        product<typename L::Level>(wlo, lo, tlo);
        product<typename L::Level>(whi, hi, thi);
        narrow(tlo, thi, t);
    } else {
        typename L::F wv;
        load(wv, w);
        product<typename L::Level>(wv, x, t);
    }
    x = y - t;
    y = y + t;
}

// The butterflies of a group's first root, (1, 0) exactly, the one root of
// pass 1. Then 1 x and 0 x are exact, and so are the sum and the difference
// they form: rounding them to float changes nothing, so the same steps in
// float give the same values, signed zeros and infinities included, with no
// conversion to double and back. 1 x is left out: it is x, and the
// subtraction or addition after it quiets a signalling NaN as it would.
// (Which of two NaNs an addition passes on follows the operand order the
// compiler picks, here as in the double steps.)
template <class L>
MAPBATCHER_ALWAYS_INLINE void first_root_butterflies(typename L::F& y, typename L::F& x)
{
    typename L::F xs, t;
    swapped(x, xs);
    typename L::F b = typename L::F{} * xs;  // (0 xi, 0 xr): not 0, for an infinite or NaN x
    mapbatcher::isa::unfused<typename L::Level>(b);
    combine(x, b, t);
    x = y - t;
    y = y + t;
}

// The butterflies of n (1 or 2) consecutive vectors of p's and of q's, read
// at ip, iq and written at op, oq, roots at w (the same root for every lane
// if one_root). Two at a time keep more independent butterflies in flight
// behind each one's long chain of conversions.
template <class L, unsigned long n, bool one_root = false, class R>
MAPBATCHER_ALWAYS_INLINE void butterflies_at(const float* ip, const float* iq, float* op, float* oq, const R* w)
{
    static_assert(n == 1 || n == 2, "one or two vectors");
    constexpr unsigned long P = L::points;
    typename L::F y0, v0;
    [[maybe_unused]] typename L::F y1, v1;
    load(y0, ip);
    load(v0, iq);
    if constexpr (n == 2) {
        load(y1, ip + 2 * P);
        load(v1, iq + 2 * P);
    }
    butterflies<L>(y0, v0, w);
    if constexpr (n == 2) butterflies<L>(y1, v1, one_root ? w : w + Layout<L, R>::at(P));
    store(op, y0);
    store(oq, v0);
    if constexpr (n == 2) {
        store(op + 2 * P, y1);
        store(oq + 2 * P, v1);
    }
}
template <class L, unsigned long n, class R>
MAPBATCHER_ALWAYS_INLINE void butterflies_at(float* p, float* q, const R* w)
{
    butterflies_at<L, n>(p, q, p, q, w);
}


// Passes h, 2h, ... below a vector's points on the points of y, vector k
// holding point k of each lane's group; the root j of pass h (j >= 1) at
// roots[h + j] on every lane.
template <class L, unsigned long h, class R, std::size_t PT, std::size_t N>
MAPBATCHER_ALWAYS_INLINE void tile_passes(typename L::F (&y)[PT], const R (&roots)[2 * PT][N])
{
    if constexpr (h < PT) {
#pragma GCC unroll 8
        for (unsigned long base = 0; base < PT; base += 2 * h) {
            first_root_butterflies<L>(y[base], y[base + h]);
#pragma GCC unroll 8
            for (unsigned long j = 1; j < h; j++) butterflies<L>(y[base + j], y[base + j + h], roots[h + j]);
        }
        tile_passes<L, 2 * h>(y, roots);
    }
}

// Passes whose half-length h is shorter than a vector: two vectors a, b of
// consecutive points are regrouped into their p points and their q points,
// and back. Lane m of the p vector is point (m / h)·2h + m % h of a then b,
// and takes root m % h.
MAPBATCHER_ALWAYS_INLINE void split(const F4& a, const F4& b, unsigned long, F4& p, F4& q)
{
    p = __builtin_shufflevector(a, b, 0, 1, 4, 5);
    q = __builtin_shufflevector(a, b, 2, 3, 6, 7);
}
MAPBATCHER_ALWAYS_INLINE void join(const F4& p, const F4& q, unsigned long, F4& a, F4& b)
{
    a = __builtin_shufflevector(p, q, 0, 1, 4, 5);
    b = __builtin_shufflevector(p, q, 2, 3, 6, 7);
}
MAPBATCHER_ALWAYS_INLINE void split(const F8& a, const F8& b, unsigned long h, F8& p, F8& q)
{
    if (h == 1) {
        p = __builtin_shufflevector(a, b, 0, 1, 4, 5, 8, 9, 12, 13);
        q = __builtin_shufflevector(a, b, 2, 3, 6, 7, 10, 11, 14, 15);
    } else {
        p = __builtin_shufflevector(a, b, 0, 1, 2, 3, 8, 9, 10, 11);
        q = __builtin_shufflevector(a, b, 4, 5, 6, 7, 12, 13, 14, 15);
    }
}
MAPBATCHER_ALWAYS_INLINE void join(const F8& p, const F8& q, unsigned long h, F8& a, F8& b)
{
    if (h == 1) {
        a = __builtin_shufflevector(p, q, 0, 1, 8, 9, 2, 3, 10, 11);
        b = __builtin_shufflevector(p, q, 4, 5, 12, 13, 6, 7, 14, 15);
    } else {
        a = __builtin_shufflevector(p, q, 0, 1, 2, 3, 8, 9, 10, 11);
        b = __builtin_shufflevector(p, q, 4, 5, 6, 7, 12, 13, 14, 15);
    }
}
MAPBATCHER_ALWAYS_INLINE void split(const F16& a, const F16& b, unsigned long h, F16& p, F16& q)
{
    if (h == 1) {
        p = __builtin_shufflevector(a, b, 0, 1, 4, 5, 8, 9, 12, 13, 16, 17, 20, 21, 24, 25, 28, 29);
        q = __builtin_shufflevector(a, b, 2, 3, 6, 7, 10, 11, 14, 15, 18, 19, 22, 23, 26, 27, 30, 31);
    } else if (h == 2) {
        p = __builtin_shufflevector(a, b, 0, 1, 2, 3, 8, 9, 10, 11, 16, 17, 18, 19, 24, 25, 26, 27);
        q = __builtin_shufflevector(a, b, 4, 5, 6, 7, 12, 13, 14, 15, 20, 21, 22, 23, 28, 29, 30, 31);
    } else {
        p = __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23);
        q = __builtin_shufflevector(a, b, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31);
    }
}
MAPBATCHER_ALWAYS_INLINE void join(const F16& p, const F16& q, unsigned long h, F16& a, F16& b)
{
    if (h == 1) {
        a = __builtin_shufflevector(p, q, 0, 1, 16, 17, 2, 3, 18, 19, 4, 5, 20, 21, 6, 7, 22, 23);
        b = __builtin_shufflevector(p, q, 8, 9, 24, 25, 10, 11, 26, 27, 12, 13, 28, 29, 14, 15, 30, 31);
    } else if (h == 2) {
        a = __builtin_shufflevector(p, q, 0, 1, 2, 3, 16, 17, 18, 19, 4, 5, 6, 7, 20, 21, 22, 23);
        b = __builtin_shufflevector(p, q, 8, 9, 10, 11, 24, 25, 26, 27, 12, 13, 14, 15, 28, 29, 30, 31);
    } else {
        a = __builtin_shufflevector(p, q, 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23);
        b = __builtin_shufflevector(p, q, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31);
    }
}
}  // namespace mapbatcher::fft
