// The fixed inputs of the sorting and selection golden table (sort.inc),
// shared by the test that checks it and by gen_sort, which writes it.
#pragma once

#include "numerics/stat.h"
#include "rows.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace golden::sorting {

// A counter-based stream of 64-bit values, the same everywhere.
inline std::uint64_t mix(std::uint64_t seed, std::uint64_t k)
{
    std::uint64_t z = seed * 0x9e3779b97f4a7c15ull + (k + 1) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 31)) * 0x94d049bb133111ebull;
    return z ^ (z >> 29);
}

enum Kind { random, few_distinct, equal, ascending, descending, organ_pipe, with_nan, signed_zeros };
constexpr const char* kind_names[] = {"random",     "few_distinct", "equal",    "ascending",
                                      "descending", "organ_pipe",   "with_nan", "signed_zeros"};

struct Case {
    const char* routine;  // sort, sort2, select, select_ushort
    Kind kind;
    unsigned long n;
    unsigned long k;  // rank, for the selections

    std::string name() const
    {
        std::string s = std::string(routine) + " " + kind_names[kind] + " n " + std::to_string(n);
        if (k) s += " k " + std::to_string(k);
        return s;
    }
};

inline std::vector<Case> cases()
{
    // Around the insertion threshold, a few partitions deep, and long enough
    // for the stack to fill.
    const unsigned long sizes[] = {1, 2, 3, 7, 8, 9, 16, 33, 100, 1000, 65537};
    std::vector<Case> c;
    for (int kind = random; kind <= signed_zeros; kind++)
        for (unsigned long n : sizes) {
            const Kind k = static_cast<Kind>(kind);
            c.push_back({"sort", k, n, 0});
            c.push_back({"sort2", k, n, 0});
            std::vector<unsigned long> ranks = {1, (n + 2) / 3, (n + 1) / 2, n};
            ranks.erase(std::unique(ranks.begin(), ranks.end()), ranks.end());
            for (unsigned long r : ranks) {
                c.push_back({"select", k, n, r});
                // NaN and signed zeros do not exist among unsigned shorts.
                if (k != with_nan && k != signed_zeros) c.push_back({"select_ushort", k, n, r});
            }
        }
    return c;
}

// The input as doubles, integral for select_ushort (reduced to 0..65535).
inline std::vector<double> input(const Case& c)
{
    const bool integral = std::string(c.routine) == "select_ushort";
    const std::uint64_t seed = c.n * 8 + c.kind;
    std::vector<double> v(c.n);
    for (unsigned long t = 0; t < c.n; t++) {
        const std::uint64_t r = mix(seed, t);
        const double x = static_cast<double>(t), n = static_cast<double>(c.n);
        switch (c.kind) {
        case random:
            v[t] = integral ? static_cast<double>(r % 65536) : static_cast<double>(r % 2000001) / 1000.0 - 1000.0;
            break;
        case few_distinct: v[t] = static_cast<double>(r % 5); break;
        case equal: v[t] = 42; break;
        case ascending: v[t] = x; break;
        case descending: v[t] = n - x; break;
        case organ_pipe: v[t] = std::min(x, n - 1 - x); break;
        case with_nan:
            v[t] = r % 4 == 0 ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(r % 1000) - 500;
            break;
        case signed_zeros: {
            const double pick[] = {-0.0, 0.0, -1.0, 1.0, 2.0};
            v[t] = pick[r % 5];
            break;
        }
        }
        if (integral) v[t] = static_cast<double>(static_cast<std::uint64_t>(v[t]) % 65536);
    }
    return v;
}

// Runs the case and returns its results: for select the value returned, then
// for every routine the array afterwards (floats as canonical bits), and for
// sort2 the companion (the positions 1..n) after that.
inline std::vector<std::uint32_t> run(const Case& c)
{
    const std::vector<double> x = input(c);
    const long n = static_cast<long>(c.n);
    const std::string routine = c.routine;
    std::vector<std::uint32_t> words;
    if (routine == "select_ushort") {
        // 1-based unsigned shorts over exactly n elements, carved from a byte vector.
        unsigned char* raw = cvector(1, 2 * n);
        auto* v = reinterpret_cast<unsigned short*>(reinterpret_cast<std::uintptr_t>(raw) + 1 - sizeof(unsigned short));
        for (long t = 1; t <= n; t++) v[t] = static_cast<unsigned short>(x[static_cast<std::size_t>(t - 1)]);
        words.push_back(select_ushort(c.k, c.n, v));
        for (long t = 1; t <= n; t++) words.push_back(v[t]);
        free_cvector(raw, 1, 2 * n);
        return words;
    }
    float* v = vector(1, n);
    float* companion = vector(1, n);
    for (long t = 1; t <= n; t++) {
        v[t] = static_cast<float>(x[static_cast<std::size_t>(t - 1)]);
        companion[t] = static_cast<float>(t);
    }
    if (routine == "sort") sort(c.n, v);
    else if (routine == "sort2") sort2(c.n, v, companion);
    else words.push_back(canonical(select(c.k, c.n, v)));
    for (long t = 1; t <= n; t++) words.push_back(canonical(v[t]));
    if (routine == "sort2")
        for (long t = 1; t <= n; t++) words.push_back(canonical(companion[t]));
    free_vector(companion, 1, n);
    free_vector(v, 1, n);
    return words;
}

}  // namespace golden::sorting
