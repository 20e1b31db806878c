// Library-internal: the sums Pearson's r is formed from, shared by pearsn and
// pearsn_prob so that both see the same bits. Not exported.
#pragma once

struct CentredSums {
    float xx, yy, xy;  // Σ dx², Σ dy², Σ dx·dy about the float means
};

// Over x[1..n] and y[1..n], all in float, sums in ascending order; n = 0
// gives zeros.
CentredSums centred_sums(const float x[], const float y[], unsigned long n);
