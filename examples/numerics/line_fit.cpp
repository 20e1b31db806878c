// Straight line y = a + b x through measurements with known standard
// deviations, with the standard errors of a and b and the probability Q that
// a chi-square as large as this one arises by chance when the line is right.
#include <cstdio>

#include "numerics/nrutil.h"
#include "numerics/sampletests.h"

int main()
{
    const int n = 10;
    const float measured_x[n] = {0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 3.5f, 4.0f, 4.5f, 5.0f};
    const float measured_y[n] = {1.55f, 2.05f, 2.35f, 2.77f, 3.01f, 3.58f, 4.22f, 4.44f, 5.01f, 5.22f};
    const float measured_sd[n] = {0.2f, 0.1f, 0.2f, 0.1f, 0.2f, 0.1f, 0.2f, 0.1f, 0.2f, 0.1f};

    // The routines read arrays from index 1: vector(1, n) is x[1..n].
    float* x = vector(1, n);
    float* y = vector(1, n);
    float* sigma = vector(1, n);
    for (int i = 1; i <= n; ++i) {
        x[i] = measured_x[i - 1];
        y[i] = measured_y[i - 1];
        sigma[i] = measured_sd[i - 1];
    }

    float a, b, sd_a, sd_b, chi2, q;
    // Weighted (flag 1): each point counts by 1/sigma^2, and Q is computed.
    // This needs at least three points; with two the process ends.
    fit(x, y, n, sigma, 1, &a, &b, &sd_a, &sd_b, &chi2, &q);
    std::printf("weighted by sigma:\n");
    std::printf("  a = %.4f +/- %.4f\n", a, sd_a);
    std::printf("  b = %.4f +/- %.4f\n", b, sd_b);
    std::printf("  chi-square = %.3f with %d degrees of freedom, Q = %.3f\n", chi2, n - 2, q);
    std::printf("  %s\n", q > 0.1f ? "Q > 0.1: the line explains the data"
                                   : "Q <= 0.1: the line or the sigmas are doubtful");

    // Unweighted (flag 0): sigma is not read, and the standard errors come
    // from the scatter about the line instead.
    fit(x, y, n, nullptr, 0, &a, &b, &sd_a, &sd_b, &chi2, &q);
    std::printf("unweighted:\n");
    std::printf("  a = %.4f +/- %.4f\n", a, sd_a);
    std::printf("  b = %.4f +/- %.4f\n", b, sd_b);

    free_vector(sigma, 1, n);
    free_vector(y, 1, n);
    free_vector(x, 1, n);
    return 0;
}
