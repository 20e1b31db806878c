// Least squares by SVD for many columns that share one design: the design is
// weighted and decomposed once, as svdfit would for any of the columns; each
// column then takes svdfit's remaining steps (the back-substitution and the
// chi-square) in svdfit's order, a vector of adjacent columns at a time.
#include "numerics/columns.h"
#include "numerics/columns_check.h"
#include "numerics/columns_lanes.h"
#include "numerics/pvalue.h"
#include "numerics/svd.h"

#include <climits>
#include <cmath>

namespace {

using mapbatcher::pool::Scratch;
namespace lanes = mapbatcher::lanes;
namespace check = mapbatcher::columns;

// A matrix from the library's allocator, released on every way out.
class Matrix {
public:
    Matrix(long rows, long cols) : rows_(rows), cols_(cols), m_(matrix(1, rows, 1, cols)) {}
    ~Matrix() { free_matrix(m_, 1, rows_, 1, cols_); }
    Matrix(const Matrix&) = delete;
    Matrix& operator=(const Matrix&) = delete;
    float** get() const { return m_; }
    float* operator[](long i) const { return m_[i]; }

private:
    long rows_, cols_;
    float** m_;
};

struct GlmArgs {
    const float* design;  // n x m, row-major, unweighted
    const float* sigma;
    const float* reciprocal;  // 1 / sigma
    float** u;                // the weighted design's U (1-based)
    float** v;                // V (1-based)
    const float* w;           // singular values after the cut (1-based)
    long n, m;
    const float* data;
    long ld;
    float* params;  // m x columns
    long columns;
    float* chi_square;
    float* work;  // 2 * m * 16 floats per piece
};

template <class Isa>
MAPBATCHER_ALWAYS_INLINE void glm_lanes(const GlmArgs& a, long begin, long end)
{
    const long n = a.n;
    const long m = a.m;
    lanes::over_columns<Isa>(begin, end, [&](long j, auto tag) MAPBATCHER_INLINE_LAMBDA {
        using T = decltype(tag);
        constexpr long stride = 16;  // floats per accumulator: the widest vector
        float* t = a.work;
        float* x = a.work + m * stride;
        const float* column = a.data + j;
        // svbksb: t = U^T b, each element from 0 with i ascending, b = y / sigma.
        for (long k = 0; k < m; k++) lanes::put(t + k * stride, T{});
        for (long i = 0; i < n; i++) {
            const T b = lanes::get<T>(column + i * a.ld) * lanes::splat<T>(a.reciprocal[i]);
            const float* ui = a.u[i + 1] + 1;
            for (long k = 0; k < m; k++)
                lanes::put(t + k * stride, lanes::get<T>(t + k * stride) + lanes::splat<T>(ui[k]) * b);
        }
        for (long k = 0; k < m; k++) {
            const float wk = a.w[k + 1];
            lanes::put(t + k * stride, wk != 0.0f ? lanes::get<T>(t + k * stride) / lanes::splat<T>(wk) : T{});
        }
        // x = V t, each from 0 in ascending order.
        for (long k = 0; k < m; k++) {
            const float* vk = a.v[k + 1] + 1;
            T s{};
            for (long r = 0; r < m; r++) s = s + lanes::splat<T>(vk[r]) * lanes::get<T>(t + r * stride);
            lanes::put(x + k * stride, s);
            lanes::put(a.params + k * a.columns + j, s);
        }
        // chi-square: the model at each point from the unweighted design.
        T chi2{};
        for (long i = 0; i < n; i++) {
            const float* di = a.design + i * m;
            T s{};
            for (long k = 0; k < m; k++) s = s + lanes::get<T>(x + k * stride) * lanes::splat<T>(di[k]);
            const T r = (lanes::get<T>(column + i * a.ld) - s) / lanes::splat<T>(a.sigma[i]);
            chi2 = chi2 + r * r;
        }
        lanes::put(a.chi_square + j, chi2);
    });
}

MAPBATCHER_COLUMN_BODIES(glm_lanes, GlmArgs)

}  // namespace

void svdfit_columns(const float* design, long n_rows, long n_regressors, const float* sigma,
                    const float* data, long columns, long ld, float* params, float* chi_square,
                    float* covariance, float* singular_values, long* rank, long* dof)
{
    const char* routine = "svdfit_columns";
    check::not_null(routine, "design", design);
    check::not_null(routine, "sigma", sigma);
    check::not_null(routine, "data", data);
    check::not_null(routine, "params", params);
    check::not_null(routine, "chi_square", chi_square);
    check::not_negative(routine, "n_rows", n_rows);
    if (n_rows == 0) check::bad_argument(routine, "design", "has no rows");
    check::not_negative(routine, "n_regressors", n_regressors);
    check::not_negative(routine, "columns", columns);
    check::row_length(routine, "ld", ld, columns);
    if (n_rows > INT_MAX) check::bad_argument(routine, "n_rows", "is beyond the point count of svdfit");
    if (n_regressors > INT_MAX)
        check::bad_argument(routine, "n_regressors", "is beyond the parameter count of svdfit");
    const long n = n_rows;
    const long m = n_regressors;
    if (m == 0) {
        // svdfit fits nothing: chi-square 0.
        for (long j = 0; j < columns; j++) chi_square[j] = 0.0f;
        if (rank != nullptr) *rank = 0;
        if (dof != nullptr) *dof = n;
        return;
    }

    // svdfit's weighted system, shared by every column.
    Scratch<float> reciprocal(n);
    Matrix u(n, m), v(m, m);
    Scratch<float> w(m, 1);
    for (long i = 0; i < n; i++) {
        const float r = 1.0f / sigma[i];
        reciprocal[i] = r;
        for (long k = 0; k < m; k++) u[i + 1][k + 1] = design[i * m + k] * r;
    }
    svdcmp(u.get(), static_cast<int>(n), static_cast<int>(m), w.data(), v.get());
    float w_max = 0.0f;
    for (long k = 1; k <= m; k++)
        if (w[k] > w_max) w_max = w[k];
    const float limit = static_cast<float>(1.0e-5 * w_max);
    long kept = 0;
    for (long k = 1; k <= m; k++) {
        if (w[k] < limit) w[k] = 0.0f;
        if (w[k] != 0.0f) kept++;
    }
    if (singular_values != nullptr)
        for (long k = 0; k < m; k++) singular_values[k] = w[k + 1];
    if (covariance != nullptr) {
        Matrix c(m, m);
        svdvar(v.get(), static_cast<int>(m), w.data(), c.get());
        for (long k = 0; k < m; k++)
            for (long l = 0; l < m; l++) covariance[k * m + l] = c[k + 1][l + 1];
    }
    if (rank != nullptr) *rank = kept;
    if (dof != nullptr) *dof = n - kept;

    mapbatcher::pool::run(columns, check::grain(columns, 2 * n * m), [&](long begin, long end) {
        Scratch<float> work(2 * m * 16);
        static const auto impl = MAPBATCHER_DISPATCH(glm_lanes);
        impl(GlmArgs{design, sigma, reciprocal.data(), u.get(), v.get(), w.data(), n, m, data, ld,
                     params, columns, chi_square, work.data()},
             begin, end);
    });
}

void contrast_t_columns(const float* contrast, long n_regressors, const float* covariance,
                        const float* params, const float* chi_square, long columns, long dof,
                        float* t, float* p)
{
    const char* routine = "contrast_t_columns";
    check::not_null(routine, "contrast", contrast);
    check::not_null(routine, "covariance", covariance);
    check::not_null(routine, "params", params);
    check::not_null(routine, "chi_square", chi_square);
    check::not_null(routine, "t", t);
    check::not_negative(routine, "n_regressors", n_regressors);
    check::not_negative(routine, "columns", columns);
    check::not_negative(routine, "dof", dof);
    const long m = n_regressors;
    // c.C.c, once: the inner sums C c first, each in ascending order.
    double ccc = 0.0;
    for (long k = 0; k < m; k++) {
        double inner = 0.0;
        for (long l = 0; l < m; l++) inner += double{covariance[k * m + l]} * double{contrast[l]};
        ccc += double{contrast[k]} * inner;
    }
    const double degrees = static_cast<double>(dof);
    mapbatcher::pool::run(columns, check::grain(columns, m + 1), [&](long begin, long end) {
        for (long j = begin; j < end; j++) {
            double ca = 0.0;
            for (long k = 0; k < m; k++) ca += double{contrast[k]} * double{params[k * columns + j]};
            const float value = static_cast<float>(ca / std::sqrt(ccc * (double{chi_square[j]} / degrees)));
            t[j] = value;
            if (p != nullptr) p[j] = t_to_p(value, static_cast<unsigned long>(dof));
        }
    });
}
