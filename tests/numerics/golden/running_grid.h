// The fixed streams of the running statistics' golden table (running.inc),
// shared by the test that checks it and by gen_running, which writes it.
#pragma once

#include "numerics/stat.h"
#include "results.h"

#include <cstdint>

namespace golden {

inline Results running_run()
{
    Results run;
    // Each stream is followed by both routines on states of their own; after
    // every pair the state and all outputs are pinned.
    struct Stream {
        const char* what;
        float x0, dx, y0, dy;  // pair i: x0 + dx i + noise, y0 + dy i + noise
        float noise;
    };
    const Stream streams[] = {
        {"rising", 1, 1, 2, 1.5f, 0.75f},
        {"falling", 0.1f, 0.3f, 9, -0.7f, 1.25f},
        {"offset", 1000, 0.01f, -250, 0.02f, 0.05f},
        {"constant x", 5, 0, 5, 1, 0.5f},
    };
    for (const Stream& s : streams) {
        float N = 0, Sx = 0, Sy = 0, Vx = 0, Vy = 0, Cxy = 0;
        float M = 0, Tx = 0, Ty = 0, Wx = 0, Wy = 0, Dxy = 0;
        std::uint32_t seed = 12345;
        for (int i = 0; i < 40; i++) {
            seed = seed * 1664525u + 1013904223u;
            const float e1 = s.noise * (static_cast<float>(seed >> 8) * 0x1p-24f - 0.5f);
            seed = seed * 1664525u + 1013904223u;
            const float e2 = s.noise * (static_cast<float>(seed >> 8) * 0x1p-24f - 0.5f);
            const float x = s.x0 + s.dx * static_cast<float>(i) + (s.dx == 0 ? 0 : e1);
            const float y = s.y0 + s.dy * static_cast<float>(i) + e2;
            float r = 0, intercept = 0, slope = 0, mean_y = 0;
            pearsn_inc(x, y, N, Sx, Sy, Vx, Vy, Cxy, &r);
            regr_inc(x, y, M, Tx, Ty, Wx, Wy, Dxy, &intercept, &slope, &mean_y);
            run.add_all(format("%s pair %d", s.what, i + 1),
                        {N, Sx, Sy, Vx, Vy, Cxy, r, intercept, slope, mean_y});
        }
    }
    return run;
}

}  // namespace golden
