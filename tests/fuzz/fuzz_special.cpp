// Special functions and the probability conversions. Contracts checked, as
// their headers state them:
// - gammq ends the process only for x < 0 or a <= 0, and its Q lies in [0, 1]
//   for finite a > 0, x >= 0; gser's P and gcf's Q likewise, each called in
//   the range it is meant for;
// - betai lies in [0, 1] for a, b > 0 and x in [0, 1], and is 0 for x outside;
// - erfcc lies in [0, 2] and erfcc(-x) = 2 - erfcc(x) exactly; probks in [0, 1];
// - t_to_p, r_to_p, F_to_p give probabilities in [0, 1] on their domains;
//   p_to_t stays in [0, 54], p_to_F in [0, 60] and p_to_r at most 1 for p in
//   [0, 1], and p_to_z is not negative there;
// - gammln and betacf only run: no promise on their values.
// Nothing here may end the process except gammq's and gser's named reports.
#include <cmath>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "numerics/stat.h"

namespace {

using fuzz::finding;
using fuzz::show;

bool finite(float v) { return std::isfinite(v); }
bool unit(float p) { return p >= 0.0f && p <= 1.0f; }

void within(const char* routine, float v, float lo, float hi, const std::string& arguments)
{
    if (!(v >= lo && v <= hi))
        finding(routine, show(v) + " outside [" + show(lo) + ", " + show(hi) + "] for " + arguments);
}

void incomplete_gamma(fuzz::Input& input)
{
    const float a = input.value();
    // Near x = a the series and the fraction take longest.
    const float x = input.pick(4) == 0 ? a + static_cast<float>(input.in<int>(-64, 64)) * std::sqrt(std::fabs(a)) / 8.0f
                                       : input.value();
    const std::string arguments = "(" + show(a) + ", " + show(x) + ")";
    const bool valid = finite(a) && a > 0.0f && finite(x) && x >= 0.0f;
    float v = 0.0f, gln = 0.0f;
    switch (input.pick(3)) {
    case 0: {
        const bool invalid = x < 0.0f || a <= 0.0f;
        const std::string label = "gammq" + arguments;
        if (fuzz::call(label, fuzz::named_if(invalid, "Invalid arguments in routine gammq"), [&] { v = gammq(a, x); }))
            fuzz::probability(label.c_str(), v, !valid, "");
        break;
    }
    case 1: {
        // The series is meant for x < a + 1. Its header names the exhausted
        // series, unlike gammq's.
        if (!(x < a + 1.0)) break;
        const std::string label = "gser" + arguments;
        fuzz::Named named{{"a too large, ITMAX too small in routine gser"}};
        if (x < 0.0f) named.reports.push_back("x less than 0 in routine gser");
        if (fuzz::call(label, named, [&] { gser(&v, a, x, &gln); }))
            fuzz::probability(label.c_str(), v, !valid, "");
        break;
    }
    default: {
        // The continued fraction is meant for x >= a + 1, where gammq uses
        // it: not x = a, which is still >= a + 1 from a = 2^53 on.
        if (!(x >= a + 1.0) || x == a || !valid) break;
        const std::string label = "gcf" + arguments;
        if (fuzz::call(label, {{"a too large, ITMAX too small in gcf"}}, [&] { gcf(&v, a, x, &gln); }))
            fuzz::probability(label.c_str(), v, false, "");
    }
    }
}

void beta(fuzz::Input& input)
{
    const float a = input.value(), b = input.value(), x = input.value();
    const std::string arguments = "(" + show(a) + ", " + show(b) + ", " + show(x) + ")";
    if (input.flag()) {
        fuzz::call("betacf" + arguments, {}, [&] { betacf(a, b, x); });
        return;
    }
    const std::string label = "betai" + arguments;
    float v = 0.0f;
    fuzz::call(label, {}, [&] { v = betai(a, b, x); });
    if (x < 0.0f || x > 1.0f) {
        if (v != 0.0f) finding(label.c_str(), show(v) + " instead of 0 for x outside [0, 1]");
    } else if (finite(a) && a > 0.0f && finite(b) && b > 0.0f && !std::isnan(x)) {
        fuzz::probability(label.c_str(), v, false, "");
    }
}

void tails(fuzz::Input& input)
{
    const float x = input.value();
    if (input.flag()) {
        float e = 0.0f, mirrored = 0.0f;
        fuzz::call("erfcc", {}, [&] {
            e = erfcc(x);
            mirrored = erfcc(-x);
        });
        if (std::isnan(x)) return;
        within("erfcc", e, 0.0f, 2.0f, "x = " + show(x));
        // Exact for x >= 0, where erfcc(-x) is formed as 2 - erfcc(x); the
        // other way round, 2 - (2 - e) need not give e back.
        if (x > 0.0f && !fuzz::same(mirrored, 2.0f - e))
            finding("erfcc", "erfcc(-x) = " + show(mirrored) + ", 2 - erfcc(x) = " + show(2.0f - e) +
                                 " for x = " + show(x));
        return;
    }
    float q = 0.0f;
    fuzz::call("probks", {}, [&] { q = probks(x); });
    fuzz::probability("probks", q, std::isnan(x), "lambda = " + show(x));
}

void forward(fuzz::Input& input)
{
    const float s = input.value();
    const unsigned long n1 = input.count(200), n2 = input.count(200);
    const std::string counts = ", " + std::to_string(n1);
    float p = 0.0f;
    switch (input.pick(3)) {
    case 0: {
        const std::string label = "t_to_p(" + show(s) + counts + ")";
        fuzz::call(label, {}, [&] { p = t_to_p(s, n1); });
        if (n1 >= 1 && !std::isnan(s)) fuzz::probability(label.c_str(), p, false, "");
        break;
    }
    case 1: {
        const std::string label = "r_to_p(" + show(s) + counts + ")";
        fuzz::call(label, {}, [&] { p = r_to_p(s, n1); });
        // A NaN r gives NaN for every n, before the small-n rule.
        if (std::isnan(s)) {
            if (!std::isnan(p)) finding(label.c_str(), "p = " + show(p) + ", not NaN");
            break;
        }
        const float exact = n1 < 2 || s == 0.0f ? 1.0f : s == 1.0f ? 0.0f : -1.0f;
        if (exact >= 0.0f && p != exact) finding(label.c_str(), "p = " + show(p) + ", not " + show(exact));
        if (n1 >= 3 && s >= -1.0f && s <= 1.0f) fuzz::probability(label.c_str(), p, false, "");
        break;
    }
    default: {
        const std::string label = "F_to_p(" + show(s) + counts + ", " + std::to_string(n2) + ")";
        fuzz::call(label, {}, [&] { p = F_to_p(s, n1, n2); });
        if (s < 0.0f && p != 0.0f) finding(label.c_str(), "p = " + show(p) + " for F < 0");
        if (n1 >= 1 && n2 >= 1 && finite(s)) fuzz::probability(label.c_str(), p, false, "");
    }
    }
}

void inverse(fuzz::Input& input)
{
    const float p = input.flag() ? input.in<std::uint32_t>(0, 1u << 24) / 16777216.0f : input.value();
    const unsigned long n1 = input.count(200), n2 = input.count(200);
    const std::string arguments = "p = " + show(p) + ", counts " + std::to_string(n1) + ", " + std::to_string(n2);
    const bool in_range = unit(p);
    float v = 0.0f;
    switch (input.pick(4)) {
    case 0:
        fuzz::call("p_to_t", {}, [&] { v = p_to_t(p, n1); });
        if (in_range) within("p_to_t", v, 0.0f, 54.0f, arguments);
        break;
    case 1:
        fuzz::call("p_to_r", {}, [&] { v = p_to_r(p, n1); });
        if (v > 1.0f) finding("p_to_r", "r = " + show(v) + " above 1 for " + arguments);
        break;
    case 2:
        fuzz::call("p_to_F", {}, [&] { v = p_to_F(p, n1, n2); });
        if (in_range) within("p_to_F", v, 0.0f, 60.0f, arguments);
        break;
    default:
        fuzz::call("p_to_z", {}, [&] { v = p_to_z(p); });
        if (in_range && !(v >= 0.0f)) finding("p_to_z", "z = " + show(v) + " for " + arguments);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input input(data, size);
    switch (input.pick(6)) {
    case 0: incomplete_gamma(input); break;
    case 1: beta(input); break;
    case 2: tails(input); break;
    case 3: forward(input); break;
    case 4: inverse(input); break;
    default: {
        const double x = input.value();
        fuzz::call("gammln", {}, [&] { gammln(x); });
    }
    }
    return 0;
}
