// Incremental correlation and regression over a stream of pairs.
// Conventions shared by every numeric routine (float data, 1-based
// index-range arrays, nrerror, thread tags): numerics/stat.h.
#pragma once

#include "mapbatcher_export.h"

// One call per (x, y) pair of a stream. The caller owns the state N, Sx, Sy,
// Vx, Vy, Cxy (count, sums, and sums of squared and crossed deviations from
// the running means just after each pair), sets all six to 0 to start a
// stream, and may share one state between both routines (each call adds its
// pair). Single precision; counts are exact up to 2^24 pairs. NaN or infinite
// inputs stay in the sums until the caller restarts. Once a NaN has entered
// (Sx or Sy is NaN, as also after +inf and -inf in one sample), r, slope and
// intercept are NaN, never the 0 of the guards below.

// Adds the pair; *r = Cxy / sqrt(Vx Vy), or 0 when that root is not positive.
MAPBATCHER_EXPORT void pearsn_inc(float x, float y, float& N, float& Sx, float& Sy, float& Vx,
                                  float& Vy, float& Cxy, float* r);
// Adds the pair; regression of y on x: *slope = Cxy / Vx (0 unless Vx > 0),
// *mean_y = Sy / N, *intercept = Sy / N - slope Sx / N.
MAPBATCHER_EXPORT void regr_inc(float x, float y, float& N, float& Sx, float& Sy, float& Vx,
                                float& Vy, float& Cxy, float* intercept, float* slope,
                                float* mean_y);
