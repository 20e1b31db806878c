#include "numerics/stat.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using support::FatalCase;

// Opens a fit of fgauss to one Gaussian (2, 0, 1) sampled at 20 points with
// sigma 0.1, fitting the parameters whose mask entry is set; the process is
// meant to end inside, so nothing is released.
void open_fit(std::vector<float> params, std::vector<int> mask, bool one_sigma_nan)
{
    const int n = 20;
    const int n_params = static_cast<int>(params.size()) - 1;
    std::vector<float> x(n + 1), y(n + 1), sigma(n + 1, 0.1f);
    for (int i = 1; i <= n; i++) {
        x[i] = -2.0f + 0.2f * static_cast<float>(i);
        y[i] = static_cast<float>(2 * std::exp(-double{x[i]} * x[i]));
    }
    if (one_sigma_nan) sigma[7] = std::nanf("");
    float** covariance = matrix(1, n_params, 1, n_params);
    float** curvature = matrix(1, n_params, 1, n_params);
    float chi2 = 0, lambda = -1;
    mrqmin(x.data(), y.data(), sigma.data(), n, params.data(), mask.data(), n_params, covariance,
           curvature, &chi2, fgauss, &lambda);
}

class MrqminDeathTest : public support::FatalTest {};

TEST_P(MrqminDeathTest, EndsWithItsReport) { expect_fatal(); }

INSTANTIATE_TEST_SUITE_P(
    Mrqmin, MrqminDeathTest,
    testing::Values(
        // Every curvature entry NaN: gaussj's first pass finds no pivot and
        // reuses column 1, the second raises its count to 2 and the third
        // meets it. (With fewer than three fitted parameters the fit runs on
        // in NaN.)
        FatalCase{"nan_sigma", [] { open_fit({0, 1.5f, 0.1f, 1.2f}, {0, 1, 1, 1}, true); },
                  "gaussj: Singular Matrix-1"},
        // A fourth parameter beyond the last whole triple: fgauss gives it
        // derivative 0, a zero row and column.
        FatalCase{"parameter_without_influence",
                  [] { open_fit({0, 1.5f, 0.1f, 1.2f, 7}, {0, 1, 1, 1, 1}, false); },
                  "gaussj: Singular Matrix-2"}),
    support::fatal_case_name);

}  // namespace
