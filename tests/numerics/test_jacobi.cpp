/*
 * Runs jacobi and eigsrt on small matrices whose results can be worked out by hand, on extreme
 * magnitudes and, where LAPACK is present, on random symmetric matrices checked against dsyev_.
 * The fixture holds the matrix, eigenvectors, eigenvalues and rotation count in 1-based storage; a
 * test builds it, calls run() and then reads the members. jacobi works in place and leaves its
 * eigenvalues unsorted, so a test either expects the order the rotations give or sorts first.
 */
#include "numerics/stat.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#if MAPBATCHER_HAVE_LAPACK
// Double-precision LAPACK as the independent reference.
extern "C" void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda,
                       double* w, double* work, const int* lwork, int* info, std::size_t,
                       std::size_t);
#endif

namespace {

using support::Mat;
using support::Vec;

// a, v over [1..n]^2 and d over 1..n.
struct Eigen {
    // Must stay ahead of v and d: members are initialised in declaration order, and the
    // constructor from rows sizes both with n.
    int n;
    Mat a, v;
    Vec d;
    // No run can report -1, so a call that fails to write the count shows up.
    int rotations = -1;
    explicit Eigen(int size) : n(size), a(size), v(size), d(size) {}
    explicit Eigen(const support::Rows& rows) : n(static_cast<int>(rows.size())), a(rows), v(n), d(n) {}
    // Call once per object: the run clears the elements above the diagonal of a, so the input is
    // gone afterwards.
    void run() { jacobi(a, n, d, v, &rotations); }
};

TEST(Jacobi, TwoByTwoNeedsOneRotation)
{
    // Equal diagonal entries give theta = 0 and t = 1, a turn of 45 degrees: the diagonal moves by
    // t * a[1][2] = 1, from 2 and 2 to 1 and 3.
    Eigen e({{2, 1}, {1, 2}});
    e.run();
    EXPECT_EQ(e.rotations, 1);
    EXPECT_FLOAT_EQ(e.d[1], 1.0f);
    EXPECT_FLOAT_EQ(e.d[2], 3.0f);
    const float r = 0.7071068f;
    const float v[2][2] = {{r, r}, {-r, r}};
    for (int i = 1; i <= 2; i++)
        for (int j = 1; j <= 2; j++) EXPECT_FLOAT_EQ(e.v[i][j], v[i - 1][j - 1]) << i << "," << j;

    // Sorting exchanges the two columns of v along with the values, hence the mirrored column
    // index 2 - j in the expected table.
    eigsrt(e.d, e.v, 2);
    EXPECT_FLOAT_EQ(e.d[1], 3.0f);
    EXPECT_FLOAT_EQ(e.d[2], 1.0f);
    for (int i = 1; i <= 2; i++)
        for (int j = 1; j <= 2; j++) EXPECT_FLOAT_EQ(e.v[i][j], v[i - 1][2 - j]) << i << "," << j;
}

TEST(Jacobi, TridiagonalThreeByThree)
{
    // The eigenvalues are 2 - sqrt(2), 2 + sqrt(2) and 2, expected in the unsorted order the
    // rotations leave them in.
    Eigen e({{2, 1, 0}, {1, 2, 1}, {0, 1, 2}});
    e.run();
    EXPECT_EQ(e.rotations, 9);
    EXPECT_FLOAT_EQ(e.d[1], 0.5857864f);
    EXPECT_FLOAT_EQ(e.d[2], 3.4142134f);
    EXPECT_FLOAT_EQ(e.d[3], 2.0f);
}

// theta = h / 2 a[p][q]: in float while 0.5 h is exact there (|h| from
// 2^-125 on), in double for smaller h. Here h = 2^-126 (1 + 2^-23), where
// 0.5 h would lose its last bit to the subnormals; the eigenvalues, about
// -0.618 and 1.618 times 2^-126, come from the double form to these bits.
TEST(Jacobi, TinyDifferenceTakesTheDoubleQuotient)
{
    // Here theta is about 0.5, so t = 1 / (0.5 + sqrt(1.25)) = 0.618, and t * a[1][2] is what the
    // diagonal entries lose and gain.
    Eigen e({{0, 0x1p-126f}, {0x1p-126f, 0x1.000002p-126f}});
    e.run();
    EXPECT_EQ(e.rotations, 1);
    // Compared exactly, because the few units of slack in EXPECT_FLOAT_EQ would hide the lost bit.
    EXPECT_EQ(e.d[1], -0x1.3c6efp-127f);
    EXPECT_EQ(e.d[2], 0x1.9e377ap-126f);
    EXPECT_EQ(e.v[1][1], 0x1.b3888p-1f);
    EXPECT_EQ(e.v[1][2], 0x1.0d2cap-1f);
    EXPECT_EQ(e.v[2][1], -0x1.0d2cap-1f);
    EXPECT_EQ(e.v[2][2], 0x1.b3888p-1f);
}

TEST(Jacobi, DiagonalInputAndOrderOneNeedNoRotation)
{
    // The sum above the diagonal is already 0, so d is the diagonal in its given order and v stays
    // the identity.
    Eigen diag({{4, 0, 0}, {0, -1, 0}, {0, 0, 7}});
    Eigen one(support::Rows{{-3}});
    for (Eigen* e : {&diag, &one}) {
        SCOPED_TRACE(e->n);
        e->run();
        EXPECT_EQ(e->rotations, 0);
        for (int i = 1; i <= e->n; i++) {
            EXPECT_EQ(e->d[i], e->a[i][i]);
            for (int j = 1; j <= e->n; j++) EXPECT_EQ(e->v[i][j], i == j ? 1.0f : 0.0f);
        }
    }
}

// Large but finite entries still converge: only entries near 1e38 overflow.
TEST(Jacobi, EntriesUpTo5e37Converge)
{
    // The largest entry is 4 * 5e37 = 2e38, still below the float limit of about 3.4e38.
    const float scale = 5e37f;
    Eigen small({{2, 1, 0.5f}, {1, 3, 1}, {0.5f, 1, 4}});
    Eigen large({{2 * scale, scale, 0.5f * scale}, {scale, 3 * scale, scale}, {0.5f * scale, scale, 4 * scale}});
    small.run();
    large.run();
    EXPECT_GT(large.rotations, 0);
    for (int k = 1; k <= 3; k++) EXPECT_NEAR(large.d[k] / scale, small.d[k], 1e-5 * std::fabs(small.d[k])) << k;
}

TEST(Jacobi, OrderBelowOneTouchesNoArray)
{
    // Null arrays make any access crash, while the count must still be set to 0.
    int rotations = -1;
    jacobi(nullptr, 0, nullptr, nullptr, &rotations);
    EXPECT_EQ(rotations, 0);
    rotations = -1;
    jacobi(nullptr, -2, nullptr, nullptr, &rotations);
    EXPECT_EQ(rotations, 0);
}

#if MAPBATCHER_HAVE_LAPACK
// Random symmetric upper triangles with NaN below the diagonal: the NaNs
// would spread if ever read. Eigenvalues are checked against LAPACK in
// double, eigenvectors by A v = d v and orthonormality.
TEST(Jacobi, RandomSymmetricMatricesAgreeWithLapackAndKeepTheLowerTriangle)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::mt19937 gen(11);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (int n : {2, 3, 6, 17, 40}) {
        SCOPED_TRACE(n);
        Eigen e(n);
        std::vector<double> sym(static_cast<std::size_t>(n) * n);
        for (int i = 1; i <= n; i++)
            for (int j = i; j <= n; j++) {
                e.a[i][j] = uniform(gen);
                sym[(i - 1) * n + (j - 1)] = sym[(j - 1) * n + (i - 1)] = e.a[i][j];
                if (j > i) e.a[j][i] = nan;
            }
        // Saved before the run to show that jacobi leaves the diagonal of a alone and puts the
        // eigenvalues in d.
        const std::vector<float> diagonal = [&] {
            std::vector<float> x;
            for (int i = 1; i <= n; i++) x.push_back(e.a[i][i]);
            return x;
        }();
        e.run();
        EXPECT_GT(e.rotations, 0);

        for (int i = 1; i <= n; i++) {
            EXPECT_EQ(e.a[i][i], diagonal[i - 1]);
            for (int j = i + 1; j <= n; j++) {
                EXPECT_EQ(e.a[i][j], 0.0f);
                EXPECT_TRUE(std::isnan(e.a[j][i]));
            }
        }

        // dsyev_ overwrites its matrix, so it gets a copy; sym is needed again for the residuals.
        // The first call, with lwork = -1, only asks for the workspace size.
        std::vector<double> ref(sym), w(n);
        int lwork = -1, info = 0;
        double query = 0.0;
        dsyev_("N", "U", &n, ref.data(), &n, w.data(), &query, &lwork, &info, 1, 1);
        lwork = static_cast<int>(query);
        std::vector<double> work(lwork);
        dsyev_("N", "U", &n, ref.data(), &n, w.data(), work.data(), &lwork, &info, 1, 1);
        ASSERT_EQ(info, 0);
        std::vector<float> d = e.d.values();
        // LAPACK returns ascending values. Only a copy is sorted, so that e.d[k] still belongs to
        // column k of e.v.
        std::sort(d.begin(), d.end());
        // With w ascending, the largest magnitude is at one of its ends.
        const double scale = std::max(std::fabs(w[0]), std::fabs(w[n - 1]));
        const double tolerance = 1.2e-7 * scale * n;
        for (int k = 0; k < n; k++) EXPECT_NEAR(d[k], w[k], tolerance) << "value " << k;

        double residual = 0.0, orthonormality = 0.0;
        for (int k = 1; k <= n; k++) {
            for (int i = 1; i <= n; i++) {
                double s = 0.0;
                for (int j = 1; j <= n; j++) s += sym[(i - 1) * n + (j - 1)] * e.v[j][k];
                residual = std::max(residual, std::fabs(s - static_cast<double>(e.d[k]) * e.v[i][k]));
            }
            for (int l = 1; l <= n; l++) {
                double s = 0.0;
                for (int i = 1; i <= n; i++) s += static_cast<double>(e.v[i][k]) * e.v[i][l];
                orthonormality = std::max(orthonormality, std::fabs(s - (k == l ? 1.0 : 0.0)));
            }
        }
        EXPECT_LT(residual, tolerance);
        EXPECT_LT(orthonormality, 1.2e-7 * n);
    }
}
#endif

TEST(Eigsrt, DescendingWithTheLastOfEqualValuesFirst)
{
    // Element 0 is unused. Taking the last 5, at index 3, exchanges it with the 2 at index 1; the
    // 5 at index 2 then stays put.
    float dd[] = {0, 2, 5, 5};
    float** v = matrix(1, 3, 1, 3);
    for (int i = 1; i <= 3; i++)
        for (int j = 1; j <= 3; j++) v[i][j] = static_cast<float>(10 * i + j);
    eigsrt(dd, v, 3);
    EXPECT_EQ(dd[1], 5.0f);
    EXPECT_EQ(dd[2], 5.0f);
    EXPECT_EQ(dd[3], 2.0f);
    for (int i = 1; i <= 3; i++) {  // columns 1 and 3 exchanged, column 2 kept
        EXPECT_EQ(v[i][1], static_cast<float>(10 * i + 3));
        EXPECT_EQ(v[i][2], static_cast<float>(10 * i + 2));
        EXPECT_EQ(v[i][3], static_cast<float>(10 * i + 1));
    }
    free_matrix(v, 1, 3, 1, 3);

    eigsrt(nullptr, nullptr, 1);  // nothing to sort, nothing read
    eigsrt(nullptr, nullptr, 0);
}

}  // namespace
