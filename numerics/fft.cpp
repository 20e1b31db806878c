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
#include "numerics/stat.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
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

void swap_pair(float* data, unsigned long a, unsigned long b)
{
    std::swap(data[a], data[b]);
    std::swap(data[a + 1], data[b + 1]);
}

// four1 without the length check; realft calls it with n_complex ≥ 1.
void transform_complex(float* data, unsigned long n_complex, int direction)
{
    const unsigned long L = 2 * n_complex;
    if (L < 2) return;

    unsigned long rev = 1;
    for (unsigned long i = 1; i < L; i += 2) {
        if (rev > i) swap_pair(data, rev, i);
        unsigned long h = L / 2;
        while (h >= 2 && rev > h) {
            rev -= h;
            h /= 2;
        }
        rev += h;
    }

    for (unsigned long span = 2; L > span; span *= 2) {
        const unsigned long step = 2 * span;
        const Rotation rot(full_turn / static_cast<double>(span) * direction);
        double ur = 1.0, ui = 0.0;
        for (unsigned long m = 1; m < span; m += 2) {
            for (unsigned long i = m; i <= L; i += step) {
                const unsigned long q = i + span;
                const float tr = static_cast<float>(ur * data[q] - ui * data[q + 1]);
                const float ti = static_cast<float>(ur * data[q + 1] + ui * data[q]);
                data[q] = data[i] - tr;
                data[q + 1] = data[i + 1] - ti;
                data[i] += tr;
                data[i + 1] += ti;
            }
            rot.advance(ur, ui);
        }
    }
}

// fourn without the length checks; L is the product of dims[1..n_dims] ≥ 1.
void transform_nd(float* data, const unsigned long* dims, int n_dims, unsigned long L, int direction)
{
    unsigned long inner = 1;
    for (int d = n_dims; d >= 1; d--) {
        const unsigned long len = dims[d];
        const unsigned long outer = L / (len * inner);
        const unsigned long s1 = 2 * inner, s2 = s1 * len, s3 = s2 * outer;

        unsigned long rev = 1;
        for (unsigned long i2 = 1; i2 <= s2; i2 += s1) {
            if (i2 < rev) {
                for (unsigned long i1 = i2; i1 <= i2 + s1 - 2; i1 += 2)
                    for (unsigned long i3 = i1; i3 <= s3; i3 += s2) swap_pair(data, i3, rev + i3 - i2);
            }
            unsigned long bit = s2 / 2;
            while (bit >= s1 && rev > bit) {
                rev -= bit;
                bit /= 2;
            }
            rev += bit;
        }

        for (unsigned long span = s1; span < s2; span *= 2) {
            const unsigned long step = 2 * span;
            const Rotation rot(direction * full_turn / static_cast<double>(step / s1));
            double ur = 1.0, ui = 0.0;
            for (unsigned long i3 = 1; i3 <= span; i3 += s1) {
                const float wr = static_cast<float>(ur), wi = static_cast<float>(ui);
                for (unsigned long i1 = i3; i1 <= i3 + s1 - 2; i1 += 2) {
                    for (unsigned long p = i1; p <= s3; p += step) {
                        const unsigned long q = p + span;
                        const float tr = wr * data[q] - wi * data[q + 1];
                        const float ti = wr * data[q + 1] + wi * data[q];
                        data[q] = data[p] - tr;
                        data[q + 1] = data[p + 1] - ti;
                        data[p] += tr;
                        data[p + 1] += ti;
                    }
                }
                rot.advance(ur, ui);
            }
        }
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
    if (!is_power_of_two(n_complex) || n_complex > max_points)
        nrerror("four1(): n_complex is not a power of two");
    transform_complex(data, n_complex, direction);
}

void realft(float* data, unsigned long n_real, int direction)
{
    if (n_real == 0) return;
    if (!is_power_of_two(n_real) || n_real < 2 || n_real > max_points)
        nrerror("realft(): n_real is not a power of two of at least 2");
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

void fourn(float* data, const unsigned long* dims, int n_dims, int direction)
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
    if (!is_power_of_two(len1) || !is_power_of_two(len2) || !is_power_of_two(len3) || len3 < 2 ||
        len1 > max_points / len2 || len1 * len2 > max_points / len3)
        nrerror("rlft3(): a length is not a power of two, or len3 is below 2");
    const unsigned long count = len1 * len2 * len3;
    const long l1 = static_cast<long>(len1), l2 = static_cast<long>(len2), l3 = static_cast<long>(len3);
    if (elements_between(&data[1][1][1], &data[l1][l2][l3]) + 1 != static_cast<long>(count)) std::exit(1);

    const float k = static_cast<float>(-0.5 * direction);
    const Rotation rot(full_turn / static_cast<double>(len3) * direction);
    const unsigned long dims[4] = {0, len1, len2, len3 / 2};
    float* block = one_based(&data[1][1][1]);

    if (direction == 1) {
        transform_nd(block, dims, 3, count / 2, 1);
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

    if (direction == -1) transform_nd(block, dims, 3, count / 2, -1);
}
