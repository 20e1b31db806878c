// Radix-2 decimation-in-time transforms: an in-place bit-reversal reordering,
// then butterfly passes of doubling length. Every pass draws its roots of unity
// from the same two-term recurrence in double, seeded by two calls of sin, so a
// transform costs no trigonometry per butterfly; the recurrence's rounding is
// part of the results, and so is the precision each routine forms its products
// in (double in four1 and realft, float in fourn).
//
// Lengths are checked once at entry: the index walks assume powers of two and
// would leave the array for any other length, so those end in nrerror before
// any element is touched.
#include "numerics/fft.h"
#include "numerics/nrutil_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// The full turn as a decimal constant, not 2·π: results are pinned to it.
constexpr double full_turn = 6.28318530717959;
constexpr double half_turn = 3.141592653589793;

// Two floats per complex point and the index arithmetic (positions up to
// twice the float count) must stay within unsigned long.
constexpr unsigned long max_points = 1UL << 61;

bool is_power_of_two(unsigned long n) { return n != 0 && (n & (n - 1)) == 0; }

// Advances a root of unity by one pass angle: w <- w + w·(cm + i·sn), with
// cm = cos θ − 1 kept small so that repeated steps lose little accuracy.
struct Rotation {
    double cm, sn;
    explicit Rotation(double theta)
    {
        const double sh = std::sin(0.5 * theta);
        cm = -2.0 * sh * sh;
        sn = std::sin(theta);
    }
    void advance(double& ur, double& ui) const
    {
        const double old = ur;
        ur = ur * cm - ui * sn + ur;
        ui = ui * cm + old * sn + ui;
    }
};

// ---- The complex engine ----
// Both complex routines see their data as [outer][len][inner] complex points
// and transform along len. The results must not depend on how the work is
// ordered, only on the operands of each butterfly, which are fixed by the
// pass: so the bit reversal is done tile by tile, short passes run block by
// block while a block sits in cache, and the roots of a pass are drawn from
// the recurrence once, in order, into a table, instead of once per group.

constexpr unsigned long block = 1UL << 11;  // points per cache-resident block; root table size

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

void twiddle(RootD w, float xr, float xi, float& tr, float& ti)
{
    tr = static_cast<float>(w.r * xr - w.i * xi);
    ti = static_cast<float>(w.r * xi + w.i * xr);
}
void twiddle(RootF w, float xr, float xi, float& tr, float& ti)
{
    tr = w.r * xr - w.i * xi;
    ti = w.r * xi + w.i * xr;
}

// Points p and q (0-based) of the interleaved array x.
template <class Root>
void butterfly(float* x, unsigned long p, unsigned long q, Root w)
{
    float tr, ti;
    twiddle(w, x[2 * q], x[2 * q + 1], tr, ti);
    const float pr = x[2 * p], pi = x[2 * p + 1];
    x[2 * q] = pr - tr;
    x[2 * q + 1] = pi - ti;
    x[2 * p] = pr + tr;
    x[2 * p + 1] = pi + ti;
}

// Exchanges runs of n points starting at points a and b.
void swap_points(float* x, unsigned long a, unsigned long b, unsigned long n)
{
    for (unsigned long k = 0; k < 2 * n; k++) std::swap(x[2 * a + k], x[2 * b + k]);
}

unsigned long reverse_bits(unsigned long v, int bits)
{
    unsigned long r = 0;
    for (int k = 0; k < bits; k++, v >>= 1) r = (r << 1) | (v & 1);
    return r;
}

// Puts point r of every length-len row at position reverse(r), moving runs of
// inner points at a time.
void reverse_order(float* x, unsigned long len, unsigned long inner)
{
    unsigned long rev = 0;
    for (unsigned long i = 0; i < len; i++) {
        if (rev > i) swap_points(x, i * inner, rev * inner, inner);
        unsigned long bit = len >> 1;  // add one to the reversed counter
        for (; rev & bit; bit >>= 1) rev ^= bit;
        rev |= bit;
    }
}

// The same for one long row of single points. Writing index r as
// (a, b, c) with a and c of tile_bits bits each, reverse(r) is
// (reverse c, reverse b, reverse a): the tile of all (a, c) at b trades places,
// transposed, with the tile at reverse b. Tiles travel through two buffers, so
// that each row of a tile is read and written whole rather than point by point.
constexpr int tile_bits = 5;
constexpr unsigned long tile = 1UL << tile_bits;

void reverse_row(float* x, unsigned long len)
{
    int n = 0;
    while ((1UL << n) < len) n++;
    if (n < 2 * tile_bits) {
        reverse_order(x, len, 1);
        return;
    }
    const int middle = n - 2 * tile_bits, high = n - tile_bits;
    using Point = std::uint64_t;  // the two floats of a point, moved as they are
    Point first[tile * tile], second[tile * tile];
    unsigned long rt[tile];
    for (unsigned long c = 0; c < tile; c++) rt[c] = reverse_bits(c, tile_bits);

    const auto row = [&](unsigned long a, unsigned long b) { return x + 2 * ((a << high) | (b << tile_bits)); };
    const auto load = [&](Point* buffer, unsigned long b) {
        for (unsigned long a = 0; a < tile; a++) std::memcpy(buffer + a * tile, row(a, b), sizeof(Point) * tile);
    };
    const auto store = [&](const Point* buffer, unsigned long b) {
        for (unsigned long a = 0; a < tile; a++) {
            float* out = row(a, b);
            for (unsigned long c = 0; c < tile; c++)
                std::memcpy(out + 2 * c, buffer + rt[c] * tile + rt[a], sizeof(Point));
        }
    };
    for (unsigned long b = 0; b < (1UL << middle); b++) {
        const unsigned long rb = reverse_bits(b, middle);
        if (rb < b) continue;
        load(first, b);
        if (rb == b) {
            store(first, b);
        } else {
            load(second, rb);
            store(second, b);
            store(first, rb);
        }
    }
}

// Butterfly passes along len over [outer][len][inner] points, after the bit
// reversal. angle(h) is the pass angle for half-length h, in the caller's own
// expression. Passes of half-length h use the roots w_j, j = 0..h-1, of the
// recurrence started at (1, 0); the butterfly of group base and root j joins
// points base + j and base + j + h.
template <class Root, class Angle>
void passes(float* x, unsigned long outer, unsigned long len, unsigned long inner, Angle angle)
{
    Root roots[block];
    unsigned long h0 = 1;
    if (inner == 1) {
        // All passes shorter than a block, one block at a time; the roots of
        // pass h sit at roots[h-1 .. 2h-2].
        const unsigned long nb = std::min(len, block);
        for (unsigned long h = 1; h < nb; h *= 2) {
            const Rotation rot(angle(h));
            double ur = 1.0, ui = 0.0;
            for (unsigned long j = 0; j < h; j++, rot.advance(ur, ui)) roots[h - 1 + j] = Root::of(ur, ui);
        }
        for (unsigned long start = 0; start < outer * len; start += nb)
            for (unsigned long h = 1; h < nb; h *= 2)
                for (unsigned long base = start; base < start + nb; base += 2 * h)
                    for (unsigned long j = 0; j < h; j++) butterfly(x, base + j, base + j + h, roots[h - 1 + j]);
        h0 = nb;
    }
    // The remaining passes sweep the array once each, a table of roots at a time.
    for (unsigned long h = h0; h < len; h *= 2) {
        const Rotation rot(angle(h));
        double ur = 1.0, ui = 0.0;
        for (unsigned long j0 = 0; j0 < h; j0 += block) {
            const unsigned long count = std::min(block, h - j0);
            for (unsigned long j = 0; j < count; j++, rot.advance(ur, ui)) roots[j] = Root::of(ur, ui);
            for (unsigned long base = 0; base < outer * len; base += 2 * h)
                for (unsigned long j = 0; j < count; j++) {
                    const unsigned long p = (base + j0 + j) * inner, q = p + h * inner;
                    for (unsigned long k = 0; k < inner; k++) butterfly(x, p + k, q + k, roots[j]);
                }
        }
    }
}

// four1 without the length check: n_complex is a power of two.
void transform_complex(float* data, unsigned long n_complex, int direction)
{
    if (n_complex < 2) return;
    float* x = &data[1];
    reverse_row(x, n_complex);
    passes<RootD>(x, 1, n_complex, 1,
                  [direction](unsigned long h) { return full_turn / static_cast<double>(2 * h) * direction; });
}

// fourn without the length checks; L is the product of dims[1..n_dims] >= 1.
void transform_nd(float* data, const unsigned long* dims, int n_dims, unsigned long L, int direction)
{
    float* x = &data[1];
    unsigned long inner = 1;
    for (int d = n_dims; d >= 1; d--) {
        const unsigned long len = dims[d], outer = L / (len * inner);
        for (unsigned long o = 0; o < outer; o++) {
            if (inner == 1)
                reverse_row(x + 2 * o * len, len);
            else
                reverse_order(x + 2 * o * len * inner, len, inner);
        }
        passes<RootF>(x, outer, len, inner,
                      [direction](unsigned long h) { return direction * full_turn / static_cast<double>(2 * h); });
        inner *= len;
    }
}

// Distance in elements between two addresses that need not share a block.
long elements_between(const float* from, const float* to)
{
    return static_cast<long>(reinterpret_cast<std::intptr_t>(to) - reinterpret_cast<std::intptr_t>(from)) /
           static_cast<long>(sizeof(float));
}

// The 1-based view of a block whose first element is first: position 1 is
// first. Formed on integers, as nrutil forms its handles.
float* one_based(float* first)
{
    return reinterpret_cast<float*>(reinterpret_cast<std::uintptr_t>(first) - sizeof(float));
}

}  // namespace

void four1(float* data, unsigned long n_complex, int direction)
{
    if (n_complex == 0) return;
    if (!is_power_of_two(n_complex)) nrerror("four1(): n_complex is not a power of two");
    if (n_complex > max_points) nrerror("four1(): n_complex is too large");
    transform_complex(data, n_complex, direction);
}

void realft(float* data, unsigned long n_real, int direction)
{
    if (n_real == 0) return;
    if (!is_power_of_two(n_real) || n_real < 2) nrerror("realft(): n_real is not a power of two of at least 2");
    if (n_real > max_points) nrerror("realft(): n_real is too large");
    const unsigned long N = n_real;

    double theta = half_turn / static_cast<double>(N / 2);
    float k;
    if (direction == 1) {
        transform_complex(data, N / 2, 1);
        k = -0.5f;
    } else {
        k = 0.5f;
        theta = -theta;
    }
    const Rotation rot(theta);
    double ur = 1.0 + rot.cm, ui = rot.sn;
    for (unsigned long i = 2; i <= N / 4; i++) {
        const unsigned long a = 2 * i - 1, b = 2 * i, c = N + 3 - 2 * i, d = N + 4 - 2 * i;
        const float er = 0.5f * (data[a] + data[c]);
        const float ei = 0.5f * (data[b] - data[d]);
        const float dr = -k * (data[b] + data[d]);
        const float di = k * (data[a] - data[c]);
        data[a] = static_cast<float>(er + ur * dr - ui * di);
        data[b] = static_cast<float>(ei + ur * di + ui * dr);
        data[c] = static_cast<float>(er - ur * dr + ui * di);
        data[d] = static_cast<float>(-ei + ur * di + ui * dr);
        rot.advance(ur, ui);
    }

    const float x = data[1];
    if (direction == 1) {
        data[1] = x + data[2];
        data[2] = x - data[2];
    } else {
        data[1] = 0.5f * (x + data[2]);
        data[2] = 0.5f * (x - data[2]);
        transform_complex(data, N / 2, -1);
    }
}

void fourn(float* data, unsigned long* dims, int n_dims, int direction)
{
    if (n_dims <= 0) return;
    unsigned long L = 1;
    for (int d = 1; d <= n_dims; d++) {
        const unsigned long len = dims[d];
        if (len != 0 && !is_power_of_two(len)) nrerror("fourn(): a length is not a power of two");
        if (len != 0 && L > max_points / len) nrerror("fourn(): the product of the lengths is too large");
        L *= len;
    }
    if (L == 0) return;
    transform_nd(data, dims, n_dims, L, direction);
}

void rlft3(float*** data, float** nyquist, unsigned long len1, unsigned long len2, unsigned long len3,
           int direction)
{
    if (!is_power_of_two(len1) || !is_power_of_two(len2) || !is_power_of_two(len3) || len3 < 2)
        nrerror("rlft3(): a length is not a power of two, or len3 is below 2");
    if (len1 > max_points / len2 || len1 * len2 > max_points / len3)
        nrerror("rlft3(): the product of the lengths is too large");
    const unsigned long count = len1 * len2 * len3;
    const long l1 = static_cast<long>(len1), l2 = static_cast<long>(len2), l3 = static_cast<long>(len3);
    if (elements_between(&data[1][1][1], &data[l1][l2][l3]) + 1 != static_cast<long>(count))
        exit_without_report();

    const float k = static_cast<float>(-0.5 * direction);
    const Rotation rot(full_turn / static_cast<double>(len3) * direction);
    const unsigned long dims[4] = {0, len1, len2, len3 / 2};
    float* flat = one_based(&data[1][1][1]);

    if (direction == 1) {
        transform_nd(flat, dims, 3, count / 2, 1);
        for (long i1 = 1; i1 <= l1; i1++)
            for (long i2 = 1; i2 <= l2; i2++) {
                nyquist[i1][2 * i2 - 1] = data[i1][i2][1];
                nyquist[i1][2 * i2] = data[i1][i2][2];
            }
    }

    for (long i1 = 1; i1 <= l1; i1++) {
        const long m1 = i1 == 1 ? 1 : l1 - i1 + 2;
        double ur = 1.0, ui = 0.0;
        for (long i3 = 1; i3 <= l3 / 4 + 1; i3++) {
            const long c3 = 2 * i3 - 1;
            for (long i2 = 1; i2 <= l2; i2++) {
                float* const h = data[i1][i2];
                if (i3 == 1) {
                    float* const y = nyquist[m1];
                    const long m2 = i2 == 1 ? 1 : 2 * (l2 - i2) + 3;
                    const float er = 0.5f * (h[1] + y[m2]);
                    const float ei = 0.5f * (h[2] - y[m2 + 1]);
                    const float di = k * (h[1] - y[m2]);
                    const float dr = -k * (h[2] + y[m2 + 1]);
                    h[1] = er + dr;
                    h[2] = ei + di;
                    y[m2] = er - dr;
                    y[m2 + 1] = di - ei;
                } else {
                    const long m2 = i2 == 1 ? 1 : l2 - i2 + 2, m3 = l3 + 3 - 2 * i3;
                    float* const g = data[m1][m2];
                    const float er = 0.5f * (h[c3] + g[m3]);
                    const float ei = 0.5f * (h[c3 + 1] - g[m3 + 1]);
                    const float di = k * (h[c3] - g[m3]);
                    const float dr = -k * (h[c3 + 1] + g[m3 + 1]);
                    h[c3] = static_cast<float>(er + ur * dr - ui * di);
                    h[c3 + 1] = static_cast<float>(ei + ur * di + ui * dr);
                    g[m3] = static_cast<float>(er - ur * dr + ui * di);
                    g[m3 + 1] = static_cast<float>(-ei + ur * di + ui * dr);
                }
            }
            rot.advance(ur, ui);
        }
    }

    if (direction == -1) transform_nd(flat, dims, 3, count / 2, -1);
}
