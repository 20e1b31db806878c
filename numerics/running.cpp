// Correlation and regression over a stream of pairs, one pair at a time,
// in single precision. Deviations are taken from the running means just
// after each pair is counted, so the sums differ from the batch sums over
// the whole stream; callers rely on exactly these running values.
#include "numerics/running.h"

#include <cmath>
#include <limits>

namespace {

void add_pair(float x, float y, float& N, float& Sx, float& Sy, float& Vx, float& Vy, float& Cxy)
{
    N = N + 1.0f;
    Sx = Sx + x;
    Sy = Sy + y;
    const float dx = x - Sx / N;
    const float dy = y - Sy / N;
    Vx = Vx + dx * dx;
    Vy = Vy + dy * dy;
    Cxy = Cxy + dx * dy;
}

// The guards below (a positive root, Vx > 0) send a stream that met a NaN
// to r = 0 or slope = 0, a plausible "no relation". A NaN stays in its sum for
// good; only +inf and -inf in one stream leave a NaN sum too, and there IEEE
// arithmetic has no answer either.
bool stream_holds_nan(float Sx, float Sy) { return std::isnan(Sx) || std::isnan(Sy); }

}  // namespace

void pearsn_inc(float x, float y, float& N, float& Sx, float& Sy, float& Vx, float& Vy,
                float& Cxy, float* r)
{
    add_pair(x, y, N, Sx, Sy, Vx, Vy, Cxy);
    const float d = std::sqrt(Vx * Vy);
    *r = d > 0.0f ? Cxy / d : 0.0f;
    if (!(d > 0.0f) && stream_holds_nan(Sx, Sy)) *r = std::numeric_limits<float>::quiet_NaN();
}

void regr_inc(float x, float y, float& N, float& Sx, float& Sy, float& Vx, float& Vy, float& Cxy,
              float* intercept, float* slope, float* mean_y)
{
    add_pair(x, y, N, Sx, Sy, Vx, Vy, Cxy);
    float b = Vx > 0.0f ? Cxy / Vx : 0.0f;
    if (!(Vx > 0.0f) && stream_holds_nan(Sx, Sy)) b = std::numeric_limits<float>::quiet_NaN();
    *slope = b;
    *mean_y = Sy / N;
    *intercept = Sy / N - (b * Sx) / N;
}
