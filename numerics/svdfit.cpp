// Weighted linear least squares through the SVD of the design matrix, and the
// polynomial basis that goes with it.
#include "numerics/svdfit.h"
#include "numerics/svd.h"
#include "numerics/work_arrays.h"

#include <algorithm>

void svdfit(float* x, float* y, float* sigma, int n_data, float* params, int n_params, float** u,
            float** v, float* w, float* chi_square, void (*basis)(float, float*, int))
{
    *chi_square = 0.0f;
    if (n_data < 1 || n_params < 1) return;  // nothing to fit

    // Work vectors released in reverse, also when the basis or a fatal
    // report throws.
    const mapbatcher::detail::work_vector<float> rhs(1, n_data);
    const mapbatcher::detail::work_vector<float> values(1, n_params);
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

    // The basis is called for each point in turn, as above; the sums of a
    // block of points then run side by side, each its own chain, and chi^2
    // takes their residuals in order.
    constexpr int block = 8;
    // Point q's terms from block_values + q * n_params.
    const mapbatcher::detail::work_vector<float> block_values(1, 1L * block * n_params);
    float chi_square_sum = 0.0f;
    for (int i0 = 1; i0 <= n_data; i0 += block) {
        const int count = std::min(block, n_data - i0 + 1);
        for (int q = 0; q < count; q++) basis(x[i0 + q], block_values + q * n_params, n_params);
        float s[block] = {};
        for (int j = 1; j <= n_params; j++)
            for (int q = 0; q < count; q++) s[q] += params[j] * block_values[q * n_params + j];
        for (int q = 0; q < count; q++) {
            const float t = (y[i0 + q] - s[q]) / sigma[i0 + q];
            chi_square_sum += t * t;
        }
    }
    *chi_square = chi_square_sum;
}

void fpoly(float x, float* terms, int n_terms)
{
    if (n_terms < 1) return;  // no element to write
    terms[1] = 1.0f;
    for (int j = 2; j <= n_terms; j++) terms[j] = terms[j - 1] * x;
}
