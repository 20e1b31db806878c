// Dense helpers, SVD and its consumers, the inverse, Jacobi and Gauss-Jordan.
// Contracts checked, as their headers state them:
// - transposematrix_matrix_mult's C is exactly symmetric; copy_matrix writes
//   nothing outside the copied block;
// - svdcmp never ends the process; once converged no singular value is
//   negative; for m < 1 it gives w = 0 and v = I; pythag
//   does not overflow or underflow below the larger magnitude;
// - getInverseMatrixUsingSVD returns true, also in place (B = A);
// - jacobi ends only with its "Too many iterations" report, leaves the upper
//   triangle zero and the lower one as it was;
// - eigsrt leaves d descending, each column of v moved with its value;
// - gaussj ends only with its two "Singular Matrix" reports.
// Every array has its exact size, so a touch outside it is a sanitizer report.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "numerics/stat.h"
#include "numerics/svd_flag.h"

namespace {

using fuzz::finding;
using fuzz::show;

// A float matrix over [lo..lo+rows-1] x [lo..lo+cols-1], at least 1 x 1.
class Matrix {
public:
    Matrix(long lo, long rows, long cols) : lo_(lo), rows_(std::max(rows, 1L)), cols_(std::max(cols, 1L))
    {
        m_ = matrix(lo_, lo_ + rows_ - 1, lo_, lo_ + cols_ - 1);
    }
    ~Matrix() { free_matrix(m_, lo_, lo_ + rows_ - 1, lo_, lo_ + cols_ - 1); }
    Matrix(const Matrix&) = delete;
    Matrix& operator=(const Matrix&) = delete;

    float** get() const { return m_; }
    float& at(long r, long c) const { return m_[lo_ + r][lo_ + c]; }  // 0-based position
    void fill(fuzz::Input& input)
    {
        const std::vector<float> v = input.values(static_cast<std::size_t>(rows_ * cols_));
        std::copy(v.begin(), v.end(), &m_[lo_][lo_]);
    }
    std::vector<float> flat() const { return {&m_[lo_][lo_], &m_[lo_][lo_] + rows_ * cols_}; }

private:
    long lo_, rows_, cols_;
    float** m_;
};

class Vector {
public:
    Vector(long lo, long n) : lo_(lo), n_(std::max(n, 1L)), v_(vector(lo_, lo_ + n_ - 1)) {}
    ~Vector() { free_vector(v_, lo_, lo_ + n_ - 1); }
    Vector(const Vector&) = delete;
    Vector& operator=(const Vector&) = delete;
    float* get() const { return v_; }
    float& at(long i) const { return v_[lo_ + i]; }  // 0-based position
    void fill(fuzz::Input& input)
    {
        for (long i = 0; i < n_; ++i) at(i) = input.value();
    }

private:
    long lo_, n_;
    float* v_;
};

int size(fuzz::Input& input)
{
    // Sizes below 1 must write nothing; most cases are small matrices.
    return input.pick(10) == 0 ? input.in<int>(-2, 0) : input.in<int>(1, 12);
}

void dense(fuzz::Input& input)
{
    const int n = size(input), m = size(input), q = size(input);
    Matrix A(0, n, m), B(0, m, q), C(0, std::max(n, q), std::max(n, q));
    A.fill(input);
    B.fill(input);
    Vector x(0, m), y(0, n);
    x.fill(input);
    switch (input.pick(6)) {
    case 0: fuzz::call("matrix_matrix_mult", {}, [&] { matrix_matrix_mult(A.get(), B.get(), C.get(), n, m, q); }); break;
    case 1:
        fuzz::call("transposematrix_matrix_mult", {}, [&] { transposematrix_matrix_mult(A.get(), C.get(), n, m); });
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < i; ++j)
                if (!fuzz::same(C.at(i, j), C.at(j, i)))
                    finding("transposematrix_matrix_mult", "C is not symmetric at (" + std::to_string(i) + ", " +
                                                               std::to_string(j) + ")");
        break;
    case 2: fuzz::call("matrix_vector_mult", {}, [&] { matrix_vector_mult(A.get(), x.get(), y.get(), n, m); }); break;
    case 3: {
        Matrix T(0, m, n);
        fuzz::call("matrix_transpose", {}, [&] { matrix_transpose(A.get(), T.get(), n, m); });
        break;
    }
    case 4: {
        // Copy into a destination one row and column larger on every side of
        // the block: the margin must keep its bits.
        const int mode = input.in<int>(-1, 4);
        const bool one_based_destination = mode == 1 || mode == 2;
        Matrix S(mode == 1 || mode == 3 ? 1 : 0, n, m), D(one_based_destination ? 0 : -1, n + 2, m + 2);
        S.fill(input);
        D.fill(input);
        const std::vector<float> before = D.flat();
        fuzz::call("copy_matrix", {}, [&] { copy_matrix(S.get(), D.get(), n, m, mode); });
        const std::vector<float> after = D.flat();
        const long cols = std::max(m + 2, 1);
        for (std::size_t k = 0; k < after.size(); ++k) {
            const long r = static_cast<long>(k) / cols, c = static_cast<long>(k) % cols;
            const bool block = mode >= 0 && mode <= 3 && r >= 1 && r <= n && c >= 1 && c <= m;
            if (!block && !fuzz::same(before[k], after[k]))
                finding("copy_matrix", "mode " + std::to_string(mode) + " wrote outside the " + std::to_string(n) +
                                           " x " + std::to_string(m) + " block");
        }
        break;
    }
    default: {
        Vector d(0, n);
        d.fill(input);
        fuzz::call("diagmatrix_matrix_mult", {}, [&] { diagmatrix_matrix_mult(d.get(), A.get(), n, m); });
    }
    }
}

void decomposition(fuzz::Input& input)
{
    const int m = size(input), n = size(input);
    Matrix a(1, m, n), v(1, n, n);
    a.fill(input);
    Vector w(1, n), b(1, m), x(1, n);
    b.fill(input);
    fuzz::call("svdcmp", {}, [&] { svdcmp(a.get(), m, n, w.get(), v.get()); });
    if (!NoConvergenceInSVD)
        for (int k = 0; k < n; ++k)
            if (w.at(k) < 0.0f) finding("svdcmp", "converged, yet w[" + std::to_string(k + 1) + "] = " + show(w.at(k)));
    if (m < 1 && n >= 1) {
        for (int i = 0; i < n; ++i) {
            if (w.at(i) != 0.0f) finding("svdcmp", "w != 0 for m = " + std::to_string(m));
            for (int j = 0; j < n; ++j)
                if (v.at(i, j) != (i == j ? 1.0f : 0.0f))
                    finding("svdcmp", "v is not the identity for m = " + std::to_string(m));
        }
    }
    if (input.flag())
        fuzz::call("svbksb", {}, [&] { svbksb(a.get(), w.get(), v.get(), m, n, b.get(), x.get()); });
    else
    {
        Matrix covariance(1, n, n);
        fuzz::call("svdvar", {}, [&] { svdvar(v.get(), n, w.get(), covariance.get()); });
    }
}

void hypotenuse(fuzz::Input& input)
{
    const float a = input.value(), b = input.value();
    float h = 0.0f;
    fuzz::call("pythag", {}, [&] { h = pythag(a, b); });
    const float larger = std::max(std::fabs(a), std::fabs(b));
    if (std::isfinite(a) && std::isfinite(b) && larger <= 1e38f && !(h >= larger && std::isfinite(h)))
        finding("pythag", show(h) + " for " + show(a) + ", " + show(b));
}

void inverse(fuzz::Input& input)
{
    const int n = size(input);
    Matrix A(0, n, n), B(0, n, n);
    A.fill(input);
    const bool in_place = input.flag();
    bool result = false;
    fuzz::call("getInverseMatrixUsingSVD", {},
               [&] { result = getInverseMatrixUsingSVD(A.get(), in_place ? A.get() : B.get(), n); });
    if (!result) finding("getInverseMatrixUsingSVD", "returned false");
}

void eigen(fuzz::Input& input)
{
    const int n = size(input);
    Matrix a(1, n, n), v(1, n, n);
    a.fill(input);
    Vector d(1, n);
    const std::vector<float> before = a.flat();
    int rotations = -1;
    if (!fuzz::call("jacobi", {{"Too many iterations in routine jacobi"}},
                    [&] { jacobi(a.get(), n, d.get(), v.get(), &rotations); }))
        return;
    if (rotations < 0) finding("jacobi", "rotations " + std::to_string(rotations));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const float now = a.at(i, j), was = before[static_cast<std::size_t>(i * n + j)];
            if (j > i ? now != 0.0f : !fuzz::same(now, was))
                finding("jacobi", "a(" + std::to_string(i + 1) + ", " + std::to_string(j + 1) + ") is " + show(now) +
                                      (j > i ? "" : ", was " + show(was)));
        }

    // Number the columns of v, so that each one's origin shows after the sort.
    std::vector<float> values(static_cast<std::size_t>(std::max(n, 0)));
    bool nan = false;
    for (int i = 0; i < n; ++i) {
        nan = nan || std::isnan(d.at(i));
        values[static_cast<std::size_t>(i)] = d.at(i);
        for (int r = 0; r < n; ++r) v.at(r, i) = static_cast<float>(i);
    }
    fuzz::call("eigsrt", {}, [&] { eigsrt(d.get(), v.get(), n); });
    for (int i = 0; i < n; ++i) {
        const float origin = v.at(0, i);
        if (!(origin >= 0.0f && origin < static_cast<float>(n)) ||
            !fuzz::same(values[static_cast<std::size_t>(origin)], d.at(i)))
            finding("eigsrt", "column " + std::to_string(i + 1) + " of v does not go with d[" + std::to_string(i + 1) + "]");
        if (!nan && i > 0 && d.at(i) > d.at(i - 1)) finding("eigsrt", "d does not descend at " + std::to_string(i + 1));
    }
}

void elimination(fuzz::Input& input)
{
    const int n = size(input), m = input.in<int>(-1, 4);
    Matrix a(1, n, n), b(1, n, m);
    a.fill(input);
    b.fill(input);
    fuzz::call("gaussj", {{"gaussj: Singular Matrix-1", "gaussj: Singular Matrix-2"}},
               [&] { gaussj(a.get(), n, m < 1 && input.flag() ? nullptr : b.get(), m); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input input(data, size);
    switch (input.pick(6)) {
    case 0: dense(input); break;
    case 1: decomposition(input); break;
    case 2: hypotenuse(input); break;
    case 3: inverse(input); break;
    case 4: eigen(input); break;
    default: elimination(input);
    }
    return 0;
}
