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
    const float a = input.value(), x = input.value();
    const std::string arguments = "a = " + show(a) + ", x = " + show(x);
    const bool valid = finite(a) && a > 0.0f && finite(x) && x >= 0.0f;
    switch (input.pick(3)) {
    case 0: {
        float q = 0.0f;
        const bool invalid = x < 0.0f || a <= 0.0f;
        if (fuzz::call("gammq", fuzz::named_if(invalid, "Invalid arguments in routine gammq"),
                       [&] { q = gammq(a, x); }) &&
            valid && !unit(q))
            finding("gammq", "Q = " + show(q) + " outside [0, 1] for " + arguments);
        break;
    }
    case 1: {
        // The series is meant for x < a + 1.
        if (!(x < a + 1.0)) break;
        float p = 0.0f, gln = 0.0f;
        // Its header names the exhausted series, unlike gammq's.
        fuzz::Named named{{"a too large, ITMAX too small in routine gser"}};
        if (x < 0.0f) named.reports.push_back("x less than 0 in routine gser");
        if (fuzz::call("gser", named,
                       [&] { gser(&p, a, x, &gln); }) &&
            valid && !unit(p))
            finding("gser", "P = " + show(p) + " outside [0, 1] for " + arguments);
        break;
    }
    default: {
        // The continued fraction is meant for x >= a + 1.
        if (!(x >= a + 1.0) || !valid) break;
        float q = 0.0f, gln = 0.0f;
        if (fuzz::call("gcf", {{"a too large, ITMAX too small in gcf"}}, [&] { gcf(&q, a, x, &gln); }) && !unit(q))
            finding("gcf", "Q = " + show(q) + " outside [0, 1] for " + arguments);
    }
    }
}

void beta(fuzz::Input& input)
{
    const float a = input.value(), b = input.value(), x = input.value();
    const std::string arguments = "a = " + show(a) + ", b = " + show(b) + ", x = " + show(x);
    if (input.flag()) {
        fuzz::call("betacf", {}, [&] { betacf(a, b, x); });
        return;
    }
    float v = 0.0f;
    fuzz::call("betai", {}, [&] { v = betai(a, b, x); });
    if (x < 0.0f || x > 1.0f) {
        if (v != 0.0f) finding("betai", show(v) + " instead of 0 for " + arguments);
    } else if (finite(a) && a > 0.0f && finite(b) && b > 0.0f && !std::isnan(x) && !unit(v)) {
        finding("betai", show(v) + " outside [0, 1] for " + arguments);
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
        if (!fuzz::same(mirrored, 2.0f - e) && x != 0.0f)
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
    const std::string arguments = "statistic " + show(s) + ", counts " + std::to_string(n1) + ", " + std::to_string(n2);
    float p = 0.0f;
    switch (input.pick(3)) {
    case 0:
        fuzz::call("t_to_p", {}, [&] { p = t_to_p(s, n1); });
        if (n1 >= 1 && !std::isnan(s) && !unit(p)) finding("t_to_p", "p = " + show(p) + " for " + arguments);
        break;
    case 1:
        fuzz::call("r_to_p", {}, [&] { p = r_to_p(s, n1); });
        if ((n1 >= 3 && s >= -1.0f && s <= 1.0f) || n1 < 2)
            if (!unit(p)) finding("r_to_p", "p = " + show(p) + " for " + arguments);
        break;
    default:
        fuzz::call("F_to_p", {}, [&] { p = F_to_p(s, n1, n2); });
        if (((n1 >= 1 && n2 >= 1 && finite(s)) || s < 0.0f) && !unit(p))
            finding("F_to_p", "p = " + show(p) + " for " + arguments);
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
