// sort, sort2, hpsort, select and select_ushort beside the standard library
// on the same random input. Each iteration restores the input outside the
// timed region; both sides work on the same 1-based block.
#include "numerics/stat.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

namespace {

std::vector<float> random_floats(std::size_t n)
{
    std::mt19937 gen(12345);
    std::uniform_real_distribution<float> uniform(-1e6f, 1e6f);
    std::vector<float> v(n);
    for (float& x : v) x = uniform(gen);
    return v;
}

// Input and a working copy addressed 1..n.
struct Work {
    explicit Work(std::size_t size)
        : n(size), input(random_floats(size)), values(vector(1, static_cast<long>(size)))
    {
    }
    ~Work() { free_vector(values, 1, static_cast<long>(n)); }
    void reset() { std::memcpy(&values[1], input.data(), n * sizeof(float)); }
    float* begin() { return &values[1]; }
    float* end() { return &values[1] + n; }

    std::size_t n;
    std::vector<float> input;
    float* values;
};

template <class Body>
void run(benchmark::State& state, Body body)
{
    Work w(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
        body(w);
        benchmark::ClobberMemory();
    }
}

void BM_sort(benchmark::State& s) { run(s, [](Work& w) { sort(w.n, w.values); }); }
void BM_std_sort(benchmark::State& s) { run(s, [](Work& w) { std::sort(w.begin(), w.end()); }); }
void BM_hpsort(benchmark::State& s) { run(s, [](Work& w) { hpsort(w.n, w.values); }); }
void BM_std_heap(benchmark::State& s)
{
    run(s, [](Work& w) {
        std::make_heap(w.begin(), w.end());
        std::sort_heap(w.begin(), w.end());
    });
}
void BM_select(benchmark::State& s)
{
    run(s, [](Work& w) { benchmark::DoNotOptimize(select(w.n / 2, w.n, w.values)); });
}
void BM_std_nth_element(benchmark::State& s)
{
    run(s, [](Work& w) {
        std::nth_element(w.begin(), w.begin() + (w.n / 2 - 1), w.end());
        benchmark::DoNotOptimize(w.begin()[w.n / 2 - 1]);
    });
}

// sort2 carries a second array; the standard peer sorts (key, companion) pairs
// by key.
void BM_sort2(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    Work keys(n);
    Work companion(n);
    for (auto _ : state) {
        state.PauseTiming();
        keys.reset();
        companion.reset();
        state.ResumeTiming();
        sort2(n, keys.values, companion.values);
        benchmark::ClobberMemory();
    }
}
void BM_std_sort_pairs(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::vector<float> input = random_floats(n);
    std::vector<std::pair<float, float>> pairs(n);
    for (auto _ : state) {
        state.PauseTiming();
        for (std::size_t t = 0; t < n; t++) pairs[t] = {input[t], input[t]};
        state.ResumeTiming();
        std::sort(pairs.begin(), pairs.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        benchmark::ClobberMemory();
    }
}

// Unsigned 16-bit values over the whole range.
void run_ushort(benchmark::State& state, bool ours)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    std::mt19937 gen(777);
    std::vector<unsigned short> input(n);
    for (auto& x : input) x = static_cast<unsigned short>(gen());
    std::vector<unsigned short> work(n + 1);  // work[0] unused: 1-based
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(input.begin(), input.end(), work.begin() + 1);
        state.ResumeTiming();
        if (ours) {
            benchmark::DoNotOptimize(select_ushort(n / 2, n, work.data()));
        } else {
            std::nth_element(work.begin() + 1, work.begin() + static_cast<long>(n / 2), work.end());
            benchmark::DoNotOptimize(work[n / 2]);
        }
    }
}
void BM_select_ushort(benchmark::State& s) { run_ushort(s, true); }
void BM_std_nth_element_ushort(benchmark::State& s) { run_ushort(s, false); }

}  // namespace

#define SIZES ->Arg(100000)->Arg(10000000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_sort) SIZES;
BENCHMARK(BM_std_sort) SIZES;
BENCHMARK(BM_sort2) SIZES;
BENCHMARK(BM_std_sort_pairs) SIZES;
BENCHMARK(BM_hpsort) SIZES;
BENCHMARK(BM_std_heap) SIZES;
BENCHMARK(BM_select) SIZES;
BENCHMARK(BM_std_nth_element) SIZES;
BENCHMARK(BM_select_ushort) SIZES;
BENCHMARK(BM_std_nth_element_ushort) SIZES;
