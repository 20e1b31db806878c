// Internal to the transforms: the bit-reversal reordering that comes before
// the passes, along a dimension of inner runs (reverse_order), for short rows
// (reverse_short_rows) and, tile by tile, for long ones (reverse_row). The
// reversal of long rows hands each square block it moves to a caller's
// function on the way, so that the passes shorter than a vector can be done
// there (passes.h). Relies on fft_internal.h and numerics/simd.h.
#pragma once

#include "numerics/fft/fft_internal.h"
#include "numerics/simd.h"

#include <algorithm>
#include <cstdint>

namespace mapbatcher::fft {

// Exchanges runs of n points starting at points a and b, a point (its two
// floats, moved as they are) at a time.
static void swap_points(float* x, unsigned long a, unsigned long b, unsigned long n)
{
    for (unsigned long k = 0; k < n; k++) {
        std::uint64_t u, v;
        load(u, x + 2 * (a + k));
        load(v, x + 2 * (b + k));
        store(x + 2 * (a + k), v);
        store(x + 2 * (b + k), u);
    }
}

static unsigned long reverse_bits(unsigned long v, int bits)
{
    unsigned long r = 0;
    for (int k = 0; k < bits; k++, v >>= 1) r = (r << 1) | (v & 1);
    return r;
}

// Puts point r of every length-len row at position reverse(r), moving runs of
// width points at a time; row r starts at point r·stride.
static void reverse_order(float* x, unsigned long len, unsigned long stride, unsigned long width)
{
    unsigned long rev = 0;
    for (unsigned long i = 0; i < len; i++) {
        if (rev > i) swap_points(x, i * stride, rev * stride, width);
        unsigned long bit = len >> 1;  // add one to the reversed counter
        for (; rev & bit; bit >>= 1) rev ^= bit;
        rev |= bit;
    }
}

// The same for one long row of single points. Writing index r as
// (a, b, c) with a and c of tile_bits bits each, reverse(r) is
// (reverse c, reverse b, reverse a): the tile of all (a, c) at b trades places,
// transposed, with the tile at reverse b. Tiles travel through two buffers,
// loaded a row at a time with the rows in reversed order, so that point
// (a, b, c) comes from buffer row c, column reverse a; it is stored a few
// points at a time, transposing square blocks in vectors of W points.
constexpr int tile_bits = 5;
constexpr unsigned long tile = 1UL << tile_bits;

typedef unsigned long long U2 __attribute__((vector_size(16)));
typedef unsigned long long U4 __attribute__((vector_size(32)));
typedef unsigned long long U8 __attribute__((vector_size(64)));
// W points as they are.
template <unsigned long W>
using Points = std::conditional_t<W == 8, U8, std::conditional_t<W == 4, U4, U2>>;

// Moves the W x W block of points whose row i starts at from[i·tile] to
// rows to[k] (as rows of the block transposed). Before the transpose, the
// rows pass through fuse, which may do the butterflies that join a block's
// rows: they are points next to each other after the reversal.
template <class Fuse>
MAPBATCHER_ALWAYS_INLINE void transpose_block(const std::uint64_t* from, float* const (&to)[2], Fuse& fuse)
{
    // Written out: the general form below measured 3% slower at the baseline.
    U2 r[2];
    load(r[0], from);
    load(r[1], from + tile);
    fuse(r);
    store(to[0], U2(__builtin_shufflevector(r[0], r[1], 0, 2)));
    store(to[1], U2(__builtin_shufflevector(r[0], r[1], 1, 3)));
}
template <unsigned long W, class Fuse>
MAPBATCHER_ALWAYS_INLINE void transpose_block(const std::uint64_t* from, float* const (&to)[W], Fuse& fuse)
{
    Points<W> r[W];
#pragma GCC unroll 8
    for (unsigned long k = 0; k < W; k++) load(r[k], from + k * tile);
    fuse(r);
    mapbatcher::simd::transpose_round<Points<W>, W, W / 2>(r);
#pragma GCC unroll 8
    for (unsigned long k = 0; k < W; k++) store(to[k], r[k]);
}


// The reversal of one row of len >= 2^10 points, by tiles (above), in
// square blocks of W points: the tiles b from b0 up to b1 (or the last), each
// with the tile at reverse b, which no other b touches.
template <unsigned long W, class Fuse>
MAPBATCHER_ALWAYS_INLINE void reverse_row(float* x, unsigned long len, Fuse& fuse, unsigned long b0 = 0,
                                          unsigned long b1 = ~0UL)
{
    int n = 0;
    while ((1UL << n) < len) n++;
    constexpr int w_bits = W == 8 ? 3 : W == 4 ? 2 : 1;
    const int middle = n - 2 * tile_bits, high = n - tile_bits;
    using Point = std::uint64_t;  // the two floats of a point, moved as they are
    alignas(64) Point first[tile * tile], second[tile * tile];
    unsigned long rt[tile];
    for (unsigned long c = 0; c < tile; c++) rt[c] = reverse_bits(c, tile_bits);

    const auto row = [&](unsigned long a, unsigned long b) MAPBATCHER_INLINE_LAMBDA {
        return x + 2 * ((a << high) | (b << tile_bits));
    };
    const auto load_tile = [&](Point* buffer, unsigned long b) MAPBATCHER_INLINE_LAMBDA {
        for (unsigned long c = 0; c < tile; c++) std::memcpy(buffer + c * tile, row(rt[c], b), sizeof(Point) * tile);
    };
    // Rows a0 + reverse(k)·tile/W, k < W, take columns rt[a0] + k of the buffer.
    const auto store_tile = [&](const Point* buffer, unsigned long b) MAPBATCHER_INLINE_LAMBDA {
        for (unsigned long a0 = 0; a0 < tile / W; a0++)
        {
            float* to[W];
            for (unsigned long k = 0; k < W; k++) to[k] = row(a0 + reverse_bits(k, w_bits) * (tile / W), b);
            for (unsigned long c0 = 0; c0 < tile; c0 += W) {
                transpose_block(buffer + c0 * tile + rt[a0], to, fuse);
                for (unsigned long k = 0; k < W; k++) to[k] += 2 * W;
            }
        }
    };
    for (unsigned long b = b0; b < std::min(b1, 1UL << middle); b++) {
        const unsigned long rb = reverse_bits(b, middle);
        if (rb < b) continue;
        load_tile(first, b);
        if (rb == b) {
            store_tile(first, b);
        } else {
            load_tile(second, rb);
            store_tile(second, b);
            store_tile(first, rb);
        }
    }
}

// Rows shorter than 2^(2 tile_bits) points: the exchanges of one row, found
// once, for each of the outer rows.
MAPBATCHER_ALWAYS_INLINE void reverse_short_rows(float* x, unsigned long outer, unsigned long len)
{
    std::uint16_t pairs[2 * (1UL << (2 * tile_bits))];
    unsigned long n_pairs = 0;
    unsigned long r = 0;  // i reversed, counted along with i
    for (unsigned long i = 0; i < len; i++) {
        if (r > i) {
            pairs[n_pairs++] = static_cast<std::uint16_t>(i);
            pairs[n_pairs++] = static_cast<std::uint16_t>(r);
        }
        unsigned long bit = len >> 1;
        for (; r & bit; bit >>= 1) r ^= bit;
        r |= bit;
    }
    for (unsigned long o = 0; o < outer; o++)
        for (unsigned long k = 0; k < n_pairs; k += 2) swap_points(x + 2 * o * len, pairs[k], pairs[k + 1], 1);
}

}  // namespace mapbatcher::fft
