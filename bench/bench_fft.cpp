// Our transforms beside single-precision FFTW on the same data, in place on
// both sides. A transform grows its data, so every iteration first copies the
// same input into the work array, on both sides alike; the copy rows time that
// copy alone. FFTW plans are made once per run, outside the timed loop, and
// before the input is written (FFTW_MEASURE scribbles on its arrays while
// planning). Cases are named <routine>/<case>/<implementation> for
// scripts/bench.sh.
#include "numerics/stat.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// The engine is seeded with the same constant on every call, so two cases that ask for the same n
// get identical values and their times can be compared.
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
    // n counts floats, not points, so a complex transform of n points asks for 2 * n. The
    // destructor hands the block back to FFTW's own allocator.
    explicit Work(std::size_t n) : count(n), p(fftwf_alloc_real(n)) {}
    ~Work() { fftwf_free(p); }
    // The struct owns p; a copy would make two destructors free the same block.
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;
    // Our routines address from 1.
    float* one_based() { return reinterpret_cast<float*>(reinterpret_cast<std::uintptr_t>(p) - sizeof(float)); }
    // The length comes from input, not from count, so input may be shorter than the array but must
    // not be longer. FftwReal1d relies on this: it loads n floats into an array of n + 2.
    void load(const std::vector<float>& input) { std::memcpy(p, input.data(), input.size() * sizeof(float)); }
};

void set_items(benchmark::State& state, long points)
{
    // The iteration count is widened to 64 bits before the product, which Google Benchmark turns
    // into a rate of points per second.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * points);
}

// ---- complex, one dimension ----

void Four1(benchmark::State& state, std::vector<long> a)
{
    const auto n = static_cast<unsigned long>(a.at(0));
    const std::vector<float> input = random_floats(2 * n);
    Work work(2 * n);
    for (auto _ : state) {
        work.load(input);
        // The sign -1 is the value of FFTW_FORWARD, so both sides use the same exponent sign.
        four1(work.one_based(), n, -1);
        // Makes the compiler treat the results in memory as observed, so the writes count as
        // needed work.
        benchmark::ClobberMemory();
    }
    set_items(state, static_cast<long>(n));
}

// The planner flag is a template parameter, so each instantiation keeps the plain Function
// signature that add() takes.
template <unsigned Flags>
void Fftw1d(benchmark::State& state, std::vector<long> a)
{
    const auto n = static_cast<int>(a.at(0));
    Work work(2 * static_cast<std::size_t>(n));
    auto* c = reinterpret_cast<fftwf_complex*>(work.p);
    // The plan is bound to this array, and fftwf_execute works on it without being given a
    // pointer. load() may therefore change the contents, but the array must stay in place until
    // the plan is destroyed.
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

void Realft(benchmark::State& state, std::vector<long> a)
{
    const auto n = static_cast<unsigned long>(a.at(0));
    const std::vector<float> input = random_floats(n);
    // Just n floats, without the two extra that FftwReal1d allocates: realft has to fit its result
    // into the space of its input.
    Work work(n);
    for (auto _ : state) {
        work.load(input);
        realft(work.one_based(), n, 1);
        benchmark::ClobberMemory();
    }
    set_items(state, static_cast<long>(n));
}

template <unsigned Flags>
void FftwReal1d(benchmark::State& state, std::vector<long> a)
{
    const auto n = static_cast<int>(a.at(0));
    // For n = 1024 the output is 513 complex values, or 1026 floats.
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

std::vector<unsigned long> shape_of(const std::vector<long>& a)
{
    std::vector<unsigned long> dims;
    // Stops at the first length that is not positive, so {64, 64, 0} gives {64, 64}. The size test
    // must come first to keep a[r] in range.
    for (std::size_t r = 0; r < a.size() && a[r] > 0; r++) dims.push_back(static_cast<unsigned long>(a.at(r)));
    return dims;
}

long points_of(const std::vector<unsigned long>& dims)
{
    // Starting from 1 makes an empty shape count as one point; {64, 64, 64} gives 262144.
    long p = 1;
    for (unsigned long d : dims) p *= static_cast<long>(d);
    return p;
}

void Fourn(benchmark::State& state, std::vector<long> a)
{
    const std::vector<unsigned long> shape = shape_of(a);
    // fourn reads the lengths from element 1, so a real placeholder fills element 0: {1024, 1024}
    // becomes {0, 1024, 1024}. The dimension count passed below is that of shape, without the
    // placeholder.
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
void FftwNd(benchmark::State& state, std::vector<long> a)
{
    const std::vector<unsigned long> shape = shape_of(a);
    // Narrows the lengths to int, the type FFTW's planner takes.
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

void Rlft3(benchmark::State& state, std::vector<long> a)
{
    const long n = a.at(0);
    const auto len = static_cast<unsigned long>(n);
    float*** data = f3tensor(1, n, 1, n, 1, n);
    // Takes the part of the half spectrum that does not fit in data. For n = 64 that spectrum has
    // 64 * 64 * 33 complex values, or 270336 floats; data holds 262144 and this matrix the other
    // 8192.
    float** nyquist = matrix(1, n, 1, 2 * n);
    const std::vector<float> input = random_floats(static_cast<std::size_t>(n * n * n));
    for (auto _ : state) {
        // One copy fills the whole tensor, which relies on f3tensor laying its elements out as a
        // single run from [1][1][1].
        std::memcpy(&data[1][1][1], input.data(), input.size() * sizeof(float));
        rlft3(data, nyquist, len, len, len, 1);
        benchmark::ClobberMemory();
    }
    free_matrix(nyquist, 1, n, 1, 2 * n);
    free_f3tensor(data, 1, n, 1, n, 1, n);
    set_items(state, n * n * n);
}

template <unsigned Flags>
void FftwReal3d(benchmark::State& state, std::vector<long> a)
{
    const auto n = static_cast<int>(a.at(0));
    // For n = 64 a row is 2 * 33 = 66 floats, of which the first 64 are real input.
    const std::size_t row = 2 * (static_cast<std::size_t>(n) / 2 + 1);  // in place: padded rows
    Work work(static_cast<std::size_t>(n) * static_cast<std::size_t>(n) * row);
    fftwf_plan plan =
        fftwf_plan_dft_r2c_3d(n, n, n, work.p, reinterpret_cast<fftwf_complex*>(work.p), Flags);
    // Sized by the padded array, so load() also writes the two spare floats at the end of each
    // row.
    std::vector<float> input = random_floats(work.count);
    for (auto _ : state) {
        work.load(input);
        fftwf_execute(plan);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
    // The cast comes first so that the product is formed in long rather than int.
    set_items(state, static_cast<long>(n) * n * n);
}

// ---- the copy every row above includes ----

void Copy(benchmark::State& state, std::vector<long> a)
{
    // The argument here is a number of floats, not of points.
    const std::vector<float> input = random_floats(static_cast<std::size_t>(a.at(0)));
    Work work(input.size());
    for (auto _ : state) {
        work.load(input);
        benchmark::ClobberMemory();
    }
}

using Function = void (*)(benchmark::State&, std::vector<long>);

// Registers fn with the given arguments under <routine>/<case>/<implementation>.
void add(const std::string& routine, const std::string& implementation, Function fn,
         const std::vector<std::vector<long>>& cases)
{
    for (const std::vector<long>& args : cases) {
        std::string name;
        // Joins the positive arguments with x: {64, 64, 64} becomes 64x64x64 and {1024} stays
        // 1024.
        for (long a : args)
            if (a > 0) name += (name.empty() ? "" : "x") + std::to_string(a);
        benchmark::RegisterBenchmark((routine + "/" + name + "/" + implementation).c_str(), fn, args)
            ->Unit(benchmark::kMicrosecond);
    }
}

// The initializer runs the lambda during static initialization, which registers the cases before
// main starts.
const bool registered = [] {
    const std::vector<std::vector<long>> sizes = {{1L << 10}, {1L << 16}, {1L << 20}};
    const std::vector<std::vector<long>> shapes = {{64, 64, 64}, {1024, 1024}};
    add("four1", "ours", Four1, sizes);
    add("four1", "fftw_estimate", Fftw1d<FFTW_ESTIMATE>, sizes);
    add("four1", "fftw_measure", Fftw1d<FFTW_MEASURE>, sizes);
    add("realft", "ours", Realft, sizes);
    add("realft", "fftw_estimate", FftwReal1d<FFTW_ESTIMATE>, sizes);
    add("realft", "fftw_measure", FftwReal1d<FFTW_MEASURE>, sizes);
    add("fourn", "ours", Fourn, shapes);
    add("fourn", "fftw_estimate", FftwNd<FFTW_ESTIMATE>, shapes);
    add("fourn", "fftw_measure", FftwNd<FFTW_MEASURE>, shapes);
    // Rlft3 and FftwReal3d read just the first length and build a cube from it; the other two
    // serve the case name, so all three must be equal.
    add("rlft3", "ours", Rlft3, {{64, 64, 64}});
    add("rlft3", "fftw_estimate", FftwReal3d<FFTW_ESTIMATE>, {{64, 64, 64}});
    add("rlft3", "fftw_measure", FftwReal3d<FFTW_MEASURE>, {{64, 64, 64}});
    // Twice the sizes above, because a complex point is two floats: 2048 floats match the copy in
    // four1/1024.
    add("copy", "memcpy", Copy, {{2L << 10}, {2L << 16}, {2L << 20}});
    return true;
}();

}  // namespace
