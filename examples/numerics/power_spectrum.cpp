// Power spectrum of a sampled signal with realft: 64 samples at 128 Hz of
// an offset of 0.25, a sine of amplitude 1 at 8 Hz and a cosine of
// amplitude 0.5 at 20 Hz.
#include <cmath>
#include <cstdio>

#include "numerics/fft.h"
#include "numerics/nrutil.h"

int main()
{
    const unsigned long n = 64;  // realft needs a power of two
    const double rate = 128.0;   // samples per second
    const double two_pi = 6.283185307179586;

    float* data = vector(1, n);
    for (unsigned long k = 0; k < n; ++k) {
        const double t = static_cast<double>(k) / rate;
        data[k + 1] = static_cast<float>(0.25 + std::sin(two_pi * 8.0 * t) + 0.5 * std::cos(two_pi * 20.0 * t));
    }
    double mean_square = 0.0;
    for (unsigned long k = 1; k <= n; ++k)
        mean_square += static_cast<double>(data[k]) * data[k];
    mean_square /= static_cast<double>(n);

    // In place. Afterwards data[1] is H_0, data[2] is H_{n/2}, and
    // data[2m+1], data[2m+2] are the real and imaginary parts of H_m.
    realft(data, n, 1);

    // One-sided power per frequency m * rate / n: the n - m term folded onto
    // m, scaled so that the powers add up to the signal's mean square.
    const double scale = 1.0 / (static_cast<double>(n) * n);
    std::printf("frequency   power\n");
    double total = 0.0;
    for (unsigned long m = 0; m <= n / 2; ++m) {
        double power;
        if (m == 0 || m == n / 2) {
            const double h = m == 0 ? data[1] : data[2];
            power = h * h * scale;
        } else {
            const double re = data[2 * m + 1], im = data[2 * m + 2];
            power = 2.0 * (re * re + im * im) * scale;
        }
        total += power;
        if (power >= 1e-4)
            std::printf("%6.1f Hz   %.4f\n", static_cast<double>(m) * rate / n, power);
    }
    std::printf("sum of the powers %.4f, mean square of the signal %.4f\n", total, mean_square);

    free_vector(data, 1, n);
    return 0;
}
