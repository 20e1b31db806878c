// The special functions beside the library calls a user would reach for
// instead (Boost.Math's float entry points, the standard library), each pair
// over the same 4096 arguments; and kstwo and spear on a million pairs beside
// the same statistic built on std::sort. Both sides of each sample-test pair
// copy their input every iteration, since kstwo sorts it in place. Cases are
// named <routine>/<case>/<implementation> for scripts/bench.sh.
#include "numerics/stat.h"

#include <boost/math/special_functions/beta.hpp>
#include <boost/math/special_functions/gamma.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t arg_count = 4096;

std::vector<float> uniform(std::size_t n, float lo, float hi, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(lo, hi);
    std::vector<float> v(n);
    for (float& e : v) e = dist(gen);
    return v;
}

// Shape parameters over [0.5, 20], probabilities over (0, 1), gamma
// arguments over [0, 40]: both branches of every routine are exercised.
const std::vector<float> shape_a = uniform(arg_count, 0.5f, 20.0f, 1);
const std::vector<float> shape_b = uniform(arg_count, 0.5f, 20.0f, 2);
const std::vector<float> unit_x = uniform(arg_count, 0.001f, 0.999f, 3);
const std::vector<float> gamma_x = uniform(arg_count, 0.0f, 40.0f, 4);
const std::vector<float> erfc_x = uniform(arg_count, -4.0f, 9.0f, 5);
const std::vector<float> lgamma_x = uniform(arg_count, 0.01f, 100.0f, 6);

template <class F>
void over_arguments(benchmark::State& state, F f)
{
    for (auto _ : state) {
        float sum = 0;
        for (std::size_t i = 0; i < arg_count; i++) sum += f(i);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<long>(state.iterations() * arg_count));
}

void BM_betai(benchmark::State& s)
{
    over_arguments(s, [](std::size_t i) { return betai(shape_a[i], shape_b[i], unit_x[i]); });
}
void BM_boost_ibeta(benchmark::State& s)
{
    over_arguments(s, [](std::size_t i) { return boost::math::ibeta(shape_a[i], shape_b[i], unit_x[i]); });
}
void BM_gammq(benchmark::State& s)
{
    over_arguments(s, [](std::size_t i) { return gammq(shape_a[i], gamma_x[i]); });
}
void BM_boost_gamma_q(benchmark::State& s)
{
    over_arguments(s, [](std::size_t i) { return boost::math::gamma_q(shape_a[i], gamma_x[i]); });
}
void BM_erfcc(benchmark::State& s)
{
    over_arguments(s, [](std::size_t i) { return erfcc(erfc_x[i]); });
}
void BM_std_erfc(benchmark::State& s)
{
    over_arguments(s, [](std::size_t i) { return std::erfc(erfc_x[i]); });
}
void BM_gammln(benchmark::State& s)
{
    over_arguments(s, [](std::size_t i) { return static_cast<float>(gammln(lgamma_x[i])); });
}
void BM_std_lgamma(benchmark::State& s)
{
    over_arguments(s, [](std::size_t i) { return static_cast<float>(std::lgamma(double{lgamma_x[i]})); });
}

// The same range over a million arguments, as a caller with a large array
// would pass them.
const std::vector<float> lgamma_many = uniform(1000000, 0.01f, 100.0f, 9);

template <class F>
void over_many(benchmark::State& state, F f)
{
    for (auto _ : state) {
        float sum = 0;
        for (const float x : lgamma_many) sum += f(x);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<long>(state.iterations() * lgamma_many.size()));
}

void BM_gammln_many(benchmark::State& s)
{
    over_many(s, [](float x) { return static_cast<float>(gammln(x)); });
}
void BM_std_lgamma_many(benchmark::State& s)
{
    over_many(s, [](float x) { return static_cast<float>(std::lgamma(double{x})); });
}

// gammln's fixed steps are a chain: six quotients summed in order, a product
// and a quotient, and a logarithm of the maths library, beside a second one;
// every step in double, since the result carries their bits. The bound takes
// the same steps with each division made a multiplication (cheaper in both
// latency and throughput), called out of line as gammln is: what no coding
// of the steps gets below.
__attribute__((noinline)) double gammln_steps_with_products(double x)
{
    double u = x + 5.5;
    u -= (x + 0.5) * std::log(u);
    double series = 1.000000000190015, y = x;
    for (const double c : {76.18009172947146, -86.50532032941678, 24.01409824083091, -1.231739572450155,
                           0.001208650973866179, -5.395239384953e-06})
        series += c * ++y;
    return std::log(2.5066282746310007 * series * x) - u;
}
void BM_gammln_bound(benchmark::State& s)
{
    over_many(s, [](float x) { return static_cast<float>(gammln_steps_with_products(x)); });
}

BENCHMARK(BM_betai)->Name("betai/4096/ours");
BENCHMARK(BM_boost_ibeta)->Name("betai/4096/boost_ibeta");
BENCHMARK(BM_gammq)->Name("gammq/4096/ours");
BENCHMARK(BM_boost_gamma_q)->Name("gammq/4096/boost_gamma_q");
BENCHMARK(BM_erfcc)->Name("erfcc/4096/ours");
BENCHMARK(BM_std_erfc)->Name("erfcc/4096/std_erfc");
BENCHMARK(BM_gammln)->Name("gammln/4096/ours");
BENCHMARK(BM_std_lgamma)->Name("gammln/4096/std_lgamma");
BENCHMARK(BM_gammln_many)->Name("gammln/1e6/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_std_lgamma_many)->Name("gammln/1e6/std_lgamma")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gammln_bound)->Name("gammln/1e6/bound")->Unit(benchmark::kMillisecond);

// ---- Sample tests on a million pairs ----

constexpr std::size_t pair_count = 1000000;
// Values on a grid of 1e5 steps, so a million draws hold many ties.
std::vector<float> grid_sample(unsigned seed)
{
    std::vector<float> v = uniform(pair_count, 0.0f, 1e5f, seed);
    for (float& e : v) e = std::floor(e);
    return v;
}
const std::vector<float> sample1 = grid_sample(7);
const std::vector<float> sample2 = grid_sample(8);

void BM_kstwo(benchmark::State& state)
{
    std::vector<float> a(pair_count + 1), b(pair_count + 1);  // 1-based: element 0 unused
    for (auto _ : state) {
        std::copy(sample1.begin(), sample1.end(), a.begin() + 1);
        std::copy(sample2.begin(), sample2.end(), b.begin() + 1);
        float D = 0;
        kstwo(a.data(), pair_count, b.data(), pair_count, &D, nullptr);
        benchmark::DoNotOptimize(D);
    }
}

// The same merge over two std::sort-ed copies.
void BM_std_sort_ks(benchmark::State& state)
{
    std::vector<float> a(pair_count), b(pair_count);
    for (auto _ : state) {
        a = sample1;
        b = sample2;
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        float D = 0, f1 = 0, f2 = 0;
        std::size_t i = 0, j = 0;
        while (i < pair_count && j < pair_count) {
            const float u = a[i], w = b[j];
            if (u <= w) f1 = static_cast<float>(++i) / pair_count;
            if (w <= u) f2 = static_cast<float>(++j) / pair_count;
            D = std::max(D, std::fabs(f2 - f1));
        }
        benchmark::DoNotOptimize(D);
    }
}

void BM_spear(benchmark::State& state)
{
    std::vector<float> a(pair_count + 1), b(pair_count + 1);
    std::copy(sample1.begin(), sample1.end(), a.begin() + 1);
    std::copy(sample2.begin(), sample2.end(), b.begin() + 1);
    for (auto _ : state) {
        float d = 0, z = 0, p = 0, rs = 0, rs_p = 0;
        spear(a.data(), b.data(), pair_count, &d, &z, &p, &rs, &rs_p);
        benchmark::DoNotOptimize(rs);
    }
}

// Mid-ranks through std::sort of (value, position) pairs, then the same
// sums: D, the tie sums and the rank correlation.
void mid_ranks(const std::vector<float>& v, std::vector<std::pair<float, std::size_t>>& order,
               std::vector<float>& rank, double& ties)
{
    for (std::size_t i = 0; i < pair_count; i++) order[i] = {v[i], i};
    std::sort(order.begin(), order.end());
    ties = 0;
    for (std::size_t j = 0; j < pair_count;) {
        std::size_t k = j + 1;
        while (k < pair_count && order[k].first == order[j].first) k++;
        const float r = static_cast<float>(0.5 * static_cast<double>(j + k + 1));
        for (std::size_t m = j; m < k; m++) rank[order[m].second] = r;
        const double t = static_cast<double>(k - j);
        ties += t * t * t - t;
        j = k;
    }
}

void BM_std_sort_spearman(benchmark::State& state)
{
    std::vector<std::pair<float, std::size_t>> order(pair_count);
    std::vector<float> r1(pair_count), r2(pair_count);
    for (auto _ : state) {
        double t1, t2;
        mid_ranks(sample1, order, r1, t1);
        mid_ranks(sample2, order, r2, t2);
        double d = 0;
        for (std::size_t j = 0; j < pair_count; j++) d += (r1[j] - r2[j]) * (r1[j] - r2[j]);
        const double n = pair_count, k = n * n * n - n;
        const double g = (1 - t1 / k) * (1 - t2 / k);
        const double rs = (1 - 6 / k * (d + (t1 + t2) / 12)) / std::sqrt(g);
        benchmark::DoNotOptimize(rs);
    }
}

BENCHMARK(BM_kstwo)->Name("kstwo/1e6/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_std_sort_ks)->Name("kstwo/1e6/std_sort")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_spear)->Name("spear/1e6/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_std_sort_spearman)->Name("spear/1e6/std_sort")->Unit(benchmark::kMillisecond);

}  // namespace
