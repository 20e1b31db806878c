// Inputs of the linear-algebra golden tables, shared by gen_linalg.cpp, which
// writes linalg.inc from the library's results, and by the test that checks
// the library against linalg.inc. Changing an input means writing the table
// again.
//
// Besides the worked examples, the grid holds shapes that the routines treat
// differently: 1 x n and n x 1, fewer rows than columns, odd sizes past a
// vector width, rank-deficient and repeated columns, ill-conditioned, mixed
// scales, and the cases whose result hangs on one rounding step.
#pragma once

#include "numerics/gaussj.h"
#include "numerics/jacobi.h"
#include "numerics/nrutil.h"
#include "numerics/svd.h"
#include "numerics/svdfit.h"

#include <cstdint>
#include <string>
#include <vector>

namespace golden::linalg {

// Floats on a grid of 2^-12 in [-1, 1), from a 32-bit LCG: the same inputs
// on every platform and standard library.
class Lcg {
public:
    explicit Lcg(std::uint32_t seed) : state_(seed) {}
    float next()
    {
        state_ = state_ * 1664525u + 1013904223u;
        return static_cast<float>(static_cast<int>(state_ >> 19) - 4096) / 4096.0f;
    }

private:
    std::uint32_t state_;
};

// A row-major rows x cols block.
struct Dense {
    std::string name;
    int rows, cols;
    std::vector<float> x;
    float at(int i, int j) const { return x[static_cast<std::size_t>(i) * cols + j]; }  // 0-based
};

inline Dense random_dense(const std::string& name, int rows, int cols, std::uint32_t seed)
{
    Lcg gen(seed);
    Dense d{name, rows, cols, std::vector<float>(static_cast<std::size_t>(rows) * cols)};
    for (float& e : d.x) e = gen.next();
    return d;
}

// Sum of `rank` outer products of random vectors: rank-deficient when rank
// is below both sides.
inline Dense low_rank(const std::string& name, int rows, int cols, int rank, std::uint32_t seed)
{
    Lcg gen(seed);
    Dense d{name, rows, cols, std::vector<float>(static_cast<std::size_t>(rows) * cols, 0.0f)};
    for (int r = 0; r < rank; r++) {
        std::vector<float> u(rows), v(cols);
        for (float& e : u) e = gen.next();
        for (float& e : v) e = gen.next();
        for (int i = 0; i < rows; i++)
            for (int j = 0; j < cols; j++) d.x[static_cast<std::size_t>(i) * cols + j] += u[i] * v[j];
    }
    return d;
}

inline Dense scaled(Dense d, const std::string& name, float factor)
{
    d.name = name;
    for (float& e : d.x) e *= factor;
    return d;
}

inline Dense hilbert(int n)
{
    Dense d{"hilbert " + std::to_string(n), n, n, std::vector<float>(static_cast<std::size_t>(n) * n)};
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) d.x[static_cast<std::size_t>(i) * n + j] = 1.0f / static_cast<float>(i + j + 1);
    return d;
}

// Rows scaled by powers of 8, so that some elements fall below the absolute
// tolerance of the decomposition while others do not.
inline Dense graded(const std::string& name, int rows, int cols, std::uint32_t seed)
{
    Dense d = random_dense(name, rows, cols, seed);
    for (int i = 0; i < rows; i++) {
        float f = 1.0f;
        for (int k = 0; k < i; k++) f /= 8.0f;
        for (int j = 0; j < cols; j++) d.x[static_cast<std::size_t>(i) * cols + j] *= f;
    }
    return d;
}

inline std::vector<Dense> svdcmp_inputs()
{
    const float nan = __builtin_nanf("");
    std::vector<Dense> c = {
        {"diag(3, -2)", 2, 2, {3, 0, 0, -2}},
        {"[[1, 1], [0, 1]]", 2, 2, {1, 1, 0, 1}},
        {"2 x 3 worked", 2, 3, {1, 2, 3, 4, 5, 6}},
        {"zero 3 x 2", 3, 2, {0, 0, 0, 0, 0, 0}},
        {"1e-7 [[1, 1], [0, 1]]", 2, 2, {1e-7f, 1e-7f, 0, 1e-7f}},
        // Between 1e-6 and 1e-5: shows whether the tolerance is 1e-6.
        {"3e-6 [[1, 1], [0, 1]]", 2, 2, {3e-6f, 3e-6f, 0, 3e-6f}},
        // f = 0 in the first Householder step: shows the sign rule.
        {"[[0, 1], [1, 0]]", 2, 2, {0, 1, 1, 0}},
        {"1 x 1", 1, 1, {-0.75f}},
        {"NaN 2 x 2", 2, 2, {1, nan, 0, 1}},
        {"large 3 x 3", 3, 3, {3e19f, -1e19f, 2e19f, 1e19f, 4e19f, 0, -2e19f, 1e19f, 5e19f}},
        hilbert(6),
        random_dense("1 x 5", 1, 5, 1),
        random_dense("5 x 1", 5, 1, 2),
        random_dense("3 x 3", 3, 3, 3),
        random_dense("4 x 7", 4, 7, 4),
        random_dense("7 x 4", 7, 4, 5),
        random_dense("12 x 5", 12, 5, 6),
        random_dense("5 x 12", 5, 12, 7),
        random_dense("16 x 16", 16, 16, 8),
        random_dense("23 x 17", 23, 17, 9),
        random_dense("17 x 23", 17, 23, 10),
        low_rank("6 x 6 rank 2", 6, 6, 2, 11),
        low_rank("9 x 11 rank 3", 9, 11, 3, 12),
        graded("graded 8 x 6", 8, 6, 13),
        scaled(random_dense("", 5, 5, 14), "tiny 5 x 5", 4e-6f),
    };
    // Two equal columns.
    Dense twin = random_dense("9 x 5 with equal columns", 9, 5, 15);
    for (int i = 0; i < 9; i++) twin.x[i * 5 + 3] = twin.x[i * 5 + 1];
    c.push_back(twin);
    return c;
}

// Square inputs, 0-based for the inverse.
inline std::vector<Dense> inverse_inputs()
{
    std::vector<Dense> c = {
        {"[[4, 7], [2, 6]]", 2, 2, {4, 7, 2, 6}},
        {"[[-4]]", 1, 1, {-4}},
        {"[[2, 0], [0, 0]]", 2, 2, {2, 0, 0, 0}},
        {"rank one 2 x 2", 2, 2, {1, 2, 2, 4}},
        {"diag(1, 1e-7)", 2, 2, {1, 0, 0, 1e-7f}},
        {"diag(1, 1e-6)", 2, 2, {1, 0, 0, 1e-6f}},
        {"zero 3 x 3", 3, 3, std::vector<float>(9, 0.0f)},
        // The float squares overflow: NaN.
        {"entries near 1e20", 2, 2, {1e20f, 2e20f, 3e20f, 1e20f}},
        hilbert(5),
        random_dense("3 x 3", 3, 3, 21),
        random_dense("5 x 5", 5, 5, 22),
        random_dense("8 x 8", 8, 8, 23),
        random_dense("13 x 13", 13, 13, 24),
        random_dense("19 x 19", 19, 19, 25),
        low_rank("7 x 7 rank 4", 7, 7, 4, 26),
        graded("graded 6 x 6", 6, 6, 27),
    };
    return c;
}

// Symmetric inputs: the upper triangle holds the matrix, the lower one is
// filled with something else, which jacobi must never read.
inline Dense symmetric(Dense d)
{
    const int n = d.rows;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < i; j++) d.x[static_cast<std::size_t>(i) * n + j] = 99.0f;
    return d;
}

inline std::vector<Dense> jacobi_inputs()
{
    std::vector<Dense> c = {
        {"[[2, 1], [1, 2]]", 2, 2, {2, 1, 1, 2}},
        {"tridiagonal 3 x 3", 3, 3, {2, 1, 0, 1, 2, 1, 0, 1, 2}},
        {"diagonal 3 x 3", 3, 3, {4, 0, 0, 0, -1, 0, 0, 0, 7}},
        {"1 x 1", 1, 1, {-3}},
        {"equal diagonal, tiny coupling", 3, 3, {1, 1e-9f, 2e-9f, 0, 1, 1e-9f, 0, 0, 1}},
        hilbert(7),
        random_dense("2 x 2", 2, 2, 31),
        random_dense("4 x 4", 4, 4, 32),
        random_dense("5 x 5", 5, 5, 33),
        random_dense("9 x 9", 9, 9, 34),
        random_dense("16 x 16", 16, 16, 35),
        random_dense("21 x 21", 21, 21, 36),
        low_rank("8 x 8 rank 2", 8, 8, 2, 37),
        graded("graded 7 x 7", 7, 7, 38),
    };
    for (Dense& d : c) d = symmetric(d);
    return c;
}

struct System {
    std::string name;
    int n, m;
    std::vector<float> a, b;  // row-major n x n and n x m
};

inline System random_system(const std::string& name, int n, int m, std::uint32_t seed)
{
    Lcg gen(seed);
    System s{name, n, m, std::vector<float>(static_cast<std::size_t>(n) * n), std::vector<float>(static_cast<std::size_t>(n) * m)};
    for (float& e : s.a) e = gen.next();
    for (float& e : s.b) e = gen.next();
    return s;
}

// Small integers: many candidates of equal magnitude, so the pivot order
// hangs on the rule that the last of equal candidates wins.
inline System tied_system(const std::string& name, int n, std::uint32_t seed)
{
    Lcg gen(seed);
    System s{name, n, 1, std::vector<float>(static_cast<std::size_t>(n) * n), std::vector<float>(n)};
    for (float& e : s.a) e = static_cast<float>(static_cast<int>(gen.next() * 3.0f));  // -3..2, zeros included
    for (int i = 0; i < n; i++) s.a[static_cast<std::size_t>(i) * n + i] += 4.0f;  // nonsingular
    for (float& e : s.b) e = gen.next();
    return s;
}

inline std::vector<System> gaussj_inputs()
{
    const float nan = __builtin_nanf("");
    std::vector<System> c = {
        {"[[2, 0], [0, 4]]", 2, 1, {2, 0, 0, 4}, {1, 1}},
        {"[[0, 1], [1, 0]]", 2, 1, {0, 1, 1, 0}, {3, 5}},
        {"[[1, 2], [3, 4]]", 2, 1, {1, 2, 3, 4}, {5, 6}},
        {"[[4]], m = 2", 1, 2, {4}, {2, -8}},
        {"no right-hand side", 3, 0, {2, -1, 0, -1, 2, -1, 0, -1, 2}, {}},
        {"signed zeros", 3, 1, {-0.0f, 2, 0, 1, -0.0f, 3, 3, 5, -0.0f}, {1, -0.0f, 2}},
        // The last pass finds only NaN and reuses the previous pivot.
        {"NaN, no candidate in the last pass", 2, 1, {1, nan, nan, nan}, {1, 1}},
        {"NaN in one element", 3, 1, {4, 1, 2, 1, nan, 1, 2, 1, 5}, {1, 2, 3}},
        System{"hilbert 6", 6, 1, hilbert(6).x, std::vector<float>(6, 1.0f)},
        random_system("3 x 3, m = 1", 3, 1, 41),
        random_system("5 x 5, m = 3", 5, 3, 42),
        random_system("8 x 8, m = 1", 8, 1, 43),
        random_system("17 x 17, m = 2", 17, 2, 44),
        random_system("33 x 33, m = 1", 33, 1, 45),
        tied_system("tied 9 x 9", 9, 46),
        tied_system("tied 20 x 20", 20, 47),
    };
    return c;
}

using Basis = void (*)(float, float*, int);

// {1, x, x + 3e-5 x^2}: its smallest singular value lies just above or just
// below 1e-5 of the largest, so the result shows the relative cut.
inline void nearly_dependent(float x, float* f, int)
{
    f[1] = 1.0f;
    f[2] = x;
    f[3] = x + 3e-5f * x * x;
}

inline void line_twice(float x, float* f, int)
{
    f[1] = 1.0f;
    f[2] = x;
    f[3] = x;
}

struct Fit {
    std::string name;
    int n_params;
    bool polynomial;  // fpoly, else `basis`
    Basis basis;
    std::vector<float> x, y, sigma;  // 0-based here, 1..n_data in the call
};

// x spread over [-span, span].
inline Fit random_fit(const std::string& name, int n_data, int n_params, bool polynomial, Basis basis,
                      std::uint32_t seed, float span = 1.0f)
{
    Lcg gen(seed);
    Fit f{name, n_params, polynomial, basis, {}, {}, {}};
    for (int i = 0; i < n_data; i++) {
        const float x =
            span * (2.0f * static_cast<float>(i) / static_cast<float>(n_data) - 1.0f + gen.next() / 64.0f);
        f.x.push_back(x);
        f.y.push_back(0.5f - x + x * x * x + gen.next() / 32.0f);
        f.sigma.push_back(0.5f + 0.25f * gen.next());
    }
    return f;
}

inline std::vector<Fit> svdfit_inputs()
{
    std::vector<Fit> c = {
        {"exact line", 2, true, nullptr, {1, 2, 3}, {3, 5, 7}, {1, 1, 1}},
        {"anscombe I, degree 2", 3, true, nullptr, {10, 8, 13, 9, 11, 14, 6, 4, 12, 7, 5},
         {8.04f, 6.95f, 7.58f, 8.81f, 8.33f, 9.96f, 7.24f, 4.26f, 10.84f, 4.82f, 5.68f},
         std::vector<float>(11, 1.0f)},
        // Smallest singular value about 5e-6 and 1.3e-5 of the largest.
        random_fit("{1, x, x + 3e-5 x^2} on [-1, 1]", 40, 3, false, nearly_dependent, 51),
        random_fit("{1, x, x + 3e-5 x^2} on [-2, 2]", 40, 3, false, nearly_dependent, 51, 2.0f),
        random_fit("{1, x, x}", 25, 3, false, line_twice, 52),
        random_fit("degree 3, 30 points", 30, 4, true, nullptr, 53),
        random_fit("degree 6, 61 points", 61, 7, true, nullptr, 54),
        random_fit("degree 4, 5 points", 5, 5, true, nullptr, 55),
        random_fit("degree 5, 4 points", 4, 6, true, nullptr, 56),
    };
    return c;
}

// Every pair of these goes through pythag: both orders, signs, zeros,
// subnormals, the extremes of float, infinity and NaN.
inline std::vector<float> pythag_grid()
{
    return {0.0f, -0.0f, 1e-45f, 1e-40f, 1e-30f, 1e-20f, 1e-6f, 0.1f, 1.0f, -1.0f, 1.5f, 3.0f, -4.0f,
            1.0f / 3.0f, 2.0f / 3.0f, 1e6f, 1e19f, 1e30f, -3e38f, __builtin_inff(), __builtin_nanf("")};
}

// ---- the results that the tables pin, in the order they are listed ----

// One row of a table: the case's name and its results' bits.
struct Pinned {
    const char* name;
    std::vector<std::uint32_t> bits;
};

// 1-based matrix of nrutil over a row-major block, released on scope exit.
class Matrix {
public:
    Matrix(int rows, int cols, int base = 1)
        : rows_(rows), cols_(cols), base_(base), m_(matrix(base, base + rows - 1, base, base + cols - 1))
    {
    }
    Matrix(const Dense& d, int base = 1) : Matrix(d.rows, d.cols, base)
    {
        for (int i = 0; i < rows_; i++)
            for (int j = 0; j < cols_; j++) m_[base + i][base + j] = d.at(i, j);
    }
    ~Matrix() { free_matrix(m_, base_, base_ + rows_ - 1, base_, base_ + cols_ - 1); }
    Matrix(const Matrix&) = delete;
    Matrix& operator=(const Matrix&) = delete;
    float** get() const { return m_; }
    void append_to(std::vector<float>& out) const
    {
        for (int i = 0; i < rows_; i++)
            for (int j = 0; j < cols_; j++) out.push_back(m_[base_ + i][base_ + j]);
    }

private:
    int rows_, cols_, base_;
    float** m_;
};

// U, w and V; then svbksb of a fixed right-hand side and svdvar, from them.
inline std::vector<float> svdcmp_results(const Dense& d)
{
    const int m = d.rows, n = d.cols;
    Matrix a(d), v(n, n), cov(n, n);
    std::vector<float> w(n + 1), b(m + 1), x(n + 1);
    svdcmp(a.get(), m, n, w.data(), v.get());
    Lcg gen(77);
    for (int i = 1; i <= m; i++) b[i] = gen.next();
    svbksb(a.get(), w.data(), v.get(), m, n, b.data(), x.data());
    svdvar(v.get(), n, w.data(), cov.get());
    std::vector<float> out;
    a.append_to(out);
    out.insert(out.end(), w.begin() + 1, w.end());
    v.append_to(out);
    out.insert(out.end(), x.begin() + 1, x.end());
    cov.append_to(out);
    return out;
}

inline std::vector<float> pythag_results()
{
    std::vector<float> out;
    for (float a : pythag_grid())
        for (float b : pythag_grid()) out.push_back(pythag(a, b));
    return out;
}

inline std::vector<float> inverse_results(const Dense& d)
{
    Matrix a(d, 0), b(d.rows, d.rows, 0);
    getInverseMatrixUsingSVD(a.get(), b.get(), d.rows);
    std::vector<float> out;
    b.append_to(out);
    return out;
}

// d, V and the number of rotations.
inline std::vector<float> jacobi_results(const Dense& d)
{
    const int n = d.rows;
    Matrix a(d), v(n, n);
    std::vector<float> e(n + 1);
    int rotations = 0;
    jacobi(a.get(), n, e.data(), v.get(), &rotations);
    std::vector<float> out(e.begin() + 1, e.end());
    v.append_to(out);
    out.push_back(static_cast<float>(rotations));
    return out;
}

// The inverse, then the solutions.
inline std::vector<float> gaussj_results(const System& s)
{
    Matrix a(Dense{s.name, s.n, s.n, s.a}), b(Dense{s.name, s.n, s.m > 0 ? s.m : 1,
                                                    s.m > 0 ? s.b : std::vector<float>(s.n, 0.0f)});
    gaussj(a.get(), s.n, b.get(), s.m);
    std::vector<float> out;
    a.append_to(out);
    if (s.m > 0) b.append_to(out);
    return out;
}

// params, w, V, U and chi^2.
inline std::vector<float> svdfit_results(const Fit& f)
{
    const int n = static_cast<int>(f.x.size()), p = f.n_params;
    std::vector<float> x(1, 0.0f), y(1, 0.0f), sigma(1, 0.0f), params(p + 1), w(p + 1);
    x.insert(x.end(), f.x.begin(), f.x.end());
    y.insert(y.end(), f.y.begin(), f.y.end());
    sigma.insert(sigma.end(), f.sigma.begin(), f.sigma.end());
    Matrix u(n, p), v(p, p);
    float chi2 = 0;
    svdfit(x.data(), y.data(), sigma.data(), n, params.data(), p, u.get(), v.get(), w.data(), &chi2,
           f.polynomial ? fpoly : f.basis);
    std::vector<float> out(params.begin() + 1, params.end());
    out.insert(out.end(), w.begin() + 1, w.end());
    v.append_to(out);
    u.append_to(out);
    out.push_back(chi2);
    return out;
}

}  // namespace golden::linalg
