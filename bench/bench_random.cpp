// ran1 and gasdev beside the standard library: std::minstd_rand through
// uniform_real_distribution<float>, and normal_distribution<float> on the same
// engine. Each run draws state.range(0) deviates.
#include "numerics/stat.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

// Sums state.range(0) draws so that none can be optimised away.
template <class Draw>
void draw_sum(benchmark::State& state, Draw draw)
{
    for (auto _ : state) {
        float sum = 0;
        for (long i = 0; i < state.range(0); i++) sum += draw();
        benchmark::DoNotOptimize(sum);
    }
}

void BM_ran1(benchmark::State& state)
{
    long seed = -1;
    draw_sum(state, [&] { return ran1(&seed); });
}

void BM_std_uniform(benchmark::State& state)
{
    std::minstd_rand engine(1);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    draw_sum(state, [&] { return uniform(engine); });
}

void BM_gasdev(benchmark::State& state)
{
    long seed = -1;
    draw_sum(state, [&] { return gasdev(&seed); });
}

void BM_std_normal(benchmark::State& state)
{
    std::minstd_rand engine(1);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    draw_sum(state, [&] { return normal(engine); });
}

}  // namespace

#define SIZES ->Arg(100000)->Arg(10000000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_ran1) SIZES;
BENCHMARK(BM_std_uniform) SIZES;
BENCHMARK(BM_gasdev) SIZES;
BENCHMARK(BM_std_normal) SIZES;
