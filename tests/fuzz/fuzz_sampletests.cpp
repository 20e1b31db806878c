// Sample statistics, tests and correlation, and the running statistics.
// Contracts checked, as their headers state them:
// - avevar's variance is never below 0;
// - ttest and tutest give t = 0 for two constant samples;
// - kstwo's D lies in [0, 1] (NaN exactly when a sample holds NaN) and both
//   samples end sorted;
// - pearsn and pearsn_prob give r = 0 for a constant sample, pearsn_prob then
//   p = 1, p = 1 below three pairs, and otherwise a p in [0, 1];
// - crank turns ascending values into ranks in [1, n] that ascend and sum to
//   n (n + 1) / 2, with a tie sum not below 0;
// - spear's p-values lie in [0, 1], and it writes exactly the outputs its
//   header names for constant and other samples;
// - fit ends the process only when weighted with fewer than three points,
//   and its goodness of fit lies in [0, 1].
// Ranges are strict (no NaN) for ordinary data, whose sums stay finite; other
// data may give NaN, never a value outside the range.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "numerics/stat.h"

namespace {

using fuzz::finding;
using fuzz::show;

// A 1-based copy of a sample, allocated to its exact size.
class Sample {
public:
    explicit Sample(const std::vector<float>& v) : n_(static_cast<long>(v.size())), data_(vector(1, n_))
    {
        std::copy(v.begin(), v.end(), data_ + 1);
    }
    ~Sample() { free_vector(data_, 1, n_); }
    Sample(const Sample&) = delete;
    Sample& operator=(const Sample&) = delete;
    float* get() const { return data_; }

private:
    long n_;
    float* data_;
};

bool constant(const std::vector<float>& v)
{
    return std::all_of(v.begin(), v.end(), [&](float x) { return x == v.front(); });
}

bool has_nan(const std::vector<float>& v)
{
    return std::any_of(v.begin(), v.end(), [](float x) { return std::isnan(x); });
}

std::string describe(const std::vector<float>& v)
{
    std::string text = std::to_string(v.size()) + " values";
    if (!v.empty() && constant(v)) return text + ", all " + show(v.front());
    for (std::size_t i = 0; i < v.size() && i < 4; ++i) text += (i ? ", " : ": ") + show(v[i]);
    return text + (v.size() > 4 ? ", ..." : "");
}

// An ordinary constant sample of at least two values.
bool ordinary_constant(const std::vector<float>& v) { return v.size() >= 2 && constant(v) && fuzz::ordinary(v); }

void mean_and_variance(const std::vector<float>& a)
{
    Sample s(a);
    float mean = 0.0f, variance = 0.0f;
    fuzz::call("avevar", {}, [&] { avevar(s.get(), a.size(), &mean, &variance); });
    if (variance < 0.0f) finding("avevar", "variance " + show(variance) + " of " + describe(a));
}

void t_tests(const std::vector<float>& a, const std::vector<float>& b, bool unequal)
{
    const char* routine = unequal ? "tutest" : "ttest";
    Sample s1(a), s2(b);
    float t = 0.0f;
    fuzz::call(routine, {}, [&] {
        if (unequal)
            tutest(s1.get(), a.size(), s2.get(), b.size(), &t, nullptr);
        else
            ttest(s1.get(), a.size(), s2.get(), b.size(), &t, nullptr);
    });
    if (ordinary_constant(a) && ordinary_constant(b) && t != 0.0f)
        finding(routine, "t = " + show(t) + " for the constant samples " + describe(a) + " and " + describe(b));
}

void kolmogorov_smirnov(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.empty() || b.empty()) return;  // n1, n2 >= 1
    Sample s1(a), s2(b);
    float D = 0.0f;
    fuzz::call("kstwo", {}, [&] { kstwo(s1.get(), a.size(), s2.get(), b.size(), &D, nullptr); });
    const bool nan = has_nan(a) || has_nan(b);
    if (nan ? !std::isnan(D) : !(D >= 0.0f && D <= 1.0f))
        finding("kstwo", "D = " + show(D) + " for " + describe(a) + " and " + describe(b));
    if (nan) return;
    for (const auto& [sample, size] : {std::pair{s1.get(), a.size()}, std::pair{s2.get(), b.size()}})
        if (!std::is_sorted(sample + 1, sample + 1 + size)) finding("kstwo", "a sample was left unsorted");
}

void correlation(const std::vector<float>& a, const std::vector<float>& b, bool with_p)
{
    const std::size_t n = std::min(a.size(), b.size());
    const std::vector<float> x(a.begin(), a.begin() + static_cast<long>(n)), y(b.begin(), b.begin() + static_cast<long>(n));
    const char* routine = with_p ? "pearsn_prob" : "pearsn";
    Sample sx(x), sy(y);
    float r = 0.0f, p = 0.0f;
    fuzz::call(routine, {}, [&] {
        if (with_p)
            pearsn_prob(sx.get(), sy.get(), n, &r, &p, nullptr);
        else
            pearsn(sx.get(), sy.get(), n, &r, nullptr, nullptr);
    });
    const std::string arguments = describe(x) + " against " + describe(y);
    // A NaN in the data must not pass for "no correlation".
    if (has_nan(x) || has_nan(y)) {
        if (!std::isnan(r) || (with_p && !std::isnan(p)))
            finding(routine, "r = " + show(r) + ", p = " + show(p) + " for the NaN in " + arguments);
        return;
    }
    const bool constant_sample = ordinary_constant(x) || ordinary_constant(y);
    if (constant_sample && r != 0.0f) finding(routine, "r = " + show(r) + " for " + arguments);
    if (!with_p) return;
    if ((constant_sample || n < 3) && p != 1.0f) finding(routine, "p = " + show(p) + " for " + arguments);
    fuzz::probability(routine, p, !(fuzz::ordinary(x) && fuzz::ordinary(y)), arguments);
}

void ranks(std::vector<float> a)
{
    if (has_nan(a)) return;  // sorted order unspecified
    std::sort(a.begin(), a.end());
    const std::size_t n = a.size();
    Sample s(a);
    float ties = -1.0f;
    fuzz::call("crank", {}, [&] { crank(n, s.get(), &ties); });
    double sum = 0.0;
    for (std::size_t i = 1; i <= n; ++i) {
        const float rank = s.get()[i];
        if (!(rank >= 1.0f && rank <= static_cast<float>(n)) || (i > 1 && rank < s.get()[i - 1]))
            finding("crank", "rank " + show(rank) + " at " + std::to_string(i) + " of " + describe(a));
        sum += rank;
    }
    if (sum != 0.5 * static_cast<double>(n) * static_cast<double>(n + 1))
        finding("crank", "ranks sum to " + std::to_string(sum) + " for " + describe(a));
    if (!(ties >= 0.0f)) finding("crank", "tie sum " + show(ties) + " for " + describe(a));
}

void spearman(const std::vector<float>& a, const std::vector<float>& b)
{
    const std::size_t n = std::min(a.size(), b.size());
    const std::vector<float> x(a.begin(), a.begin() + static_cast<long>(n)), y(b.begin(), b.begin() + static_cast<long>(n));
    Sample sx(x), sy(y);
    // Sentinels show which outputs were written.
    const float untouched = -7.0f;
    float d = untouched, z = untouched, dp = untouched, rc = untouched, rcp = untouched;
    fuzz::call("spear", {}, [&] { spear(sx.get(), sy.get(), n, &d, &z, &dp, &rc, &rcp); });
    const std::string arguments = describe(x) + " against " + describe(y);
    if (has_nan(x) || has_nan(y)) {
        if (!(std::isnan(d) && std::isnan(z) && std::isnan(dp) && std::isnan(rc) && std::isnan(rcp)))
            finding("spear", "a result is a number despite the NaN in " + arguments);
        return;
    }
    if (n < 2) return;
    if (constant(x) || constant(y)) {
        if (rc != 0.0f || rcp != 0.0f || z != untouched || dp != untouched)
            finding("spear", "constant sample: rank_corr " + show(rc) + ", rank_corr_p " + show(rcp) +
                                 ", rank_diff_z " + show(z) + ", rank_diff_p " + show(dp) + " for " + arguments);
        return;
    }
    if (rcp != untouched) finding("spear", "rank_corr_p written for " + arguments);
    fuzz::probability("spear", dp, false, arguments);
}

void straight_line(fuzz::Input& input, const std::vector<float>& a, const std::vector<float>& b)
{
    const bool weighted = input.flag();
    int count = static_cast<int>(std::min(a.size(), b.size()));
    if (input.pick(16) == 0) count = input.flag() ? INT_MIN + input.in<int>(0, 2) : -input.in<int>(0, 3);
    const std::size_t n = count > 0 ? static_cast<std::size_t>(count) : 0;
    const std::vector<float> x(a.begin(), a.begin() + static_cast<long>(n)), y(b.begin(), b.begin() + static_cast<long>(n));
    std::vector<float> sigma = input.values(n);
    Sample sx(x), sy(y), ss(sigma);
    float intercept, slope, intercept_sd, slope_sd, chi2 = 0.0f, p = 0.0f;
    const bool returned =
        fuzz::call("fit", fuzz::named_if(weighted && count <= 2, "Invalid arguments in routine gammq"), [&] {
            fit(sx.get(), sy.get(), count, ss.get(), weighted ? 1 : 0, &intercept, &slope, &intercept_sd, &slope_sd,
                &chi2, &p);
        });
    if (!returned) return;
    const std::string arguments = std::string(weighted ? "weighted, " : "") + "x " + describe(x) + ", y " +
                                  describe(y) + (weighted ? ", sigma " + describe(sigma) : "");
    if (!weighted) {
        const bool nan = has_nan(x) || has_nan(y);
        if (nan ? !std::isnan(p) : p != 1.0f) finding("fit", "unweighted fit_p " + show(p) + " for " + arguments);
        return;
    }
    // Moderate data keep chi-square finite, and x values not all equal a
    // slope: the fit's probability is then a number.
    const auto moderate = [](const std::vector<float>& v, bool nonzero) {
        return std::all_of(v.begin(), v.end(), [&](float e) {
            return std::fabs(e) <= 1e6f && (std::fabs(e) >= 1e-6f || (!nonzero && e == 0.0f));
        });
    };
    const bool number = !constant(x) && moderate(x, false) && moderate(y, false) && moderate(sigma, true);
    fuzz::probability("fit", p, !number, arguments);
}

void running(fuzz::Input& input, const std::vector<float>& a, const std::vector<float>& b)
{
    const std::size_t n = std::min(a.size(), b.size());
    const bool regression = input.flag();
    float N = 0, Sx = 0, Sy = 0, Vx = 0, Vy = 0, Cxy = 0, r, intercept, slope, mean_y;
    fuzz::call(regression ? "regr_inc" : "pearsn_inc", {}, [&] {
        for (std::size_t i = 0; i < n; ++i) {
            if (regression)
                regr_inc(a[i], b[i], N, Sx, Sy, Vx, Vy, Cxy, &intercept, &slope, &mean_y);
            else
                pearsn_inc(a[i], b[i], N, Sx, Sy, Vx, Vy, Cxy, &r);
        }
    });
    // Once a NaN has entered the stream, no output derived from it is a number.
    if (n == 0 || !(has_nan({a.begin(), a.begin() + static_cast<long>(n)}) ||
                    has_nan({b.begin(), b.begin() + static_cast<long>(n)})))
        return;
    const char* routine = regression ? "regr_inc" : "pearsn_inc";
    if (regression ? !(std::isnan(slope) && std::isnan(intercept)) : !std::isnan(r))
        finding(routine, "a number after a NaN in the stream " + describe(a) + " against " + describe(b));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input input(data, size);
    const unsigned routine = input.pick(10);
    const std::vector<float> a = input.values(input.in<std::size_t>(0, 2500));
    const std::vector<float> b = input.values(input.in<std::size_t>(0, 2500));
    switch (routine) {
    case 0: mean_and_variance(a); break;
    case 1: t_tests(a, b, false); break;
    case 2: t_tests(a, b, true); break;
    case 3: kolmogorov_smirnov(a, b); break;
    case 4: correlation(a, b, false); break;
    case 5: correlation(a, b, true); break;
    case 6: ranks(a); break;
    case 7: spearman(a, b); break;
    case 8: straight_line(input, a, b); break;
    default: running(input, a, b);
    }
    return 0;
}
