// Sorting and selection beside the standard library on the same input, for
// every kind of input: random, sorted, reversed, organ-pipe, few distinct
// keys and all keys equal. Each iteration restores the input outside the
// timed region; both sides work on the same block. Cases are named
// <routine>/<size>_<kind>/<implementation> for scripts/bench.sh.
#include "numerics/stat.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// Builds each test input from a formula or a fixed-seed generator, then times an in-place sort or
// selection on a fresh copy of it. Doubles of the chosen pattern are converted to the element
// type, and the run loop hands the measured body one buffer under two base pointers. The sort2
// cases keep loops of their own, because they carry two arrays or pairs. Registration happens
// during static initialisation, but the inputs are built only when a benchmark function runs.
enum class Kind { random, sorted, reversed, organ_pipe, few_distinct, equal };
constexpr std::pair<Kind, const char*> kinds[] = {
    {Kind::random, "random"},         {Kind::sorted, "sorted"},           {Kind::reversed, "reversed"},
    {Kind::organ_pipe, "organ_pipe"}, {Kind::few_distinct, "few_distinct"}, {Kind::equal, "equal"},
};
constexpr std::pair<long, const char*> sizes[] = {{100000, "1e5"}, {1000000, "1e6"}, {10000000, "1e7"}};

// Values in [0, top] of the given kind (integers unless random floats).
std::vector<double> make(Kind kind, std::size_t n, double top)
{
    // The seed is fixed because the two sides of a case each build their own input and must get
    // identical values.
    std::mt19937 gen(12345);
    std::vector<double> v(n);
    // The divisor that makes the last element of a sorted input exactly top. It needs n of at
    // least 2, since a single element would give 0 / 0.
    const double last = static_cast<double>(n - 1);
    for (std::size_t t = 0; t < n; t++) {
        const auto x = static_cast<double>(t);
        switch (kind) {
        case Kind::random: v[t] = std::uniform_real_distribution<double>(0, top)(gen); break;
        case Kind::sorted: v[t] = x / last * top; break;
        case Kind::reversed: v[t] = (last - x) / last * top; break;
        // Rises to the middle and falls again: for n = 5 the values are 0, top/2, top, top/2, 0.
        case Kind::organ_pipe: v[t] = std::min(x, last - x) / last * 2 * top; break;
        // Eight possible values, 0 to 7/8 of top; with top = 65535 the largest is 57343.125,
        // stored as 57343 in an unsigned short.
        case Kind::few_distinct: v[t] = static_cast<double>(gen() % 8) / 8 * top; break;
        case Kind::equal: v[t] = top / 2; break;
        }
    }
    return v;
}

template <class T>
std::vector<T> input(Kind kind, std::size_t n)
{
    std::vector<T> v(n);
    if constexpr (std::is_same_v<T, float>) {
        // Shifting [0, 2e6] down by 1e6 gives keys of both signs; the equal kind becomes all
        // zeros.
        const std::vector<double> x = make(kind, n, 2e6);
        for (std::size_t t = 0; t < n; t++) v[t] = static_cast<float>(x[t] - 1e6);
    } else {
        // 65535 is the largest 16-bit unsigned value, so the cast cannot overflow. Truncation
        // makes duplicates unavoidable at these sizes: 1e7 sorted elements share 65536 values,
        // about 152 each.
        const std::vector<double> x = make(kind, n, 65535);
        for (std::size_t t = 0; t < n; t++) v[t] = static_cast<T>(x[t]);
    }
    return v;
}

// A working copy addressed 1..n (our side) and 0..n-1 (the standard side),
// restored from the input before each iteration, outside the timing.
template <class T, class Body>
void run(benchmark::State& state, const std::vector<T>& in, Body body)
{
    const std::size_t n = in.size();
    std::vector<T> work(n + 1);
    for (auto _ : state) {
        state.PauseTiming();
        // Without this copy, each iteration after the first would get data the body had already
        // reordered. memcpy requires T to be trivially copyable.
        std::memcpy(work.data() + 1, in.data(), n * sizeof(T));
        state.ResumeTiming();
        // The first pointer is the block's base, so its elements are v[1] to v[n]; the second
        // points at the same data for 0-based use.
        body(n, work.data(), work.data() + 1);
        benchmark::ClobberMemory();
    }
}

void add(const std::string& name, void (*fn)(benchmark::State&, Kind, long), Kind kind, long n)
{
    benchmark::RegisterBenchmark(name.c_str(), fn, kind, n)->Unit(benchmark::kMillisecond);
}

void sort_ours(benchmark::State& s, Kind k, long n)
{
    run(s, input<float>(k, static_cast<std::size_t>(n)), [](std::size_t m, float* v, float*) { sort(m, v); });
}
void sort_std(benchmark::State& s, Kind k, long n)
{
    run(s, input<float>(k, static_cast<std::size_t>(n)), [](std::size_t m, float*, float* a) { std::sort(a, a + m); });
}
void select_ushort_ours(benchmark::State& s, Kind k, long n)
{
    run(s, input<unsigned short>(k, static_cast<std::size_t>(n)), [](std::size_t m, unsigned short* v, unsigned short*) {
        benchmark::DoNotOptimize(select_ushort(m / 2, m, v));
    });
}
void select_ushort_std(benchmark::State& s, Kind k, long n)
{
    run(s, input<unsigned short>(k, static_cast<std::size_t>(n)), [](std::size_t m, unsigned short*, unsigned short* a) {
        // Rank m / 2 counted from 1 is index m / 2 - 1 counted from 0: for m = 100000, rank 50000
        // is a[49999]. m must be at least 2, or the index wraps below zero.
        std::nth_element(a, a + (m / 2 - 1), a + m);
        benchmark::DoNotOptimize(a[m / 2 - 1]);
    });
}
void select_ours(benchmark::State& s, Kind k, long n)
{
    run(s, input<float>(k, static_cast<std::size_t>(n)),
        [](std::size_t m, float* v, float*) { benchmark::DoNotOptimize(select(m / 2, m, v)); });
}
void select_std(benchmark::State& s, Kind k, long n)
{
    run(s, input<float>(k, static_cast<std::size_t>(n)), [](std::size_t m, float*, float* a) {
        std::nth_element(a, a + (m / 2 - 1), a + m);
        benchmark::DoNotOptimize(a[m / 2 - 1]);
    });
}
void hpsort_ours(benchmark::State& s, Kind k, long n)
{
    run(s, input<float>(k, static_cast<std::size_t>(n)), [](std::size_t m, float* v, float*) { hpsort(m, v); });
}
void hpsort_std(benchmark::State& s, Kind k, long n)
{
    run(s, input<float>(k, static_cast<std::size_t>(n)), [](std::size_t m, float*, float* a) { std::sort(a, a + m); });
}

// sort2 carries a second array; the standard peer sorts (key, companion)
// pairs by key.
void sort2_ours(benchmark::State& state, Kind k, long n)
{
    const std::vector<float> in = input<float>(k, static_cast<std::size_t>(n));
    std::vector<float> keys(in.size() + 1), companion(in.size() + 1);
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(in.begin(), in.end(), keys.begin() + 1);
        std::copy(in.begin(), in.end(), companion.begin() + 1);
        state.ResumeTiming();
        sort2(in.size(), keys.data(), companion.data());
        benchmark::ClobberMemory();
    }
}
void sort2_std(benchmark::State& state, Kind k, long n)
{
    const std::vector<float> in = input<float>(k, static_cast<std::size_t>(n));
    std::vector<std::pair<float, float>> pairs(in.size());
    for (auto _ : state) {
        state.PauseTiming();
        for (std::size_t t = 0; t < in.size(); t++) pairs[t] = {in[t], in[t]};
        state.ResumeTiming();
        // Only the key is compared, so the order of pairs with equal keys is unspecified.
        std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        benchmark::ClobberMemory();
    }
}

// Initialising this constant runs the lambda before main, which is how the cases get registered.
// Three sizes, six kinds and ten functions make 180 benchmarks.
const bool registered = [] {
    for (const auto& [n, size] : sizes)
        for (const auto& [kind, kind_name] : kinds) {
            // Gives the middle of the name, such as /1e5_random/, so that a full one reads
            // sort/1e5_random/ours.
            const std::string c = std::string("/") + size + "_" + kind_name + "/";
            add("sort" + c + "ours", sort_ours, kind, n);
            add("sort" + c + "std_sort", sort_std, kind, n);
            add("select_ushort" + c + "ours", select_ushort_ours, kind, n);
            add("select_ushort" + c + "std_nth_element", select_ushort_std, kind, n);
        }
    // hpsort's result is the ascending sequence, so its peer is std::sort.
    for (const auto& [n, size] : sizes)
        for (const auto& [kind, kind_name] : kinds) {
            const std::string c = std::string("/") + size + "_" + kind_name + "/";
            add("hpsort" + c + "ours", hpsort_ours, kind, n);
            add("hpsort" + c + "std_sort", hpsort_std, kind, n);
            add("sort2" + c + "ours", sort2_ours, kind, n);
            add("sort2" + c + "std_sort_pairs", sort2_std, kind, n);
            add("select" + c + "ours", select_ours, kind, n);
            add("select" + c + "std_nth_element", select_std, kind, n);
        }
    return true;
}();

}  // namespace
