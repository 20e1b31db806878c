// ran1 and gasdev beside the standard library: std::minstd_rand through
// uniform_real_distribution<float>, and normal_distribution<float> on the same
// engine. Each run draws 1e5 or 1e7 deviates.
#include "numerics/stat.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <utility>

namespace {

// Sums `draws` draws so that none can be optimised away.
template <class Draw>
void draw_sum(benchmark::State& state, long draws, Draw draw)
{
    for (auto _ : state) {
        float sum = 0;
        for (long i = 0; i < draws; i++) sum += draw();
        benchmark::DoNotOptimize(sum);
    }
}

void BM_ran1(benchmark::State& state, long draws)
{
    long seed = -1;
    draw_sum(state, draws, [&] { return ran1(&seed); });
}

void BM_std_uniform(benchmark::State& state, long draws)
{
    std::minstd_rand engine(1);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    draw_sum(state, draws, [&] { return uniform(engine); });
}

void BM_gasdev(benchmark::State& state, long draws)
{
    long seed = -1;
    draw_sum(state, draws, [&] { return gasdev(&seed); });
}

void BM_std_normal(benchmark::State& state, long draws)
{
    std::minstd_rand engine(1);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    draw_sum(state, draws, [&] { return normal(engine); });
}

// <routine>/<draws>/<implementation>, for scripts/bench.sh.
const bool registered = [] {
    const std::pair<const char*, void (*)(benchmark::State&, long)> cases[] = {
        {"ran1/ours", BM_ran1},
        {"ran1/std_uniform", BM_std_uniform},
        {"gasdev/ours", BM_gasdev},
        {"gasdev/std_normal", BM_std_normal},
    };
    for (const auto& [routine_implementation, fn] : cases)
        for (const auto& [draws, label] : {std::pair<long, const char*>{100000, "1e5"}, {10000000, "1e7"}}) {
            std::string name = routine_implementation;
            name.insert(name.find('/'), std::string("/") + label);
            benchmark::RegisterBenchmark(name.c_str(), fn, draws)->Unit(benchmark::kMillisecond);
        }
    return true;
}();

}  // namespace
