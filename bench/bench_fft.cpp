// Our transforms beside single-precision FFTW on the same data, in place on
// both sides. A transform grows its data, so every iteration first copies the
// same input into the work array; the Copy rows time that copy alone, to be
// subtracted when sizes are small. FFTW plans are made once per run, outside
// the timed loop, and before the input is written (FFTW_MEASURE scribbles on
// its arrays while planning).
#include "numerics/stat.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

std::vector<float> random_floats(std::size_t n)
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

void set_items(benchmark::State& state, long points)
{
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * points);
}

// ---- complex, one dimension ----

void Four1(benchmark::State& state)
{
    const auto n = static_cast<unsigned long>(state.range(0));
    const std::vector<float> input = random_floats(2 * n);
    Work work(2 * n);
    for (auto _ : state) {
        work.load(input);
        four1(work.one_based(), n, -1);
        benchmark::ClobberMemory();
    }
    set_items(state, static_cast<long>(n));
}

template <unsigned Flags>
void Fftw1d(benchmark::State& state)
{
    const auto n = static_cast<int>(state.range(0));
    Work work(2 * static_cast<std::size_t>(n));
    auto* c = reinterpret_cast<fftwf_complex*>(work.p);
    fftwf_plan plan = fftwf_plan_dft_1d(n, c, c, FFTW_FORWARD, Flags);
    const std::vector<float> input = random_floats(work.count);
    for (auto _ : state) {
        work.load(input);
        fftwf_execute(plan);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
    set_items(state, n);
}

// ---- real, one dimension ----

void Realft(benchmark::State& state)
{
    const auto n = static_cast<unsigned long>(state.range(0));
    const std::vector<float> input = random_floats(n);
    Work work(n);
    for (auto _ : state) {
        work.load(input);
        realft(work.one_based(), n, 1);
        benchmark::ClobberMemory();
    }
    set_items(state, static_cast<long>(n));
}

template <unsigned Flags>
void FftwReal1d(benchmark::State& state)
{
    const auto n = static_cast<int>(state.range(0));
    Work work(static_cast<std::size_t>(n) + 2);  // in place: room for n/2 + 1 complex outputs
    fftwf_plan plan =
        fftwf_plan_dft_r2c_1d(n, work.p, reinterpret_cast<fftwf_complex*>(work.p), Flags);
    const std::vector<float> input = random_floats(static_cast<std::size_t>(n));
    for (auto _ : state) {
        work.load(input);
        fftwf_execute(plan);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
    set_items(state, n);
}

// ---- complex, two and three dimensions ----

std::vector<unsigned long> shape_of(const benchmark::State& state)
{
    std::vector<unsigned long> dims;
    for (int r = 0; r < 3 && state.range(r) > 0; r++) dims.push_back(static_cast<unsigned long>(state.range(r)));
    return dims;
}

long points_of(const std::vector<unsigned long>& dims)
{
    long p = 1;
    for (unsigned long d : dims) p *= static_cast<long>(d);
    return p;
}

void Fourn(benchmark::State& state)
{
    const std::vector<unsigned long> shape = shape_of(state);
    std::vector<unsigned long> dims = {0};
    dims.insert(dims.end(), shape.begin(), shape.end());
    const long L = points_of(shape);
    const std::vector<float> input = random_floats(2 * static_cast<std::size_t>(L));
    Work work(input.size());
    for (auto _ : state) {
        work.load(input);
        fourn(work.one_based(), dims.data(), static_cast<int>(shape.size()), -1);
        benchmark::ClobberMemory();
    }
    set_items(state, L);
}

template <unsigned Flags>
void FftwNd(benchmark::State& state)
{
    const std::vector<unsigned long> shape = shape_of(state);
    std::vector<int> n(shape.begin(), shape.end());
    const long L = points_of(shape);
    Work work(2 * static_cast<std::size_t>(L));
    auto* c = reinterpret_cast<fftwf_complex*>(work.p);
    fftwf_plan plan = fftwf_plan_dft(static_cast<int>(n.size()), n.data(), c, c, FFTW_FORWARD, Flags);
    const std::vector<float> input = random_floats(work.count);
    for (auto _ : state) {
        work.load(input);
        fftwf_execute(plan);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
    set_items(state, L);
}

// ---- real, three dimensions ----

void Rlft3(benchmark::State& state)
{
    const long n = state.range(0);
    const auto len = static_cast<unsigned long>(n);
    float*** data = f3tensor(1, n, 1, n, 1, n);
    float** nyquist = matrix(1, n, 1, 2 * n);
    const std::vector<float> input = random_floats(static_cast<std::size_t>(n * n * n));
    for (auto _ : state) {
        std::memcpy(&data[1][1][1], input.data(), input.size() * sizeof(float));
        rlft3(data, nyquist, len, len, len, 1);
        benchmark::ClobberMemory();
    }
    free_matrix(nyquist, 1, n, 1, 2 * n);
    free_f3tensor(data, 1, n, 1, n, 1, n);
    set_items(state, n * n * n);
}

template <unsigned Flags>
void FftwReal3d(benchmark::State& state)
{
    const auto n = static_cast<int>(state.range(0));
    const std::size_t row = 2 * (static_cast<std::size_t>(n) / 2 + 1);  // in place: padded rows
    Work work(static_cast<std::size_t>(n) * static_cast<std::size_t>(n) * row);
    fftwf_plan plan =
        fftwf_plan_dft_r2c_3d(n, n, n, work.p, reinterpret_cast<fftwf_complex*>(work.p), Flags);
    std::vector<float> input = random_floats(work.count);
    for (auto _ : state) {
        work.load(input);
        fftwf_execute(plan);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
    set_items(state, static_cast<long>(n) * n * n);
}

// ---- the copy every row above includes ----

void Copy(benchmark::State& state)
{
    const std::vector<float> input = random_floats(static_cast<std::size_t>(state.range(0)));
    Work work(input.size());
    for (auto _ : state) {
        work.load(input);
        benchmark::ClobberMemory();
    }
}

void sizes_1d(benchmark::internal::Benchmark* b)
{
    for (long n : {1L << 10, 1L << 16, 1L << 20}) b->Arg(n);
}

void shapes_nd(benchmark::internal::Benchmark* b)
{
    b->Args({1024, 1024, 0});
    b->Args({64, 64, 64});
}

}  // namespace

BENCHMARK(Four1)->Apply(sizes_1d)->Unit(benchmark::kMicrosecond);
BENCHMARK(Fftw1d<FFTW_ESTIMATE>)->Apply(sizes_1d)->Unit(benchmark::kMicrosecond);
BENCHMARK(Fftw1d<FFTW_MEASURE>)->Apply(sizes_1d)->Unit(benchmark::kMicrosecond);
BENCHMARK(Realft)->Apply(sizes_1d)->Unit(benchmark::kMicrosecond);
BENCHMARK(FftwReal1d<FFTW_ESTIMATE>)->Apply(sizes_1d)->Unit(benchmark::kMicrosecond);
BENCHMARK(FftwReal1d<FFTW_MEASURE>)->Apply(sizes_1d)->Unit(benchmark::kMicrosecond);
BENCHMARK(Fourn)->Apply(shapes_nd)->Unit(benchmark::kMicrosecond);
BENCHMARK(FftwNd<FFTW_ESTIMATE>)->Apply(shapes_nd)->Unit(benchmark::kMicrosecond);
BENCHMARK(FftwNd<FFTW_MEASURE>)->Apply(shapes_nd)->Unit(benchmark::kMicrosecond);
BENCHMARK(Rlft3)->Arg(64)->Unit(benchmark::kMicrosecond);
BENCHMARK(FftwReal3d<FFTW_ESTIMATE>)->Arg(64)->Unit(benchmark::kMicrosecond);
BENCHMARK(FftwReal3d<FFTW_MEASURE>)->Arg(64)->Unit(benchmark::kMicrosecond);
BENCHMARK(Copy)->Arg(2 << 10)->Arg(2 << 16)->Arg(2 << 20)->Unit(benchmark::kMicrosecond);
