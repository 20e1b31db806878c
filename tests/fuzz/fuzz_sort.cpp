// Sorting and selection: every result is a permutation of the input (bit for
// bit, NaN included); without NaN, sorts ascend, sort2 keeps each pair
// together, and select leaves nothing smaller after rank k nor greater
// before it. Arrays are allocated to their exact size, so a touch outside
// values[1..n] is a sanitizer report.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "numerics/stat.h"

namespace {

using fuzz::finding;

// Equal multisets of values give equal results here, so two arrays can be compared whatever their
// order. Working on the bit patterns keeps -0 apart from 0 and lets a NaN match itself, which
// float comparison would not do.
std::vector<std::uint32_t> bits(const float* first, std::size_t n)
{
    std::vector<std::uint32_t> b(n);
    // The data pointer of an empty vector may be null, which memcpy must not be given even for
    // zero bytes.
    if (n != 0) std::memcpy(b.data(), first, n * sizeof(float));
    std::sort(b.begin(), b.end());
    return b;
}

bool has_nan(const std::vector<float>& v)
{
    return std::any_of(v.begin(), v.end(), [](float x) { return std::isnan(x); });
}

// values[1..n] of a 1-based array as a plain vector.
template <class T>
std::vector<T> contents(const T* one_based, std::size_t n)
{
    return std::vector<T>(one_based + 1, one_based + 1 + n);
}

// The input is 0-based and the output 1-based, hence out + 1. The permutation check comes before
// the NaN exit so that it covers samples holding NaN as well; only the order check needs
// comparable values.
void check_sorted(const char* routine, const std::vector<float>& in, const float* out)
{
    const std::size_t n = in.size();
    if (bits(in.data(), n) != bits(out + 1, n)) finding(routine, "the result is not a permutation of the input");
    if (has_nan(in)) return;
    // Stopping at n - 1 keeps out[i + 1] within out[n]; zero or one value leaves nothing to
    // compare.
    for (std::size_t i = 1; i < n; ++i)
        if (out[i] > out[i + 1])
            finding(routine, "values[" + std::to_string(i) + "] > values[" + std::to_string(i + 1) + "]");
}

// Needs 1 <= k <= n, since out[k] is read; the callers leave out the empty sample for that reason.
template <class T>
void check_selected(const char* routine, const std::vector<T>& in, const T* out, std::size_t k, T result)
{
    const std::size_t n = in.size();
    auto after = contents(out, n), before = in;
    // Byte order is not numeric order, but it stays a consistent ordering when NaN is present,
    // which std::sort requires and < on floats would not give. Both copies use the same order, so
    // equal multisets end up byte for byte equal.
    std::sort(before.begin(), before.end(), [](T a, T b) { return std::memcmp(&a, &b, sizeof a) < 0; });
    std::sort(after.begin(), after.end(), [](T a, T b) { return std::memcmp(&a, &b, sizeof a) < 0; });
    if (n != 0 && std::memcmp(before.data(), after.data(), n * sizeof(T)) != 0)
        finding(routine, "the result is not a permutation of the input");
    if (std::memcmp(&result, &out[k], sizeof(T)) != 0) finding(routine, "the result is not values[k]");
    // has_nan takes floats only, so the call must be compiled out for unsigned short.
    if constexpr (std::is_floating_point_v<T>)
        if (has_nan(in)) return;
    // Ties may stand on either side of k. With k = 2, the values 5, 5, 9 pass, while 6, 5, 9 fail
    // at i = 1 because 6 > 5.
    for (std::size_t i = 1; i <= n; ++i)
        if ((i < k && out[i] > result) || (i > k && out[i] < result))
            finding(routine, "values[" + std::to_string(i) + "] is on the wrong side of rank " + std::to_string(k));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input input(data, size);
    // Each draw uses up input bytes, so reordering the draws or changing their ranges changes what
    // a saved input reproduces.
    const unsigned routine = input.pick(5);
    const auto n = input.in<std::size_t>(0, 300);
    const std::vector<float> in = input.values(n);
    const long hi = static_cast<long>(n);
    float* values = vector(1, hi);
    std::copy(in.begin(), in.end(), values + 1);

    switch (routine) {
    case 0:
        fuzz::call("sort", {}, [&] { sort(n, values); });
        check_sorted("sort", in, values);
        break;
    case 1:
        fuzz::call("hpsort", {}, [&] { hpsort(n, values); });
        check_sorted("hpsort", in, values);
        break;
    case 2: {
        // Companions number the pairs, so a pair split up shows.
        float* companion = vector(1, hi);
        // With n at most 300, every index is exact as a float and converts back unchanged below.
        for (long i = 1; i <= hi; ++i) companion[i] = static_cast<float>(i);
        fuzz::call("sort2", {}, [&] { sort2(n, values, companion); });
        check_sorted("sort2", in, values);
        for (long i = 1; i <= hi; ++i) {
            const auto origin = static_cast<std::size_t>(companion[i]);
            if (origin < 1 || origin > n || !fuzz::same(in[origin - 1], values[i]))
                finding("sort2", "pair " + std::to_string(i) + " was split up");
        }
        free_vector(companion, 1, hi);
        break;
    }
    case 3:
        // The range 1..n for k is empty when n is 0. Leaving by break still reaches the release of
        // values at the end.
        if (n == 0) break;
        {
            const auto k = input.in<std::size_t>(1, n);
            float result = 0.0f;
            fuzz::call("select", {}, [&] { result = select(k, n, values); });
            check_selected("select", in, values, k, result);
        }
        break;
    default:
        if (n == 0) break;
        {
            std::vector<unsigned short> u(n);
            for (std::size_t i = 0; i < n; ++i) u[i] = static_cast<unsigned short>(input.in<unsigned>(0, 65535));
            // Moving the pointer back by one makes shorts[1] the first allocated element; free
            // must get the address malloc returned, so the 1 is added again there.
            auto* shorts = static_cast<unsigned short*>(std::malloc(n * sizeof(unsigned short))) - 1;
            std::copy(u.begin(), u.end(), shorts + 1);
            const auto k = input.in<std::size_t>(1, n);
            unsigned short result = 0;
            fuzz::call("select_ushort", {}, [&] { result = select_ushort(k, n, shorts); });
            check_selected("select_ushort", u, shorts, k, result);
            std::free(shorts + 1);
        }
    }
    free_vector(values, 1, hi);
    return 0;
}
