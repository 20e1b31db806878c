// Levenberg-Marquardt fit of a Gaussian peak y = B exp(-((x - E) / G)^2)
// with fgauss as the model. mrqmin takes one step per call and the caller
// decides when to stop:
//   lambda < 0   opens the fit and takes the first step;
//   lambda > 0   takes a step: accepted if chi-square fell (lambda shrinks
//                tenfold), rejected otherwise (lambda grows tenfold);
//   lambda == 0  closes the fit and fills the covariance matrix.
// The open fit lives inside mrqmin: one fit at a time per process.
#include <cmath>
#include <cstdio>

#include "numerics/mrqmin.h"
#include "numerics/nrutil.h"

int main()
{
    const int n_data = 25;  // x = -2, -1.75, ..., 4
    const float measured_y[n_data] = {0.018f, 0.169f, 0.351f, 0.363f, 0.695f, 1.026f, 1.375f,
                                      1.863f, 2.254f, 2.549f, 2.924f, 3.030f, 2.994f, 2.814f,
                                      2.431f, 2.015f, 1.517f, 1.209f, 0.800f, 0.531f, 0.286f,
                                      0.160f, 0.091f, 0.127f, -0.070f};
    const int n_params = 3;

    float* x = vector(1, n_data);
    float* y = vector(1, n_data);
    float* sigma = vector(1, n_data);
    for (int i = 1; i <= n_data; ++i) {
        x[i] = -2.0f + 0.25f * static_cast<float>(i - 1);
        y[i] = measured_y[i - 1];
        sigma[i] = 0.05f;
    }
    // Start from a rough guess of height B, centre E and width G (far too
    // low and wide); fit all three (a 0 in the mask holds one fixed).
    float* params = vector(1, n_params);
    params[1] = 1.0f;
    params[2] = 0.0f;
    params[3] = 3.0f;
    int* fit_mask = ivector(1, n_params);
    for (int j = 1; j <= n_params; ++j)
        fit_mask[j] = 1;
    float** covariance = matrix(1, n_params, 1, n_params);
    float** curvature = matrix(1, n_params, 1, n_params);

    float chi2;
    float lambda = -1.0f;
    mrqmin(x, y, sigma, n_data, params, fit_mask, n_params, covariance, curvature, &chi2, fgauss,
           &lambda);
    std::printf("call  chi-square  lambda\n");
    std::printf("%4d %11.3f  %.0e  opens the fit\n", 1, chi2, lambda);

    // Stop once an accepted step lowers chi-square by less than 0.1 %; a
    // rejected step says nothing about convergence.
    for (int call = 2; call <= 50; ++call) {
        const float before = chi2;
        mrqmin(x, y, sigma, n_data, params, fit_mask, n_params, covariance, curvature, &chi2,
               fgauss, &lambda);
        const bool accepted = chi2 < before;
        std::printf("%4d %11.3f  %.0e  %s\n", call, chi2, lambda, accepted ? "accepted" : "rejected");
        if (accepted && before - chi2 < 1e-3f * before)
            break;
    }

    lambda = 0.0f;
    mrqmin(x, y, sigma, n_data, params, fit_mask, n_params, covariance, curvature, &chi2, fgauss,
           &lambda);
    const char* names[] = {"", "height B", "centre E", "width  G"};
    for (int j = 1; j <= n_params; ++j)
        std::printf("%s = %.4f +/- %.4f\n", names[j], params[j], std::sqrt(covariance[j][j]));
    std::printf("chi-square = %.3f with %d degrees of freedom\n", chi2, n_data - n_params);

    free_matrix(curvature, 1, n_params, 1, n_params);
    free_matrix(covariance, 1, n_params, 1, n_params);
    free_ivector(fit_mask, 1, n_params);
    free_vector(params, 1, n_params);
    free_vector(sigma, 1, n_data);
    free_vector(y, 1, n_data);
    free_vector(x, 1, n_data);
    return 0;
}
