// Internal to the transforms: the passes of one dimension, from the
// bit reversal to the last pass (passes), and the loops of butterflies each
// kind of pass runs. Relies on roots.h (the recurrence and its chains),
// bit_reversal.h and butterflies.h; inlined into each level's body of
// complex.cpp (cpu_dispatch.h).
#pragma once

#include "numerics/fft/bit_reversal.h"
#include "numerics/fft/butterflies.h"
#include "numerics/fft/fft_internal.h"
#include "numerics/fft/roots.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace mapbatcher::fft {

// ---- The complex engine ----
// Both complex routines see their data as [outer][len][inner] complex points
// and transform along len. The results must not depend on how the work is
// ordered, only on the operands of each butterfly, which are fixed by the
// pass: so the bit reversal is done tile by tile, short passes run block by
// block while a block sits in cache, and the roots of a pass are drawn from
// the recurrence once, in order, into a table, instead of once per group.


// Pass h over count consecutive points (whole groups of 2h), its roots at w
// as Layout puts them. count is a multiple of two vectors of points.
template <class L, class R>
MAPBATCHER_ALWAYS_INLINE void pass(float* x, unsigned long count, unsigned long h, const R* w, Background& background)
{
    using F = typename L::F;
    using Lay = Layout<L, R>;
    constexpr unsigned long P = L::points;
    StepperAt<typename L::Level> background_step(background);
    if (h >= 2 * P) {
        for (unsigned long base = 0; base < count; base += 2 * h)
            for (unsigned long j = 0; j < h; j += 2 * P) {
                butterflies_at<L, 2>(x + 2 * (base + j), x + 2 * (base + j + h), w + Lay::at(j));
                background_step.step();
                background_step.step();
            }
        return;
    }
    if (h == P) {
        for (unsigned long base = 0; base < count; base += 2 * h) {
            butterflies_at<L, 1>(x + 2 * base, x + 2 * (base + h), w);
            background_step.step();
        }
        return;
    }
    const auto regrouped = [&](auto butterflies_of) MAPBATCHER_INLINE_LAMBDA {
        for (unsigned long s = 0; s < count; s += 2 * P) {
            F a, b, y, v;
            load(a, x + 2 * s);
            load(b, x + 2 * (s + P));
            split(a, b, h, y, v);
            butterflies_of(y, v);
            join(y, v, h, a, b);
            store(x + 2 * s, a);
            store(x + 2 * (s + P), b);
            background_step.step();
        }
    };
    if (h == 1) {
        regrouped([](F& y, F& v) MAPBATCHER_INLINE_LAMBDA { first_root_butterflies<L>(y, v); });
        return;
    }
    R lane_roots[Lay::per_root * P];
    for (unsigned long m = 0; m < P; m++) Lay::put(lane_roots, m, w[Lay::re_at(m % h)], w[Lay::im_at(m % h)]);
    regrouped([&](F& y, F& v) MAPBATCHER_INLINE_LAMBDA { butterflies<L>(y, v, lane_roots); });
}

// Pass h over rows of K points (K a multiple of a vector), every row pair
// with one root: of each group of 2h rows, the pairs j = j0..j0+nj-1 with
// root w[j - j0]. Row r is read at in(r) and written at out(r): the buffered
// columns' first pass reads the array's rows in bit-reversed order and their
// last pass writes them back, so that the rows need no copying of their own.
template <class L, class R, class In, class Out>
MAPBATCHER_ALWAYS_INLINE void pass_rows(unsigned long count, unsigned long h, unsigned long K, const R* w,
                                        unsigned long j0, unsigned long nj, In in, Out out)
{
    using Lay = Layout<L, R>;
    constexpr unsigned long P = L::points;
    for (unsigned long base = 0; base < count; base += 2 * h)
        for (unsigned long j = j0; j < j0 + nj; j++) {
            R lane_roots[Lay::per_root * P];
            for (unsigned long m = 0; m < P; m++)
                Lay::put(lane_roots, m, w[Lay::re_at(j - j0)], w[Lay::im_at(j - j0)]);
            const float* const ip = in(base + j);
            const float* const iq = in(base + j + h);
            float* const op = out(base + j);
            float* const oq = out(base + j + h);
            unsigned long k = 0;
            for (; k + 2 * P <= K; k += 2 * P)
                butterflies_at<L, 2, true>(ip + 2 * k, iq + 2 * k, op + 2 * k, oq + 2 * k, lane_roots);
            if (k < K) butterflies_at<L, 1>(ip + 2 * k, iq + 2 * k, op + 2 * k, oq + 2 * k, lane_roots);
        }
}

// Pass h along count positions of width > 1 points each, position r at
// point r·stride, in place. The caller has checked that width is at least
// one vector of points.
template <class L, class R>
MAPBATCHER_ALWAYS_INLINE void pass_columns(float* x, unsigned long count, unsigned long h, unsigned long stride,
                                           unsigned long width, const R* w, unsigned long j0, unsigned long nj)
{
    const auto row = [x, stride](unsigned long r) MAPBATCHER_INLINE_LAMBDA { return x + 2 * r * stride; };
    pass_rows<L>(count, h, width, w, j0, nj, row, row);
}

// ---- Roots ----
// The roots of every pass shorter than a block, pass h at Lay::pass(h). For
// direction +1 or -1 the two complex routines' angle expressions give the
// same angle, so these are drawn once per process, direction and layout by
// the same recurrence (in double; fourn takes them rounded to float) and
// shared; other directions draw their own table per call.
template <class Lay, class R, class Angle>
MAPBATCHER_ALWAYS_INLINE void fill_table(R* table, unsigned long nb, Angle angle)
{
    for (unsigned long h = 1; h < nb; h *= 2) {
        const Rotation rot(angle(h));
        double ur = 1.0, ui = 0.0;
        for (unsigned long j = 0; j < h; j++, rot.advance(ur, ui)) Lay::put(table + Lay::pass(h), j, ur, ui);
    }
}

template <class Lay, class R>
struct SharedTable {
    std::array<R, Lay::table_size> values;
    explicit SharedTable(int direction)
    {
        fill_table<Lay>(values.data(), block,
                        [direction](unsigned long h) { return full_turn / static_cast<double>(2 * h) * direction; });
    }
};

template <class Lay, class R>
static const R* shared_table(int direction)
{
    static const SharedTable<Lay, R> plus(1), minus(-1);
    return direction == 1 ? plus.values.data() : minus.values.data();
}

// One pass h of rows longer than a block, over count points. Its roots come
// from the recurrence a chunk at a time, as one chain from (1, 0) or as two,
// the second from (mr, mi), the root of the middle; the next chunk's roots
// are drawn while the butterflies of the current one run, a few steps per
// butterfly (vector), so that the chain rarely holds the sweep up. work
// holds four chunks of roots. long_pass_share does the same for the roots
// first..first+chains·span-1 of the pass only (span a multiple of a chunk),
// chain 0 from (ar, ai), the root at first, and chain 1 from (br, bi), the
// root at first + span: a share of the pass that a thread may take.
template <class L, class R, unsigned long chains>
MAPBATCHER_ALWAYS_INLINE void long_pass_share(float* x, unsigned long count, unsigned long h, const Rotation& rot,
                                              unsigned long first, unsigned long span, double ar, double ai,
                                              double br, double bi, bool vectors, R* work);
template <class L, class R, unsigned long chains>
MAPBATCHER_ALWAYS_INLINE void long_pass(float* x, unsigned long count, unsigned long h, const Rotation& rot,
                                        double mr, double mi, bool vectors, R* work)
{
    long_pass_share<L, R, chains>(x, count, h, rot, 0, h / chains, 1.0, 0.0, mr, mi, vectors, work);
}
template <class L, class R, unsigned long chains>
MAPBATCHER_ALWAYS_INLINE void long_pass_share(float* x, unsigned long count, unsigned long h, const Rotation& rot,
                                              unsigned long first, unsigned long span, double ar, double ai,
                                              double br, double bi, bool vectors, R* work)
{
    using Root = std::conditional_t<std::is_same_v<R, double>, RootD, RootF>;
    using Lay = Layout<L, R>;
    constexpr unsigned long C = block / 4;  // roots per chunk and chain
    constexpr unsigned long room = Lay::per_root * C;
    const unsigned long step = vectors ? L::points : 1;
    R* current[2] = {work, work + room};
    R* next[2] = {work + 2 * room, work + 3 * room};
    unsigned long drawn = 0;  // roots of each chain drawn so far
    const auto draw = [&](unsigned long at) MAPBATCHER_INLINE_LAMBDA {
        Lay::put(next[0], at, ar, ai);
        rot.advance(ar, ai);
        if constexpr (chains == 2) {
            Lay::put(next[1], at, br, bi);
            rot.advance(br, bi);
        }
        drawn++;
    };
    for (unsigned long at = 0; at < C; at++) draw(at);
    std::swap(current, next);
    const unsigned long vectors_per_chunk = count / (2 * h) * chains * C / step;
    const unsigned long per_vector = (C + vectors_per_chunk - 1) / vectors_per_chunk;
    for (unsigned long j0 = 0; j0 < span; j0 += C) {
        const unsigned long ahead = std::min(C, span - drawn);  // roots of the next chunk
        unsigned long at = 0;
        for (unsigned long base = 0; base < count; base += 2 * h)
            for (unsigned long c = 0; c < chains; c++) {
                const R* const w = current[c];
                if (vectors) {
                    for (unsigned long j = 0; j < C; j += 2 * L::points) {
                        float* const p = x + 2 * (base + first + c * span + j0 + j);
                        butterflies_at<L, 2>(p, p + 2 * h, w + Lay::at(j));
                        for (unsigned long s = 0; s < 2 * per_vector && at < ahead; s++) draw(at++);
                    }
                    continue;
                }
                for (unsigned long j = 0; j < C; j++) {
                    const unsigned long pj = base + first + c * span + j0 + j;
                    butterfly<typename L::Level>(x, pj, pj + h, Root::of(w[Lay::re_at(j)], w[Lay::im_at(j)]));
                    for (unsigned long s = 0; s < per_vector && at < ahead; s++) draw(at++);
                }
            }
        while (at < ahead) draw(at++);
        std::swap(current, next);
    }
}

// A pass of four1's at the wide levels with one or two groups of rows
// longer than a block. Each root serves only one or two butterflies, so
// drawing a root and storing it in a chunk cost more than its butterflies.
// Here P chains (as many as a vector holds points), chain c from (sr[c],
// si[c]), the root at c·run, advance in the lanes of one double vector,
// lane by lane as Rotation::advance does; P steps give, shuffled, the (wr,
// wr) and (wi, wi) pairs of P roots of each chain, which go straight to the
// butterflies. run falls short of h/P by few_skew points, so that the
// chains' rows do not all fall in the same sets of the first-level cache;
// the last chain goes on alone to h.
constexpr unsigned long few_skew = 16;
// The roots of each chain but the last, a multiple of a vector's points.
template <unsigned long chains>
constexpr unsigned long few_run(unsigned long h)
{
    return h / chains - few_skew;
}
template <class L>
MAPBATCHER_ALWAYS_INLINE void few_groups_pass(float* x, unsigned long count, unsigned long h, const Rotation& rot,
                                              const double* sr, const double* si)
{
    constexpr unsigned long P = L::points;
    using D = typename L::D;
    static_assert(sizeof(D) == P * sizeof(double), "a chain to a lane of a double vector");
    const unsigned long run = few_run<P>(h);
    D cm, sn;
    for (unsigned long c = 0; c < P; c++) {
        cm[c] = rot.cm;
        sn[c] = rot.sn;
    }
    D ur, ui;
    load(ur, sr);
    load(ui, si);
    for (unsigned long t = 0; t < run; t += P) {
        D r[P], i[P];  // step s of the P chains
        for (unsigned long s = 0; s < P; s++) {
            r[s] = ur;
            i[s] = ui;
            advance_lanes<typename L::Level>(ur, ui, cm, sn);
        }
        D wr_lo[P], wr_hi[P], wi_lo[P], wi_hi[P];
        if constexpr (P == 4) {
            // Chain m's (w0, w0, w1, w1) from steps s0 and s1 of the four chains.
            const auto pairs = [](const D& s0, const D& s1, D* out) MAPBATCHER_INLINE_LAMBDA {
                const D front = __builtin_shufflevector(s0, s1, 0, 1, 4, 5);
                const D back = __builtin_shufflevector(s0, s1, 2, 3, 6, 7);
                out[0] = __builtin_shufflevector(front, front, 0, 0, 2, 2);
                out[1] = __builtin_shufflevector(front, front, 1, 1, 3, 3);
                out[2] = __builtin_shufflevector(back, back, 0, 0, 2, 2);
                out[3] = __builtin_shufflevector(back, back, 1, 1, 3, 3);
            };
            pairs(r[0], r[1], wr_lo);
            pairs(r[2], r[3], wr_hi);
            pairs(i[0], i[1], wi_lo);
            pairs(i[2], i[3], wi_hi);
        } else {
            // Transposed, r[m] holds chain m's P roots; then each spread in pairs.
            mapbatcher::simd::transpose_round<D, P, P / 2>(r);
            mapbatcher::simd::transpose_round<D, P, P / 2>(i);
            for (unsigned long m = 0; m < P; m++) {
                wr_lo[m] = __builtin_shufflevector(r[m], r[m], 0, 0, 1, 1, 2, 2, 3, 3);
                wr_hi[m] = __builtin_shufflevector(r[m], r[m], 4, 4, 5, 5, 6, 6, 7, 7);
                wi_lo[m] = __builtin_shufflevector(i[m], i[m], 0, 0, 1, 1, 2, 2, 3, 3);
                wi_hi[m] = __builtin_shufflevector(i[m], i[m], 4, 4, 5, 5, 6, 6, 7, 7);
            }
        }
        for (unsigned long m = 0; m < P; m++)
            for (unsigned long base = 0; base < count; base += 2 * h) {
                float* const p = x + 2 * (base + m * run + t);
                typename L::F y, q;
                load(y, p);
                load(q, p + 2 * h);
                butterflies<L>(y, q, wr_lo[m], wr_hi[m], wi_lo[m], wi_hi[m]);
                store(p, y);
                store(p + 2 * h, q);
            }
    }
    // The last chain's remaining roots, a vector's worth at a time.
    using Lay = Layout<L, double>;
    double wr = ur[P - 1], wi = ui[P - 1];
    for (unsigned long j = P * run; j < h; j += P) {
        double w[Lay::per_root * P];
        for (unsigned long m = 0; m < P; m++, rot.advance(wr, wi)) Lay::put(w, m, wr, wi);
        for (unsigned long base = 0; base < count; base += 2 * h)
            butterflies_at<L, 1>(x + 2 * (base + j), x + 2 * (base + j + h), w);
    }
}

// ---- Passes along one dimension ----
// The data are [outer][len][inner] points, bit-reversed here first; angle(h)
// is the pass angle for half-length h in the calling routine's expression,
// R the precision of its roots. Passes of half-length h use the roots w_j,
// j = 0..h-1, of the recurrence started at (1, 0); the butterfly of group
// base and root j joins points base + j and base + j + h. Only the operands
// of each butterfly fix the results, not the order of the work: passes
// shorter than a block run block by block while it sits in cache, longer
// ones sweep the array with a table of roots at a time. passes() below
// reads as these steps; the steps that take a block of their own follow
// here.

// The reversal of rows of len >= 2^10 points in vectors (L), with the
// passes shorter than a vector: they join points that the tiles of the
// reversal hold in the same lane of neighbouring vectors, so they are done
// there, lane by lane, before the points are stored (pass 1 for two points
// to a vector; passes 1 and 2 for four; 1, 2 and 4 for eight, at v4). Each
// group's first root is (1, 0) (first_root_butterflies); the others, each
// on every lane, at roots[h + j]. LF are the level's float vectors; returns
// the first pass left.
template <class L, class LF, class R>
MAPBATCHER_ALWAYS_INLINE unsigned long reverse_with_short_passes(float* x, unsigned long outer, unsigned long len,
                                                                 const R* table, unsigned long b0 = 0,
                                                                 unsigned long b1 = ~0UL)
{
    using Lay = Layout<L, R>;
    constexpr unsigned long P = L::points;
    using LT = std::conditional_t<P == 8, L, LF>;
    using LayT = Layout<LT, R>;
    constexpr unsigned long PT = LT::points;
    R roots[2 * PT][LayT::per_root * PT];
    for (unsigned long h = 2; h < PT; h *= 2)
        for (unsigned long j = 1; j < h; j++) {
            const R* w = table + Lay::pass(h);
            for (unsigned long m = 0; m < PT; m++) LayT::put(roots[h + j], m, w[Lay::re_at(j)], w[Lay::im_at(j)]);
        }
    auto fuse = [&](Points<PT>(&r)[PT]) MAPBATCHER_INLINE_LAMBDA {
        typename LT::F y[PT];
#pragma GCC unroll 8
        for (unsigned long k = 0; k < PT; k++) std::memcpy(&y[k], &r[k], sizeof y[k]);
        tile_passes<LT, 1>(y, roots);
#pragma GCC unroll 8
        for (unsigned long k = 0; k < PT; k++) std::memcpy(&r[k], &y[k], sizeof r[k]);
    };
    for (unsigned long o = 0; o < outer; o++) reverse_row<PT>(x + 2 * o * len, len, fuse, b0, b1);
    return PT;
}

// Along a dimension other than the last (inner > 1), every butterfly moves
// a run of inner points with one root. Columns of K points go through a
// buffer, rows taken in bit-reversed order, so that all passes run in cache
// on contiguous data rather than sweeping the array at strides of powers of
// two. The first and the last pass move the rows in and out. For vectors
// (L) and columns of at most column_points / P points; the columns are the
// first width (a power of two) of rows stride points apart.
template <class L, class R>
MAPBATCHER_ALWAYS_INLINE void buffered_column_passes(float* x, unsigned long outer, unsigned long len,
                                                     unsigned long stride, unsigned long width, const R* table)
{
    using Lay = Layout<L, R>;
    if (len < 2) return;
    const unsigned long K = std::min(width, column_points / len);
    alignas(32) float buffer[2 * column_points];
    std::uint16_t rev[column_points];
    int bits = 0;
    while ((1UL << bits) < len) bits++;
    for (unsigned long r = 0; r < len; r++) rev[r] = static_cast<std::uint16_t>(reverse_bits(r, bits));
    for (unsigned long o = 0; o < outer; o++) {
        float* const slab = x + 2 * o * len * stride;
        for (unsigned long k0 = 0; k0 < width; k0 += K) {
            const auto reversed = [&](unsigned long r) MAPBATCHER_INLINE_LAMBDA -> const float* {
                return slab + 2 * (rev[r] * stride + k0);
            };
            const auto in_place = [&](unsigned long r) MAPBATCHER_INLINE_LAMBDA { return slab + 2 * (r * stride + k0); };
            const auto buffered = [&](unsigned long r) MAPBATCHER_INLINE_LAMBDA { return buffer + 2 * r * K; };
            if (len == 2) {  // one pass, and the reversal changes nothing
                pass_rows<L>(len, 1, K, table, 0, 1, in_place, in_place);
                continue;
            }
            pass_rows<L>(len, 1, K, table, 0, 1, reversed, buffered);
            for (unsigned long h = 2; h < len / 2; h *= 2)
                pass_columns<L>(buffer, len, h, K, K, table + Lay::pass(h), 0, h);
            pass_rows<L>(len, len / 2, K, table + Lay::pass(len / 2), 0, len / 2, buffered, in_place);
        }
    }
}

// The same for long columns, or without vectors: the bit reversal first,
// then each pass sweeps the array, a block of roots at a time, from the
// table while passes are short, else from the recurrence into work; with
// vectors (L) or with scalar butterflies.
template <class Isa, class L, class R, class Angle>
MAPBATCHER_ALWAYS_INLINE void column_passes(float* x, unsigned long outer, unsigned long len, unsigned long stride,
                                            unsigned long width, bool vectors, const R* table, Angle angle, R* work)
{
    using Lay = Layout<L, R>;
    using Root = std::conditional_t<std::is_same_v<R, double>, RootD, RootF>;
    for (unsigned long o = 0; o < outer; o++) reverse_order(x + 2 * o * len * stride, len, stride, width);
    for (unsigned long h = 1; h < len; h *= 2) {
        const Rotation rot(angle(h));
        double ur = 1.0, ui = 0.0;
        for (unsigned long j0 = 0; j0 < h; j0 += block) {
            const unsigned long nj = std::min(block, h - j0);
            const R* w = table + Lay::pass(h);
            if (h >= block) {
                for (unsigned long j = 0; j < nj; j++, rot.advance(ur, ui)) {
                    Lay::put(work, j, ur, ui);
                }
                w = work;
            }
            if (vectors) {
                pass_columns<L>(x, outer * len, h, stride, width, w, j0, nj);
                continue;
            }
            for (unsigned long base = 0; base < outer * len; base += 2 * h)
                for (unsigned long j = 0; j < nj; j++) {
                    const unsigned long p = (base + j0 + j) * stride, q = p + h * stride;
                    for (unsigned long k = 0; k < width; k++)
                        butterfly<Isa>(x, p + k, q + k, Root::of(w[Lay::re_at(j)], w[Lay::im_at(j)]));
                }
        }
    }
}

// The vectors of a level's passes with roots of precision R: four1's double
// products take the level's widest vectors, the rest at most 32 bytes.
template <class Isa, class R>
using PassLanes = std::conditional_t<std::is_same_v<R, double>, Lanes<Isa, Isa::bytes>, Lanes<Isa>>;

// The passes of long columns, out of line once per level, like svd's
// kernels: inlined into the body of the transform, their loops measured up
// to 15% slower (fourn of 4096 x 16 at v4) than on registers of their own.
template <class R, class Angle>
MAPBATCHER_NOINLINE void columns_apart(mapbatcher::isa::Baseline, float* x, unsigned long outer, unsigned long len,
                                       unsigned long stride, unsigned long width, bool vectors, const R* table,
                                       Angle angle, R* work)
{
    using Isa = mapbatcher::isa::Baseline;
    column_passes<Isa, PassLanes<Isa, R>>(x, outer, len, stride, width, vectors, table, angle, work);
}
#if MAPBATCHER_X86_DISPATCH
template <class R, class Angle>
MAPBATCHER_TARGET_V3 MAPBATCHER_NOINLINE void columns_apart(mapbatcher::isa::V3, float* x, unsigned long outer,
                                                            unsigned long len, unsigned long stride,
                                                            unsigned long width, bool vectors, const R* table,
                                                            Angle angle, R* work)
{
    using Isa = mapbatcher::isa::V3;
    column_passes<Isa, PassLanes<Isa, R>>(x, outer, len, stride, width, vectors, table, angle, work);
}
template <class R, class Angle>
MAPBATCHER_TARGET_V4 MAPBATCHER_NOINLINE void columns_apart(mapbatcher::isa::V4, float* x, unsigned long outer,
                                                            unsigned long len, unsigned long stride,
                                                            unsigned long width, bool vectors, const R* table,
                                                            Angle angle, R* work)
{
    using Isa = mapbatcher::isa::V4;
    column_passes<Isa, PassLanes<Isa, R>>(x, outer, len, stride, width, vectors, table, angle, work);
}
#endif

// Passes of rows longer than a block, h0 on, sweep the array once each,
// with roots from the recurrence a chunk at a time: the next chunk's roots
// are drawn while the butterflies of the current one run, a few steps per
// butterfly vector (enough to finish within the sweep when the pass has
// several groups). A pass bound by its chain draws two chains at once, the
// second from the middle found in the background (middle_of[k] for pass
// block 2^k); four1's with one or two groups at the wide levels draw a
// vector's worth of points (few_groups_pass). Scalar butterflies (four1's
// double products at the baseline) keep the plain sweep: a chunk of roots
// drawn, then its butterflies; drawing alongside costs them more than it
// saves. The background is finished first, so that the starts are known.
template <class Isa, class L, class R, class Angle, class TwoChains, class FewGroups>
MAPBATCHER_ALWAYS_INLINE void long_row_passes(float* x, unsigned long count, unsigned long len, unsigned long h0,
                                              bool vectors, Angle angle, Background& background,
                                              const int* middle_of, R* work, TwoChains two_chains,
                                              FewGroups few_groups)
{
    using Lay = Layout<L, R>;
    using Root = std::conditional_t<std::is_same_v<R, double>, RootD, RootF>;
    constexpr unsigned long P = L::points;
    background.finish<Isa>();
    for (unsigned long h = h0, k = 0; h < len; h *= 2, k++) {
        const Rotation rot(angle(h));
        if (!vectors) {
            double ur = 1.0, ui = 0.0;
            for (unsigned long j0 = 0; j0 < h; j0 += block) {
                for (unsigned long j = 0; j < block; j++, rot.advance(ur, ui)) {
                    Lay::put(work, j, ur, ui);
                }
                for (unsigned long base = j0; base < count; base += 2 * h)
                    for (unsigned long j = 0; j < block; j++)
                        butterfly<Isa>(x, base + j, base + j + h,
                                       Root::of(work[Lay::re_at(j)], work[Lay::im_at(j)]));
            }
            continue;
        }
        if constexpr (Lay::spread) {
            if (few_groups(h)) {
                double sr[P] = {1.0}, si[P] = {0.0};
                for (unsigned long c = 1; c < P; c++) {
                    sr[c] = background.stretch[middle_of[k] + static_cast<int>(c) - 1].ur;
                    si[c] = background.stretch[middle_of[k] + static_cast<int>(c) - 1].ui;
                }
                few_groups_pass<L>(x, count, h, rot, sr, si);
                continue;
            }
        }
        if (two_chains(h)) {
            const Stretch& middle = background.stretch[middle_of[k]];
            long_pass<L, R, 2>(x, count, h, rot, middle.ur, middle.ui, vectors, work);
        } else {
            long_pass<L, R, 1>(x, count, h, rot, 0.0, 0.0, vectors, work);
        }
    }
}

// Every pass along one dimension, in order: the roots of the short passes;
// the starts of the chains that the long passes of rows draw from, found in
// the background; the bit reversal; the passes shorter than a block; then
// the long passes (for rows), or all passes of the columns.
template <class Isa, class R, class Angle>
MAPBATCHER_ALWAYS_INLINE void passes(float* x, unsigned long outer, unsigned long len, unsigned long inner,
                                     int direction, Angle angle, Background& background)
{
    // four1's double products take the level's widest vectors; the
    // reversal's tiles take at most 32 bytes.
    using LF = Lanes<Isa>;
    using L = PassLanes<Isa, R>;
    using Lay = Layout<L, R>;
    constexpr unsigned long P = L::points;
    using Root = std::conditional_t<std::is_same_v<R, double>, RootD, RootF>;
    const unsigned long count = outer * len * inner;
    const unsigned long nb = std::min(len, block);
    // Vectors need whole vectors of points in every run they load. At the
    // baseline, pairs of doubles gain nothing over scalar code for four1's
    // double products, so only fourn's float butterflies run in vectors there.
    const bool vectors = (L::wide || std::is_same_v<R, float>) && (inner == 1 ? count >= 2 * P : inner >= P);

    // The table of the short passes, and then the blocks of roots of the long
    // ones (which need the table no more).
    R work[Lay::work_size];
    const R* table = work;
    if (direction == 1 || direction == -1) table = shared_table<Lay, R>(direction);
    else fill_table<Lay>(work, nb, angle);
    const auto root = [](const R* w, unsigned long j) MAPBATCHER_INLINE_LAMBDA {
        return Root::of(w[Lay::re_at(j)], w[Lay::im_at(j)]);
    };

    // Long passes of rows with fewer groups than butterflies to a vector
    // (for scalar butterflies, the single-group pass) are bound by their
    // chain of roots: their middles are found in the background.
    const unsigned long step = vectors ? P : 1;
    const auto two_chains = [&](unsigned long h) MAPBATCHER_INLINE_LAMBDA {
        return vectors && inner == 1 && h >= block && count / (2 * h) < std::max(step, 2UL);
    };
    // Four1's passes with one or two groups take P chains at the wide
    // levels (few_groups_pass); the starts of chains 1 to P - 1 follow each
    // other on one track.
    // Not for arrays larger than few_most: those stream from the last-level
    // cache, where the passes gain nothing measurable and the longer
    // stretches in the background still cost.
    constexpr unsigned long few_most = 1UL << 18;
    const auto few_groups = [&](unsigned long h) MAPBATCHER_INLINE_LAMBDA {
        return Lay::spread && inner == 1 && h >= block && count / (2 * h) <= 2 && count <= few_most;
    };
    int middle_of[64] = {};  // or the first of the starts
    for (unsigned long h = block, k = 0; h < len; h *= 2, k++) {
        if (few_groups(h)) {
            middle_of[k] = background.add(angle(h), 1.0, 0.0, few_run<P>(h));
            for (unsigned long c = 2; c < P; c++) background.add_more(few_run<P>(h));
        } else if (two_chains(h)) {
            middle_of[k] = background.add(angle(h), 1.0, 0.0, h / 2);
        }
    }

    if (inner > 1) {
        if (vectors && len <= column_points / P) buffered_column_passes<L>(x, outer, len, inner, inner, table);
        else columns_apart(Isa{}, x, outer, len, inner, inner, vectors, table, angle, work);
        return;
    }
    unsigned long h0 = 1;
    if (inner == 1) {
        unsigned long first_pass = 1;  // the short passes before it were done with the reversal
        if (len >= (1UL << (2 * tile_bits)) && vectors) {
            first_pass = reverse_with_short_passes<L, LF>(x, outer, len, table);
        } else if (len >= (1UL << (2 * tile_bits))) {
            constexpr unsigned long W = Isa::bytes >= 32 ? 4 : 2;
            auto keep = [](Points<W>(&)[W]) MAPBATCHER_INLINE_LAMBDA {};
            for (unsigned long o = 0; o < outer; o++) reverse_row<W>(x + 2 * o * len, len, keep);
        } else {
            reverse_short_rows(x, outer, len);
        }
        // Passes shorter than a block, one block at a time (at least two
        // vectors). Rows shorter than a block go a block of rows at a time: a
        // pass's groups never cross a row, so the rows of a block are just more
        // groups, and a call per row would cost more than its few butterflies.
        const unsigned long unit = std::max(block, 2 * P);
        for (unsigned long start = 0; start < count; start += unit)
            for (unsigned long h = first_pass; h < nb; h *= 2) {
                const R* const w = table + Lay::pass(h);
                if (vectors) {
                    pass<L>(x + 2 * start, std::min(unit, count), h, w, background);
                    continue;
                }
                const unsigned long end = start + std::min(unit, count);
                StepperAt<Isa> background_step(background);
                if (background_step.left == 0) {
                    // Nothing in the background: a loop the compiler may widen.
                    for (unsigned long base = start; base < end; base += 2 * h)
                        for (unsigned long j = 0; j < h; j++)
                            butterfly<Isa>(x, base + j, base + j + h, root(w, j));
                    continue;
                }
                for (unsigned long base = start; base < end; base += 2 * h)
                    for (unsigned long j = 0; j < h; j++) {
                        butterfly<Isa>(x, base + j, base + j + h, root(w, j));
                        background_step.step();
                    }
            }
        h0 = nb;
    }
    long_row_passes<Isa, L>(x, count, len, h0, vectors, angle, background, middle_of, work, two_chains, few_groups);
}

// The passes of passes() along a dimension other than the last for a share
// of its columns: the first width (a power of two) of every row, the rows
// stride points apart, of outer slabs of len rows. Each column takes the
// same butterflies with the same roots as in a call for all columns, so the
// columns may be shared out in any way.
template <class Isa, class R, class Angle>
MAPBATCHER_ALWAYS_INLINE void column_share_passes(float* x, unsigned long outer, unsigned long len,
                                                  unsigned long stride, unsigned long width, int direction,
                                                  Angle angle)
{
    using L = PassLanes<Isa, R>;
    using Lay = Layout<L, R>;
    constexpr unsigned long P = L::points;
    const bool vectors = (L::wide || std::is_same_v<R, float>) && width >= P;
    R work[Lay::work_size];
    const R* table = work;
    if (direction == 1 || direction == -1) table = shared_table<Lay, R>(direction);
    else fill_table<Lay>(work, std::min(len, block), angle);
    if (vectors && len <= column_points / P) buffered_column_passes<L>(x, outer, len, stride, width, table);
    else columns_apart(Isa{}, x, outer, len, stride, width, vectors, table, angle, work);
}

// ---- four1's passes in shares for threads ----
// The steps of passes() for one row of len >= 2^(2 tile_bits) points with
// roots of precision R, direction +1 or -1 (the shared tables) and nothing
// in the background, cut into parts that threads may take: the tiles
// b0..b1-1 of the reversal, with the passes done on the way; the short
// passes of blocks u0..u1-1; and the share of a long pass h from root first
// on (long_pass_share). Each part does exactly what passes() does to its
// points, so the results do not depend on who takes which.
template <class Isa, class R>
struct RowShares {
    using LF = Lanes<Isa>;
    using L = PassLanes<Isa, R>;
    using Lay = Layout<L, R>;
    using Root = std::conditional_t<std::is_same_v<R, double>, RootD, RootF>;
    static constexpr unsigned long P = L::points;
    // reverse_with_short_passes does the passes below this one.
    static constexpr unsigned long first_pass = std::conditional_t<P == 8, L, LF>::points;
    static constexpr bool vectors = L::wide || std::is_same_v<R, float>;
    static constexpr unsigned long unit = std::max(block, 2 * P);

    MAPBATCHER_ALWAYS_INLINE static void reversal(float* x, unsigned long len, int direction, unsigned long b0,
                                                  unsigned long b1)
    {
        const R* const table = shared_table<Lay, R>(direction);
        if constexpr (vectors) {
            reverse_with_short_passes<L, LF>(x, 1, len, table, b0, b1);
        } else {
            constexpr unsigned long W = Isa::bytes >= 32 ? 4 : 2;
            auto keep = [](Points<W>(&)[W]) MAPBATCHER_INLINE_LAMBDA {};
            reverse_row<W>(x, len, keep, b0, b1);
        }
    }

    MAPBATCHER_ALWAYS_INLINE static void short_passes(float* x, unsigned long len, int direction, unsigned long u0,
                                                      unsigned long u1)
    {
        const R* const table = shared_table<Lay, R>(direction);
        const unsigned long nb = std::min(len, block);
        Background none;
        for (unsigned long start = u0 * unit; start < u1 * unit; start += unit)
            for (unsigned long h = vectors ? first_pass : 1; h < nb; h *= 2) {
                const R* const w = table + Lay::pass(h);
                if constexpr (vectors) {
                    pass<L>(x + 2 * start, unit, h, w, none);
                } else {
                    for (unsigned long base = start; base < start + unit; base += 2 * h)
                        for (unsigned long j = 0; j < h; j++)
                            butterfly<Isa>(x, base + j, base + j + h, Root::of(w[Lay::re_at(j)], w[Lay::im_at(j)]));
                }
            }
    }

    template <class Angle>
    MAPBATCHER_ALWAYS_INLINE static void long_share(float* x, unsigned long len, unsigned long h, Angle angle,
                                                    unsigned long first, unsigned long span, double sr, double si)
    {
        R work[Lay::work_size];
        const Rotation rot(angle(h));
        long_pass_share<L, R, 1>(x, len, h, rot, first, span, sr, si, 0.0, 0.0, vectors, work);
    }
};

}  // namespace mapbatcher::fft
