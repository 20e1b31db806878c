#include "numerics/centred_sums.h"

CentredSums centred_sums(const float x[], const float y[], unsigned long n)
{
    CentredSums sums{0.0f, 0.0f, 0.0f};
    if (n == 0) return sums;
    const float count = static_cast<float>(n);
    float sx = 0.0f;
    float sy = 0.0f;
    bool x_constant = true;
    bool y_constant = true;
    for (unsigned long j = 1; j <= n; j++) {
        sx += x[j];
        sy += y[j];
        x_constant = x_constant && x[j] == x[1];
        y_constant = y_constant && y[j] == y[1];
    }
    // A constant sample is its own mean. Its float mean can miss by round-off
    // and leave equal nonzero deviations that correlate with anything: seven
    // values 0.003 against 1..6, 8 gave r = -3e-8, and nine 215000000 against
    // nine 0.1 gave r = 1.
    const float mx = x_constant ? x[1] : sx / count;
    const float my = y_constant ? y[1] : sy / count;
    for (unsigned long j = 1; j <= n; j++) {
        const float dx = x[j] - mx;
        const float dy = y[j] - my;
        sums.xx += dx * dx;
        sums.yy += dy * dy;
        sums.xy += dx * dy;
    }
    return sums;
}
