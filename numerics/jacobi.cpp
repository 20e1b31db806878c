// Cyclic Jacobi rotations for a symmetric matrix, and the descending sort of
// its eigenpairs.
//
// The sweep loop ends only when the off-diagonal magnitudes sum to exactly
// zero; from the fifth sweep on, elements too small to change either diagonal
// entry are set to zero without a rotation, which is what lets that exact test
// be met. The diagonal changes of a sweep are gathered in z and folded into b
// at its end, so d is re-formed from b each sweep rather than drifting by many
// small updates.
#include "numerics/jacobi.h"

#include <cmath>

namespace {

constexpr int max_sweeps = 50;

// x <- x - s (y + x tau), y <- y + s (x - y tau), both from the old pair.
void rotate(float& x, float& y, float s, float tau)
{
    const float g = x, h = y;
    x = g - s * (h + g * tau);
    y = h + s * (g - h * tau);
}

}  // namespace

void jacobi(float** a, int n, float* d, float** v, int* rotations)
{
    *rotations = 0;
    if (n < 1) return;  // no element to touch; vector(1, n) would not be met for n < 0
    float* b = vector(1, n);
    float* z = vector(1, n);
    for (int p = 1; p <= n; p++) {
        for (int q = 1; q <= n; q++) v[p][q] = 0.0f;
        v[p][p] = 1.0f;
    }
    for (int p = 1; p <= n; p++) {
        b[p] = d[p] = a[p][p];
        z[p] = 0.0f;
    }
    if (n < 2) {
        free_vector(b, 1, n);
        free_vector(z, 1, n);
        return;
    }
    for (int sweep = 1; sweep <= max_sweeps; sweep++) {
        float sm = 0.0f;
        for (int p = 1; p <= n - 1; p++)
            for (int q = p + 1; q <= n; q++) sm = sm + std::fabs(a[p][q]);
        if (sm == 0.0f) {
            free_vector(b, 1, n);
            free_vector(z, 1, n);
            return;
        }
        const float tresh =
            sweep < 4 ? static_cast<float>(0.2 * static_cast<double>(sm) / static_cast<double>(n * n))
                      : 0.0f;
        for (int p = 1; p <= n - 1; p++) {
            for (int q = p + 1; q <= n; q++) {
                const float g = 100.0f * std::fabs(a[p][q]);
                if (sweep > 4 && std::fabs(d[p]) + g == std::fabs(d[p]) &&
                    std::fabs(d[q]) + g == std::fabs(d[q])) {
                    a[p][q] = 0.0f;
                } else if (std::fabs(a[p][q]) > tresh) {
                    float h = d[q] - d[p];
                    float t;
                    if (std::fabs(h) + g == std::fabs(h)) {
                        t = a[p][q] / h;
                    } else {
                        const float theta =
                            static_cast<float>(0.5 * static_cast<double>(h) / static_cast<double>(a[p][q]));
                        t = static_cast<float>(
                            1.0 / (std::fabs(static_cast<double>(theta)) +
                                   std::sqrt(1.0 + static_cast<double>(theta * theta))));
                        if (theta < 0.0f) t = -t;
                    }
                    const float c = static_cast<float>(1.0 / std::sqrt(static_cast<double>(t * t + 1.0f)));
                    const float s = t * c;
                    const float tau = static_cast<float>(static_cast<double>(s) / (1.0 + static_cast<double>(c)));
                    h = t * a[p][q];
                    z[p] = z[p] - h;
                    z[q] = z[q] + h;
                    d[p] = d[p] - h;
                    d[q] = d[q] + h;
                    a[p][q] = 0.0f;
                    // Only the upper triangle is touched: the pairs are picked
                    // so that every element has its row index first.
                    for (int j = 1; j <= p - 1; j++) rotate(a[j][p], a[j][q], s, tau);
                    for (int j = p + 1; j <= q - 1; j++) rotate(a[p][j], a[j][q], s, tau);
                    for (int j = q + 1; j <= n; j++) rotate(a[p][j], a[q][j], s, tau);
                    for (int j = 1; j <= n; j++) rotate(v[j][p], v[j][q], s, tau);
                    ++*rotations;
                }
            }
        }
        for (int p = 1; p <= n; p++) {
            b[p] = b[p] + z[p];
            d[p] = b[p];
            z[p] = 0.0f;
        }
    }
    nrerror("Too many iterations in routine jacobi");
}

void eigsrt(float* d, float** v, int n)
{
    for (int i = 1; i < n; i++) {
        int k = i;
        float p = d[i];
        for (int j = i + 1; j <= n; j++)
            if (d[j] >= p) {
                k = j;
                p = d[j];
            }
        if (k != i) {
            d[k] = d[i];
            d[i] = p;
            for (int j = 1; j <= n; j++) {
                const float t = v[j][i];
                v[j][i] = v[j][k];
                v[j][k] = t;
            }
        }
    }
}
