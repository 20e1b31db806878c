// Fourier transforms. Contracts checked, as the header states them: a length
// that is not a power of two, or too large to address, ends the process with
// the routine's report before any element is touched (the data keep their
// bits); rlft3 ends with a silent exit(1) for a tensor that is not one
// contiguous block; zero lengths return at once; nothing else ends the
// process. Arrays have their exact size, so a touch outside them is a
// sanitizer report.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "numerics/stat.h"

namespace {

using fuzz::finding;

constexpr unsigned long largest_length = 1UL << 11;  // largest length the harness allocates

bool power_of_two(unsigned long n) { return n != 0 && (n & (n - 1)) == 0; }

// A length: usually a power of two the harness can allocate, else anything,
// including lengths beyond any address space.
unsigned long length(fuzz::Input& input)
{
    switch (input.pick(4)) {
    case 0: {
        // A power of two between what is allocated and what can be addressed
        // would be accepted, and run past the array.
        const unsigned long n = input.count(3 * largest_length);
        return power_of_two(n) && n > largest_length && n <= (1UL << 61) ? largest_length : n;
    }
    case 1: return 1UL << input.in<int>(62, 63);
    default: return 1UL << input.in<int>(0, 11);
    }
}

// Fills data[1..n] and remembers it.
std::vector<float> fill(fuzz::Input& input, float* data, unsigned long n)
{
    std::vector<float> v = input.values(n);
    std::copy(v.begin(), v.end(), data + 1);
    return v;
}

void untouched(const char* routine, const std::vector<float>& before, const float* data)
{
    for (std::size_t i = 0; i < before.size(); ++i)
        if (!fuzz::same(before[i], data[i + 1])) finding(routine, "touched the data before refusing the length");
}

// four1 and realft over n points.
void one_dimension(fuzz::Input& input, bool real)
{
    const char* routine = real ? "realft" : "four1";
    const unsigned long n = length(input);
    const bool valid = power_of_two(n) && n <= largest_length && (!real || n >= 2);
    const bool refused = n != 0 && !valid;
    // A refused length gets a small array: nothing may be touched anyway.
    const unsigned long floats = refused ? 8 : real ? n : 2 * n;
    float* data = vector(1, static_cast<long>(floats));
    const std::vector<float> before = fill(input, data, floats);
    fuzz::Named named;
    if (refused)
        named.reports = real ? std::vector<const char*>{"realft(): n_real is not a power of two of at least 2",
                                                        "realft(): n_real is too large"}
                             : std::vector<const char*>{"four1(): n_complex is not a power of two",
                                                        "four1(): n_complex is too large"};
    const int direction = input.flag() ? 1 : -1;
    if (!fuzz::call(routine, named, [&] {
            if (real)
                realft(data, n, direction);
            else
                four1(data, n, direction);
        }))
        untouched(routine, before, data);
    else if (refused)
        finding(routine, "accepted the length " + std::to_string(n));
    free_vector(data, 1, static_cast<long>(floats));
}

void many_dimensions(fuzz::Input& input)
{
    const int n_dims = input.in<int>(-1, 4);
    std::vector<unsigned long> dims(static_cast<std::size_t>(std::max(n_dims, 0)) + 1, 0);
    unsigned long product = 1;
    bool refused = false, zero = false;
    for (int d = 1; d <= n_dims; ++d) {
        unsigned long len = input.pick(6) == 0 ? 0 : length(input);
        // All lengths powers of two: keep their product within what is allocated.
        if (power_of_two(len) && len <= largest_length && product * len > largest_length) len = 1;
        dims[static_cast<std::size_t>(d)] = len;
        zero = zero || len == 0;
        refused = refused || (len != 0 && (!power_of_two(len) || len > largest_length));
        if (len != 0 && len <= largest_length) product *= len;
    }
    const bool runs = n_dims >= 1 && !refused && !zero;
    const unsigned long floats = runs ? 2 * product : 8;
    float* data = vector(1, static_cast<long>(floats));
    const std::vector<float> before = fill(input, data, floats);
    fuzz::Named named;
    if (refused && n_dims >= 1)
        named.reports = {"fourn(): a length is not a power of two", "fourn(): the product of the lengths is too large"};
    const int direction = input.flag() ? 1 : -1;
    if (!fuzz::call("fourn", named, [&] { fourn(data, dims.data(), n_dims, direction); }))
        untouched("fourn", before, data);
    else if (refused && !zero && n_dims >= 1)
        finding("fourn", "accepted lengths it must refuse");
    free_vector(data, 1, static_cast<long>(floats));
}

void three_dimensions(fuzz::Input& input)
{
    unsigned long len[3];
    bool refused = false;
    unsigned long product = 1;
    for (unsigned long& l : len) {
        l = length(input);
        if (power_of_two(l) && l <= largest_length && product * l > largest_length) l = 1;
        refused = refused || !power_of_two(l) || l > largest_length;
        if (l <= largest_length) product *= l;
    }
    refused = refused || len[2] < 2;
    const long l1 = refused ? 1 : static_cast<long>(len[0]), l2 = refused ? 1 : static_cast<long>(len[1]),
               l3 = refused ? 2 : static_cast<long>(len[2]);
    // A gapped tensor: each innermost run followed by one spare element.
    const bool gapped = !refused && input.pick(4) == 0;
    const long run = gapped ? l3 + 1 : l3;
    std::vector<float> block(static_cast<std::size_t>(l1 * l2 * run));
    std::vector<float*> rows(static_cast<std::size_t>(l1 * l2));
    std::vector<float**> planes(static_cast<std::size_t>(l1));
    for (long i = 0; i < l1; ++i) {
        for (long j = 0; j < l2; ++j)
            rows[static_cast<std::size_t>(i * l2 + j)] = block.data() + (i * l2 + j) * run - 1;
        planes[static_cast<std::size_t>(i)] = rows.data() + i * l2 - 1;
    }
    float*** data = planes.data() - 1;
    for (float& v : block) v = input.value();
    const std::vector<float> before = block;
    float** nyquist = matrix(1, l1, 1, 2 * l2);
    for (long i = 1; i <= l1; ++i)
        for (long j = 1; j <= 2 * l2; ++j) nyquist[i][j] = input.value();

    fuzz::Named named;
    if (refused)
        named.reports = {"rlft3(): a length is not a power of two, or len3 is below 2",
                         "rlft3(): the product of the lengths is too large"};
    named.silent_exit = gapped && l1 * l2 > 1;
    const int direction = input.flag() ? 1 : -1;
    if (!fuzz::call("rlft3", named, [&] { rlft3(data, nyquist, len[0], len[1], len[2], direction); })) {
        if (refused)
            for (std::size_t i = 0; i < block.size(); ++i)
                if (!fuzz::same(before[i], block[i])) finding("rlft3", "touched the data before refusing the lengths");
    } else if (refused || named.silent_exit) {
        finding("rlft3", "accepted lengths or a layout it must refuse");
    }
    free_matrix(nyquist, 1, l1, 1, 2 * l2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input input(data, size);
    switch (input.pick(4)) {
    case 0: one_dimension(input, false); break;
    case 1: one_dimension(input, true); break;
    case 2: many_dimensions(input); break;
    default: three_dimensions(input);
    }
    return 0;
}
