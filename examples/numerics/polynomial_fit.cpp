// Least squares by singular value decomposition: a quadratic
// y = c1 + c2 x + c3 x^2 fitted to measurements, with the standard error of
// each coefficient from the decomposition svdfit leaves behind.
#include <cmath>
#include <cstdio>

#include "numerics/nrutil.h"
#include "numerics/svd.h"
#include "numerics/svdfit.h"

int main()
{
    const int n_data = 11;
    const int n_coef = 3;  // fpoly's basis 1, x, x^2
    const float measured_y[n_data] = {1.039f, 1.894f, 2.333f, 2.961f, 3.051f, 2.925f,
                                      2.331f, 1.701f, 0.911f, -0.172f, -1.469f};

    // Arrays are addressed from 1; u, v and w receive the decomposition.
    float* x = vector(1, n_data);
    float* y = vector(1, n_data);
    float* sigma = vector(1, n_data);
    for (int i = 1; i <= n_data; ++i) {
        x[i] = 0.5f * static_cast<float>(i - 1);
        y[i] = measured_y[i - 1];
        sigma[i] = 0.1f;
    }
    float* coef = vector(1, n_coef);
    float* w = vector(1, n_coef);
    float** u = matrix(1, n_data, 1, n_coef);
    float** v = matrix(1, n_coef, 1, n_coef);
    float** covariance = matrix(1, n_coef, 1, n_coef);

    // Singular values below 1e-5 of the largest are set to 0, so a basis
    // that is (nearly) degenerate still gives a finite, minimum-norm answer.
    float chi2;
    svdfit(x, y, sigma, n_data, coef, n_coef, u, v, w, &chi2, fpoly);
    svdvar(v, n_coef, w, covariance);

    for (int j = 1; j <= n_coef; ++j)
        std::printf("c%d = %8.4f +/- %.4f\n", j, coef[j], std::sqrt(covariance[j][j]));
    std::printf("chi-square = %.3f with %d degrees of freedom\n", chi2, n_data - n_coef);

    free_matrix(covariance, 1, n_coef, 1, n_coef);
    free_matrix(v, 1, n_coef, 1, n_coef);
    free_matrix(u, 1, n_data, 1, n_coef);
    free_vector(w, 1, n_coef);
    free_vector(coef, 1, n_coef);
    free_vector(sigma, 1, n_data);
    free_vector(y, 1, n_data);
    free_vector(x, 1, n_data);
    return 0;
}
