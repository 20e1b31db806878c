// Least squares by SVD, covariance reordering and Levenberg-Marquardt.
// Contracts checked, as their headers state them:
// - svdfit with a size below 1 sets chi-square 0 and touches no array;
// - covsrt spreads the packed block to the fitted parameters' rows and
//   columns and zeroes those of the fixed ones;
// - fgauss gives a left-over parameter derivative 0; fpoly with no terms
//   writes nothing;
// - mrqmin, over a whole fit: an accepted step (chi-square strictly lower)
//   multiplies lambda by 0.1 in double, a rejected one multiplies it by 10 and
//   restores chi-square; fixed parameters never change; closing leaves
//   params and chi-square and gives a covariance that is zero in the fixed
//   parameters' rows and columns; a call with lambda >= 0 and no open fit
//   changes nothing. It ends the process only with "gaussj: Singular
//   Matrix-2", or with "Singular Matrix-1" when NaN or infinity reached the
//   curvature (a non-finite input, or one that overflows) or the curvature
//   is singular to float precision (its elimination may overflow).
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "numerics/stat.h"

namespace {

using fuzz::finding;
using fuzz::show;

// 1-based float matrix rows x cols (at least 1 x 1).
struct Matrix {
    Matrix(int r, int c) : rows(std::max(r, 1)), cols(std::max(c, 1)), m(matrix(1, rows, 1, cols)) {}
    ~Matrix() { free_matrix(m, 1, rows, 1, cols); }
    Matrix(const Matrix&) = delete;
    Matrix& operator=(const Matrix&) = delete;
    std::vector<float> flat() const { return {&m[1][1], &m[1][1] + rows * cols}; }
    int rows, cols;
    float** m;
};

// 1-based copy of v (at least one element).
struct Vector {
    explicit Vector(const std::vector<float>& v) : n(std::max<long>(static_cast<long>(v.size()), 1)), p(vector(1, n))
    {
        p[1] = 0.0f;
        std::copy(v.begin(), v.end(), p + 1);
    }
    ~Vector() { free_vector(p, 1, n); }
    Vector(const Vector&) = delete;
    Vector& operator=(const Vector&) = delete;
    long n;
    float* p;
};

bool finite(const std::vector<float>& v)
{
    return std::all_of(v.begin(), v.end(), [](float x) { return std::isfinite(x); });
}

// Whether the n x n row-major block is singular to float precision: a pivot
// of its elimination in double, with full pivoting, at or below n float
// roundings of its largest entry.
bool nearly_singular(std::vector<double> a, int n)
{
    const auto at = [&](int i, int j) -> double& { return a[static_cast<std::size_t>(i * n + j)]; };
    double largest = 0.0;
    for (double x : a) largest = std::max(largest, std::fabs(x));
    const double floor = largest * n * FLT_EPSILON;
    std::vector<bool> done(static_cast<std::size_t>(n), false);
    for (int step = 0; step < n; ++step) {
        int pr = -1, pc = -1;
        double best = -1.0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                if (!done[static_cast<std::size_t>(i)] && !done[static_cast<std::size_t>(j)] &&
                    std::fabs(at(i, j)) > best) {
                    best = std::fabs(at(i, j));
                    pr = i;
                    pc = j;
                }
        if (best <= floor) return true;
        // Keep the pivot on the diagonal: exchange rows pr and pc.
        for (int j = 0; j < n; ++j) std::swap(at(pr, j), at(pc, j));
        done[static_cast<std::size_t>(pc)] = true;
        for (int i = 0; i < n; ++i) {
            if (done[static_cast<std::size_t>(i)]) continue;
            const double f = at(i, pc) / at(pc, pc);
            for (int j = 0; j < n; ++j) at(i, j) -= f * at(pc, j);
        }
    }
    return false;
}

void linear(fuzz::Input& input)
{
    const int n_data = input.in<int>(-1, 40), n_params = input.in<int>(-1, 6);
    const std::size_t nd = static_cast<std::size_t>(std::max(n_data, 0));
    Vector x(input.values(nd)), y(input.values(nd)), sigma(input.values(nd)), w(std::vector<float>(7, -3.0f)),
        params(std::vector<float>(7, -3.0f));
    Matrix u(n_data, n_params), v(n_params, n_params);
    std::fill(&u.m[1][1], &u.m[1][1] + u.rows * u.cols, -3.0f);
    const std::vector<float> u_before = u.flat();
    float chi = -1.0f;
    fuzz::call("svdfit", {}, [&] { svdfit(x.p, y.p, sigma.p, n_data, params.p, n_params, u.m, v.m, w.p, &chi, fpoly); });
    if ((n_data < 1 || n_params < 1) &&
        (chi != 0.0f || params.p[1] != -3.0f || w.p[1] != -3.0f || !fuzz::same(u.flat(), u_before)))
        finding("svdfit", "sizes " + std::to_string(n_data) + ", " + std::to_string(n_params) +
                              " did not leave chi-square 0 and the arrays untouched");
}

void reorder(fuzz::Input& input)
{
    const int n_params = input.in<int>(0, 8);
    std::vector<int> mask(static_cast<std::size_t>(n_params) + 1, 0);
    int fitted = 0;
    for (int j = 1; j <= n_params; ++j) fitted += (mask[static_cast<std::size_t>(j)] = input.flag() ? input.in<int>(-2, 2) : 0) != 0;
    // The stated count, or now and then a wrong one: it must stay inside the matrix.
    const bool consistent = input.pick(4) != 0;
    const int n_fit = consistent ? fitted : input.in<int>(0, 10);
    Matrix c(n_params, n_params);
    for (int i = 1; i <= c.rows; ++i)
        for (int j = 1; j <= c.cols; ++j) c.m[i][j] = input.value();
    const std::vector<float> before = c.flat();
    fuzz::call("covsrt", {}, [&] { covsrt(c.m, n_params, mask.data(), n_fit); });
    if (!consistent) return;
    // position[j]: the packed index of fitted parameter j, 0 for fixed ones.
    std::vector<int> position(static_cast<std::size_t>(n_params) + 1, 0);
    for (int j = 1, k = 0; j <= n_params; ++j)
        if (mask[static_cast<std::size_t>(j)] != 0) position[static_cast<std::size_t>(j)] = ++k;
    for (int i = 1; i <= n_params; ++i)
        for (int j = 1; j <= n_params; ++j) {
            const int pi = position[static_cast<std::size_t>(i)], pj = position[static_cast<std::size_t>(j)];
            const float expected =
                pi != 0 && pj != 0 ? before[static_cast<std::size_t>((pi - 1) * c.cols + pj - 1)] : 0.0f;
            if (!fuzz::same(c.m[i][j], expected))
                finding("covsrt", "covariance[" + std::to_string(i) + "][" + std::to_string(j) + "] is " +
                                      show(c.m[i][j]) + ", expected " + show(expected));
        }
}

void models(fuzz::Input& input)
{
    const int n = input.in<int>(-1, 8);
    const std::vector<float> p = input.values(static_cast<std::size_t>(std::max(n, 0)));
    Vector params(p), derivs(std::vector<float>(static_cast<std::size_t>(std::max(n, 1)), -3.0f));
    const float x = input.value();
    float y = 0.0f;
    if (input.flag()) {
        fuzz::call("fpoly", {}, [&] { fpoly(x, derivs.p, n); });
        if (n < 1 && derivs.p[1] != -3.0f) finding("fpoly", "wrote a term for n_terms " + std::to_string(n));
        return;
    }
    fuzz::call("fgauss", {}, [&] { fgauss(x, params.p, &y, derivs.p, n); });
    for (int i = n - n % 3 + 1; i <= n; ++i)
        if (derivs.p[i] != 0.0f) finding("fgauss", "left-over parameter " + std::to_string(i) + " has derivative " + show(derivs.p[i]));
}

class Fit {
public:
    explicit Fit(fuzz::Input& input)
        : n_params_(input.in<int>(0, 7)),
          n_data_(input.in<int>(0, 24)),
          x_(input.values(static_cast<std::size_t>(n_data_))),
          y_(input.values(static_cast<std::size_t>(n_data_))),
          sigma_(input.values(static_cast<std::size_t>(n_data_))),
          start_(input.values(static_cast<std::size_t>(n_params_))),
          mask_(static_cast<std::size_t>(n_params_) + 1, 0),
          xs_(x_), ys_(y_), sigmas_(sigma_), params_(start_),
          covariance_(n_params_, n_params_),
          curvature_(n_params_, n_params_)
    {
        for (int j = 1; j <= n_params_; ++j) {
            mask_[static_cast<std::size_t>(j)] = input.pick(3) != 0;
            fitted_ += mask_[static_cast<std::size_t>(j)];
        }
        for (const Matrix* m : {&covariance_, &curvature_}) std::fill(&m->m[1][1], &m->m[1][1] + m->rows * m->cols, 0.0f);
        finite_inputs_ = finite(x_) && finite(y_) && finite(sigma_) && finite(start_);
    }

    void run(fuzz::Input& input)
    {
        lambda_ = -1.0f;
        if (!step("opening", true)) return;
        for (int s = input.in<int>(0, 6); s > 0; --s) {
            const float lambda = lambda_, chi = chi_;
            const std::vector<float> before = parameters();
            if (!step("step")) return;
            const std::string where = " after a step from lambda " + show(lambda) + ", chi-square " + show(chi);
            if (chi_ < chi) {
                if (!fuzz::same(lambda_, static_cast<float>(lambda * 0.1)))
                    finding("mrqmin", "accepted: lambda " + show(lambda_) + where);
            } else if (!fuzz::same(lambda_, lambda * 10.0f) || !fuzz::same(chi_, chi)) {
                finding("mrqmin", "rejected: lambda " + show(lambda_) + ", chi-square " + show(chi_) + where);
            }
            for (int j = 1; j <= n_params_; ++j)
                if (!mask_[static_cast<std::size_t>(j)] && !fuzz::same(params_.p[j], before[static_cast<std::size_t>(j - 1)]))
                    finding("mrqmin", "fixed parameter " + std::to_string(j) + " changed");
        }

        const float chi = chi_;
        const std::vector<float> before = parameters();
        lambda_ = 0.0f;
        if (!step("closing")) return;
        if (!fuzz::same(chi_, chi) || !fuzz::same(parameters(), before))
            finding("mrqmin", "closing changed params or chi-square");
        for (int i = 1; i <= n_params_; ++i)
            for (int j = 1; j <= n_params_; ++j)
                if ((!mask_[static_cast<std::size_t>(i)] || !mask_[static_cast<std::size_t>(j)]) &&
                    covariance_.m[i][j] != 0.0f)
                    finding("mrqmin", "covariance[" + std::to_string(i) + "][" + std::to_string(j) +
                                          "] of a fixed parameter is " + show(covariance_.m[i][j]));

        // No fit open: a further call does nothing.
        const std::vector<float> covariance = covariance_.flat(), curvature = curvature_.flat();
        lambda_ = input.flag() ? 0.0f : 0.5f;
        const float lambda = lambda_;
        if (!step("call without an open fit")) return;
        if (!fuzz::same(lambda_, lambda) || !fuzz::same(chi_, chi) || !fuzz::same(covariance_.flat(), covariance) ||
            !fuzz::same(curvature_.flat(), curvature) || !fuzz::same(parameters(), before))
            finding("mrqmin", "a call with no open fit changed something");
    }

private:
    std::string describe() const
    {
        const auto list = [](const std::vector<float>& v) {
            std::string text = "{";
            for (std::size_t i = 0; i < v.size(); ++i) text += (i ? ", " : "") + show(v[i]);
            return text + "}";
        };
        std::string mask;
        for (int j = 1; j <= n_params_; ++j) mask += mask_[static_cast<std::size_t>(j)] ? '1' : '0';
        return "x " + list(x_) + ", y " + list(y_) + ", sigma " + list(sigma_) + ", start " + list(start_) +
               ", mask " + mask + ", lambda " + show(lambda_) + ", curvature " + list(block());
    }

    // The fitted block of the curvature: what gaussj was given, damped.
    std::vector<float> block() const
    {
        std::vector<float> b;
        for (int i = 1; i <= fitted_; ++i) b.insert(b.end(), &curvature_.m[i][1], &curvature_.m[i][1] + fitted_);
        return b;
    }

    std::vector<float> parameters() const { return {params_.p + 1, params_.p + 1 + n_params_}; }

    // One mrqmin call; false when it ended in a report it names, thrown.
    // Only the opening call keeps blocks: the open fit's work arrays.
    bool step(const char* what, bool opening = false)
    {
        const fuzz::Named named{{"gaussj: Singular Matrix-1", "gaussj: Singular Matrix-2"}, false, opening};
        if (fuzz::call("mrqmin", named, [&] {
                mrqmin(xs_.p, ys_.p, sigmas_.p, n_data_, params_.p, mask_.data(), n_params_, covariance_.m,
                       curvature_.m, &chi_, fgauss, &lambda_);
            }))
            return true;
        // Singular Matrix-1 means NaN met the elimination: named only when
        // NaN or infinity came in, reached the curvature on the way, or came
        // of eliminating a curvature that is singular to float precision.
        const std::vector<float> b = block();
        if (std::string(fuzz::discarded_by()) == "gaussj: Singular Matrix-1" && finite_inputs_ && finite(b) &&
            !nearly_singular({b.begin(), b.end()}, fitted_))
            finding("mrqmin", std::string("\"gaussj: Singular Matrix-1\" at the ") + what +
                                  " step of a fit with finite data and curvature: " + describe());
        // The throw closed the fit (fuzz::call found no block held): a closing
        // call now finds no fit and changes nothing.
        const std::vector<float> covariance = covariance_.flat();
        float lambda = 0.0f;
        fuzz::call("mrqmin", {}, [&] {
            mrqmin(xs_.p, ys_.p, sigmas_.p, n_data_, params_.p, mask_.data(), n_params_, covariance_.m,
                   curvature_.m, &chi_, fgauss, &lambda);
        });
        if (!fuzz::same(covariance_.flat(), covariance))
            finding("mrqmin", std::string("a closing call after the report at the ") + what +
                                  " step changed the covariance: the fit stayed open");
        return false;
    }

    int n_params_, n_data_;
    std::vector<float> x_, y_, sigma_, start_;
    std::vector<int> mask_;
    int fitted_ = 0;
    bool finite_inputs_ = false;
    Vector xs_, ys_, sigmas_, params_;
    Matrix covariance_, curvature_;
    float chi_ = 0.0f, lambda_ = -1.0f;
};

void curvature(fuzz::Input& input)
{
    const int n_params = input.in<int>(0, 7), n_data = input.in<int>(0, 24);
    const std::size_t nd = static_cast<std::size_t>(n_data);
    Vector x(input.values(nd)), y(input.values(nd)), sigma(input.values(nd)),
        params(input.values(static_cast<std::size_t>(n_params))), gradient(std::vector<float>(8, 0.0f));
    std::vector<int> mask(static_cast<std::size_t>(n_params) + 1, 0);
    for (int j = 1; j <= n_params; ++j) mask[static_cast<std::size_t>(j)] = input.flag();
    Matrix alpha(n_params, n_params);
    float chi = 0.0f;
    fuzz::call("mrqcof", {}, [&] {
        mrqcof(x.p, y.p, sigma.p, n_data, params.p, mask.data(), n_params, alpha.m, gradient.p, &chi, fgauss);
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input input(data, size);
    switch (input.pick(5)) {
    case 0: linear(input); break;
    case 1: reorder(input); break;
    case 2: models(input); break;
    case 3: curvature(input); break;
    default: {
        Fit fit(input);
        fit.run(input);
    }
    }
    return 0;
}
