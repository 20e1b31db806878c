// One large problem on N threads: our routines with mapbatcher_set_threads(N)
// beside the peer given the same count (FFTW ESTIMATE plans made with
// fftwf_plan_with_nthreads, OpenBLAS sgemm with openblas_set_num_threads),
// and beside our own time on one thread (the "one_thread" peer: ours ÷ it is
// the inverse of the speed-up). The input is copied in before each iteration
// with the clock stopped, on both sides alike: at these sizes a copy on one
// thread would take a large share of a transform on eight. Timed by the
// clock, not the CPU. Cases are named <routine>/<case>_t<N>/<implementation>
// for scripts/bench.sh.
#include "numerics/cpu_dispatch.h"
#include "numerics/stat.h"

#include "fft_work.h"
#include "thread_counts.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fftw3.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using bench::random_floats;
using bench::Work;

// The input copied in with the clock stopped.
void load(benchmark::State& state, float* to, const std::vector<float>& input)
{
    state.PauseTiming();
    std::memcpy(to, input.data(), input.size() * sizeof(float));
    state.ResumeTiming();
}

// Our thread count for one case, back to the default after it.
struct OurThreads {
    explicit OurThreads(int n) { mapbatcher_set_threads(n); }
    ~OurThreads() { mapbatcher_set_threads(0); }
};

// ---- OpenBLAS, by path, kept at one thread outside its own cases (its
// idle threads would otherwise spin beside ours) ----

enum { RowMajor = 101, NoTrans = 111 };
using sgemm_t = void(int, int, int, int, int, int, float, const float*, int, const float*, int, float, float*, int);

struct OpenBlas {
    sgemm_t* sgemm = nullptr;
    void (*set_threads)(int) = nullptr;
    OpenBlas()
    {
        setenv("OPENBLAS_NUM_THREADS", "1", 1);
        void* lib = dlopen(MAPBATCHER_OPENBLAS, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
        if (lib == nullptr) return;
        sgemm = reinterpret_cast<sgemm_t*>(dlsym(lib, "cblas_sgemm"));
        set_threads = reinterpret_cast<void (*)(int)>(dlsym(lib, "openblas_set_num_threads"));
    }
};

const OpenBlas& openblas()
{
    static const OpenBlas loaded;
    return loaded;
}

// ---- the cases; a[0] the size, a[1] the thread count ----

void Fourn(benchmark::State& state, std::vector<long> a)
{
    const auto n = static_cast<unsigned long>(a[0]);
    unsigned long dims[4] = {0, n, n, n};
    const std::vector<float> input = random_floats(2 * n * n * n);
    Work work(input.size());
    const OurThreads threads(static_cast<int>(a[1]));
    for (auto _ : state) {
        load(state, work.p, input);
        fourn(work.one_based(), dims, 3, -1);
        benchmark::ClobberMemory();
    }
}

void FftwNd(benchmark::State& state, std::vector<long> a)
{
    const auto n = static_cast<int>(a[0]);
    Work work(2 * static_cast<std::size_t>(n) * n * n);
    auto* c = reinterpret_cast<fftwf_complex*>(work.p);
    fftwf_plan_with_nthreads(static_cast<int>(a[1]));
    fftwf_plan plan = fftwf_plan_dft_3d(n, n, n, c, c, FFTW_FORWARD, FFTW_ESTIMATE);
    const std::vector<float> input = random_floats(work.count);
    for (auto _ : state) {
        load(state, work.p, input);
        fftwf_execute(plan);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
}

void Rlft3(benchmark::State& state, std::vector<long> a)
{
    const long n = a[0];
    const auto len = static_cast<unsigned long>(n);
    float*** data = f3tensor(1, n, 1, n, 1, n);
    float** nyquist = matrix(1, n, 1, 2 * n);
    const std::vector<float> input = random_floats(static_cast<std::size_t>(n * n * n));
    const OurThreads threads(static_cast<int>(a[1]));
    for (auto _ : state) {
        load(state, &data[1][1][1], input);
        rlft3(data, nyquist, len, len, len, 1);
        benchmark::ClobberMemory();
    }
    free_matrix(nyquist, 1, n, 1, 2 * n);
    free_f3tensor(data, 1, n, 1, n, 1, n);
}

void FftwReal3d(benchmark::State& state, std::vector<long> a)
{
    const auto n = static_cast<int>(a[0]);
    const std::size_t row = 2 * (static_cast<std::size_t>(n) / 2 + 1);  // in place: padded rows
    Work work(static_cast<std::size_t>(n) * static_cast<std::size_t>(n) * row);
    fftwf_plan_with_nthreads(static_cast<int>(a[1]));
    fftwf_plan plan = fftwf_plan_dft_r2c_3d(n, n, n, work.p, reinterpret_cast<fftwf_complex*>(work.p), FFTW_ESTIMATE);
    const std::vector<float> input = random_floats(work.count);
    for (auto _ : state) {
        load(state, work.p, input);
        fftwf_execute(plan);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
}

void Four1(benchmark::State& state, std::vector<long> a)
{
    const auto n = static_cast<unsigned long>(a[0]);
    const std::vector<float> input = random_floats(2 * n);
    Work work(input.size());
    const OurThreads threads(static_cast<int>(a[1]));
    for (auto _ : state) {
        load(state, work.p, input);
        four1(work.one_based(), n, -1);
        benchmark::ClobberMemory();
    }
}

// The last pass's chain of roots, N/2 - 1 steps (bench_fft.cpp): no thread
// count takes four1 below it, so one_thread / it is the most speed-up the
// stated steps allow.
void Four1Chain(benchmark::State& state, std::vector<long> a)
{
    bench::root_chain(state, a[0], a[0] / 2 - 1);
}

void Fftw1d(benchmark::State& state, std::vector<long> a)
{
    const auto n = static_cast<int>(a[0]);
    Work work(2 * static_cast<std::size_t>(n));
    auto* c = reinterpret_cast<fftwf_complex*>(work.p);
    fftwf_plan_with_nthreads(static_cast<int>(a[1]));
    fftwf_plan plan = fftwf_plan_dft_1d(n, c, c, FFTW_FORWARD, FFTW_ESTIMATE);
    const std::vector<float> input = random_floats(work.count);
    for (auto _ : state) {
        load(state, work.p, input);
        fftwf_execute(plan);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
}

void Product(benchmark::State& state, std::vector<long> a)
{
    const int n = static_cast<int>(a[0]);
    float** A = matrix(0, n - 1, 0, n - 1);
    float** B = matrix(0, n - 1, 0, n - 1);
    float** C = matrix(0, n - 1, 0, n - 1);
    const std::vector<float> input = random_floats(2 * static_cast<std::size_t>(n) * n);
    std::memcpy(&A[0][0], input.data(), sizeof(float) * n * n);
    std::memcpy(&B[0][0], input.data() + static_cast<std::size_t>(n) * n, sizeof(float) * n * n);
    const OurThreads threads(static_cast<int>(a[1]));
    for (auto _ : state) {
        matrix_matrix_mult(A, B, C, n, n, n);
        benchmark::ClobberMemory();
    }
    free_matrix(C, 0, n - 1, 0, n - 1);
    free_matrix(B, 0, n - 1, 0, n - 1);
    free_matrix(A, 0, n - 1, 0, n - 1);
}

void Sgemm(benchmark::State& state, std::vector<long> a)
{
    const OpenBlas& blas = openblas();
    if (!blas.sgemm || !blas.set_threads) {
        state.SkipWithError("OpenBLAS not loaded");
        return;
    }
    const int n = static_cast<int>(a[0]);
    const std::vector<float> input = random_floats(2 * static_cast<std::size_t>(n) * n);
    std::vector<float> c(static_cast<std::size_t>(n) * n);
    blas.set_threads(static_cast<int>(a[1]));
    for (auto _ : state) {
        blas.sgemm(RowMajor, NoTrans, NoTrans, n, n, n, 1.0f, input.data(), n, input.data() + static_cast<std::size_t>(n) * n,
                   n, 0.0f, c.data(), n);
        benchmark::ClobberMemory();
    }
    blas.set_threads(1);
}

// Random floats in (-1, 1): no NaN and no -0, so sort's order is unique
// and it takes the radix passes.
void Sort(benchmark::State& state, std::vector<long> a)
{
    const std::vector<float> input = random_floats(static_cast<std::size_t>(a[0]));
    Work work(input.size());
    const OurThreads threads(static_cast<int>(a[1]));
    for (auto _ : state) {
        load(state, work.p, input);
        sort(input.size(), work.one_based());
        benchmark::ClobberMemory();
    }
}

// The peer is std::sort on one thread whatever N: the parallel one of
// <execution> needs TBB, which is not installed here.
void StdSort(benchmark::State& state, std::vector<long> a)
{
    const std::vector<float> input = random_floats(static_cast<std::size_t>(a[0]));
    Work work(input.size());
    for (auto _ : state) {
        load(state, work.p, input);
        std::sort(work.p, work.p + work.count);
        benchmark::ClobberMemory();
    }
}

// What the machine itself allows: the plainest shared work, 1000 rows of
// 1000 floats each updated 1000 times (row - pivot * d, as in one pass of an
// elimination after another), the rows split evenly among N threads of our
// own with no hand-over, no barrier and nothing shared but the pivot row.
// Its time on N threads over its time on one (its one_thread row) is about
// the least that work split by rows can hope for on this machine.
// The loop is built for each dispatch level and runs at the library's.
MAPBATCHER_ALWAYS_INLINE void update_rows(float* __restrict rows, long count, const float* __restrict pivot, long n)
{
    for (long r = 0; r < count; r++)
        for (long l = 0; l < n; l++) rows[r * n + l] = rows[r * n + l] - pivot[l] * 0.5f;
}
void update_rows_baseline(float* rows, long count, const float* pivot, long n) { update_rows(rows, count, pivot, n); }
#if MAPBATCHER_X86_DISPATCH
MAPBATCHER_TARGET_V3 void update_rows_v3(float* rows, long count, const float* pivot, long n)
{
    update_rows(rows, count, pivot, n);
}
MAPBATCHER_TARGET_V4 void update_rows_v4(float* rows, long count, const float* pivot, long n)
{
    update_rows(rows, count, pivot, n);
}
#endif

void RowUpdates(benchmark::State& state, std::vector<long> a)
{
    static const auto kernel = MAPBATCHER_DISPATCH(update_rows);
    const long n = a[0], threads = a[1], passes = 1000;
    const long each = (n + threads - 1) / threads;
    std::vector<std::vector<float>> rows(static_cast<std::size_t>(threads));
    for (long t = 0; t < threads; t++) rows[static_cast<std::size_t>(t)].assign(static_cast<std::size_t>(each * n), 1.0f);
    const std::vector<float> pivot(static_cast<std::size_t>(n), 1e-7f);
    for (auto _ : state) {
        std::vector<std::thread> team;
        for (long t = 0; t < threads; t++)
            team.emplace_back([&, t] {
                for (long p = 0; p < passes; p++) kernel(rows[static_cast<std::size_t>(t)].data(), each, pivot.data(), n);
            });
        for (std::thread& member : team) member.join();
        benchmark::ClobberMemory();
    }
}

using Function = void (*)(benchmark::State&, std::vector<long>);

// Registers, for each thread count N: <routine>/<size>_t<N>/ours and the
// peer at N (if there is one), and beyond one thread ours at one thread
// (and the case's floor, if it has one, as bound_chain).
void add(const std::string& routine, const std::string& size_name, long size, Function ours,
         const std::string& peer_name, Function peer, Function floor = nullptr)
{
    for (const long threads : bench::thread_counts()) {
        const std::string prefix = routine + "/" + size_name + "_t" + std::to_string(threads) + "/";
        const auto reg = [&](const std::string& name, Function fn, long count) {
            benchmark::RegisterBenchmark((prefix + name).c_str(), fn, std::vector<long>{size, count})
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        };
        reg("ours", ours, threads);
        if (peer) reg(peer_name, peer, threads);
        if (threads > 1) reg("one_thread", ours, 1);
        if (threads > 1 && floor) reg("bound_chain", floor, 1);
    }
}

const bool registered = [] {
    fftwf_init_threads();
    add("fourn", "256x256x256", 256, Fourn, "fftw_estimate", FftwNd);
    add("rlft3", "256x256x256", 256, Rlft3, "fftw_estimate", FftwReal3d);
    add("four1", "4194304", 1L << 22, Four1, "fftw_estimate", Fftw1d, Four1Chain);
    add("matrix_matrix_mult", "1000", 1000, Product, "openblas", Sgemm);
    add("sort", "1e8", 100000000L, Sort, "std_sort", StdSort);
    add("row_updates", "1000", 1000, RowUpdates, "", nullptr);
    return true;
}();

}  // namespace
