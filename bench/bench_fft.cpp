// Our transforms beside single-precision FFTW on the same data, in place on
// both sides. A transform grows its data, so every iteration first copies the
// same input into the work array, on both sides alike; the copy rows time that
// copy alone. FFTW plans are made once per run, outside the timed loop, and
// before the input is written (FFTW_MEASURE scribbles on its arrays while
// planning). Cases are named <routine>/<case>/<implementation> for
// scripts/bench.sh.
#include "numerics/cpu_dispatch.h"
#include "numerics/stat.h"

#include "fft_work.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using bench::random_floats;
using bench::Work;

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

// ---- bounds ----
// A bound is the least work a transform's fixed steps leave, coded plainly at
// the dispatch level the library picks (its own cpu_dispatch, built into
// this program), without fused multiply-add, beside the same peers:
// scripts/bench.sh prints "<case> bound" rows, the bound / each peer.
//
// What four1 cannot shed: N/2 log2 N butterflies whose two products are
// formed in double from the double roots and rounded to float, then four
// float sums. Only a root of exactly (1, 0), the first of every group of
// butterflies, gives the same bits in float (its 0 * x products kept, since
// 0 * inf is a NaN). Left out, as free to the bound: the bit reversal (the
// data are taken in whatever order they lie), the recurrence of the roots
// (they come from a table), and every pass over memory beyond one per pass
// that does not fit in L1: passes whose groups fit in 16 KiB run one block
// at a time. The row is only as fast as plain loops make those butterflies:
// a routine that keeps points in registers across passes can beat it, and
// where the row runs slower than the routine itself it is no floor at all.

// Roots for every pass, the pass of half-length h at [h, 2h): exp(sign i pi j / h),
// each held twice, as (ur, ur) and (-ui, ui), so that a butterfly's two
// products and their sum run lane by lane: ur * qr + (-ui) * qi is
// ur * qr - ui * qi to the bit.
struct RootTable {
    std::vector<double> re, im;
    RootTable(std::size_t points, int sign) : re(2 * points), im(2 * points)
    {
        for (std::size_t h = 1; h < points; h *= 2)
            for (std::size_t j = 0; j < h; j++) {
                const double angle = sign * 3.141592653589793 * static_cast<double>(j) / static_cast<double>(h);
                re[2 * (h + j)] = re[2 * (h + j) + 1] = std::cos(angle);
                im[2 * (h + j)] = -std::sin(angle);
                im[2 * (h + j) + 1] = std::sin(angle);
            }
    }
};

// One butterfly in float for the root (1, 0).
MAPBATCHER_ALWAYS_INLINE void unit_butterfly(float* __restrict p, float* __restrict q)
{
    const float qr = q[0], qi = q[1];
    const float tr = qr * 1.0f - qi * 0.0f, ti = qi * 1.0f + qr * 0.0f;
    q[0] = p[0] - tr;
    q[1] = p[1] - ti;
    p[0] += tr;
    p[1] += ti;
}

// One butterfly in double with the root at r, s (see RootTable).
MAPBATCHER_ALWAYS_INLINE void butterfly(float* __restrict p, float* __restrict q, const double* __restrict r,
                                        const double* __restrict s)
{
    const double qr = q[0], qi = q[1];
    const float tr = static_cast<float>(r[0] * qr + s[0] * qi);
    const float ti = static_cast<float>(r[1] * qi + s[1] * qr);
    q[0] = p[0] - tr;
    q[1] = p[1] - ti;
    p[0] += tr;
    p[1] += ti;
}

// The passes of half-length 1, 2 and 4 over points [first, last), with the
// group as the body of the loop: group 0's root is (1, 0), in float.
template <std::size_t H>
MAPBATCHER_ALWAYS_INLINE void short_pass(float* __restrict d, std::size_t first, std::size_t last,
                                         const double* __restrict wr, const double* __restrict wi)
{
    for (std::size_t g = first; g < last; g += 2 * H) {
        float* __restrict p = d + 2 * g;
        unit_butterfly(p, p + 2 * H);
        for (std::size_t j = 1; j < H; j++) butterfly(p + 2 * j, p + 2 * (H + j), wr + 2 * (H + j), wi + 2 * (H + j));
    }
}

// A longer pass, every butterfly in double: for (1, 0) that gives float's
// bits, at the cost of one butterfly in h, which this row bears.
MAPBATCHER_ALWAYS_INLINE void pass(float* __restrict d, std::size_t first, std::size_t last, std::size_t h,
                                   const double* __restrict wr, const double* __restrict wi)
{
    const double* __restrict r = wr + 2 * h;
    const double* __restrict s = wi + 2 * h;
    for (std::size_t g = first; g < last; g += 2 * h) {
        float* __restrict p = d + 2 * g;
        float* __restrict q = p + 2 * h;
        for (std::size_t j = 0; j < h; j++) {
            const double qr = q[2 * j], qi = q[2 * j + 1];
            const float tr = static_cast<float>(r[2 * j] * qr + s[2 * j] * qi);
            const float ti = static_cast<float>(r[2 * j + 1] * qi + s[2 * j + 1] * qr);
            q[2 * j] = p[2 * j] - tr;
            q[2 * j + 1] = p[2 * j + 1] - ti;
            p[2 * j] += tr;
            p[2 * j + 1] += ti;
        }
    }
}

MAPBATCHER_ALWAYS_INLINE void butterflies(float* __restrict d, std::size_t n, const double* __restrict wr,
                                          const double* __restrict wi)
{
    constexpr std::size_t block = 2048;  // complex points: 16 KiB
    const std::size_t b = n < block ? n : block;
    for (std::size_t first = 0; first < n; first += b) {
        if (b >= 2) short_pass<1>(d, first, first + b, wr, wi);
        if (b >= 4) short_pass<2>(d, first, first + b, wr, wi);
        if (b >= 8) short_pass<4>(d, first, first + b, wr, wi);
        for (std::size_t h = 8; h < b; h *= 2) pass(d, first, first + b, h, wr, wi);
    }
    for (std::size_t h = b; h < n; h *= 2) pass(d, 0, n, h, wr, wi);
}

// What realft adds to the complex transform of N/2 points: its untangling of
// N/4 - 1 pairs, the even and odd parts in float, then the four sums in
// double with one rounding each (roots again from a table), and H_0, H_N/2.
MAPBATCHER_ALWAYS_INLINE void untangle(float* __restrict d, std::size_t n_real, const double* __restrict ur,
                                       const double* __restrict ui)
{
    float* __restrict x = d - 1;  // 1-based
    // The pairs a run at a time, the mirror half turned into forward order
    // first, so that both halves go through in vectors.
    constexpr std::size_t run = 64;
    float mr[run], mi[run];
    for (std::size_t first = 2; first <= n_real / 4; first += run) {
        const std::size_t count = std::min(run, n_real / 4 + 1 - first);
        for (std::size_t k = 0; k < count; k++) {
            const std::size_t c = n_real + 3 - 2 * (first + k);
            mr[k] = x[c];
            mi[k] = x[c + 1];
        }
        for (std::size_t k = 0; k < count; k++) {
            const std::size_t a = 2 * (first + k) - 1;
            const float er = 0.5f * (x[a] + mr[k]), ei = 0.5f * (x[a + 1] - mi[k]);
            const float dr = 0.5f * (x[a + 1] + mi[k]), di = -0.5f * (x[a] - mr[k]);
            const double r = ur[first + k], s = ui[first + k];
            x[a] = static_cast<float>(er + r * dr - s * di);
            x[a + 1] = static_cast<float>(ei + r * di + s * dr);
            mr[k] = static_cast<float>(er - r * dr + s * di);
            mi[k] = static_cast<float>(-ei + r * di + s * dr);
        }
        for (std::size_t k = 0; k < count; k++) {
            const std::size_t c = n_real + 3 - 2 * (first + k);
            x[c] = mr[k];
            x[c + 1] = mi[k];
        }
    }
    const float first = x[1];
    x[1] = first + x[2];
    x[2] = first - x[2];
}

void four1_bound_baseline(float* d, std::size_t n, const double* wr, const double* wi) { butterflies(d, n, wr, wi); }
void realft_bound_baseline(float* d, std::size_t n, const double* wr, const double* wi, const double* ur,
                           const double* ui)
{
    butterflies(d, n / 2, wr, wi);
    untangle(d, n, ur, ui);
}
#if MAPBATCHER_X86_DISPATCH
MAPBATCHER_TARGET_V3 void four1_bound_v3(float* d, std::size_t n, const double* wr, const double* wi)
{
    butterflies(d, n, wr, wi);
}
MAPBATCHER_TARGET_V4 void four1_bound_v4(float* d, std::size_t n, const double* wr, const double* wi)
{
    butterflies(d, n, wr, wi);
}
MAPBATCHER_TARGET_V3 void realft_bound_v3(float* d, std::size_t n, const double* wr, const double* wi,
                                          const double* ur, const double* ui)
{
    butterflies(d, n / 2, wr, wi);
    untangle(d, n, ur, ui);
}
MAPBATCHER_TARGET_V4 void realft_bound_v4(float* d, std::size_t n, const double* wr, const double* wi,
                                          const double* ur, const double* ui)
{
    butterflies(d, n / 2, wr, wi);
    untangle(d, n, ur, ui);
}
#endif

void Four1Bound(benchmark::State& state, std::vector<long> a)
{
    static const auto run = MAPBATCHER_DISPATCH(four1_bound);
    const auto n = static_cast<std::size_t>(a.at(0));
    const RootTable roots(n, -1);  // the direction four1 runs with above
    const std::vector<float> input = random_floats(2 * n);
    Work work(2 * n);
    for (auto _ : state) {
        work.load(input);
        run(work.p, n, roots.re.data(), roots.im.data());
        benchmark::ClobberMemory();
    }
    set_items(state, static_cast<long>(n));
}

void RealftBound(benchmark::State& state, std::vector<long> a)
{
    static const auto run = MAPBATCHER_DISPATCH(realft_bound);
    const auto n = static_cast<std::size_t>(a.at(0));
    const RootTable roots(n / 2, 1);
    // The untangling's roots: exp(i pi i' / (N/2)) for the pair i = i' + 1.
    std::vector<double> ur(n / 4 + 1), ui(n / 4 + 1);
    for (std::size_t i = 2; i <= n / 4; i++) {
        const double angle = 3.141592653589793 * static_cast<double>(i - 1) / static_cast<double>(n / 2);
        ur[i] = std::cos(angle);
        ui[i] = std::sin(angle);
    }
    const std::vector<float> input = random_floats(n);
    Work work(n);
    for (auto _ : state) {
        work.load(input);
        run(work.p, n, roots.re.data(), roots.im.data(), ur.data(), ui.data());
        benchmark::ClobberMemory();
    }
    set_items(state, static_cast<long>(n));
}

// What no way of running the stated steps can shed: the roots of a pass
// come from one recurrence, each from the one before, in double and
// rounded at every operation; no other formula gives their bits. The
// passes' recurrences are independent of the data and of each other, so
// they may run beside everything else, but the longest of them is one
// chain of dependent steps (a multiply and two sums each): a floor under
// the whole transform, on any number of threads. four1 of N points waits
// for N/2 - 1 steps in its last pass; realft of N values for N/4 - 1 (the
// last pass of its complex transform and its untangling, side by side).
// The chain is timed alone, without the copy of the input the other rows
// include, which only lowers it. (A cache of the roots kept from call to
// call would lift this floor at small sizes; the library draws them anew
// in every call.)
void RootChain(benchmark::State& state, std::vector<long> a) { bench::root_chain(state, a.at(0), a.at(1)); }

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

// Registers fn(args) under <routine>/<size>/<implementation>.
void add_named(const std::string& routine, long size, const std::string& implementation, Function fn,
               const std::vector<long>& args)
{
    benchmark::RegisterBenchmark((routine + "/" + std::to_string(size) + "/" + implementation).c_str(), fn, args)
        ->Unit(benchmark::kMicrosecond);
}

const bool registered = [] {
    const std::vector<std::vector<long>> sizes = {{1L << 10}, {1L << 16}, {1L << 20}};
    const std::vector<std::vector<long>> shapes = {{64, 64, 64}, {1024, 1024}};
    add("four1", "ours", Four1, sizes);
    add("four1", "fftw_estimate", Fftw1d<FFTW_ESTIMATE>, sizes);
    add("four1", "fftw_measure", Fftw1d<FFTW_MEASURE>, sizes);
    add("four1", "bound", Four1Bound, {{1L << 10}, {1L << 16}});
    for (const std::vector<long>& n : sizes)  // the last pass: angle 2 pi / N, N/2 - 1 steps
        add_named("four1", n.at(0), "bound_chain", RootChain, {n.at(0), n.at(0) / 2 - 1});
    add("realft", "ours", Realft, sizes);
    add("realft", "fftw_estimate", FftwReal1d<FFTW_ESTIMATE>, sizes);
    add("realft", "fftw_measure", FftwReal1d<FFTW_MEASURE>, sizes);
    add("realft", "bound", RealftBound, sizes);
    for (const std::vector<long>& n : sizes)  // its complex transform's last pass, N/4 - 1 steps
        add_named("realft", n.at(0), "bound_chain", RootChain, {n.at(0) / 2, n.at(0) / 4 - 1});
    add("fourn", "ours", Fourn, shapes);
    add("fourn", "fftw_estimate", FftwNd<FFTW_ESTIMATE>, shapes);
    add("fourn", "fftw_measure", FftwNd<FFTW_MEASURE>, shapes);
    add("rlft3", "ours", Rlft3, {{64, 64, 64}});
    add("rlft3", "fftw_estimate", FftwReal3d<FFTW_ESTIMATE>, {{64, 64, 64}});
    add("rlft3", "fftw_measure", FftwReal3d<FFTW_MEASURE>, {{64, 64, 64}});
    add("copy", "memcpy", Copy, {{2L << 10}, {2L << 16}, {2L << 20}});
    return true;
}();

}  // namespace
