// Weighted linear least squares through the SVD of the design matrix, and the
// polynomial basis that goes with it.
#include "numerics/svdfit.h"
#include "numerics/svd.h"

void svdfit(float* x, float* y, float* sigma, int n_data, float* params, int n_params, float** u,
            float** v, float* w, float* chi_square, void (*basis)(float, float*, int))
{
    *chi_square = 0.0f;
    if (n_data < 1 || n_params < 1) return;  // nothing to fit

    float* rhs = vector(1, n_data);
    float* values = vector(1, n_params);
    for (int i = 1; i <= n_data; i++) {
        basis(x[i], values, n_params);
        const float r = 1.0f / sigma[i];
        float* row = u[i];
        for (int j = 1; j <= n_params; j++) row[j] = values[j] * r;
        rhs[i] = y[i] * r;
    }
    svdcmp(u, n_data, n_params, w, v);

    // Singular values below 1e-5 of the largest are dropped; this also drops
    // a negative one left by a decomposition that did not converge.
    float w_max = 0.0f;
    for (int j = 1; j <= n_params; j++) {
        if (w[j] > w_max) w_max = w[j];
    }
    const float limit = static_cast<float>(1.0e-5 * w_max);
    for (int j = 1; j <= n_params; j++) {
        if (w[j] < limit) w[j] = 0.0f;
    }
    svbksb(u, w, v, n_data, n_params, rhs, params);

    for (int i = 1; i <= n_data; i++) {
        basis(x[i], values, n_params);
        float s = 0.0f;
        for (int j = 1; j <= n_params; j++) s += params[j] * values[j];
        const float t = (y[i] - s) / sigma[i];
        *chi_square += t * t;
    }
    free_vector(values, 1, n_params);
    free_vector(rhs, 1, n_data);
}

void fpoly(float x, float* terms, int n_terms)
{
    if (n_terms < 1) return;  // no element to write
    terms[1] = 1.0f;
    for (int j = 2; j <= n_terms; j++) terms[j] = terms[j - 1] * x;
}
