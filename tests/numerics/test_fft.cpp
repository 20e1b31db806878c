#include "numerics/stat.h"
#include "support.h"

#include "golden/fft_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace {

using Complex = std::complex<double>;
using support::Vec;

// A given seed yields the same sequence on every run with one standard library, so a failure
// repeats. The mapping to floats is the library's own choice and may differ elsewhere, so expected
// values must be computed from the same vector and never written down as constants.
std::vector<float> random_floats(std::size_t n, unsigned seed)
{
    std::mt19937 engine(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float& x : v) x = uniform(engine);
    return v;
}

// The number of points in a shape: {2, 4, 8} gives 64. An empty shape gives 1, the empty product.
unsigned long product(const std::vector<unsigned long>& dims)
{
    unsigned long p = 1;
    for (unsigned long d : dims) p *= d;
    return p;
}

// Naive transform in double, one dimension at a time over row-major data
// (last dimension fastest): H_m = sum_k h_k exp(sign 2 pi i k m / len).
std::vector<Complex> dft(std::vector<Complex> x, const std::vector<unsigned long>& dims, int sign)
{
    const double pi = std::acos(-1.0);
    // Distance between neighbours along the current dimension, which is the product of the lengths
    // after it. For dims {2, 4, 8} it runs 1, 8, 32 as d goes from last to first.
    unsigned long inner = 1;
    // The test compares before it decrements, so the body sees d from size - 1 down to 0 without
    // the unsigned index wrapping below zero.
    for (std::size_t d = dims.size(); d-- > 0;) {
        const unsigned long len = dims[d];
        std::vector<Complex> root(len);
        // Each root is computed directly from its own angle instead of by a recurrence, so its
        // error does not grow with j and the reference stays far more accurate than the float
        // results it judges.
        for (unsigned long j = 0; j < len; j++) root[j] = std::polar(1.0, sign * 2 * pi * j / len);
        std::vector<Complex> y(x.size());
        for (unsigned long base = 0; base < x.size(); base++) {
            // Splits a flat position into its index m along this dimension and the start of its
            // line. With dims {2, 4} and base 6, the last dimension gives m = 2 and start = 4
            // (elements 4 to 7); the first, with inner = 4, gives m = 1 and start = 2 (elements 2
            // and 6).
            const unsigned long m = base / inner % len, start = base - m * inner;
            Complex sum = 0;
            // The roots repeat with period len, so reducing k * m modulo len stays inside the
            // table without changing the value.
            for (unsigned long k = 0; k < len; k++) sum += x[start + k * inner] * root[k * m % len];
            y[base] = sum;
        }
        // Every output of a line needs all of its old inputs, so the pass writes to y and replaces
        // x only once it is complete.
        x = y;
        inner *= len;
    }
    return x;
}

// Pairs up neighbouring floats as real and imaginary parts: floats 2k and 2k + 1 become element k.
// The input should have even length, as an odd last float would be dropped.
std::vector<Complex> to_complex(const std::vector<float>& interleaved)
{
    std::vector<Complex> c(interleaved.size() / 2);
    for (std::size_t k = 0; k < c.size(); k++) c[k] = Complex(interleaved[2 * k], interleaved[2 * k + 1]);
    return c;
}

// The 2-norm of the difference divided by the 2-norm of want; want {3, 4} and got {3, 4.5} give
// sqrt(0.25 / 25) = 0.1. got must hold at least as many elements as want. An all-zero want yields
// NaN or infinity, which fails the EXPECT_LE checks, so inputs must not transform to zero.
double relative_error(const std::vector<Complex>& got, const std::vector<Complex>& want)
{
    double err = 0, norm = 0;
    for (std::size_t k = 0; k < want.size(); k++) {
        err += std::norm(got[k] - want[k]);
        norm += std::norm(want[k]);
    }
    return std::sqrt(err / norm);
}

// Error bound for a radix-2 transform of n points in float: each of the log2 n
// butterfly levels adds at most about (4 sqrt 2 u + mu) relative error in the
// 2-norm (u = FLT_EPSILON/2 the unit roundoff, mu the error of the roots:
// ~1e-16 from the double recurrence, u once rounded to float as in fourn), so
// ||computed - exact|| <= log2(n) * 4 * FLT_EPSILON * ||exact||. realft and
// rlft3 add one untangling step of a few roundings, covered by counting the
// levels of the real length. A wrong root or index errs by O(1).
double bound(unsigned long n) { return 4.0 * std::max(1.0, std::log2(static_cast<double>(n))) * FLT_EPSILON; }

// ---- four1 ----

struct Worked {
    const char* name;
    // Interleaved real and imaginary parts for four1, plain reals for realft. expected must have
    // the same length, since the checks index it by the size of the result.
    std::vector<float> input;
    int direction;
    std::vector<float> expected;
};

TEST(Four1, WorkedImpulsesAndConstants)
{
    // An impulse at point 1 of four transforms to the root's own powers, 1, i, -1, -i for
    // direction 1 and their conjugates for -1. The constant 2 - i gathers in bin 0 as 4 * (2 - i)
    // = 8 - 4i and cancels in the others.
    const Worked cases[] = {
        {"impulse at 0", {1, 0, 0, 0, 0, 0, 0, 0}, 1, {1, 0, 1, 0, 1, 0, 1, 0}},
        {"impulse at 1, +1", {0, 0, 1, 0, 0, 0, 0, 0}, 1, {1, 0, 0, 1, -1, 0, 0, -1}},
        {"impulse at 1, -1", {0, 0, 1, 0, 0, 0, 0, 0}, -1, {1, 0, 0, -1, -1, 0, 0, 1}},
        {"constant", {2, -1, 2, -1, 2, -1, 2, -1}, -1, {8, -4, 0, 0, 0, 0, 0, 0}},
        {"one point is unchanged", {3.5f, -2.25f}, 1, {3.5f, -2.25f}},
    };
    for (const Worked& c : cases) {
        SCOPED_TRACE(c.name);
        Vec data(c.input);
        // four1 counts complex points, half the number of floats; realft below takes the number of
        // reals instead.
        four1(data, c.input.size() / 2, c.direction);
        const std::vector<float> got = data.values();
        // Roots from the recurrence are exact to ~1e-16, so zeros may come out
        // as tiny values.
        for (std::size_t i = 0; i < got.size(); i++) EXPECT_NEAR(got[i], c.expected[i], 4 * FLT_EPSILON) << i;
    }
}

// The null pointer turns any access to the data into a crash, so returning at all is the check.
TEST(Four1, NoPointsReturnsWithoutTouchingData) { four1(nullptr, 0, 1); }

// A direction other than +-1 scales the angle and takes roots that are not
// the shared tables' (here direction 2: the second root of the last pass is
// about (-1, 1.2e-16)). Four points run scalar butterflies at every level;
// their products with the roots are double, rounded once to float. Roots or
// products in float move the tiny residues of the exact zeros (the first
// case), and a double product rounded to float before the sum moves a
// rounding boundary (the second). Bits as pinned.
TEST(Four1, ScaledDirectionKeepsTheDoubleProducts)
{
    const Worked cases[] = {
        {"zero real parts", {0, 0, 0, 0, 0, 0, 0, 3}, 2,
         {0, 3, -0x1.6586c6p-48f, 3, 0, -3, 0x1.6586c6p-48f, -3}},
        {"a product at a rounding boundary",
         {0, 0x1.e0278p+29f, 3, 0x1.7de0fcp+28f, 3, 0x1.2cf5ap+30f, 4, 0x1.db97f8p+34f}, 2,
         {10, 0x1.01b008p+35f, -0x1.0001b6p+1f, 0x1.d1d256p+34f, -4, -0x1.bfbee6p+34f,
          -0x1.fffe4ap+1f, -0x1.d96e92p+34f}},
    };
    for (const Worked& c : cases) {
        SCOPED_TRACE(c.name);
        Vec data(c.input);
        four1(data, c.input.size() / 2, c.direction);
        const std::vector<float> got = data.values();
        for (std::size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i], c.expected[i]) << i;
            EXPECT_EQ(std::signbit(got[i]), std::signbit(c.expected[i])) << i;
        }
    }
}

// ---- realft ----

TEST(Realft, WorkedValues)
{
    // The forward result packs two real bins into the first pair: bin 0, then bin n/2. For {3,
    // -1.25} these are the sum 1.75 and the difference 4.25. The last case passes direction 0 to
    // show that it inverts too; a spectrum of 8 in bin 0 alone comes back as 4 everywhere, which
    // is n/2 = 4 times the true inverse of 1.
    const Worked cases[] = {
        {"two points forward", {3, -1.25f}, 1, {1.75f, 4.25f}},
        {"two points inverse", {1.75f, 4.25f}, -1, {3, -1.25f}},
        {"constant of four", {1, 1, 1, 1}, 1, {4, 0, 0, 0}},
        {"impulse of eight", {1, 0, 0, 0, 0, 0, 0, 0}, 1, {1, 1, 1, 0, 1, 0, 1, 0}},
        {"inverse of a constant spectrum", {8, 0, 0, 0, 0, 0, 0, 0}, 0, {4, 4, 4, 4, 4, 4, 4, 4}},
    };
    for (const Worked& c : cases) {
        SCOPED_TRACE(c.name);
        Vec data(c.input);
        realft(data, c.input.size(), c.direction);
        const std::vector<float> got = data.values();
        for (std::size_t i = 0; i < got.size(); i++) EXPECT_NEAR(got[i], c.expected[i], 4 * FLT_EPSILON) << i;
    }
}

TEST(Realft, NoPointsReturnsWithoutTouchingData) { realft(nullptr, 0, 1); }

// ---- fourn ----

TEST(Fourn, NoDimensionsOrAZeroLengthLeaveDataAlone)
{
    fourn(nullptr, static_cast<unsigned long*>(nullptr), 0, 1);
    // Lengths are read from index 1, so slot 0 is a filler and the shape here is 4 by 0, with no
    // points at all.
    const unsigned long dims[] = {0, 4, 0};
    fourn(nullptr, dims, 2, 1);
}

TEST(Fourn, OneDimensionMatchesFour1)
{
    // fourn rounds the roots to float and multiplies in float; four1 keeps
    // both in double. Beyond that the two walk the same steps.
    for (unsigned long n : {1UL, 2UL, 8UL, 64UL, 1024UL}) {
        SCOPED_TRACE(n);
        const std::vector<float> x = random_floats(2 * n, 11);
        Vec a(x), b(x);
        const unsigned long dims[] = {0, n};
        fourn(a, dims, 1, -1);
        four1(b, n, -1);
        EXPECT_LE(relative_error(to_complex(a.values()), to_complex(b.values())), bound(n));
    }
}

// ---- rlft3 ----

// An f3tensor with its matching nyquist matrix, both filled from flat data.
struct Real3 {
    // The lengths are declared ahead of the pointers because members are initialized in
    // declaration order and both allocations read them.
    long l1, l2, l3;
    float*** data;
    float** nyquist;
    // Allocates only. set() fills data alone; nyquist is written by a forward transform or
    // directly by a test. It has two floats, one complex value, for each (i1, i2).
    Real3(unsigned long len1, unsigned long len2, unsigned long len3)
        : l1(static_cast<long>(len1)), l2(static_cast<long>(len2)), l3(static_cast<long>(len3)),
          data(f3tensor(1, l1, 1, l2, 1, l3)), nyquist(matrix(1, l1, 1, 2 * l2))
    {
    }
    // The index ranges must repeat those given at allocation, because the free routines receive
    // them along with the pointer.
    ~Real3()
    {
        free_f3tensor(data, 1, l1, 1, l2, 1, l3);
        free_matrix(nyquist, 1, l1, 1, 2 * l2);
    }
    // The destructor frees both blocks, so a copied object would free them a second time.
    Real3(const Real3&) = delete;
    Real3& operator=(const Real3&) = delete;

    // Treats the tensor as one contiguous row-major block of l1 * l2 * l3 floats with the last
    // index fastest. set() and values() depend on that layout, and set() must not be given more
    // floats than the block holds.
    float* flat() { return &data[1][1][1]; }
    void set(const std::vector<float>& values) { std::copy(values.begin(), values.end(), flat()); }
    std::vector<float> values() { return std::vector<float>(flat(), flat() + l1 * l2 * l3); }
    // H(i1, i2, len3/2) as placed by the forward transform.
    Complex nyq(long i1, long i2) const { return {nyquist[i1][2 * i2 - 1], nyquist[i1][2 * i2]}; }
    void transform(int direction)
    {
        rlft3(data, nyquist, static_cast<unsigned long>(l1), static_cast<unsigned long>(l2),
              static_cast<unsigned long>(l3), direction);
    }
};

TEST(Rlft3, OneRowMatchesRealftWithNyquistAside)
{
    for (unsigned long n : {2UL, 4UL, 16UL, 256UL}) {
        SCOPED_TRACE(n);
        const std::vector<float> x = random_floats(n, 5);
        Real3 t(1, 1, n);
        t.set(x);
        t.transform(1);
        Vec r(x);
        realft(r, n, 1);
        const std::vector<float> packed = r.values();

        // Brings both results to the same n/2 + 1 bins. realft keeps the real bins 0 and n/2 in
        // its first pair, so want[0] is reset to the first of them and the second is appended;
        // rlft3 already has bin n/2 apart in nyquist. For n = 16 each list ends with 9 entries.
        std::vector<Complex> got = to_complex(t.values()), want = to_complex(packed);
        got.push_back(t.nyq(1, 1));
        want[0] = packed[0];
        want.push_back(packed[1]);
        // The two differ only in the rounding of their roots (float products
        // in rlft3's complex pass, and full turn versus pi in the untangling).
        EXPECT_LE(relative_error(got, want), bound(n));
        // Exact equality is right here. With a single row, bin 0 is combined with its own copy in
        // nyquist, so the imaginary parts are built from differences of equal floats and come out
        // as 0 without rounding.
        EXPECT_EQ(t.data[1][1][2], 0.0f);
        EXPECT_EQ(t.nyquist[1][2], 0.0f);
    }
}

// ---- against a naive transform ----

TEST(AgainstNaiveDft, Four1)
{
    for (unsigned long n : {2UL, 4UL, 8UL, 32UL, 128UL, 1024UL, 4096UL})
        for (int direction : {1, -1}) {
            SCOPED_TRACE(testing::Message() << "n " << n << " direction " << direction);
            const std::vector<float> x = random_floats(2 * n, static_cast<unsigned>(n));
            Vec data(x);
            four1(data, n, direction);
            const std::vector<Complex> want = dft(to_complex(x), {n}, direction);
            EXPECT_LE(relative_error(to_complex(data.values()), want), bound(n));
        }
}

TEST(AgainstNaiveDft, Realft)
{
    for (unsigned long n : {2UL, 4UL, 8UL, 16UL, 64UL, 512UL, 4096UL}) {
        SCOPED_TRACE(n);
        const std::vector<float> x = random_floats(n, static_cast<unsigned>(n) + 1);
        Vec data(x);
        realft(data, n, 1);
        const std::vector<float> packed = data.values();

        std::vector<Complex> full(x.begin(), x.end());
        std::vector<Complex> want = dft(full, {n}, 1);
        // The spectrum of real input is conjugate symmetric, so the bins above n/2 repeat those
        // below and realft does not return them.
        want.resize(n / 2 + 1);
        std::vector<Complex> got = to_complex(packed);
        // Undoes the packing of the two real bins; left as it is, the first pair would read as one
        // complex number and differ from the reference by a large amount.
        got[0] = packed[0];
        got.push_back(packed[1]);
        EXPECT_LE(relative_error(got, want), bound(n));
    }
}

TEST(AgainstNaiveDft, Fourn)
{
    // Mirrored shapes such as {4, 8} and {8, 4} expose swapped dimensions or strides, and lengths
    // of 1 cover dimensions that need no butterflies.
    const std::vector<std::vector<unsigned long>> shapes = {
        {1, 1}, {4, 8}, {8, 4}, {1, 16}, {16, 1}, {2, 4, 8}, {8, 1, 4}, {8, 8, 8}, {2, 2, 2, 2}, {32, 64},
    };
    for (const auto& shape : shapes)
        for (int direction : {1, -1}) {
            SCOPED_TRACE(testing::Message() << "shape " << testing::PrintToString(shape) << " direction "
                                            << direction);
            const unsigned long L = product(shape);
            const std::vector<float> x = random_floats(2 * L, static_cast<unsigned>(L + shape.size()));
            std::vector<unsigned long> dims = {0};
            dims.insert(dims.end(), shape.begin(), shape.end());
            Vec data(x);
            fourn(data, dims.data(), static_cast<int>(shape.size()), direction);
            EXPECT_LE(relative_error(to_complex(data.values()), dft(to_complex(x), shape, direction)), bound(L));
        }
}

TEST(AgainstNaiveDft, Rlft3)
{
    const std::vector<std::vector<unsigned long>> shapes = {
        {1, 1, 2}, {1, 1, 4}, {1, 8, 16}, {4, 4, 8}, {2, 1, 2}, {1, 2, 4}, {8, 16, 32}, {4, 2, 64},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(testing::PrintToString(shape));
        const unsigned long len3 = shape[2], L = product(shape);
        const std::vector<float> x = random_floats(L, static_cast<unsigned>(L) + 7);
        Real3 t(shape[0], shape[1], len3);
        t.set(x);
        t.transform(1);
        const std::vector<Complex> full = dft(std::vector<Complex>(x.begin(), x.end()), shape, 1);

        const std::vector<Complex> half = to_complex(t.values());
        std::vector<Complex> got, want;
        for (long i1 = 1; i1 <= t.l1; i1++)
            for (long i2 = 1; i2 <= t.l2; i2++) {
                const std::size_t row = static_cast<std::size_t>(((i1 - 1) * t.l2 + i2 - 1));
                for (std::size_t m3 = 0; m3 <= len3 / 2; m3++) {
                    // A row holds len3/2 complex bins in the tensor, and bin len3/2 comes from
                    // nyquist. In shape {4, 4, 8}, row 5 and m3 = 3 read half[23] against
                    // full[43], because the full reference keeps all 8 bins of a row. len3 is
                    // even, so row * len3 / 2 is exact.
                    got.push_back(m3 < len3 / 2 ? half[row * len3 / 2 + m3] : t.nyq(i1, i2));
                    want.push_back(full[row * len3 + m3]);
                }
            }
        EXPECT_LE(relative_error(got, want), bound(L));
    }
}

// ---- the same bits as the straightforward order ----

// The library reorders its work for the cache; these follow the steps as
// stated, one butterfly after the other, with the pass's root advanced after
// each group. Any difference in the order of rounding shows up in the bits.
constexpr double full_turn = 6.28318530717959;

// Multiplies the root ur + i ui by (1 + cm) + i sn, where cm is cos(theta) - 1. Adding a small
// correction to the old value loses less precision than multiplying by the cosine itself. old
// keeps the previous ur, which the second line still needs. The order of the terms decides the
// rounding, so rearranging them would break the bit comparisons.
void advance(double& ur, double& ui, double cm, double sn)
{
    const double old = ur;
    ur = ur * cm - ui * sn + ur;
    ui = ui * cm + old * sn + ui;
}

// a and b are the 1-based positions of real parts; the imaginary parts right after them move
// along.
void swap_pair(float* data, unsigned long a, unsigned long b)
{
    std::swap(data[a], data[b]);
    std::swap(data[a + 1], data[b + 1]);
}

// Takes 1-based data of n complex points, n a power of two. It first puts the points in
// bit-reversed order, then runs butterfly passes over groups that double in length.
void straight_four1(float* data, unsigned long n, int direction)
{
    const unsigned long L = 2 * n;
    if (L < 2) return;
    unsigned long rev = 1;
    for (unsigned long i = 1; i < L; i += 2) {
        // rev is the bit-reversed partner of i. For n = 4, i takes 1, 3, 5, 7 while rev takes 1,
        // 5, 3, 7. Swapping only when rev > i exchanges each pair once; without the test the
        // second visit would undo the first.
        if (rev > i) swap_pair(data, rev, i);
        unsigned long h = L / 2;
        // Adds one to a binary number whose carries run downwards: set bits are cleared from the
        // top until a clear one is found, which is then set. From rev = 5 with L = 8, the 4 is
        // cleared, leaving 1, and adding 2 gives 3.
        while (h >= 2 && rev > h) {
            rev -= h;
            h /= 2;
        }
        rev += h;
    }
    for (unsigned long span = 2; L > span; span *= 2) {
        const unsigned long step = 2 * span;
        const double theta = full_turn / static_cast<double>(span) * direction;
        // cos(theta) - 1 is formed as -2 sin^2(theta/2), because subtracting 1 from a cosine close
        // to 1 would cancel most of its digits for small angles.
        const double sh = std::sin(0.5 * theta), cm = -2.0 * sh * sh, sn = std::sin(theta);
        double ur = 1.0, ui = 0.0;
        for (unsigned long m = 1; m < span; m += 2) {
            for (unsigned long i = m; i <= L; i += step) {
                const unsigned long q = i + span;
                // The products and their sum are formed in double and rounded to float once, here.
                // The additions below are then done in float, and data[q] is written before
                // data[i] because it needs the old data[i].
                const float tr = static_cast<float>(ur * data[q] - ui * data[q + 1]);
                const float ti = static_cast<float>(ur * data[q + 1] + ui * data[q]);
                data[q] = data[i] - tr;
                data[q + 1] = data[i + 1] - ti;
                data[i] += tr;
                data[i + 1] += ti;
            }
            advance(ur, ui, cm, sn);
        }
    }
}

// n counts reals and is a power of two of at least 2. The forward direction transforms the n/2
// pairs first and then untangles them into the spectrum of the reals; any other direction
// untangles first and transforms last. k and theta change sign between the two.
void straight_realft(float* data, unsigned long n, int direction)
{
    double theta = 3.141592653589793 / static_cast<double>(n / 2);
    float k = 0.5f;
    if (direction == 1) {
        straight_four1(data, n / 2, 1);
        k = -0.5f;
    } else {
        theta = -theta;
    }
    const double sh = std::sin(0.5 * theta), cm = -2.0 * sh * sh, sn = std::sin(theta);
    // The loop begins at bin 1, so the root starts at its first power; bin 0 is treated separately
    // after the loop.
    double ur = 1.0 + cm, ui = sn;
    // Combines each bin with its mirror from the other end. For n = 16, i = 2 pairs floats 3, 4
    // with 15, 16, and i = 4 pairs 7, 8 with 11, 12. The middle bin, floats 9 and 10, is its own
    // mirror and is left alone.
    for (unsigned long i = 2; i <= n / 4; i++) {
        const unsigned long a = 2 * i - 1, b = 2 * i, c = n + 3 - 2 * i, d = n + 4 - 2 * i;
        // All four combinations are taken before anything is stored, since the assignments below
        // overwrite the floats they read.
        const float er = 0.5f * (data[a] + data[c]);
        const float ei = 0.5f * (data[b] - data[d]);
        const float dr = -k * (data[b] + data[d]);
        const float di = k * (data[a] - data[c]);
        data[a] = static_cast<float>(er + ur * dr - ui * di);
        data[b] = static_cast<float>(ei + ur * di + ui * dr);
        data[c] = static_cast<float>(er - ur * dr + ui * di);
        data[d] = static_cast<float>(-ei + ur * di + ui * dr);
        advance(ur, ui, cm, sn);
    }
    // data[1] is overwritten before data[2] is computed, so its old value is kept. The inverse
    // halves the sum and difference, which undoes the forward step: 3 and -1.25 become 1.75 and
    // 4.25, and back.
    const float x = data[1];
    if (direction == 1) {
        data[1] = x + data[2];
        data[2] = x - data[2];
    } else {
        data[1] = 0.5f * (x + data[2]);
        data[2] = 0.5f * (x - data[2]);
        straight_four1(data, n / 2, -1);
    }
}

// dims is read from index 1 and its lengths must be nonzero powers of two, since each one divides
// L. The dimensions are handled from last to first, each with its own bit reversal and butterfly
// passes.
void straight_fourn(float* data, const unsigned long* dims, int n_dims, int direction)
{
    unsigned long L = 1;
    for (int d = 1; d <= n_dims; d++) L *= dims[d];
    unsigned long inner = 1;
    for (int d = n_dims; d >= 1; d--) {
        const unsigned long len = dims[d], outer = L / (len * inner);
        // Strides in floats: s1 between neighbours along this dimension, s2 over one full run of
        // it, s3 over the whole array. For shape {2, 4} the last dimension has 2, 8, 16 and the
        // first 8, 16, 16.
        const unsigned long s1 = 2 * inner, s2 = s1 * len, s3 = s2 * outer;
        unsigned long rev = 1;
        for (unsigned long i2 = 1; i2 <= s2; i2 += s1) {
            if (i2 < rev)
                for (unsigned long i1 = i2; i1 <= i2 + s1 - 2; i1 += 2)
                    for (unsigned long i3 = i1; i3 <= s3; i3 += s2) swap_pair(data, i3, rev + i3 - i2);
            unsigned long bit = s2 / 2;
            while (bit >= s1 && rev > bit) {
                rev -= bit;
                bit /= 2;
            }
            rev += bit;
        }
        for (unsigned long span = s1; span < s2; span *= 2) {
            const unsigned long step = 2 * span;
            // step / s1 is the number of points being joined, 2 in the first pass. The direction
            // is multiplied in before the division here and after it in straight_four1; for a
            // direction such as 3 the two orders can round differently, so neither may be changed
            // to match the other.
            const double theta = direction * full_turn / static_cast<double>(step / s1);
            const double sh = std::sin(0.5 * theta), cm = -2.0 * sh * sh, sn = std::sin(theta);
            double ur = 1.0, ui = 0.0;
            for (unsigned long i3 = 1; i3 <= span; i3 += s1) {
                // The root is rounded to float once per group and the butterflies multiply in
                // float, while ur and ui go on in double so that the recurrence does not gather
                // float errors. This is where the arithmetic departs from straight_four1.
                const float wr = static_cast<float>(ur), wi = static_cast<float>(ui);
                for (unsigned long i1 = i3; i1 <= i3 + s1 - 2; i1 += 2)
                    for (unsigned long p = i1; p <= s3; p += step) {
                        const unsigned long q = p + span;
                        const float tr = wr * data[q] - wi * data[q + 1];
                        const float ti = wr * data[q + 1] + wi * data[q];
                        data[q] = data[p] - tr;
                        data[q + 1] = data[p + 1] - ti;
                        data[p] += tr;
                        data[p + 1] += ti;
                    }
                advance(ur, ui, cm, sn);
            }
        }
        inner *= len;
    }
}

// The block as its flat 1-based array, nyquist as rows 1..len1 of 2·len2.
void straight_rlft3(float* d, std::vector<std::vector<float>>& nyquist, long l1, long l2, long l3, int direction)
{
    // Maps 1-based indices to the flat array: with l2 = 2 and l3 = 8, at(2, 1, 3) is d[19].
    const auto at = [&](long i1, long i2, long i3) -> float& { return d[((i1 - 1) * l2 + (i2 - 1)) * l3 + i3]; };
    const float k = static_cast<float>(-0.5 * direction);
    const double theta = full_turn / static_cast<double>(l3) * direction;
    const double sh = std::sin(0.5 * theta), cm = -2.0 * sh * sh, sn = std::sin(theta);
    // The reals are taken in pairs as complex points, so the last dimension is half as long for
    // the complex transform.
    const unsigned long dims[4] = {0, static_cast<unsigned long>(l1), static_cast<unsigned long>(l2),
                                   static_cast<unsigned long>(l3 / 2)};
    if (direction == 1) {
        straight_fourn(d, dims, 3, 1);
        for (long i1 = 1; i1 <= l1; i1++)
            for (long i2 = 1; i2 <= l2; i2++) {
                // Saves bin 0 of each row before untangling. The first column is then combined
                // with this copy, which ends up holding bin l3/2.
                nyquist[i1][2 * i2 - 1] = at(i1, i2, 1);
                nyquist[i1][2 * i2] = at(i1, i2, 2);
            }
    }
    for (long i1 = 1; i1 <= l1; i1++) {
        // Index of the negated frequency along the first dimension. For l1 = 4, rows 1, 2, 3, 4
        // map to 1, 4, 3, 2.
        const long m1 = i1 == 1 ? 1 : l1 - i1 + 2;
        double ur = 1.0, ui = 0.0;
        // The column loop is outside the row loop because the root depends on i3 alone and
        // advances once per column. The last column, l3/4 + 1, is its own mirror when l3 is at
        // least 4.
        for (long i3 = 1; i3 <= l3 / 4 + 1; i3++) {
            for (long i2 = 1; i2 <= l2; i2++) {
                const bool first = i3 == 1;
                // m2 has two meanings. In the first column it is a float position in a nyquist
                // row, otherwise a row number: for l2 = 4 and i2 = 2 it is 7, the real part of
                // entry 4, or simply 4.
                const long m2 = i2 == 1 ? 1 : first ? 2 * (l2 - i2) + 3 : l2 - i2 + 2;
                const long c3 = 2 * i3 - 1, m3 = l3 + 3 - 2 * i3;
                float& a = at(i1, i2, c3);
                float& b = at(i1, i2, c3 + 1);
                // In the middle column, c and e can be the same floats as a and b when the row is
                // also its own mirror. The sums are therefore taken before any store, and the
                // later stores to c and e win, so the order of the four assignments is part of the
                // result.
                float& c = first ? nyquist[m1][m2] : at(m1, m2, m3);
                float& e = first ? nyquist[m1][m2 + 1] : at(m1, m2, m3 + 1);
                const float er = 0.5f * (a + c), ei = 0.5f * (b - e), di = k * (a - c), dr = -k * (b + e);
                if (first) {
                    // The root is exactly 1 in the first column, so its products are left out and
                    // the sums stay in float.
                    a = er + dr;
                    b = ei + di;
                    c = er - dr;
                    e = di - ei;
                } else {
                    a = static_cast<float>(er + ur * dr - ui * di);
                    b = static_cast<float>(ei + ur * di + ui * dr);
                    c = static_cast<float>(er - ur * dr + ui * di);
                    e = static_cast<float>(-ei + ur * di + ui * dr);
                }
            }
            advance(ur, ui, cm, sn);
        }
    }
    if (direction == -1) straight_fourn(d, dims, 3, -1);
}

// Compares representations, not values: 0 and -0 count as different and identical NaNs as equal,
// both unlike ==.
bool same_bits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(StraightOrder, Four1IsBitIdentical)
{
    // Up to 2^19 points: past the tile size of the reordering, past several
    // chunks of roots per pass, through passes of one or two groups whose
    // roots come as four chains, and past the length where such passes go
    // back to two chains. direction 3 scales the angles.
    for (unsigned long n = 1; n <= (1UL << 19); n *= 2)
        for (int direction : {1, -1, 3}) {
            if (direction == 3 && n > (1UL << 14)) continue;
            SCOPED_TRACE(testing::Message() << "n " << n << " direction " << direction);
            const std::vector<float> x = random_floats(2 * n, static_cast<unsigned>(n) + 3);
            Vec data(x);
            four1(data, n, direction);
            // One float longer than the input so that the data can start at index 1, as the
            // replica expects; the comparison below skips slot 0.
            std::vector<float> want(x.size() + 1);
            std::copy(x.begin(), x.end(), want.begin() + 1);
            straight_four1(want.data(), n, direction);
            EXPECT_TRUE(same_bits(data.values(), std::vector<float>(want.begin() + 1, want.end())));
        }
}

// The same bits, except that where both hold a NaN its payload and sign may
// differ: which of two NaNs an addition passes on follows the order the
// compiler gives its operands, which nothing pins.
bool same_bits_or_both_nan(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); i++)
        if (!(std::isnan(a[i]) && std::isnan(b[i])) && std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return false;
    return true;
}

TEST(StraightOrder, Four1AndFournKeepSignedZerosInfinitiesAndNaNs)
{
    // The butterflies of a root that is exactly (1, 0) skip its products
    // (four1's in double, fourn's by 1): the signs of zeros, 0 times an
    // infinity and where NaNs spread must come out as the products make
    // them. Lengths below and past the tile size of the reordering.
    const auto from_bits = [](std::uint32_t b) {
        float f;
        std::memcpy(&f, &b, sizeof f);
        return f;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* name;
        // Index 0 keeps its random value. Period 2 reaches only imaginary parts, while the odd
        // periods 97 and 89 alternate between imaginary and real ones. Even n = 64, with 128
        // floats, gets two specials, at 1 and 98 or at 1 and 90.
        unsigned period;  // every period-th float special, from index 1
        std::vector<float> specials;
    } kinds[] = {
        {"signed zeros", 1, {0.0f, -0.0f, -0.0f, 0.0f, -0.0f}},
        {"zeros among values", 2, {-0.0f, 0.0f, -0.0f}},
        {"infinities", 97, {inf, -inf}},
        {"NaNs", 89, {from_bits(0x7fc12345), from_bits(0xffc00abc), from_bits(0x7f800123)}},
    };
    for (const auto& kind : kinds)
        for (unsigned long n : {64UL, 1024UL, 4096UL})
            for (int direction : {1, -1}) {
                SCOPED_TRACE(testing::Message() << kind.name << ", n " << n << " direction " << direction);
                std::vector<float> x = random_floats(2 * n, static_cast<unsigned>(n) + 17);
                for (std::size_t i = 1, k = 0; i < x.size(); i += kind.period, k++)
                    x[i] = kind.specials[k % kind.specials.size()];
                std::vector<float> want(x.size() + 1);
                std::copy(x.begin(), x.end(), want.begin() + 1);
                straight_four1(want.data(), n, direction);
                const std::vector<float> want_four1(want.begin() + 1, want.end());
                Vec data(x);
                four1(data, n, direction);
                EXPECT_TRUE(same_bits_or_both_nan(data.values(), want_four1)) << "four1";

                const unsigned long dims[] = {0, n};
                // straight_four1 worked in place, so the input has to be restored before the
                // second replica runs; its result was copied out above.
                std::copy(x.begin(), x.end(), want.begin() + 1);
                straight_fourn(want.data(), dims, 1, direction);
                Vec data_n(x);
                fourn(data_n, dims, 1, direction);
                EXPECT_TRUE(same_bits_or_both_nan(data_n.values(), std::vector<float>(want.begin() + 1, want.end())))
                    << "fourn";
            }
}

TEST(StraightOrder, RealftIsBitIdentical)
{
    // Forward arrays of 1024 points and more untangle with four chains of
    // roots in the wide vectors, one at the baseline.
    for (unsigned long n = 2; n <= (1UL << 18); n *= 2)
        for (int direction : {1, -1}) {
            SCOPED_TRACE(testing::Message() << "n " << n << " direction " << direction);
            const std::vector<float> x = random_floats(n, static_cast<unsigned>(n) + 5);
            Vec data(x);
            realft(data, n, direction);
            std::vector<float> want(x.size() + 1);
            std::copy(x.begin(), x.end(), want.begin() + 1);
            straight_realft(want.data(), n, direction);
            EXPECT_TRUE(same_bits(data.values(), std::vector<float>(want.begin() + 1, want.end())));
        }
}

// fourn of shape against the stated steps, bit for bit.
void expect_fourn_straight(const std::vector<unsigned long>& shape, int direction)
{
    SCOPED_TRACE(testing::Message() << "shape " << testing::PrintToString(shape) << " direction " << direction);
    const unsigned long L = product(shape);
    const std::vector<float> x = random_floats(2 * L, static_cast<unsigned>(L) + 9);
    std::vector<unsigned long> dims = {0};
    dims.insert(dims.end(), shape.begin(), shape.end());
    Vec data(x);
    fourn(data, dims.data(), static_cast<int>(shape.size()), direction);
    std::vector<float> want(x.size() + 1);
    std::copy(x.begin(), x.end(), want.begin() + 1);
    straight_fourn(want.data(), dims.data(), static_cast<int>(shape.size()), direction);
    EXPECT_TRUE(same_bits(data.values(), std::vector<float>(want.begin() + 1, want.end())));
}

TEST(StraightOrder, FournIsBitIdentical)
{
    const std::vector<std::vector<unsigned long>> shapes = {
        {2}, {1024}, {8192}, {2, 8192}, {8192, 2}, {64, 64}, {4, 2048, 1}, {8, 16, 32}, {2, 4, 2, 8},
        {1, 64}, {16, 128},
    };
    for (const auto& shape : shapes)
        for (int direction : {1, -1, 3}) expect_fourn_straight(shape, direction);
}

// rlft3 of shape against the stated steps, bit for bit, data and Nyquist values.
void expect_rlft3_straight(const std::vector<unsigned long>& shape, int direction)
{
    SCOPED_TRACE(testing::Message() << "shape " << testing::PrintToString(shape) << " direction " << direction);
    const unsigned long L = product(shape);
    const long l1 = static_cast<long>(shape[0]), l2 = static_cast<long>(shape[1]);
    const std::vector<float> x = random_floats(L, static_cast<unsigned>(L) + 13);
    const std::vector<float> y = random_floats(static_cast<std::size_t>(2 * l1 * l2), 17);
    Real3 t(shape[0], shape[1], shape[2]);
    t.set(x);
    std::vector<std::vector<float>> nyquist(static_cast<std::size_t>(l1 + 1),
                                            std::vector<float>(static_cast<std::size_t>(2 * l2 + 1)));
    for (long i1 = 1; i1 <= l1; i1++)
        for (long j = 1; j <= 2 * l2; j++) {
            const float v = y[static_cast<std::size_t>((i1 - 1) * 2 * l2 + j - 1)];
            t.nyquist[i1][j] = v;
            nyquist[static_cast<std::size_t>(i1)][static_cast<std::size_t>(j)] = v;
        }
    t.transform(direction);
    std::vector<float> want(L + 1);
    std::copy(x.begin(), x.end(), want.begin() + 1);
    straight_rlft3(want.data(), nyquist, l1, l2, static_cast<long>(shape[2]), direction);
    EXPECT_TRUE(same_bits(t.values(), std::vector<float>(want.begin() + 1, want.end())));
    for (long i1 = 1; i1 <= l1; i1++)
        EXPECT_TRUE(same_bits(std::vector<float>(&t.nyquist[i1][1], &t.nyquist[i1][1] + 2 * l2),
                              std::vector<float>(nyquist[static_cast<std::size_t>(i1)].begin() + 1,
                                                 nyquist[static_cast<std::size_t>(i1)].end())))
            << "nyquist row " << i1;
}

TEST(StraightOrder, Rlft3IsBitIdentical)
{
    // Rows of one pair up to many chunks of roots, single and mirrored
    // planes and rows; direction 2 untangles without the complex transform.
    const std::vector<std::vector<unsigned long>> shapes = {
        {1, 1, 2}, {1, 1, 4}, {2, 2, 8}, {4, 2, 16}, {8, 8, 8}, {1, 4, 2048}, {2, 2, 4096}, {16, 16, 32}, {1, 1, 1024},
    };
    for (const auto& shape : shapes)
        for (int direction : {1, -1, 2}) expect_rlft3_straight(shape, direction);
}

// ---- the same bits on any number of threads ----

// The thread count the caller chose, restored on the way out.
struct ThreadCount {
    explicit ThreadCount(int n) { mapbatcher_set_threads(n); }
    ~ThreadCount() { mapbatcher_set_threads(0); }
};

// Transforms large enough to be shared out among threads, by rows, by slabs
// and by columns of a slab (few slabs), with short and long rows, against
// the stated steps at each count: a line transformed by two threads, or a
// share that reaches past its lines, changes bits.
TEST(Threads, FournKeepsItsBitsAtEveryCount)
{
    const std::vector<std::vector<unsigned long>> shapes = {
        {32, 32, 32}, {8, 4096}, {4096, 8}, {2, 64, 256}, {1, 2048, 16}, {2, 8192, 2},
    };
    for (int threads : {1, 2, 3, 8}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        const ThreadCount count(threads);
        for (const auto& shape : shapes)
            for (int direction : {1, -1, 3}) expect_fourn_straight(shape, direction);
    }
}

// four1 long enough to be shared out (the reversal's tiles, blocks of short
// passes, shares of each long pass from roots drawn beforehand), and
// realft's inverse, which runs it, against the stated steps at each count.
TEST(Threads, Four1AndRealftInverseKeepTheirBitsAtEveryCount)
{
    const unsigned long n = 1UL << 22;
    const std::vector<float> x = random_floats(2 * n, 29);
    for (int direction : {1, -1}) {
        std::vector<float> want(x.size() + 1);
        std::copy(x.begin(), x.end(), want.begin() + 1);
        straight_four1(want.data(), n, direction);
        want.erase(want.begin());
        for (int threads : {1, 2, 3, 8}) {
            SCOPED_TRACE(testing::Message() << "four1 direction " << direction << ", " << threads << " threads");
            const ThreadCount count(threads);
            Vec data(x);
            four1(data, n, direction);
            EXPECT_TRUE(same_bits(data.values(), want));
        }
    }
    std::vector<float> want(x.size() + 1);
    std::copy(x.begin(), x.end(), want.begin() + 1);
    straight_realft(want.data(), 2 * n, -1);
    want.erase(want.begin());
    {
        const ThreadCount count(3);
        Vec data(x);
        realft(data, 2 * n, -1);
        EXPECT_TRUE(same_bits(data.values(), want));
    }
}

// Shared out by rows: single and mirrored planes and rows, the middle pair's
// couples of rows split across threads' shares, one chunk of roots and
// several.
TEST(Threads, Rlft3KeepsItsBitsAtEveryCount)
{
    const std::vector<std::vector<unsigned long>> shapes = {
        {16, 16, 256}, {4, 8, 4096}, {64, 32, 32}, {1, 256, 256}, {2, 2, 16384}, {256, 128, 2},
    };
    for (int threads : {1, 2, 3, 8}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        const ThreadCount count(threads);
        for (const auto& shape : shapes)
            for (int direction : {1, -1, 2}) expect_rlft3_straight(shape, direction);
    }
}

// ---- exact bits over a fixed grid ----

#include "golden/fft.inc"

TEST(Golden, EveryTransformKeepsItsPinnedBits)
{
    const std::vector<golden::fft::Case> cases = golden::fft::cases();
    // Cases and pinned rows are matched by position. Stopping on a different count keeps the loop
    // from indexing past the rows, and the name check inside it catches a changed order.
    ASSERT_EQ(cases.size(), std::size(fft_rows)) << "fft.inc is out of step with fft_grid.h";
    for (std::size_t r = 0; r < cases.size(); r++) {
        ASSERT_EQ(cases[r].name(), fft_rows[r].name) << "fft.inc is out of step with fft_grid.h";
        EXPECT_EQ(golden::mismatch(fft_rows[r], golden::fft::run(cases[r])), "") << fft_rows[r].name;
    }
}

// ---- round trips with the stated scale factors ----

TEST(RoundTrip, EveryRoutineReturnsItsScaledInput)
{
    for (unsigned long n : {1UL, 2UL, 16UL, 1024UL, 65536UL}) {
        SCOPED_TRACE(testing::Message() << "four1 " << n);
        const std::vector<float> x = random_floats(2 * n, 3);
        Vec data(x);
        four1(data, n, 1);
        four1(data, n, -1);
        std::vector<float> scaled = x;
        // Neither direction normalizes, so forward then inverse multiplies the input by the number
        // of points. The expected values are scaled up instead of the result being divided.
        for (float& v : scaled) v *= static_cast<float>(n);
        // Twice the single-transform bound, because the errors of both transforms add up.
        EXPECT_LE(relative_error(to_complex(data.values()), to_complex(scaled)), 2 * bound(n));
    }
    for (unsigned long n : {2UL, 4UL, 32UL, 4096UL, 65536UL}) {
        SCOPED_TRACE(testing::Message() << "realft " << n);
        const std::vector<float> x = random_floats(n, 4);
        Vec data(x);
        realft(data, n, 1);
        realft(data, n, -7);  // every direction other than 1 inverts
        std::vector<float> scaled = x;
        // The factor is n/2 because the inverse halves while untangling and its complex transform
        // has n/2 points. For n = 2 it is 1 and the input returns unscaled.
        for (float& v : scaled) v *= static_cast<float>(n / 2);
        // The data is real here; pairing it as complex numbers leaves the 2-norms, and so the
        // relative error, unchanged.
        EXPECT_LE(relative_error(to_complex(data.values()), to_complex(scaled)), 2 * bound(n));
    }
    const std::vector<std::vector<unsigned long>> shapes = {{1}, {64}, {2, 8}, {16, 4, 2}, {8, 8, 8}, {128, 64}};
    for (const auto& shape : shapes) {
        SCOPED_TRACE(testing::Message() << "fourn " << testing::PrintToString(shape));
        const unsigned long L = product(shape);
        const std::vector<float> x = random_floats(2 * L, 6);
        std::vector<unsigned long> dims = {0};
        dims.insert(dims.end(), shape.begin(), shape.end());
        Vec data(x);
        fourn(data, dims.data(), static_cast<int>(shape.size()), 1);
        fourn(data, dims.data(), static_cast<int>(shape.size()), -1);
        std::vector<float> scaled = x;
        for (float& v : scaled) v *= static_cast<float>(L);
        EXPECT_LE(relative_error(to_complex(data.values()), to_complex(scaled)), 2 * bound(L));
    }
    const std::vector<std::vector<unsigned long>> reals = {{1, 1, 2}, {1, 4, 8}, {4, 2, 16}, {16, 16, 32}};
    for (const auto& shape : reals) {
        SCOPED_TRACE(testing::Message() << "rlft3 " << testing::PrintToString(shape));
        const unsigned long L = product(shape);
        const std::vector<float> x = random_floats(L, 8);
        Real3 t(shape[0], shape[1], shape[2]);
        t.set(x);
        t.transform(1);
        // Reads the nyquist values that the forward transform left in t, so both calls must use
        // the same object with nothing written in between.
        t.transform(-1);
        std::vector<float> scaled = x;
        for (float& v : scaled) v *= static_cast<float>(L / 2);
        EXPECT_LE(relative_error(to_complex(t.values()), to_complex(scaled)), 2 * bound(L));
    }
}

}  // namespace
