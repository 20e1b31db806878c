// The fixed inputs of the sample tests' golden table (sampletests.inc),
// shared by the test that checks it and by gen_sampletests, which writes it.
#pragma once

#include "numerics/stat.h"
#include "results.h"

#include <cstdint>
#include <string>
#include <vector>

namespace golden {

// A 1-based sample (element 0 unused) of n values in [lo, hi) from a fixed
// integer stream: the same floats on every machine.
inline std::vector<float> sample(unsigned long n, float lo, float hi, std::uint32_t seed)
{
    std::vector<float> s{0.0f};
    for (unsigned long i = 0; i < n; i++) {
        seed = seed * 1664525u + 1013904223u;
        s.push_back(lo + (hi - lo) * static_cast<float>(seed >> 8) * 0x1p-24f);
    }
    return s;
}

inline std::vector<float> constant(unsigned long n, float v) { return std::vector<float>(n + 1, v); }

inline Results sampletests_run()
{
    struct Named {
        std::string what;
        std::vector<float> s;
    };
    const std::vector<Named> samples = {
        {"four", {0, 1, 2, 3, 4}},
        {"offset 500", sample(500, 999, 1001, 7)},
        {"uniform 40", sample(40, 0, 10, 1)},
        {"uniform 60", sample(60, 1, 13, 2)},
        {"small 7", sample(7, -3, 3, 3)},
        {"ties 12", {0, 1, 2, 2, 3, 3, 3, 5, 5, 8, 8, 8, 8}},
        {"2 x 2", constant(3, 2)},
        {"371 x 0.3", constant(371, 0.3f)},
        {"2045 x 0.3", constant(2045, 0.3f)},
        {"60 x 0", constant(60, 0)},
        {"7 x 0.003", constant(7, 0.003f)},
        {"one", {0, 7.5f}},
        // Spread far below the float step of the sum: the mean's round-off,
        // and with it the correction term, shows in the variance's bits.
        {"offset 1e6", sample(300, 999999, 1000001, 9)},
        {"offset 1e4", sample(77, 9999.99f, 10000.01f, 10)},
    };
    Results run;
    for (const Named& n : samples) {
        float mean = 0, variance = 0;
        avevar(n.s.data(), n.s.size() - 1, &mean, &variance);
        run.add_all("avevar(" + n.what + ")", {mean, variance});
    }
    // Pairs of samples for the two t tests: unequal sizes, one constant
    // sample (the other varying), two constant samples, equal samples.
    const std::size_t pairs[][2] = {{2, 3}, {0, 4}, {4, 6}, {6, 4}, {2, 6}, {8, 9}, {6, 6}, {7, 10}, {1, 4}, {5, 10}};
    for (const auto& p : pairs) {
        const Named& a = samples[p[0]];
        const Named& b = samples[p[1]];
        float t = 0, u = 0;
        ttest(a.s.data(), a.s.size() - 1, b.s.data(), b.s.size() - 1, &t, nullptr);
        tutest(a.s.data(), a.s.size() - 1, b.s.data(), b.s.size() - 1, &u, nullptr);
        run.add_all("t tests(" + a.what + ", " + b.what + ")", {t, u});
    }

    // Paired samples for pearsn, spear and fit.
    const std::vector<float> x = sample(30, 0, 10, 31);
    std::vector<float> y = sample(30, -0.5f, 0.5f, 32);
    const std::vector<float> sigma = sample(30, 0.2f, 1.0f, 33);
    for (int i = 1; i <= 30; i++) y[i] = 1.5f + 0.75f * x[i] + 3.4f * sigma[i] * y[i];
    const std::vector<float> coarse_x = {0, 1, 2, 2, 3, 5, 5, 5, 8};
    const std::vector<float> coarse_y = {0, 4, 3, 4, 1, 1, 2, 9, 4};
    const std::vector<float> seven = constant(7, 0.003f);
    const std::vector<float> ranks7 = {0, 1, 2, 3, 4, 5, 6, 8};
    struct Pair {
        const char* what;
        const std::vector<float>& x;
        const std::vector<float>& y;
    };
    const Pair pairs2[] = {{"scatter 30", x, y}, {"coarse 8", coarse_x, coarse_y}, {"constant x", seven, ranks7}};
    for (const Pair& p : pairs2) {
        const unsigned long n = p.x.size() - 1;
        float r = 0;
        pearsn(p.x.data(), p.y.data(), n, &r, nullptr, nullptr);
        float d = 0, z = 0, dp = 0, rs = 0, rsp = 0;
        spear(p.x.data(), p.y.data(), n, &d, &z, &dp, &rs, &rsp);
        run.add_all(format("pearsn spear(%s)", p.what), {r, d, z, dp, rs, rsp});
    }
    for (int weighted : {0, 1}) {
        float a = 0, b = 0, sa = 0, sb = 0, chi2 = 0, q = 0;
        fit(x.data(), y.data(), 30, sigma.data(), weighted, &a, &b, &sa, &sb, &chi2, &q);
        run.add_all(format("fit(scatter 30, weighted %d)", weighted), {a, b, sa, sb, chi2, q});
    }

    std::vector<float> k1 = sample(37, 0, 20, 3), k2 = sample(23, 0, 20, 103);
    for (float& v : k1) v = static_cast<float>(static_cast<int>(v));
    for (float& v : k2) v = static_cast<float>(static_cast<int>(v));
    float D = 0;
    kstwo(k1.data(), 37, k2.data(), 23, &D, nullptr);
    run.add("kstwo(coarse 37, coarse 23)", D);
    std::vector<float> sorted = {0, 1, 2, 2, 3, 3, 3, 4, 7, 7};
    float ties = 0;
    crank(9, sorted.data(), &ties);
    run.add("crank ties", ties);
    for (unsigned long j = 1; j <= 9; j++) run.add(format("crank rank %lu", j), sorted[j]);
    return run;
}

}  // namespace golden
