// Library-internal: the sums Pearson's r is formed from, shared by pearsn and
// pearsn_prob so that both see the same bits. Not exported.
#pragma once

#include <cmath>

struct CentredSums {
    float xx, yy, xy;  // Σ dx², Σ dy², Σ dx·dy about the float means
};

// Over x[1..n] and y[1..n], all in float, sums in ascending order; n = 0
// gives zeros.
CentredSums centred_sums(const float x[], const float y[], unsigned long n);

// Rounding can carry a nearly perfect r just past ±1 (1 + 2^-22 for five
// points on a line), where its p-value would be NaN; it goes back to the end.
// Every r inside keeps its bits.
inline float within_plus_minus_one(float r) { return r > 1.0f ? 1.0f : r < -1.0f ? -1.0f : r; }

// Whether x[1..n] holds a NaN. A NaN in the data must not pass for a finite
// statistic, but the guards that send degenerate samples to 0 (r = 0, "no
// correlation") compare false for it; the routines look where they fall back.
inline bool any_nan(const float x[], unsigned long n)
{
    for (unsigned long j = 1; j <= n; j++)
        if (std::isnan(x[j])) return true;
    return false;
}
