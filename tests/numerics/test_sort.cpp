#include "numerics/stat.h"
#include "support.h"

#include "golden/sort_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using support::Array;
using support::Vec;

enum class Shape { random, few_distinct, ascending, descending, equal, organ_pipe };

const char* name(Shape s)
{
    switch (s) {
    case Shape::random: return "random";
    case Shape::few_distinct: return "few_distinct";
    case Shape::ascending: return "ascending";
    case Shape::descending: return "descending";
    case Shape::equal: return "equal";
    case Shape::organ_pipe: return "organ_pipe";
    }
    return "?";
}

constexpr Shape shapes[] = {Shape::random,     Shape::few_distinct, Shape::ascending,
                            Shape::descending, Shape::equal,        Shape::organ_pipe};

// Around the insertion threshold (ranges of 8 are the first partitioned),
// a few powers of two and their neighbours, and one large array.
const std::vector<std::size_t> sizes = {1,  2,  3,  4,  5,   6,   7,    8,    9,     10,     11,
                                        15, 16, 17, 31, 32,  33,  100,  255,  1000,  65537, 1000000};

// Values of the given shape; with limit > 0 they are integers in 0..limit,
// so that the same generator serves float and unsigned short arrays.
std::vector<double> make(Shape s, std::size_t n, double limit, unsigned seed)
{
    std::mt19937 gen(seed);
    std::vector<double> v(n);
    for (std::size_t t = 0; t < n; t++) {
        const auto x = static_cast<double>(t);
        const auto m = static_cast<double>(n);
        switch (s) {
        case Shape::random:
            v[t] = limit > 0 ? std::floor(std::uniform_real_distribution<double>(0, limit + 1)(gen))
                             : std::uniform_real_distribution<double>(-1e3, 1e3)(gen);
            break;
        case Shape::few_distinct: v[t] = static_cast<double>(gen() % 5); break;
        case Shape::ascending: v[t] = x; break;
        case Shape::descending: v[t] = m - x; break;
        case Shape::equal: v[t] = 42; break;
        case Shape::organ_pipe: v[t] = std::min(x, m - 1 - x); break;
        }
        if (limit > 0) v[t] = std::fmod(v[t], limit + 1);
    }
    return v;
}

std::vector<float> floats(const std::vector<double>& v) { return {v.begin(), v.end()}; }

std::vector<unsigned short> ushorts(const std::vector<double>& v)
{
    std::vector<unsigned short> u(v.size());
    std::transform(v.begin(), v.end(), u.begin(),
                   [](double x) { return static_cast<unsigned short>(x); });
    return u;
}

template <class T>
std::vector<T> sorted(std::vector<T> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

TEST(Sort, AllThreeSortersAgreeWithStdSort)
{
    for (Shape shape : shapes)
        for (std::size_t n : sizes) {
            SCOPED_TRACE(std::string(name(shape)) + " n=" + std::to_string(n));
            const std::vector<float> input = floats(make(shape, n, 0, 1));
            const std::vector<float> expected = sorted(input);

            Vec a(input);
            sort(a.n, a);
            EXPECT_EQ(a.values(), expected) << "sort";

            Vec h(input);
            hpsort(h.n, h);
            EXPECT_EQ(h.values(), expected) << "hpsort";

            // The companion holds each value's original position: pairs stay
            // together exactly when values[t] is input[companion[t]] for all t
            // and the companion is still a permutation.
            std::vector<float> positions(n);
            for (std::size_t t = 0; t < n; t++) positions[t] = static_cast<float>(t);
            Vec v(input);
            Vec c(positions);
            sort2(v.n, v, c);
            EXPECT_EQ(v.values(), expected) << "sort2";
            EXPECT_EQ(sorted(c.values()), positions) << "sort2 companion";
            const std::vector<float> got = v.values();
            const std::vector<float> from = c.values();
            std::size_t broken = 0;
            for (std::size_t t = 0; t < n; t++)
                if (got[t] != input[static_cast<std::size_t>(from[t])]) broken++;
            EXPECT_EQ(broken, 0U) << "sort2 split pairs";
        }
}

// Equal keys with different bits are results too: heapsort moves them in
// its own fixed order, which the sift's choice of the larger child (the left
// one on ties) decides. Signed zeros show it.
TEST(Hpsort, EqualKeysEndInItsOwnOrder)
{
    struct Case {
        std::vector<float> values, after;
    };
    const Case cases[] = {
        // Taking the right child on ties would give +0, -0, 1, 1.
        {{-0.0f, 1, 1, 0.0f}, {-0.0f, 0.0f, 1, 1}},
        {{0.0f, -0.0f, 0.0f, -0.0f}, {-0.0f, 0.0f, -0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        Vec v(c.values);
        hpsort(v.n, v);
        const std::vector<float> got = v.values();
        ASSERT_EQ(got.size(), c.after.size());
        for (std::size_t t = 0; t < got.size(); t++) {
            SCOPED_TRACE(t);
            EXPECT_EQ(got[t], c.after[t]);
            EXPECT_EQ(std::signbit(got[t]), std::signbit(c.after[t]));
        }
    }
}

TEST(Sort, Sort2MovesEqualKeysInItsOwnFixedOrder)
{
    struct Case {
        std::vector<float> values;
        std::vector<float> companion_after;
    };
    const Case cases[] = {
        // Insertion alone (seven elements) keeps equal keys in input order.
        {{3, 1, 2, 1, 3, 1, 2}, {2, 4, 6, 3, 7, 1, 5}},
        // One partition (eight elements), traced by hand through the median
        // of three, the scans and the placing of the partitioning element.
        {{2, 1, 2, 1, 2, 1, 2, 1}, {8, 6, 4, 2, 5, 3, 7, 1}},
        {{3, 1, 2}, {2, 3, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values.size());
        std::vector<float> positions(c.values.size());
        for (std::size_t t = 0; t < positions.size(); t++) positions[t] = static_cast<float>(t + 1);
        Vec v(c.values);
        Vec p(positions);
        sort2(v.n, v, p);
        EXPECT_EQ(v.values(), sorted(c.values));
        EXPECT_EQ(p.values(), c.companion_after);
    }
}

// The stated steps one by one, 1-based, as references for the routines that
// take a faster way where their result is unique.
void straight_heapsort(unsigned long n, float* v)
{
    if (n < 2) return;
    unsigned long l = n / 2 + 1, r = n;
    for (;;) {
        float x;
        if (l > 1) {
            x = v[--l];
        } else {
            x = v[r];
            v[r] = v[1];
            if (--r == 1) {
                v[1] = x;
                return;
            }
        }
        unsigned long i = l, m = 2 * l;
        while (m <= r) {
            if (m < r && v[m] < v[m + 1]) m++;
            if (!(x < v[m])) break;
            v[i] = v[m];
            i = m;
            m *= 2;
        }
        v[i] = x;
    }
}

void straight_quicksort2(unsigned long n, float* v, float* c)
{
    auto exchange = [&](unsigned long a, unsigned long b) {
        std::swap(v[a], v[b]);
        std::swap(c[a], c[b]);
    };
    std::vector<unsigned long> stack;
    unsigned long lo = 1, hi = n;
    for (;;) {
        if (hi - lo < 7) {
            for (unsigned long t = lo + 1; t <= hi; t++) {
                const float x = v[t], y = c[t];
                unsigned long s = t - 1;
                for (; s >= lo; s--) {
                    if (v[s] <= x) break;
                    v[s + 1] = v[s];
                    c[s + 1] = c[s];
                }
                v[s + 1] = x;
                c[s + 1] = y;
            }
            if (stack.empty()) return;
            hi = stack.back();
            stack.pop_back();
            lo = stack.back();
            stack.pop_back();
            continue;
        }
        exchange((lo + hi) / 2, lo + 1);
        if (v[lo] > v[hi]) exchange(lo, hi);
        if (v[lo + 1] > v[hi]) exchange(lo + 1, hi);
        if (v[lo] > v[lo + 1]) exchange(lo, lo + 1);
        unsigned long i = lo + 1, j = hi;
        const float p = v[lo + 1], q = c[lo + 1];
        for (;;) {
            do i++; while (v[i] < p);
            do j--; while (v[j] > p);
            if (j < i) break;
            exchange(i, j);
        }
        v[lo + 1] = v[j];
        v[j] = p;
        c[lo + 1] = c[j];
        c[j] = q;
        if (hi - i + 1 >= j - lo) {
            stack.push_back(i);
            stack.push_back(hi);
            hi = j - 1;
        } else {
            stack.push_back(lo);
            stack.push_back(j - 1);
            lo = i;
        }
    }
}

// sort ends with the bits of the stated quicksort, coded one by one above.
void expect_bits_of_the_stated_quicksort(const std::vector<float>& input)
{
    Vec a(input);
    sort(a.n, a);
    Vec b(input);
    Vec c(input);
    straight_quicksort2(b.n, b, c);
    const std::vector<float> got = a.values(), want = b.values();
    EXPECT_EQ(std::memcmp(got.data(), want.data(), input.size() * sizeof(float)), 0);
}

// sort takes a faster way when the ascending sequence of bits is unique, and
// must end with the same bits either way. One NaN, or one zero of the other
// sign, anywhere in the array (in the vector steps of the survey or in its
// tail) must send sort the stated way.
TEST(Sort, EndsWithTheBitsOfTheStatedQuicksort)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::mt19937 gen(9);
    for (std::size_t n : {2UL, 3UL, 8UL, 9UL, 16UL, 17UL, 23UL, 40UL, 1000UL})
        for (std::size_t at = 0; at < n; at += n > 40 ? 97 : 1)
            for (int odd_one : {0, 1, 2}) {
                SCOPED_TRACE("n=" + std::to_string(n) + " at=" + std::to_string(at) + " odd_one=" +
                             std::to_string(odd_one));
                std::vector<float> input(n);
                for (float& x : input) {
                    const unsigned r = gen() % 6;
                    // Keys with repeats; zeros of one sign only, except the odd one.
                    x = odd_one == 0 ? static_cast<float>(r) - 2.5f
                        : r < 3      ? (odd_one == 1 ? 0.0f : -0.0f)
                                     : static_cast<float>(r);
                }
                input[at] = odd_one == 0 ? nan : odd_one == 1 ? -0.0f : 0.0f;
                expect_bits_of_the_stated_quicksort(input);
            }
}

// Large arrays go through the radix sort: every kind of float (signs,
// subnormals, infinities, the extremes, keys that share digits, one zero
// sign per array) must end with the stated quicksort's bits, just below,
// at and above the size where the radix sort starts.
TEST(Sort, LargeArraysOfEveryKindOfFloatEndWithTheStatedBits)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float specials[] = {inf, -inf, std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest(),
                              std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(),
                              std::numeric_limits<float>::min(), -1.0f, 1.0f, 2048.0f, 2049.0f};
    std::mt19937 gen(17);
    for (std::size_t n : {2047UL, 2048UL, 2049UL, 70001UL})
        for (float zero : {0.0f, -0.0f})
            for (int kind = 0; kind < 3; kind++) {
                SCOPED_TRACE("n=" + std::to_string(n) + " zero=" + std::to_string(std::signbit(zero)) +
                             " kind=" + std::to_string(kind));
                std::vector<float> input(n);
                for (float& x : input) {
                    const unsigned r = gen();
                    if (r % 16 == 0) {
                        x = r % 32 == 0 ? zero : specials[(r >> 5) % std::size(specials)];
                    } else if (kind == 0) {  // any bits but NaN's
                        std::uint32_t bits = gen();
                        if ((bits & 0x7f800000u) == 0x7f800000u) bits &= 0xff7fffffu;
                        std::memcpy(&x, &bits, sizeof x);
                    } else if (kind == 1) {  // keys that differ only in their low digits
                        x = 1000.0f + static_cast<float>(r % 4096) / 4096.0f;
                    } else {  // a few values of both signs
                        x = static_cast<float>(static_cast<int>(r % 7) - 3) * 0.75f;
                        if (x == 0.0f) x = zero;
                    }
                }
                expect_bits_of_the_stated_quicksort(input);
            }
}

std::vector<std::uint32_t> bits(const std::vector<float>& v)
{
    std::vector<std::uint32_t> b(v.size());
    std::memcpy(b.data(), v.data(), v.size() * sizeof(float));
    return b;
}

// Inputs on both sides of each condition under which hpsort's ascending
// result and sort2's pairing are unique: a NaN or a zero of the other sign
// somewhere (hpsort), two equal keys or a NaN breaking a strictly monotone
// run (sort2), at the start, in the middle and at the end, small and past the
// size where the radix sort starts.
std::vector<std::vector<float>> edge_inputs()
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<std::vector<float>> in = {
        {-0.0f, 1, 1, 0.0f}, {0.0f, 1, 1, -0.0f}, {0.0f, -0.0f}, {-0.0f, 0.0f}, {1, 0.0f, -0.0f, -1},
        {2, 1}, {1, 2}, {1, 1}, {nan, 1}, {1, nan}, {-inf, 0.0f, inf}, {inf, -0.0f, -inf},
    };
    std::mt19937 gen(23);
    for (std::size_t n : {3UL, 8UL, 9UL, 17UL, 40UL, 129UL, 2049UL, 20001UL})
        for (int kind = 0; kind < 4; kind++)
            for (int odd : {0, 1, 2, 3, 4}) {
                // 0: strictly ascending, 1: strictly descending, 2: random
                // distinct, 3: random with repeats; then the odd element.
                std::vector<float> v(n);
                for (std::size_t t = 0; t < n; t++) {
                    const auto x = static_cast<float>(t) - static_cast<float>(n / 2);
                    v[t] = kind == 0 ? x : kind == 1 ? -x : kind == 2 ? x * 3 : static_cast<float>(gen() % 9);
                }
                if (kind == 2) std::shuffle(v.begin(), v.end(), gen);
                for (std::size_t at : {std::size_t{0}, n / 2, n - 1}) {
                    std::vector<float> w = v;
                    if (odd == 1) w[at] = nan;
                    if (odd == 2) w[at] = w[at] == 0.0f ? -0.0f : w[at == 0 ? 1 : at - 1];  // a repeat or -0
                    if (odd == 3) w[at] = -0.0f;  // beside the +0 of the runs through 0
                    if (odd == 4) std::replace(w.begin(), w.end(), 0.0f, -0.0f);  // -0 alone: unique
                    in.push_back(w);
                    if (odd == 0 || odd == 4) break;
                }
            }
    return in;
}

TEST(Sort, HpsortEndsWithTheBitsOfTheStatedHeapsort)
{
    for (const std::vector<float>& input : edge_inputs()) {
        SCOPED_TRACE("n=" + std::to_string(input.size()) + " first=" + std::to_string(input[0]));
        Vec h(input);
        hpsort(h.n, h);
        Vec want(input);
        straight_heapsort(want.n, want);
        EXPECT_EQ(bits(h.values()), bits(want.values()));
    }
}

TEST(Sort, Sort2EndsWithTheBitsOfTheStatedQuicksort)
{
    for (const std::vector<float>& input : edge_inputs()) {
        SCOPED_TRACE("n=" + std::to_string(input.size()) + " first=" + std::to_string(input[0]));
        std::vector<float> positions(input.size());
        for (std::size_t t = 0; t < positions.size(); t++) positions[t] = static_cast<float>(t + 1);
        Vec v(input), c(positions);
        sort2(v.n, v, c);
        Vec want(input), want_c(positions);
        straight_quicksort2(want.n, want, want_c);
        EXPECT_EQ(bits(v.values()), bits(want.values()));
        EXPECT_EQ(c.values(), want_c.values());
    }
}

TEST(Sort, NothingIsTouchedForAnEmptyArray)
{
    // Null arrays: any access at all would crash.
    sort(0, nullptr);
    sort2(0, nullptr, nullptr);
    hpsort(0, nullptr);
}

// Checks that select returned the k-th smallest (reference: the input sorted
// by std::sort) and left a valid partition around it. Whether elements were
// lost is checked on the smaller arrays only, where it costs little and where
// any such fault in the exchanges would already show.
template <class T>
void expect_selected(const std::vector<T>& input_sorted, unsigned long k, T result,
                     const std::vector<T>& after)
{
    EXPECT_EQ(result, input_sorted[k - 1]);
    EXPECT_EQ(after[k - 1], result);
    if (after.size() <= 65537) {
        EXPECT_EQ(sorted(after), input_sorted) << "elements lost or invented";
    }
    std::size_t misplaced = 0;
    for (std::size_t t = 0; t < after.size(); t++)
        if ((t < k - 1 && after[t] > result) || (t > k - 1 && after[t] < result)) misplaced++;
    EXPECT_EQ(misplaced, 0U);
}

std::vector<unsigned long> ranks(std::size_t n)
{
    std::vector<unsigned long> k = {1, (n + 2) / 3, (n + 1) / 2, n - n / 4, n};
    k.erase(std::unique(k.begin(), k.end()), k.end());
    return k;
}

TEST(Select, LeavesRankKInPlaceAndPartitionsAroundIt)
{
    for (Shape shape : shapes)
        for (std::size_t n : sizes) {
            SCOPED_TRACE(std::string(name(shape)) + " n=" + std::to_string(n));
            const std::vector<float> input = floats(make(shape, n, 0, 2));
            const std::vector<float> input_sorted = sorted(input);
            // The full range, so that values above 32767 are present.
            const std::vector<unsigned short> wide = ushorts(make(shape, n, 65535, 3));
            const std::vector<unsigned short> wide_sorted = sorted(wide);
            for (unsigned long k : ranks(n)) {
                SCOPED_TRACE(k);
                Vec a(input);
                const float result = select(k, a.n, a);
                expect_selected(input_sorted, k, result, a.values());

                Array<unsigned short> u(wide);
                const unsigned short r = select_ushort(k, u.n, u);
                expect_selected(wide_sorted, k, r, u.values());
            }
        }
}

TEST(Select, WorkedCases)
{
    Vec five({5, 1, 4, 2, 3});
    EXPECT_EQ(select(3, 5, five), 3.0f);
    EXPECT_EQ(five.values(), (std::vector<float>{1, 2, 3, 4, 5}));

    Vec two({2, 1});
    EXPECT_EQ(select(1, 2, two), 1.0f);
    EXPECT_EQ(two.values(), (std::vector<float>{1, 2}));

    // Signed 16-bit comparison would take 65535 for -1, the smallest.
    Array<unsigned short> u({65535, 0, 7});
    EXPECT_EQ(select_ushort(3, 3, u), 65535);
    Array<unsigned short> v({65535, 0, 7});
    EXPECT_EQ(select_ushort(1, 3, v), 0);
}

#include "golden/sort.inc"

// The final arrangement, equal keys and companions included, is part of what
// callers get: pinned exactly over a grid of sizes and key patterns.
TEST(Golden, FinalArrangementsKeepTheirPinnedBits)
{
    const std::vector<golden::sorting::Case> cases = golden::sorting::cases();
    ASSERT_EQ(cases.size(), std::size(sort_rows)) << "sort.inc is out of step with sort_grid.h";
    for (std::size_t r = 0; r < cases.size(); r++) {
        ASSERT_EQ(cases[r].name(), sort_rows[r].name) << "sort.inc is out of step with sort_grid.h";
        EXPECT_EQ(golden::mismatch(sort_rows[r], golden::sorting::run(cases[r])), "") << sort_rows[r].name;
    }
}

TEST(NaN, ScansStayWithinTheArray)
{
    // The order of NaN is unspecified; what matters is that under ASan no
    // routine reads or writes outside 1..n and that no element is lost.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::mt19937 gen(4);
    for (std::size_t n : {2UL, 3UL, 8UL, 9UL, 20UL, 1000UL})
        for (int pattern = 0; pattern < 5; pattern++) {
            SCOPED_TRACE("n=" + std::to_string(n) + " pattern=" + std::to_string(pattern));
            std::vector<float> input = floats(make(Shape::random, n, 0, 5));
            for (std::size_t t = 0; t < n; t++) {
                const bool is_nan = pattern == 0   ? true
                                    : pattern == 1 ? t == 0
                                    : pattern == 2 ? t == n - 1
                                    : pattern == 3 ? t == (n - 1) / 2 || t == 0 || t == n - 1
                                                   : gen() % 4 == 0;
                if (is_nan) input[t] = nan;
            }
            auto count_nan = [](const std::vector<float>& v) {
                return std::count_if(v.begin(), v.end(), [](float x) { return std::isnan(x); });
            };
            auto numbers = [](std::vector<float> v) {
                v.erase(std::remove_if(v.begin(), v.end(), [](float x) { return std::isnan(x); }),
                        v.end());
                return sorted(v);
            };
            auto same_elements = [&](const std::vector<float>& after) {
                EXPECT_EQ(count_nan(after), count_nan(input));
                EXPECT_EQ(numbers(after), numbers(input));
            };
            Vec a(input);
            sort(a.n, a);
            same_elements(a.values());
            Vec h(input);
            hpsort(h.n, h);
            same_elements(h.values());
            Vec v(input);
            Vec c(input);
            sort2(v.n, v, c);
            same_elements(v.values());
            for (unsigned long k : ranks(n)) {
                Vec s(input);
                select(k, s.n, s);
                same_elements(s.values());
            }
        }
}

}  // namespace
