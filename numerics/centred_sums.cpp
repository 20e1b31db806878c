#include "numerics/centred_sums.h"

CentredSums centred_sums(const float x[], const float y[], unsigned long n)
{
    CentredSums sums{0.0f, 0.0f, 0.0f};
    if (n == 0) return sums;
    const float count = static_cast<float>(n);
    float sx = 0.0f;
    float sy = 0.0f;
    for (unsigned long j = 1; j <= n; j++) {
        sx += x[j];
        sy += y[j];
    }
    const float mx = sx / count;
    const float my = sy / count;
    for (unsigned long j = 1; j <= n; j++) {
        const float dx = x[j] - mx;
        const float dy = y[j] - my;
        sums.xx += dx * dx;
        sums.yy += dy * dy;
        sums.xy += dx * dy;
    }
    return sums;
}
