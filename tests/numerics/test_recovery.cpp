// Fatal reports turned into exceptions, and callbacks that throw: the
// exception reaches the caller with the exact message, nothing leaks (the
// sanitize build runs LeakSanitizer on every test, and CI runs this binary
// under valgrind), and the next call on good input gives the bits that it
// gives in a process where nothing was thrown.
#include "numerics/stat.h"
#include "support.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using support::Mat;
using support::Vec;
using Results = std::vector<float>;

std::vector<std::uint32_t> bits(const Results& r)
{
    std::vector<std::uint32_t> out(r.size());
    if (!r.empty()) std::memcpy(out.data(), r.data(), r.size() * sizeof(float));
    return out;
}

// Runs compute() in a forked child, a copy of this process taken before any
// fault of the test, and returns what it computed there.
Results in_child(Results (*compute)())
{
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        close(fds[0]);
        const Results r = compute();
        const auto count = static_cast<std::uint32_t>(r.size());
        bool ok = write(fds[1], &count, sizeof count) == static_cast<ssize_t>(sizeof count);
        const auto bytes = static_cast<ssize_t>(r.size() * sizeof(float));
        ok = ok && write(fds[1], r.data(), static_cast<std::size_t>(bytes)) == bytes;
        _exit(ok ? 0 : 2);
    }
    close(fds[1]);
    std::uint32_t count = 0;
    Results r;
    std::size_t left = 0;
    if (read(fds[0], &count, sizeof count) == static_cast<ssize_t>(sizeof count)) {
        r.resize(count);
        char* at = reinterpret_cast<char*>(r.data());
        left = count * sizeof(float);
        while (left > 0) {
            const ssize_t got = read(fds[0], at, left);
            if (got <= 0) break;
            at += got;
            left -= static_cast<std::size_t>(got);
        }
    } else {
        left = 1;
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // Judged by what arrived: under valgrind the child's exit status is
    // valgrind's error count of the whole process so far.
    if (left != 0) throw std::runtime_error("the child did not deliver its results");
    return r;
}

// ---- Good calls, one per family that has a fatal path ----

Results solve()
{
    Mat a({{4, -2, 1}, {3, 6, -4}, {2, 1, 8}}), b(support::Rows{{12}, {-25}, {32}});
    gaussj(a, 3, b, 1);
    Results r;
    for (const auto& row : a.values()) r.insert(r.end(), row.begin(), row.end());
    for (const auto& row : b.values()) r.push_back(row[0]);
    return r;
}

Results incomplete_gamma()
{
    float s, c, gln_s, gln_c;
    gser(&s, 2.5f, 1.5f, &gln_s);
    gcf(&c, 2.5f, 4.0f, &gln_c);
    return {gammq(2.5f, 1.5f), gammq(0.5f, 7.0f), s, gln_s, c, gln_c};
}

Results line_fit()
{
    const float x[] = {0, 1, 2, 3, 4}, y[] = {0, 1.2f, 1.9f, 3.2f, 3.9f}, sigma[] = {0, 1, 0.5f, 1, 2};
    Results r(6);
    fit(x, y, 4, sigma, 1, &r[0], &r[1], &r[2], &r[3], &r[4], &r[5]);
    return r;
}

Results ranks()
{
    const float x[] = {0, 3, 1, 4, 1, 5, 9, 2}, y[] = {0, 2, 7, 1, 8, 2, 8, 1};
    Results r(5);
    spear(x, y, 7, &r[0], &r[1], &r[2], &r[3], &r[4]);
    Vec v{5, -1, 4, 2, 2, 0.5f};
    sort(6, v);
    const Results sorted = v.values();
    r.insert(r.end(), sorted.begin(), sorted.end());
    return r;
}

// BoxBOD (NIST StRD): y = b1 (1 - exp(-b2 x)).
void box_bod(float x, float* b, float* y, float* d, int)
{
    const float e = std::exp(-b[2] * x);
    *y = b[1] * (1.0f - e);
    d[1] = 1.0f - e;
    d[2] = b[1] * x * e;
}

// Fits BoxBOD from (b1, b2) with calls of mrqmin until `steps` steps, then
// the final call; returns params, chi^2, lambda and the covariance.
Results fit_box_bod(float b1, float b2, int steps)
{
    Vec x{1, 2, 3, 5, 7, 10}, y{109, 149, 149, 191, 213, 224}, sigma(6, 1.0f), b{b1, b2};
    std::vector<int> mask{0, 1, 1};
    Mat covariance(2), curvature(2);
    float chi2 = 0, lambda = -1;
    for (int k = 0; k < steps; k++)
        mrqmin(x, y, sigma, 6, b, mask.data(), 2, covariance, curvature, &chi2, box_bod, &lambda);
    lambda = 0;
    mrqmin(x, y, sigma, 6, b, mask.data(), 2, covariance, curvature, &chi2, box_bod, &lambda);
    Results r = b.values();
    r.push_back(chi2);
    for (const auto& row : covariance.values()) r.insert(r.end(), row.begin(), row.end());
    return r;
}

Results box_bod_from_start_2() { return fit_box_bod(100, 0.75f, 40); }

// Opens a fit of fgauss (one triple) to 20 points of 2 exp(-x^2), as the
// death tests of mrqmin do, with the given start, mask and sigma.
void open_gauss_fit(std::vector<float> params, std::vector<int> mask, bool one_sigma_nan)
{
    const int n = 20;
    const int n_params = static_cast<int>(params.size()) - 1;
    Vec x(n), y(n), sigma(n, 0.1f);
    for (int i = 1; i <= n; i++) {
        x[i] = -2.0f + 0.2f * static_cast<float>(i);
        y[i] = static_cast<float>(2 * std::exp(-double{x[i]} * x[i]));
    }
    if (one_sigma_nan) sigma[7] = std::nanf("");
    Mat covariance(n_params), curvature(n_params);
    float chi2 = 0, lambda = -1;
    mrqmin(x, y, sigma, n, params.data(), mask.data(), n_params, covariance, curvature, &chi2, fgauss,
           &lambda);
}

// ---- Every fatal report through the throwing handler ----

struct ThrowCase {
    const char* name;
    void (*fault)();
    const char* message;   // what() exactly
    Results (*after)();    // a good call of the same family
};
void PrintTo(const ThrowCase& c, std::ostream* os) { *os << c.name; }

class FatalReportThrows : public testing::TestWithParam<ThrowCase> {};

TEST_P(FatalReportThrows, WithItsMessageAndLeavesTheLibraryAsItFoundIt)
{
    const ThrowCase& c = GetParam();
    const Results fresh = in_child(c.after);
    {
        const mapbatcher_numerics::throwing_nrerror_scope throwing;
        try {
            c.fault();
            ADD_FAILURE() << "returned without a report";
        } catch (const mapbatcher_numerics::numerics_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    EXPECT_EQ(set_nrerror_handler(nullptr), nullptr) << "the guard restores the default";
    EXPECT_EQ(bits(c.after()), bits(fresh));
}

// Counts that cannot be met: negative ones, and 2^56 elements or more, kept
// low enough that no byte count overflows. The later blocks of a matrix or
// tensor fail after the earlier ones were had, which the allocator must give
// back.
constexpr long huge = 1L << 56;
const float nan = std::nanf("");

INSTANTIATE_TEST_SUITE_P(
    Allocators, FatalReportThrows,
    testing::Values(
        ThrowCase{"nrerror", [] { nrerror("bad thing"); }, "bad thing", solve},
        ThrowCase{"vector", [] { vector(1, 1L << 60); }, "allocation failure in vector()", solve},
        ThrowCase{"ivector", [] { ivector(1, -5); }, "allocation failure in ivector()", solve},
        ThrowCase{"cvector", [] { cvector(0, huge); }, "allocation failure in cvector()", solve},
        ThrowCase{"lvector", [] { lvector(1, huge); }, "allocation failure in lvector()", solve},
        ThrowCase{"dvector", [] { dvector(1, -5); }, "allocation failure in dvector()", solve},
        ThrowCase{"matrix1", [] { matrix(1, huge, 1, 1); }, "allocation failure 1 in matrix()", solve},
        ThrowCase{"matrix2", [] { matrix(1, 2, 1, huge); }, "allocation failure 2 in matrix()", solve},
        ThrowCase{"dmatrix2", [] { dmatrix(1, 3, 1, -5); }, "allocation failure 2 in matrix()", solve},
        ThrowCase{"imatrix1", [] { imatrix(1, -5, 1, 2); }, "allocation failure 1 in matrix()", solve},
        ThrowCase{"imatrix2", [] { imatrix(1, 4, 0, huge); }, "allocation failure 2 in matrix()", solve},
        ThrowCase{"submatrix", [] { submatrix(nullptr, 1, -5, 1, 1, 1, 1); },
                  "allocation failure in submatrix()", solve},
        ThrowCase{"convert", [] { convert_matrix(nullptr, 1, huge, 1, 1); },
                  "allocation failure in convert_matrix()", solve},
        ThrowCase{"f3tensor1", [] { f3tensor(1, huge, 1, 1, 1, 1); }, "allocation failure 1 in f3tensor()",
                  solve},
        ThrowCase{"f3tensor2", [] { f3tensor(1, 2, 1, huge, 1, 1); }, "allocation failure 2 in f3tensor()",
                  solve},
        ThrowCase{"f3tensor3", [] { f3tensor(1, 2, 1, 3, 1, huge); }, "allocation failure 3 in f3tensor()",
                  solve},
        ThrowCase{"c3tensor1", [] { c3tensor(1, -5, 1, 1, 1, 1); }, "allocation failure 1 in c3tensor()",
                  solve},
        ThrowCase{"c3tensor2", [] { c3tensor(1, 3, 1, -5, 1, 1); }, "allocation failure 2 in c3tensor()",
                  solve},
        ThrowCase{"c3tensor3", [] { c3tensor(1, 1, 1, 2, 1, huge); }, "allocation failure 3 in c3tensor()",
                  solve}),
    [](const testing::TestParamInfo<ThrowCase>& info) { return std::string(info.param.name); });

float out, gln;

INSTANTIATE_TEST_SUITE_P(
    Routines, FatalReportThrows,
    testing::Values(
        ThrowCase{"gaussj_dependent_rows",
                  [] {
                      Mat a({{1, 2}, {2, 4}}), b(2, 1, 1, 1.0f);
                      gaussj(a, 2, b, 1);
                  },
                  "gaussj: Singular Matrix-2", solve},
        ThrowCase{"gaussj_all_nan",
                  [] {
                      Mat a(3, 3, 1, nan), b(3, 1, 1, 1.0f);
                      gaussj(a, 3, b, 1);
                  },
                  "gaussj: Singular Matrix-1", solve},
        ThrowCase{"gammq_shape_zero", [] { gammq(0, 1); }, "Invalid arguments in routine gammq",
                  incomplete_gamma},
        ThrowCase{"gammq_negative_x", [] { gammq(1, -1); }, "Invalid arguments in routine gammq",
                  incomplete_gamma},
        ThrowCase{"gser_negative_x", [] { gser(&out, 1, -1, &gln); }, "x less than 0 in routine gser",
                  incomplete_gamma},
        ThrowCase{"gser_iteration_limit", [] { gser(&out, 0x1p30f, 0x1.00001p30f, &gln); },
                  "a too large, ITMAX too small in routine gser", incomplete_gamma},
        ThrowCase{"gcf_iteration_limit", [] { gcf(&out, 1e25f, 1e25f, &gln); },
                  "a too large, ITMAX too small in gcf", incomplete_gamma},
        ThrowCase{"fit_of_two_points",
                  [] {
                      const float x[] = {0, 1, 2}, y[] = {0, 1, 3}, sigma[] = {0, 1, 1};
                      float r[6];
                      fit(x, y, 2, sigma, 1, &r[0], &r[1], &r[2], &r[3], &r[4], &r[5]);
                  },
                  "Invalid arguments in routine gammq", line_fit},
        ThrowCase{"spear_work_vectors",
                  [] {
                      const float x[] = {0, 1};
                      float r[5];
                      spear(x, x, 1ul << 60, &r[0], &r[1], &r[2], &r[3], &r[4]);
                  },
                  "allocation failure in vector()", ranks},
        ThrowCase{"mrqmin_nan_sigma", [] { open_gauss_fit({0, 1.5f, 0.1f, 1.2f}, {0, 1, 1, 1}, true); },
                  "gaussj: Singular Matrix-1", box_bod_from_start_2},
        ThrowCase{"mrqmin_parameter_without_influence",
                  [] { open_gauss_fit({0, 1.5f, 0.1f, 1.2f, 7}, {0, 1, 1, 1, 1}, false); },
                  "gaussj: Singular Matrix-2", box_bod_from_start_2}),
    [](const testing::TestParamInfo<ThrowCase>& info) { return std::string(info.param.name); });

// ---- BoxBOD from its first start ----

TEST(BoxBodFromStart1, ThrowsSingularMatrix2AndTheNextFitIsAsInAFreshProcess)
{
    const Results fresh = in_child(box_bod_from_start_2);
    // Certified b1 = 213.809, b2 = 0.547237: the fit from start 2 gets there.
    ASSERT_EQ(fresh.size(), 7u);
    EXPECT_NEAR(fresh[0], 213.80940889, 0.01);
    EXPECT_NEAR(fresh[1], 0.54723748542, 1e-4);
    EXPECT_NEAR(fresh[2], 1168.0088766, 0.01);

    int steps = 0;
    {
        const mapbatcher_numerics::throwing_nrerror_scope throwing;
        Vec x{1, 2, 3, 5, 7, 10}, y{109, 149, 149, 191, 213, 224}, sigma(6, 1.0f), b{1, 1};
        std::vector<int> mask{0, 1, 1};
        Mat covariance(2), curvature(2);
        float chi2 = 0, lambda = -1;
        try {
            for (; steps < 100; steps++)
                mrqmin(x, y, sigma, 6, b, mask.data(), 2, covariance, curvature, &chi2, box_bod, &lambda);
            ADD_FAILURE() << "100 steps without a report";
        } catch (const mapbatcher_numerics::numerics_error& e) {
            EXPECT_STREQ(e.what(), "gaussj: Singular Matrix-2");
        }
        EXPECT_GT(b[2], 100.0f);
        // The fit was closed: a step now finds none to take and changes nothing.
        const float lambda_then = lambda;
        mrqmin(x, y, sigma, 6, b, mask.data(), 2, covariance, curvature, &chi2, box_bod, &lambda);
        EXPECT_EQ(lambda, lambda_then);
    }
    // Three rejected steps raise lambda to 1; the fourth is accepted with b2
    // near 115, where every derivative in b2 is 0 in float, and the fifth
    // call's curvature is singular.
    EXPECT_EQ(steps, 4);
    EXPECT_EQ(bits(box_bod_from_start_2()), bits(fresh));
}

// ---- Callbacks that throw ----

struct CallbackFailed : std::runtime_error {
    CallbackFailed() : std::runtime_error("callback failed") {}
};

// The basis (or model) call on which the callback throws; 0: never.
thread_local int throw_on_call = 0;
thread_local int calls = 0;

void counted() {
    if (++calls == throw_on_call) throw CallbackFailed();
}

void throwing_poly(float x, float* terms, int n)
{
    counted();
    fpoly(x, terms, n);
}

void throwing_gauss(float x, float* p, float* y, float* d, int n)
{
    counted();
    fgauss(x, p, y, d, n);
}

Results poly_fit()
{
    const int n = 12, terms = 4;
    Vec x(n), y(n), sigma(n, 0.5f), params(terms), w(terms);
    for (int i = 1; i <= n; i++) {
        x[i] = 0.25f * static_cast<float>(i);
        y[i] = 1.0f + x[i] * (0.5f - x[i] * (0.75f - 0.125f * x[i])) + (i % 3 == 0 ? 0.01f : -0.005f);
    }
    Mat u(n, terms), v(terms);
    float chi2 = -1;
    svdfit(x, y, sigma, n, params, terms, u, v, w, &chi2, throwing_poly);
    Results r = params.values();
    r.push_back(chi2);
    const Results ws = w.values();
    r.insert(r.end(), ws.begin(), ws.end());
    return r;
}

Results gauss_fit()
{
    const int n = 20;
    Vec x(n), y(n), sigma(n, 0.1f), params{1.5f, 0.2f, 1.3f};
    for (int i = 1; i <= n; i++) {
        x[i] = -2.0f + 0.2f * static_cast<float>(i);
        y[i] = static_cast<float>(2 * std::exp(-double{x[i]} * x[i]));
    }
    std::vector<int> mask{0, 1, 1, 1};
    Mat covariance(3), curvature(3);
    float chi2 = 0, lambda = -1;
    for (int k = 0; k < 8; k++)
        mrqmin(x, y, sigma, n, params, mask.data(), 3, covariance, curvature, &chi2, throwing_gauss, &lambda);
    lambda = 0;
    mrqmin(x, y, sigma, n, params, mask.data(), 3, covariance, curvature, &chi2, throwing_gauss, &lambda);
    Results r = params.values();
    r.push_back(chi2);
    for (const auto& row : covariance.values()) r.insert(r.end(), row.begin(), row.end());
    return r;
}

struct CallbackCase {
    const char* name;
    Results (*run)();
    int throw_on_call;
};
void PrintTo(const CallbackCase& c, std::ostream* os) { *os << c.name; }

class CallbackThrows : public testing::TestWithParam<CallbackCase> {};

TEST_P(CallbackThrows, PassesThroughAndTheNextFitIsNormal)
{
    const CallbackCase& c = GetParam();
    throw_on_call = 0;
    const Results fresh = in_child(c.run);
    calls = 0;
    throw_on_call = c.throw_on_call;
    EXPECT_THROW(c.run(), CallbackFailed);
    EXPECT_EQ(calls, c.throw_on_call);
    throw_on_call = 0;
    EXPECT_EQ(bits(c.run()), bits(fresh));
}

// svdfit calls its basis for the 12 points while it builds the system, then
// for each again for chi^2; mrqmin's model runs 20 times per evaluation, twice
// in the initial call and once in each later step.
INSTANTIATE_TEST_SUITE_P(
    Fits, CallbackThrows,
    testing::Values(CallbackCase{"svdfit_first_point", poly_fit, 1},
                    CallbackCase{"svdfit_building_the_system", poly_fit, 7},
                    CallbackCase{"svdfit_in_chi_square", poly_fit, 12 + 9},
                    CallbackCase{"mrqmin_initial_curvature", gauss_fit, 3},
                    CallbackCase{"mrqmin_first_trial", gauss_fit, 20 + 5},
                    CallbackCase{"mrqmin_later_step", gauss_fit, 4 * 20 + 11}),
    [](const testing::TestParamInfo<CallbackCase>& info) { return std::string(info.param.name); });

}  // namespace
