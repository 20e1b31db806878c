// ran1 and gasdev beside the standard library: std::minstd_rand through
// uniform_real_distribution<float>, and normal_distribution<float> on the same
// engine. Each run draws state.range(0) deviates.
#include "numerics/stat.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

void BM_ran1(benchmark::State& state)
{
    long seed = -1;
    for (auto _ : state) {
        float sum = 0;
        for (long i = 0; i < state.range(0); i++) sum += ran1(&seed);
        benchmark::DoNotOptimize(sum);
    }
}

void BM_std_uniform(benchmark::State& state)
{
    std::minstd_rand engine(1);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    for (auto _ : state) {
        float sum = 0;
        for (long i = 0; i < state.range(0); i++) sum += uniform(engine);
        benchmark::DoNotOptimize(sum);
    }
}

void BM_gasdev(benchmark::State& state)
{
    long seed = -1;
    for (auto _ : state) {
        float sum = 0;
        for (long i = 0; i < state.range(0); i++) sum += gasdev(&seed);
        benchmark::DoNotOptimize(sum);
    }
}

void BM_std_normal(benchmark::State& state)
{
    std::minstd_rand engine(1);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    for (auto _ : state) {
        float sum = 0;
        for (long i = 0; i < state.range(0); i++) sum += normal(engine);
        benchmark::DoNotOptimize(sum);
    }
}

}  // namespace

#define SIZES ->Arg(100000)->Arg(10000000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_ran1) SIZES;
BENCHMARK(BM_std_uniform) SIZES;
BENCHMARK(BM_gasdev) SIZES;
BENCHMARK(BM_std_normal) SIZES;
