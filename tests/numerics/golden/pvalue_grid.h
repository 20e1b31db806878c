// The fixed inputs of the probability conversions' golden table (pvalue.inc),
// shared by the test that checks it and by gen_pvalue, which writes it.
#pragma once

#include "numerics/stat.h"
#include "results.h"

#include <vector>

namespace golden {

// Evaluates the conversions between test statistics and p-values over fixed grids and records each
// result under the text of its call. Statistics to probabilities come first, then the inverse
// searches, then whole samples through pearsn_prob. Entries are matched with the table by position
// and name, so adding, dropping or reordering a case means regenerating the table.
inline Results pvalue_run()
{
    Results run;
    const unsigned long dfs[] = {0, 1, 2, 3, 5, 10, 30, 100, 1000, 100000};
    for (unsigned long df : dfs)
        for (int k = -40; k <= 40; k += 3) {
            // Quarters are exact in float; t runs from -10 to 9.5 in steps of 0.75 and skips 0.
            const float t = k / 4.0f;
            run.add(format("t_to_p(%.9g, %lu)", t, df), t_to_p(t, df));
        }
    for (unsigned long n : {0ul, 1ul, 2ul, 3ul, 4ul, 5ul, 10ul, 30ul, 1000ul})
        for (int k = -32; k <= 32; k += 3) {
            // The step of 3 reaches r = -1 exactly but ends at 31/32, so +1 is not covered.
            const float r = k / 32.0f;
            run.add(format("r_to_p(%.9g, %lu)", r, n), r_to_p(r, n));
        }
    // {2, 5} and {5, 2} show a swap of the two degrees of freedom, which F does not treat alike.
    const unsigned long pairs[][2] = {{1, 1}, {1, 10}, {2, 5}, {3, 3}, {5, 2}, {10, 30}, {30, 1000}, {1000, 1000}};
    for (const auto& d : pairs)
        for (float F : {-1.0f, 0.0f, 0.125f, 0.5f, 0.9f, 1.0f, 1.5f, 2.5f, 4.0f, 7.0f, 12.0f, 40.0f})
            run.add(format("F_to_p(%.9g, %lu, %lu)", F, d[0], d[1]), F_to_p(F, d[0], d[1]));

    // The searches: every reversal of the walk shows in the last bits.
    const float ps[] = {0.0f, 1e-6f, 1e-4f, 0.001f, 0.01f, 0.05f, 0.1f, 0.3f, 0.5f, 0.7f, 0.9f, 0.99f, 1.0f};
    for (float p : ps) {
        for (unsigned long df : {0ul, 1ul, 3ul, 10ul, 100ul})
            run.add(format("p_to_t(%.9g, %lu)", p, df), p_to_t(p, df));
        for (unsigned long n : {2ul, 3ul, 4ul, 10ul, 100ul})
            run.add(format("p_to_r(%.9g, %lu)", p, n), p_to_r(p, n));
        for (const auto& d : pairs)
            run.add(format("p_to_F(%.9g, %lu, %lu)", p, d[0], d[1]), p_to_F(p, d[0], d[1]));
    }

    for (int k = 0; k <= 64; k++) {
        const float p = k / 64.0f;
        run.add(format("p_to_z(%.9g)", p), p_to_z(p));
    }
    // Values outside 0..1 are deliberate; 0.99999994f and 1.9999999f are the floats just below 1
    // and 2.
    for (float p : {-1e-30f, -0.5f, 1e-7f, 0.05f, 0.3f, 0.999f, 0.99999994f, 1.5f, 1.9999999f, 2.0f, 4.0f})
        run.add(format("p_to_z(%.9g)", p), p_to_z(p));

    struct Sample {
        const char* what;
        std::vector<float> x, y;  // 1-based: element 0 unused
    };
    const Sample samples[] = {
        {"rising", {0, 1, 2, 3, 4, 5, 6}, {0, 1.5f, 1.75f, 3.25f, 3.5f, 5.5f, 5.25f}},
        {"falling", {0, 0.1f, 0.7f, 1.3f, 2.9f, 3.1f}, {0, 9, 7.5f, 8, 2, 0.25f}},
        {"weak", {0, 1, 2, 3, 4, 5, 6, 7, 8}, {0, 3, -1, 4, 1, -5, 9, -2, 6}},
        {"exact line", {0, 1, 2, 3, 4, 5}, {0, 2, 4, 6, 8, 10}},
        {"constant x, inexact mean", {0, 0.003f, 0.003f, 0.003f, 0.003f, 0.003f, 0.003f, 0.003f},
         {0, 1, 2, 3, 4, 5, 6, 8}},
        {"both constant",
         {0, 215000000, 215000000, 215000000, 215000000, 215000000, 215000000, 215000000, 215000000,
          215000000},
         {0, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f}},
    };
    for (const Sample& s : samples) {
        float r = 0, p = 0;
        // The padding element is not counted: "rising" holds 7 floats and passes n = 6.
        pearsn_prob(s.x.data(), s.y.data(), s.x.size() - 1, &r, &p, nullptr);
        run.add_all(format("pearsn_prob(%s)", s.what), {r, p});
    }
    return run;
}

}  // namespace golden
