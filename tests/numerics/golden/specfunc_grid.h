// The fixed inputs of the special functions' golden table (specfunc.inc),
// shared by the test that checks it and by gen_specfunc, which writes it.
#pragma once

#include "numerics/stat.h"
#include "results.h"

namespace golden {

inline Results specfunc_run()
{
    Results run;
    for (int k = 1; k <= 96; k++) {
        const double x = k / 8.0;
        run.add(format("gammln(%.17g)", x), gammln(x));
    }
    for (double x : {1e-300, 1e-3, 0.1, 123.456, 1e5, 1e10, 1e30})
        run.add(format("gammln(%.17g)", x), gammln(x));

    // Both sides of the switch point, and shapes large enough to need many
    // steps of the fraction.
    const float shapes[] = {0.5f, 1, 2, 3.5f, 7, 12, 30, 100, 1000};
    for (float a : shapes)
        for (float b : shapes)
            for (int k = 1; k < 64; k += 3) {
                const float x = k / 64.0f;
                run.add(format("betai(%.9g, %.9g, %.9g)", a, b, x), betai(a, b, x));
            }
    for (float x : {-0.1f, 0.0f, 1e-6f, 0.99999994f, 1.0f, 1.1f})
        run.add(format("betai(2, 3, %.9g)", x), betai(2, 3, x));
    for (double a : {0.5, 3.0, 40.0})
        for (double x : {0.1, 0.6})
            run.add(format("betacf(%.17g, 2.5, %.17g)", a, x), betacf(a, 2.5, x));

    const float gamma_shapes[] = {1e-3f, 0.5f, 1, 2, 3, 5, 10, 30, 100, 300};
    for (float a : gamma_shapes)
        for (float f : {0.0f, 0.01f, 0.25f, 0.5f, 0.9f, 1.0f, 1.5f, 2.0f, 4.0f}) {
            const float x = a * f;
            run.add(format("gammq(%.9g, %.9g)", a, x), gammq(a, x));
        }
    // Around the switch at x = a + 1.
    for (float a : {0.5f, 2.0f, 10.0f, 100.0f})
        for (float d : {-0.25f, 0.0f, 0.25f}) {
            const float x = a + 1 + d;
            run.add(format("gammq(%.9g, %.9g)", a, x), gammq(a, x));
        }
    // Small shapes, where 1 - P leaves the float grid near 0.
    for (float a : {1.65048162e-12f, 1e-6f})
        for (float x : {1.65048164e-14f, 1e-8f, 0.5f}) run.add(format("gammq(%.9g, %.9g)", a, x), gammq(a, x));
    for (float a : {0.5f, 3.0f, 10.0f})
        for (float x : {0.3f, 2.0f, 5.0f, 12.0f}) {
            float p = 0, q = 0, gln_s = 0, gln_c = 0;
            gser(&p, a, x, &gln_s);
            gcf(&q, a, x, &gln_c);
            run.add_all(format("gser_gcf(%.9g, %.9g)", a, x), {p, gln_s, q, gln_c});
        }

    for (int k = -256; k <= 640; k++) {
        const float x = k / 64.0f;
        run.add(format("erfcc(%.9g)", x), erfcc(x));
    }
    for (float x : {1e-20f, 1e-7f, 0.001f, 0.3f, 0.7f, 1.3f, 2.9f, 4.4f, 20.0f})
        run.add(format("erfcc(%.9g)", x), erfcc(x));

    for (int k = 0; k <= 192; k++) {
        const float lambda = k / 64.0f;
        run.add(format("probks(%.9g)", lambda), probks(lambda));
    }
    // Near the smallest lambda whose series settles, where float rounding of
    // the alternating sum leaves 1.
    for (float lambda : {0.03f, 0.0309143756f, 0.031f, 0.0311965942f, 0.05f, 0.1f, 0.2f, 30.0f})
        run.add(format("probks(%.9g)", lambda), probks(lambda));
    return run;
}

}  // namespace golden
