// The many-column routines against the single routines, column by column and
// bit for bit, over shapes that exercise full vectors, partial ones and a
// tail of single columns, at several thread counts (the dispatch level comes
// from MAPBATCHER_ISA, set by CI for each level).
#include "numerics/stat.h"
#include "support.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// Goes into column 0 of the awkward matrices and into t[5] of the elementwise inputs, so the
// comparisons also cover what a routine returns for a missing value.
const float nan_value = std::numeric_limits<float>::quiet_NaN();

// The comparisons go through the bit pattern because == on floats is wrong for them in two ways: a
// NaN would differ from itself, and 0.0f would equal -0.0f. memcpy reads the bits without breaking
// the aliasing rules.
std::uint32_t bits(float v)
{
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Overload for the double results of gammln. Both sides of a comparison must have the same type:
// 1.0f is 0x3f800000 while 1.0 is 0x3ff0000000000000, so a float set against a double would fail
// even for equal values.
std::uint64_t bits(double v)
{
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// `what` is left without parentheses on purpose, so that an argument such as "mean of column " <<
// j joins the chain of stream operators. The message part is evaluated only on failure, so got and
// want are then evaluated a second time; they must be free of side effects.
#define EXPECT_BITS(got, want, what)                                                             \
    EXPECT_EQ(bits(got), bits(want)) << what << ": got " << (got) << ", the single routine gives " << (want)

// A time-major n x columns matrix, rows ld floats apart; the gap between
// rows holds a value no column may read.
struct Columns {
    // Element (i, j) lies at i * ld + j, so ld must be at least columns. With 37 columns and ld
    // 50, row 2 of column 3 is at index 103, and indices 37 to 49 are the gap after row 0.
    long n, columns, ld;
    std::vector<float> m;
    // The whole block is filled with -7.0e30f first and the columns are then written over it,
    // which leaves that value in the gaps, the one after the last row included. The size is at
    // least 1, so data() points at a real element even for a matrix without rows.
    Columns(long rows, long cols, long stride, std::uint32_t seed, float scale = 1.0f, float offset = 0.0f,
            bool awkward = true)
        : n(rows), columns(cols), ld(stride), m(static_cast<std::size_t>(std::max(1L, rows * stride)), -7.0e30f)
    {
        // The generator is local and seeded by the caller, so the same arguments give the same
        // matrix on each run. Values are drawn row by row over the columns alone: changing ld
        // moves them in memory but does not change them.
        std::mt19937 random(seed);
        std::normal_distribution<float> normal(offset, scale);
        for (long i = 0; i < n; i++)
            for (long j = 0; j < columns; j++) at(i, j) = normal(random);
        // The awkward columns, where there are enough of them: a NaN, a
        // constant, all zeros, an infinity, a column of 0.1 (a float mean
        // that misses).
        if (awkward && columns >= 5 && n > 0) {
            // The row n / 2 is valid for one row too, where it is row 0. The awkward columns take
            // indices 0 to 4, hence the test for five columns; the shapes with one or three
            // columns hold plain noise.
            at(n / 2, 0) = nan_value;
            for (long i = 0; i < n; i++) {
                at(i, 1) = 3.25f;
                at(i, 2) = 0.0f;
                at(i, 4) = 0.1f;
            }
            at(0, 3) = std::numeric_limits<float>::infinity();
        }
    }
    float& at(long i, long j) { return m[static_cast<std::size_t>(i * ld + j)]; }
    float at(long i, long j) const { return m[static_cast<std::size_t>(i * ld + j)]; }
    const float* data() const { return m.data(); }
    float* data() { return m.data(); }
    // Column j as a 1-based array.
    std::vector<float> column(long j) const
    {
        // Slot 0 is padding, since the single routines read elements 1 to n: row 0 of the matrix
        // lands in c[1]. The result is a copy, so a routine that works in place, such as realft,
        // leaves the matrix as it was.
        std::vector<float> c(static_cast<std::size_t>(n + 1), 0.0f);
        for (long i = 0; i < n; i++) c[static_cast<std::size_t>(i + 1)] = at(i, j);
        return c;
    }
};

// The size of one test matrix: rows, columns, and floats from one row to the next. The order
// matters, as the tables fill it by position.
struct Shape {
    long n, columns, ld;
};

// Lets SCOPED_TRACE name the shape in a failure report, for example "9 x 37 (ld 50)". It stands in
// the namespace of Shape so that testing::Message finds it by argument-dependent lookup.
std::ostream& operator<<(std::ostream& os, const Shape& s)
{
    return os << s.n << " x " << s.columns << " (ld " << s.ld << ")";
}

// One column, a width short of every vector, one that leaves a partial vector
// at every level, a prime, ten thousand, and rows longer than the columns.
const Shape shapes[] = {{20, 1, 1},   {20, 3, 3},    {17, 21, 21},     {40, 101, 101},
                        {12, 10000, 10000}, {9, 37, 50}, {1, 7, 7},  {2, 11, 13}};

// The larger counts exceed the number of columns in some shapes: the 20 x 1 matrix gives eight
// threads a single column to share.
const int thread_counts[] = {1, 2, 3, 8};

// Runs check() at each thread count, then restores the default.
void at_each_thread_count(const std::function<void()>& check)
{
    // A return inside check() ends the run for this thread count only; the loop goes on with the
    // next. What has to be fresh for each count must therefore be made inside check().
    for (int threads : thread_counts) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        mapbatcher_set_threads(threads);
        check();
    }
    // The setting outlasts the call, so without this line the tests that follow would run with the
    // last count of the table, 8.
    mapbatcher_set_threads(0);
}

// ---- Sample statistics ----

TEST(ColumnsSampleTests, AvevarMatchesEachColumn)
{
    for (const Shape& s : shapes) {
        SCOPED_TRACE(testing::Message() << s);
        // The default for awkward applies, so in shapes of five or more columns the NaN and
        // infinity must come through the many-column routine with the very bits the single routine
        // gives.
        const Columns d(s.n, s.columns, s.ld, 1);
        at_each_thread_count([&] {
            // The outputs are made anew for each thread count. Were they shared, right values left
            // by an earlier count could hide a column that a later count failed to write.
            std::vector<float> mean(static_cast<std::size_t>(s.columns)), var(mean.size());
            avevar_columns(d.data(), s.n, s.columns, s.ld, mean.data(), var.data());
            for (long j = 0; j < s.columns; j++) {
                std::vector<float> c = d.column(j);
                float m, v;
                avevar(c.data(), static_cast<unsigned long>(s.n), &m, &v);
                EXPECT_BITS(mean[j], m, "mean of column " << j);
                EXPECT_BITS(var[j], v, "variance of column " << j);
            }
        });
    }
}

TEST(ColumnsSampleTests, TtestAndTutestMatchEachColumn)
{
    for (const Shape& s : shapes) {
        SCOPED_TRACE(testing::Message() << s);
        // The second group has three rows more and a stride one longer, so mixing up the two
        // groups' sizes or strides changes the results. For the 20 x 3 shape it is 23 x 3 with ld
        // 4.
        const long n2 = s.n + 3;
        // Group one is shifted by 0.3 so that the noise columns have a difference in means. Both
        // groups get the awkward columns, so column 1 sets a constant 3.25 against the same
        // constant: no difference and no variance on either side.
        const Columns g1(s.n, s.columns, s.ld, 2, 1.0f, 0.3f);
        const Columns g2(n2, s.columns, s.ld + 1, 3);
        at_each_thread_count([&] {
            std::vector<float> t(static_cast<std::size_t>(s.columns)), p(t.size()), tu(t.size());
            ttest_columns(g1.data(), s.n, s.ld, g2.data(), n2, s.ld + 1, s.columns, t.data(), p.data());
            tutest_columns(g1.data(), s.n, s.ld, g2.data(), n2, s.ld + 1, s.columns, tu.data());
            for (long j = 0; j < s.columns; j++) {
                std::vector<float> a = g1.column(j), b = g2.column(j);
                float want, want_u;
                ttest(a.data(), static_cast<unsigned long>(s.n), b.data(), static_cast<unsigned long>(n2), &want, nullptr);
                tutest(a.data(), static_cast<unsigned long>(s.n), b.data(), static_cast<unsigned long>(n2), &want_u, nullptr);
                EXPECT_BITS(t[j], want, "ttest t of column " << j);
                // The single ttest is called without its probability, so the expected p is built
                // from its t by t_to_p with n1 + n2 - 2 degrees of freedom, 41 for groups of 20
                // and 23.
                EXPECT_BITS(p[j], t_to_p(want, static_cast<unsigned long>(s.n + n2 - 2)), "ttest p of column " << j);
                EXPECT_BITS(tu[j], want_u, "tutest t of column " << j);
            }
        });
    }
}

TEST(ColumnsSampleTests, PearsnAgainstASeriesMatchesEachColumn)
{
    for (const Shape& s : shapes) {
        SCOPED_TRACE(testing::Message() << s);
        const Columns d(s.n, s.columns, s.ld, 4);
        // One column is too few for the awkward values, so the series is plain noise, and any NaN
        // in a result stems from the data column. column(0) makes it 1-based for pearsn; the
        // many-column routine counts from 0 and is handed series.data() + 1.
        const Columns seed(s.n, 1, 1, 5);
        std::vector<float> series = seed.column(0);
        at_each_thread_count([&] {
            std::vector<float> r(static_cast<std::size_t>(s.columns)), rp(r.size()), p(r.size());
            // r is asked for twice, once with a null p and once beside p. Leaving out the
            // probability must not change a bit of r, so both results are held against the same
            // value from pearsn.
            pearsn_columns(d.data(), s.n, s.columns, s.ld, series.data() + 1, r.data(), nullptr);
            pearsn_columns(d.data(), s.n, s.columns, s.ld, series.data() + 1, rp.data(), p.data());
            for (long j = 0; j < s.columns; j++) {
                std::vector<float> c = d.column(j);
                float want, want_r, want_p;
                pearsn(c.data(), series.data(), static_cast<unsigned long>(s.n), &want, nullptr, nullptr);
                pearsn_prob(c.data(), series.data(), static_cast<unsigned long>(s.n), &want_r, &want_p, nullptr);
                EXPECT_BITS(r[j], want, "r of column " << j);
                EXPECT_BITS(rp[j], want, "r beside p of column " << j);
                EXPECT_BITS(p[j], want_p, "p of column " << j);
            }
        });
    }
}

TEST(ColumnsSampleTests, PearsnOfPairedColumnsMatchesEachPair)
{
    for (const Shape& s : shapes) {
        SCOPED_TRACE(testing::Message() << s);
        const Columns x(s.n, s.columns, s.ld, 6);
        // Not const, since two of its columns are replaced below. Its stride is two longer than
        // that of x, so a routine that used one stride for both matrices would read the wrong
        // elements.
        Columns y(s.n, s.columns, s.ld + 2, 7);
        // A column equal to its partner and one that is its negative.
        if (s.columns > 6)
            for (long i = 0; i < s.n; i++) {
                // Columns 5 and 6 come right after the awkward ones (0 to 4), so the pairs hold
                // ordinary noise and correlate perfectly, one with each sign. There r sits at the
                // ends of its range, where its probability is an edge case.
                y.at(i, 5) = x.at(i, 5);
                y.at(i, 6) = -x.at(i, 6);
            }
        at_each_thread_count([&] {
            std::vector<float> r(static_cast<std::size_t>(s.columns)), p(r.size());
            pearsn_paired_columns(x.data(), s.ld, y.data(), s.ld + 2, s.n, s.columns, r.data(), p.data());
            for (long j = 0; j < s.columns; j++) {
                std::vector<float> a = x.column(j), b = y.column(j);
                float want, want_r, want_p;
                pearsn(a.data(), b.data(), static_cast<unsigned long>(s.n), &want, nullptr, nullptr);
                pearsn_prob(a.data(), b.data(), static_cast<unsigned long>(s.n), &want_r, &want_p, nullptr);
                EXPECT_BITS(r[j], want, "r of pair " << j);
                EXPECT_BITS(p[j], want_p, "p of pair " << j);
            }
        });
    }
}

TEST(ColumnsSampleTests, FitWithAndWithoutSigmaMatchesEachColumn)
{
    for (const Shape& s : shapes) {
        if (s.n < 3) continue;  // a weighted fit needs three points (its death test covers fewer)
        SCOPED_TRACE(testing::Message() << s);
        const Columns d(s.n, s.columns, s.ld, 8, 2.0f, 1.0f);
        // Both arrays are 1-based for fit, with slot 0 unused; fit_columns gets them from element
        // 1 on. The abscissas start at -0.5, 0, 0.5, and sigma cycles through 0.625, 0.75, 0.875,
        // 1 and 0.5, so the weights really differ between points.
        std::vector<float> x(static_cast<std::size_t>(s.n + 1)), sigma(x.size());
        for (long i = 1; i <= s.n; i++) {
            x[static_cast<std::size_t>(i)] = 0.5f * static_cast<float>(i) - 1.0f;
            sigma[static_cast<std::size_t>(i)] = 0.5f + 0.125f * static_cast<float>(i % 5);
        }
        for (bool weighted : {false, true}) {
            SCOPED_TRACE(weighted ? "weighted" : "unweighted");
            at_each_thread_count([&] {
                const std::size_t v = static_cast<std::size_t>(s.columns);
                std::vector<float> a(v), b(v), sa(v), sb(v), chi2(v), q(v);
                // The two interfaces ask for an unweighted fit differently: fit_columns by a null
                // sigma, fit by a flag of 0 with the array still passed.
                fit_columns(x.data() + 1, d.data(), s.n, s.columns, s.ld, weighted ? sigma.data() + 1 : nullptr,
                            a.data(), b.data(), sa.data(), sb.data(), chi2.data(), q.data());
                for (long j = 0; j < s.columns; j++) {
                    std::vector<float> c = d.column(j);
                    float w[6];
                    fit(x.data(), c.data(), static_cast<int>(s.n), sigma.data(), weighted ? 1 : 0, &w[0], &w[1],
                        &w[2], &w[3], &w[4], &w[5]);
                    // The order follows the output arguments of fit, so got[k], w[k] and names[k]
                    // speak of the same quantity; a change to one list needs the same change in
                    // the others.
                    const float got[6] = {a[j], b[j], sa[j], sb[j], chi2[j], q[j]};
                    const char* names[6] = {"intercept", "slope", "intercept_sd", "slope_sd", "chi2", "q"};
                    for (int k = 0; k < 6; k++) EXPECT_BITS(got[k], w[k], names[k] << " of column " << j);
                }
            });
        }
    }
}

TEST(ColumnsSampleTests, ZeroColumnsWriteNothing)
{
    // The value 5 marks untouched memory. An ld of 0 is acceptable here because it is not below
    // the column count of 0. realft_columns works in place, so out is its data as well.
    float out[4] = {5, 5, 5, 5};
    const float data[4] = {1, 2, 3, 4};
    avevar_columns(data, 4, 0, 0, out, out + 1);
    ttest_columns(data, 2, 0, data, 2, 0, 0, out, out + 1);
    pearsn_columns(data, 4, 0, 0, data, out, out + 1);
    fit_columns(data, data, 4, 0, 0, nullptr, out, out, out, out, out, out);
    t_to_p_array(data, 0, 3, out);
    realft_columns(out, 4, 0, 0, 1);
    for (float v : out) EXPECT_EQ(v, 5.0f);
}

// ---- Least squares by SVD ----

// The design a basis function hands svdfit: row i of it at abscissa i.
const float* basis_design = nullptr;
// svdfit hands its basis function just the abscissa, the output array and the count, so the design
// and its width reach design_row through these two variables. They must be set before svdfit is
// called, and the design must outlive the calls.
int basis_regressors = 0;
void design_row(float x, float* values, int n)
{
    // The abscissa is the row number counted from 1, and small whole numbers are exact in float.
    // With three regressors, x = 3 gives i = 2 and copies design[6] to design[8] into values[1] to
    // values[3].
    const long i = static_cast<long>(x) - 1;
    for (int k = 1; k <= n; k++) values[k] = basis_design[i * basis_regressors + k - 1];
}

// A named design matrix of n rows and m regressors. value(i, k) gives its elements, with both
// indices counted from 0, unlike the 1-based arrays of svdfit.
struct Design {
    const char* name;
    long n, m;
    std::function<float(long i, long k)> value;
};

// The table goes from a design of full rank through a repeated regressor and a single one to a
// design of 3 rows and 5 regressors, whose rank cannot exceed 3. The boxcar is 0 for rows 0 to 4,
// 1 for rows 5 to 9, and so on.
const Design designs[] = {
    {"intercept, trend, boxcar", 40, 3,
     [](long i, long k) { return k == 0 ? 1.0f : k == 1 ? static_cast<float>(i) / 40.0f : (i / 5) % 2 ? 1.0f : 0.0f; }},
    // Two equal regressors: one singular value falls under the cut.
    {"a regressor twice", 25, 3, [](long i, long k) { return k == 0 ? 1.0f : static_cast<float>(i % 7); }},
    {"one regressor", 9, 1, [](long i, long) { return 1.0f + 0.25f * static_cast<float>(i); }},
    {"more regressors than rows", 3, 5, [](long i, long k) { return static_cast<float>((i + 1) * (k + 2) % 5); }},
};

TEST(ColumnsLeastSquares, EachColumnAndTheSharedPiecesMatchSvdfit)
{
    for (const Design& g : designs) {
        SCOPED_TRACE(g.name);
        // Stored row by row without gaps, element (i, k) at i * m + k. svdfit_columns reads it
        // directly, and design_row reads the same floats, so both routines fit the same design to
        // the last bit.
        std::vector<float> design(static_cast<std::size_t>(g.n * g.m));
        for (long i = 0; i < g.n; i++)
            for (long k = 0; k < g.m; k++) design[static_cast<std::size_t>(i * g.m + k)] = g.value(i, k);
        std::vector<float> sigma(static_cast<std::size_t>(g.n + 1)), x(sigma.size());
        for (long i = 1; i <= g.n; i++) {
            sigma[static_cast<std::size_t>(i)] = 1.0f + 0.1f * static_cast<float>(i % 3);
            x[static_cast<std::size_t>(i)] = static_cast<float>(i);
        }
        // This pointer refers to the vector of the current pass of the loop, so it has to be set
        // again for each design, together with the width.
        basis_design = design.data();
        basis_regressors = static_cast<int>(g.m);
        for (const Shape& s : {Shape{g.n, 1, 1}, Shape{g.n, 3, 3}, Shape{g.n, 101, 103}, Shape{g.n, 10000, 10000}}) {
            SCOPED_TRACE(testing::Message() << s);
            const Columns d(s.n, s.columns, s.ld, 9, 3.0f);
            at_each_thread_count([&] {
                const std::size_t m = static_cast<std::size_t>(g.m);
                std::vector<float> params(m * static_cast<std::size_t>(s.columns)), chi2(static_cast<std::size_t>(s.columns));
                std::vector<float> covariance(m * m), w(m);
                long rank = -1, dof = -1;
                svdfit_columns(design.data(), g.n, g.m, sigma.data() + 1, d.data(), s.columns, s.ld, params.data(),
                               chi2.data(), covariance.data(), w.data(), &rank, &dof);
                // Workspace and results of the single routine, 1-based. Each svdfit call below
                // writes them again, and the values of the last call are used after the loop over
                // the columns.
                support::Mat u(static_cast<int>(g.n), static_cast<int>(g.m)), v(static_cast<int>(g.m), static_cast<int>(g.m));
                support::Array<float> ws(static_cast<int>(g.m)), a(static_cast<int>(g.m));
                for (long j = 0; j < s.columns; j++) {
                    std::vector<float> y = d.column(j);
                    float want_chi2;
                    svdfit(x.data(), y.data(), sigma.data(), static_cast<int>(g.n), a, static_cast<int>(g.m), u, v, ws,
                           &want_chi2, design_row);
                    // The parameters are stored by regressor first: parameter k of column j is at
                    // k * columns + j. With 101 columns, parameter 1 of column 4 is element 105.
                    for (long k = 0; k < g.m; k++)
                        EXPECT_BITS(params[static_cast<std::size_t>(k * s.columns + j)], a[static_cast<int>(k + 1)],
                                    "parameter " << k << " of column " << j);
                    EXPECT_BITS(chi2[static_cast<std::size_t>(j)], want_chi2, "chi-square of column " << j);
                    // Keeps a broken routine from printing thousands of failures: columns 0 to 3
                    // are compared in any case, then the loop stops once the test has failed.
                    // HasFailure covers the whole test, so an earlier failure shortens the later
                    // loops as well.
                    if (j > 2 && ::testing::Test::HasFailure()) break;
                }
                // The decomposition is the same for every column: the last
                // call's w and V give the shared pieces.
                support::Mat c(static_cast<int>(g.m), static_cast<int>(g.m));
                svdvar(v, static_cast<int>(g.m), ws, c);
                long kept = 0;
                for (long k = 0; k < g.m; k++) {
                    EXPECT_BITS(w[static_cast<std::size_t>(k)], ws[static_cast<int>(k + 1)], "singular value " << k);
                    // svdfit sets the singular values under its cut to zero, so the nonzero ones
                    // are the rank. For the 25-row design with a repeated regressor, two of three
                    // remain, and the degrees of freedom are 25 - 2 = 23.
                    if (ws[static_cast<int>(k + 1)] != 0.0f) kept++;
                    for (long l = 0; l < g.m; l++)
                        EXPECT_BITS(covariance[static_cast<std::size_t>(k * g.m + l)],
                                    c[static_cast<int>(k + 1)][static_cast<int>(l + 1)], "covariance " << k << ", " << l);
                }
                EXPECT_EQ(rank, kept);
                EXPECT_EQ(dof, g.n - kept);
            });
        }
    }
}

TEST(ColumnsLeastSquares, RankCountsTheValuesKeptAfterTheCut)
{
    // Three regressors of which two are equal: rank 2, dof n - 2.
    const long n = 6;
    // Only the many-column routine is called in this test, so these arrays count from 0 and have
    // no padding slot.
    std::vector<float> design, sigma(n, 1.0f), data(n);
    for (long i = 0; i < n; i++) {
        // Each row is 1, i, i, and the data are 2i + 1 without noise, so an exact solution is
        // known. Six rows less a rank of 2 leave the 4 degrees of freedom expected below.
        design.insert(design.end(), {1.0f, static_cast<float>(i), static_cast<float>(i)});
        data[static_cast<std::size_t>(i)] = static_cast<float>(2 * i + 1);
    }
    float params[3], chi2, w[3];
    long rank, dof;
    svdfit_columns(design.data(), n, 3, sigma.data(), data.data(), 1, 1, params, &chi2, nullptr, w, &rank, &dof);
    EXPECT_EQ(rank, 2);
    EXPECT_EQ(dof, 4);
    EXPECT_EQ(std::count(w, w + 3, 0.0f), 1);
    // The intercept is determined on its own, but with two equal regressors the data fix just the
    // sum of their parameters: any split that adds up to 2 fits the same line. That is why the sum
    // is checked and not each one.
    EXPECT_NEAR(params[0], 1.0f, 1e-4);
    EXPECT_NEAR(params[1] + params[2], 2.0f, 1e-4);
}

// A least-squares fit in double through the normal equations, for the
// contrasts' reference: returns the parameters, (X^T W X)^-1 and chi-square.
void double_fit(const std::vector<float>& design, const std::vector<float>& sigma, const Columns& d, long j, long m,
                std::vector<double>& a, std::vector<double>& inverse, double& chi2)
{
    const long n = d.n;
    // g has m rows of 2m values: the weighted Gram matrix on the left and the identity on the
    // right. For m = 3, row 1 starts at index 6 and its 1 of the identity is at index 10.
    std::vector<double> g(static_cast<std::size_t>(m * 2 * m), 0.0), rhs(static_cast<std::size_t>(m), 0.0);
    for (long i = 0; i < n; i++) {
        // Weights are 1 / sigma squared. Widening the first factor makes the product a double one,
        // so the reference does not take on float rounding here. sigma counts from 0 in this
        // function.
        const double w = 1.0 / (double{sigma[static_cast<std::size_t>(i)]} * sigma[static_cast<std::size_t>(i)]);
        for (long k = 0; k < m; k++) {
            const double xk = design[static_cast<std::size_t>(i * m + k)];
            rhs[static_cast<std::size_t>(k)] += w * xk * d.at(i, j);
            for (long l = 0; l < m; l++) g[static_cast<std::size_t>(k * 2 * m + l)] += w * xk * design[static_cast<std::size_t>(i * m + l)];
        }
    }
    for (long k = 0; k < m; k++) g[static_cast<std::size_t>(k * 2 * m + m + k)] = 1.0;
    for (long k = 0; k < m; k++) {  // Gauss-Jordan without pivoting: the Gram matrix is positive definite
        // The pivot is copied before the row is divided by it, because the division turns that
        // very element into 1 and the rest of the row would then be divided by 1.
        const double pivot = g[static_cast<std::size_t>(k * 2 * m + k)];
        for (long l = 0; l < 2 * m; l++) g[static_cast<std::size_t>(k * 2 * m + l)] /= pivot;
        for (long r = 0; r < m; r++) {
            if (r == k) continue;
            // The factor is saved for the same reason as the pivot: the loop sets this element to
            // zero when l reaches k and still needs the factor after that. Rows above k are
            // cleared too, so the left half ends as the identity and no back substitution is
            // needed.
            const double f = g[static_cast<std::size_t>(r * 2 * m + k)];
            for (long l = 0; l < 2 * m; l++) g[static_cast<std::size_t>(r * 2 * m + l)] -= f * g[static_cast<std::size_t>(k * 2 * m + l)];
        }
    }
    inverse.assign(static_cast<std::size_t>(m * m), 0.0);
    a.assign(static_cast<std::size_t>(m), 0.0);
    for (long k = 0; k < m; k++)
        for (long l = 0; l < m; l++) {
            // The right half of g now holds the inverse. The parameters are that inverse times the
            // right-hand side, summed up in the same pass as it is copied out.
            inverse[static_cast<std::size_t>(k * m + l)] = g[static_cast<std::size_t>(k * 2 * m + m + l)];
            a[static_cast<std::size_t>(k)] += inverse[static_cast<std::size_t>(k * m + l)] * rhs[static_cast<std::size_t>(l)];
        }
    chi2 = 0.0;
    for (long i = 0; i < n; i++) {
        double s = 0.0;
        for (long k = 0; k < m; k++) s += a[static_cast<std::size_t>(k)] * design[static_cast<std::size_t>(i * m + k)];
        // The residual is divided by sigma before it is squared, which gives the same weights 1 /
        // sigma squared as the normal equations above.
        const double r = (d.at(i, j) - s) / sigma[static_cast<std::size_t>(i)];
        chi2 += r * r;
    }
}

TEST(ColumnsLeastSquares, ContrastTHoldsItsPrecision)
{
    // intercept, trend, boxcar; the boxcar carries an effect in some columns.
    const long n = 60, m = 3, columns = 37;
    std::vector<float> design, sigma(static_cast<std::size_t>(n));
    for (long i = 0; i < n; i++) {
        design.insert(design.end(), {1.0f, static_cast<float>(i) / 60.0f, (i / 6) % 2 ? 1.0f : 0.0f});
        sigma[static_cast<std::size_t>(i)] = 1.0f + 0.25f * static_cast<float>(i % 4);
    }
    // Noise in every column: no NaN, infinity or exact fit, which the
    // reference has no rules for.
    Columns d(n, columns, columns, 10, 1.0f, 0.0f, false);
    // Adds the boxcar regressor times 0, 0.1, 0.2, 0.3 or 0.4, by j % 5. Columns 0, 5, 10 and so
    // on stay pure noise, so t is checked both with and without an effect.
    for (long j = 0; j < columns; j++)
        for (long i = 0; i < n; i++) d.at(i, j) += 0.1f * static_cast<float>(j % 5) * design[static_cast<std::size_t>(i * m + 2)];
    std::vector<float> params(static_cast<std::size_t>(m * columns)), chi2(static_cast<std::size_t>(columns)), cov(9);
    long dof;
    svdfit_columns(design.data(), n, m, sigma.data(), d.data(), columns, columns, params.data(), chi2.data(),
                   cov.data(), nullptr, nullptr, &dof);
    // A single parameter, a difference of two, and a weighted sum. The last two bring the
    // off-diagonal elements of the covariance into the variance of the contrast.
    const float contrasts[][3] = {{0, 0, 1}, {0, 1, -1}, {1, 0.5f, 0}};
    for (const auto& c : contrasts) {
        std::vector<float> t(static_cast<std::size_t>(columns)), p(t.size());
        contrast_t_columns(c, m, cov.data(), params.data(), chi2.data(), columns, dof, t.data(), p.data());
        for (long j = 0; j < columns; j++) {
            SCOPED_TRACE(j);
            // From the same float inputs in long double: t is that value
            // rounded once, so within half a float step of it (and a hair for
            // the double steps).
            long double ca = 0, ccc = 0;
            // Builds the contrast c'a in ca and its unscaled variance c'Cc in ccc, from the float
            // parameters and covariance that contrast_t_columns was given. t is then ca / sqrt(ccc
            // * chi2 / dof).
            for (long k = 0; k < m; k++) {
                ca += static_cast<long double>(c[k]) * params[static_cast<std::size_t>(k * columns + j)];
                for (long l = 0; l < m; l++) ccc += static_cast<long double>(c[k]) * cov[static_cast<std::size_t>(k * m + l)] * c[l];
            }
            const long double exact = ca / std::sqrt(ccc * chi2[static_cast<std::size_t>(j)] / static_cast<long double>(dof));
            // The distance from |exact|, rounded to float, to the next larger float. Taking the
            // absolute value first makes the step the same for negative t, where going towards
            // infinity would mean going towards zero.
            const double step = std::nextafter(std::fabs(static_cast<float>(exact)), INFINITY) - std::fabs(static_cast<float>(exact));
            EXPECT_LE(std::fabs(static_cast<double>(t[static_cast<std::size_t>(j)] - exact)), 0.5001 * step);
            EXPECT_BITS(p[static_cast<std::size_t>(j)], t_to_p(t[static_cast<std::size_t>(j)], static_cast<unsigned long>(dof)), "p");
            // And against an independent fit in double: the float fit's own
            // error only.
            std::vector<double> a, inverse;
            double rss;
            double_fit(design, sigma, d, j, m, a, inverse, rss);
            double da = 0, dc = 0;
            for (long k = 0; k < m; k++) {
                da += c[k] * a[static_cast<std::size_t>(k)];
                for (long l = 0; l < m; l++) dc += c[k] * inverse[static_cast<std::size_t>(k * m + l)] * c[l];
            }
            // The design has full rank, so the degrees of freedom are n - m = 57.
            const double reference = da / std::sqrt(dc * rss / static_cast<double>(n - m));
            // The tolerance is absolute near zero and relative for large values: 0.001 at a
            // reference of 0, 0.005 at a reference of 4.
            EXPECT_NEAR(t[static_cast<std::size_t>(j)], reference, 1e-3 * (1.0 + std::fabs(reference)));
        }
    }
}

// ---- Elementwise ----

TEST(ColumnsElementwise, EachValueIsTheSingleRoutines)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    // An odd count, so no vector width of two or more that is a power of two divides it, and the
    // last elements always form a partial vector.
    const long count = 1009;
    std::vector<float> u(count), t(count), a(count), b(count), out(count);
    for (long i = 0; i < count; i++) {
        u[static_cast<std::size_t>(i)] = uniform(random);
        t[static_cast<std::size_t>(i)] = 8.0f * uniform(random) - 4.0f;
        // a and b run from 0.1 to 20.1 and so stay positive, as the parameters of the beta and
        // gamma functions must be.
        a[static_cast<std::size_t>(i)] = 0.1f + 20.0f * uniform(random);
        b[static_cast<std::size_t>(i)] = 0.1f + 20.0f * uniform(random);
    }
    // The edge values go in after the loop, which would overwrite them. u serves as a probability,
    // a correlation and the argument of betai, and 0 and 1 are the ends of its range in each of
    // these roles.
    u[3] = 0.0f;
    u[4] = 1.0f;
    t[5] = nan_value;
    t[6] = 0.0f;
    // `many` fills a whole output array through the array routine, `one` computes element i with
    // the single routine. Both lambdas of a case must use the same inputs and the same constants,
    // such as the 17 degrees of freedom of t_to_p.
    struct Case {
        const char* name;
        std::function<void(float*)> many;
        std::function<float(long)> one;
    };
    const Case cases[] = {
        {"t_to_p", [&](float* o) { t_to_p_array(t.data(), count, 17, o); }, [&](long i) { return t_to_p(t[static_cast<std::size_t>(i)], 17); }},
        {"r_to_p", [&](float* o) { r_to_p_array(u.data(), count, 30, o); }, [&](long i) { return r_to_p(u[static_cast<std::size_t>(i)], 30); }},
        {"F_to_p", [&](float* o) { F_to_p_array(a.data(), count, 3, 40, o); }, [&](long i) { return F_to_p(a[static_cast<std::size_t>(i)], 3, 40); }},
        {"p_to_t", [&](float* o) { p_to_t_array(u.data(), count, 12, o); }, [&](long i) { return p_to_t(u[static_cast<std::size_t>(i)], 12); }},
        {"p_to_r", [&](float* o) { p_to_r_array(u.data(), count, 25, o); }, [&](long i) { return p_to_r(u[static_cast<std::size_t>(i)], 25); }},
        {"p_to_F", [&](float* o) { p_to_F_array(u.data(), count, 2, 9, o); }, [&](long i) { return p_to_F(u[static_cast<std::size_t>(i)], 2, 9); }},
        {"p_to_z", [&](float* o) { p_to_z_array(u.data(), count, o); }, [&](long i) { return p_to_z(u[static_cast<std::size_t>(i)]); }},
        {"betai", [&](float* o) { betai_array(a.data(), b.data(), u.data(), count, o); },
         [&](long i) { return betai(a[static_cast<std::size_t>(i)], b[static_cast<std::size_t>(i)], u[static_cast<std::size_t>(i)]); }},
        {"gammq", [&](float* o) { gammq_array(a.data(), b.data(), count, o); },
         [&](long i) { return gammq(a[static_cast<std::size_t>(i)], b[static_cast<std::size_t>(i)]); }},
        {"erfcc", [&](float* o) { erfcc_array(t.data(), count, o); }, [&](long i) { return erfcc(t[static_cast<std::size_t>(i)]); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        at_each_thread_count([&] {
            // out is shared by all cases and thread counts, so it is reset before each call;
            // otherwise an element that was skipped could still hold the right value from the call
            // before.
            std::fill(out.begin(), out.end(), -1.0f);
            c.many(out.data());
            for (long i = 0; i < count; i++) EXPECT_BITS(out[static_cast<std::size_t>(i)], c.one(i), "element " << i);
        });
    }
    // In place, and gammln in double.
    std::vector<float> in_place = t;
    // Input and output are the same array here, so each element must be read before its result is
    // stored. The expected values come from t, which is unchanged.
    t_to_p_array(in_place.data(), count, 17, in_place.data());
    for (long i = 0; i < count; i++) EXPECT_BITS(in_place[static_cast<std::size_t>(i)], t_to_p(t[static_cast<std::size_t>(i)], 17), "in place " << i);
    std::vector<double> x(static_cast<std::size_t>(count)), g(x.size());
    // The arguments lie between 0.01 and 100.01; the zero put into u[3] gives the lower end. Both
    // factors of the sum are double, so the full double argument is tested.
    for (long i = 0; i < count; i++) x[static_cast<std::size_t>(i)] = 0.01 + 100.0 * u[static_cast<std::size_t>(i)];
    gammln_array(x.data(), count, g.data());
    for (long i = 0; i < count; i++) EXPECT_BITS(g[static_cast<std::size_t>(i)], gammln(x[static_cast<std::size_t>(i)]), "gammln " << i);
}

// ---- Fourier transforms ----

TEST(ColumnsFourier, RealftAndFour1MatchEachSeries)
{
    // Each row count is a power of two, which these transforms require. The smallest, 2, is a
    // single complex point for four1.
    const Shape series[] = {{2, 1, 1}, {8, 3, 3}, {64, 21, 22}, {256, 101, 101}, {16, 10000, 10000}};
    for (const Shape& s : series) {
        SCOPED_TRACE(testing::Message() << s);
        for (int direction : {1, -1}) {
            SCOPED_TRACE(direction);
            const Columns d(s.n, s.columns, s.ld, 12);
            at_each_thread_count([&] {
                // The transforms overwrite their data, so each thread count starts from a fresh
                // copy of d; a second pass over the same matrix would transform the result of the
                // first.
                Columns many = d;
                realft_columns(many.data(), static_cast<unsigned long>(s.n), s.columns, s.ld, direction);
                Columns complex = d;
                // four1 takes rows in pairs, real part then imaginary part, and is told the number
                // of complex points: 64 rows are 32 points.
                four1_columns(complex.data(), static_cast<unsigned long>(s.n / 2), s.columns, s.ld, direction);
                for (long j = 0; j < s.columns; j++) {
                    std::vector<float> c = d.column(j), z = d.column(j);
                    realft(c.data(), static_cast<unsigned long>(s.n), direction);
                    four1(z.data(), static_cast<unsigned long>(s.n / 2), direction);
                    for (long i = 0; i < s.n; i++) {
                        EXPECT_BITS(many.at(i, j), c[static_cast<std::size_t>(i + 1)], "realft row " << i << " of column " << j);
                        EXPECT_BITS(complex.at(i, j), z[static_cast<std::size_t>(i + 1)], "four1 row " << i << " of column " << j);
                    }
                    // Leaves the run for this thread count after the first column with a failure,
                    // as the largest shape would otherwise compare 320,000 values one by one. The
                    // check of the gaps is then skipped too.
                    if (::testing::Test::HasFailure()) return;
                }
                // The gaps between rows are left alone.
                for (long i = 0; i < s.n; i++)
                    for (long j = s.columns; j < s.ld; j++) EXPECT_EQ(many.at(i, j), -7.0e30f);
            });
        }
    }
}

// ---- Threads and fatal reports ----

TEST(ColumnsThreads, DefaultIsTheAffinityMaskOrTheEnvironment)
{
    mapbatcher_set_threads(5);
    EXPECT_EQ(mapbatcher_threads(), 5);
    // A count below 1 asks for the default again, so this also undoes the 5 and the test needs no
    // reset at its end.
    mapbatcher_set_threads(-3);
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    const char* env = std::getenv("MAPBATCHER_THREADS");
    // The environment counts only when it holds a positive number. For text or "0" atoi returns 0,
    // and the expected count is then the number of processors in the affinity mask, which can be
    // smaller than the number in the machine.
    const int want = env != nullptr && std::atoi(env) > 0 ? std::atoi(env) : CPU_COUNT(&set);
    EXPECT_EQ(mapbatcher_threads(), want);
}

TEST(ColumnsThreads, AFatalReportInAWorkerReachesTheCaller)
{
    // One bad pair among many: gammq's report, wherever it arises, comes back
    // to this thread's handler once the workers are done.
    const long count = 20000;
    std::vector<float> a(count, 2.0f), x(count, 1.5f), out(count);
    // Element 19923, close to the end, so that with several threads the bad pair falls among the
    // last pieces of the work and not into the first.
    a[count - 77] = -1.0f;
    for (int threads : {1, 3, 8}) {
        SCOPED_TRACE(threads);
        mapbatcher_set_threads(threads);
        mapbatcher_numerics::throwing_nrerror_scope throwing;
        try {
            gammq_array(a.data(), x.data(), count, out.data());
            ADD_FAILURE() << "no report";
        } catch (const mapbatcher_numerics::numerics_error& e) {
            EXPECT_STREQ(e.what(), "Invalid arguments in routine gammq");
        }
        // A report from every piece at once: a weighted fit of two points.
        const float xs[2] = {0, 1}, sig[2] = {1, 1};
        // Two rows of 300 columns, and one block of 300 floats in o for each of the six outputs.
        // Every column has the same two points, so no piece of the work can finish without the
        // error.
        std::vector<float> data(2 * 300, 1.0f), o(6 * 300);
        EXPECT_THROW(fit_columns(xs, data.data(), 2, 300, 300, sig, &o[0], &o[300], &o[600], &o[900], &o[1200], &o[1500]),
                     mapbatcher_numerics::numerics_error);
        // The pool still works, and gives the same bits.
        const Columns g(10, 500, 500, 13);
        std::vector<float> t(500);
        // The ten rows are split into two groups of five: the second starts 5 * 500 floats into
        // the matrix. The null pointer leaves out the probabilities.
        ttest_columns(g.data(), 5, 500, g.data() + 5 * 500, 5, 500, 500, t.data(), nullptr);
        // Six columns, 0 to 485, are enough as a sample. Column 0 carries the NaN in row 5, the
        // first row of the second group.
        for (long j = 0; j < 500; j += 97) {
            std::vector<float> c = g.column(j);
            float want;
            // c is 1-based, so c.data() + 5 is a 1-based array too: its element 1 is c[6], the
            // first value of the second group.
            ttest(c.data(), 5, c.data() + 5, 5, &want, nullptr);
            EXPECT_BITS(t[static_cast<std::size_t>(j)], want, "column " << j);
        }
    }
    mapbatcher_set_threads(0);
}

TEST(ColumnsThreads, AForkedChildHasAPoolOfItsOwn)
{
    // The child of a fork has none of its parent's workers: it must start
    // its own, not wait for the parent's (as a Python program using
    // multiprocessing would).
#if MAPBATCHER_UNDER_EMULATOR
    GTEST_SKIP() << "qemu-user cannot start threads in the child of a multithreaded fork";
#endif
    mapbatcher_set_threads(4);
    // Enough columns for several pieces, so that the pool is used.
    const long v = 5000;
    const Columns g(10, v, v, 14);
    std::vector<float> t(v), again(v);
    // Run before the fork on purpose: the parent's pool has to exist by then for the child to
    // inherit its state without its threads. The result also serves as the reference for the
    // child.
    ttest_columns(g.data(), 5, v, g.data() + 5 * v, 5, v, v, t.data(), nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(20);  // a child that waits for workers it does not have dies here
        ttest_columns(g.data(), 5, v, g.data() + 5 * v, 5, v, v, again.data(), nullptr);
        // _exit ends the child without the exit handlers and the buffered output it inherited, so
        // the test program's own reports are not written twice. The code 0 means equal bits; 2
        // means that they differ.
        _exit(std::memcmp(t.data(), again.data(), t.size() * sizeof(float)) == 0 ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child ended by the alarm was killed by a signal and did not exit, so it fails here, while
    // differing results show up as exit code 2 on the next line.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    mapbatcher_set_threads(0);
}

TEST(ColumnsThreads, BadArgumentsAreNamed)
{
    // With this in scope a fatal report arrives as an exception, so all the cases can run in one
    // process instead of each ending it.
    mapbatcher_numerics::throwing_nrerror_scope throwing;
    float out[8];
    const float data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    long rank, dof;
    struct Case {
        const char* message;
        std::function<void()> call;
    };
    // Each message consists of the routine's name, a colon and the argument at fault. A new case
    // should break just one rule, so that the expected message does not depend on the order of the
    // checks.
    const Case cases[] = {
        {"avevar_columns: data is null", [&] { avevar_columns(nullptr, 2, 1, 1, out, out); }},
        {"avevar_columns: n is below 0", [&] { avevar_columns(data, -1, 1, 1, out, out); }},
        {"avevar_columns: columns is below 0", [&] { avevar_columns(data, 2, -1, 1, out, out); }},
        {"avevar_columns: ld is below the column count", [&] { avevar_columns(data, 2, 3, 2, out, out); }},
        {"ttest_columns: ld2 is below the column count", [&] { ttest_columns(data, 2, 2, data, 2, 1, 2, out, nullptr); }},
        {"pearsn_columns: series is null", [&] { pearsn_columns(data, 2, 2, 2, nullptr, out, nullptr); }},
        {"fit_columns: q is null", [&] { fit_columns(data, data, 4, 1, 1, nullptr, out, out, out, out, out, nullptr); }},
        {"svdfit_columns: design has no rows",
         [&] { svdfit_columns(data, 0, 1, data, data, 1, 1, out, out, nullptr, nullptr, &rank, &dof); }},
        {"svdfit_columns: sigma is null",
         [&] { svdfit_columns(data, 2, 1, nullptr, data, 1, 1, out, out, nullptr, nullptr, &rank, &dof); }},
        {"svdfit_columns: n_regressors is below 0",
         [&] { svdfit_columns(data, 2, -1, data, data, 1, 1, out, out, nullptr, nullptr, &rank, &dof); }},
        {"contrast_t_columns: dof is below 0", [&] { contrast_t_columns(data, 1, data, data, data, 1, -2, out, nullptr); }},
        {"t_to_p_array: count is below 0", [&] { t_to_p_array(data, -1, 3, out); }},
        {"erfcc_array: the output is null", [&] { erfcc_array(data, 2, nullptr); }},
        {"realft_columns: ld is below the column count", [&] { realft_columns(out, 4, 2, 1, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            c.call();
            ADD_FAILURE() << "no report";
        } catch (const mapbatcher_numerics::numerics_error& e) {
            // The whole text is compared, so a report that names the wrong argument or the wrong
            // routine fails as well.
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

}  // namespace
