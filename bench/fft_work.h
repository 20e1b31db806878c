// Data for the benchmarks of the transforms: random floats from a fixed
// seed, and work arrays from FFTW's allocator (aligned for both sides) that
// our routines address from 1; and the recurrence chain of the roots, a
// floor under every transform (see bench_fft.cpp).
#pragma once

#include <fftw3.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace bench {

inline std::vector<float> random_floats(std::size_t n)
{
    std::mt19937 engine(42);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float& x : v) x = uniform(engine);
    return v;
}

// count floats, 16-byte aligned, from FFTW's allocator for both sides.
struct Work {
    std::size_t count;
    float* p;
    explicit Work(std::size_t n) : count(n), p(fftwf_alloc_real(n)) {}
    ~Work() { fftwf_free(p); }
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;
    // Our routines address from 1.
    float* one_based() { return reinterpret_cast<float*>(reinterpret_cast<std::uintptr_t>(p) - sizeof(float)); }
    void load(const std::vector<float>& input) { std::memcpy(p, input.data(), input.size() * sizeof(float)); }
};

// Times `steps` steps of the roots' recurrence for a pass of `points`
// points: each step a multiply and two sums in double on the step before.
inline void root_chain(benchmark::State& state, long points, long steps)
{
    const double theta = 6.28318530717959 / static_cast<double>(points);
    const double sh = std::sin(0.5 * theta), cm = -2.0 * sh * sh, sn = std::sin(theta);
    for (auto _ : state) {
        double ur = 1.0, ui = 0.0;
        for (long k = 0; k < steps; k++) {
            const double t = ur;
            ur = t * cm - ui * sn + t;
            ui = ui * cm + t * sn + ui;
        }
        benchmark::DoNotOptimize(ur);
        benchmark::DoNotOptimize(ui);
    }
}

}  // namespace bench
