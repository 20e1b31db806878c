// Sample statistics of many columns: avevar, ttest, tutest, pearsn and fit,
// each column with the operations, order and precision of the single routine.
// The sums over the points run across a vector of adjacent columns; what
// follows them per column is the single routine's last steps. A column whose
// sums leave the ordinary path (a NaN, an infinity, a zero spread) is handed
// to the single routine itself, whose word on such data is final.
#include "numerics/columns.h"
#include "numerics/centred_sums.h"
#include "numerics/columns_check.h"
#include "numerics/columns_lanes.h"
#include "numerics/pvalue.h"
#include "numerics/sampletests.h"
#include "numerics/specfunc.h"

#include <climits>
#include <cmath>

namespace {

using mapbatcher::pool::Scratch;
namespace lanes = mapbatcher::lanes;
namespace check = mapbatcher::columns;

// Column j of a time-major matrix as a 1-based array.
void gather(const float* data, long n, long ld, long j, float* to)
{
    // Row i of the matrix lands in element i + 1, so to must be addressable up to index n and its
    // element 0 is left alone. The single routines count from 1, which is why the callers take
    // their scratch arrays with a first index of 1. With n = 0 nothing is read or written.
    for (long i = 0; i < n; i++) to[i + 1] = data[i * ld + j];
}

// ---- avevar ----

struct AvevarArgs {
    const float* data;
    long n, ld;
    // Both outputs are written at the absolute column number j, not at an offset into the piece,
    // so a caller that holds only one piece must pass pointers shifted to match its first column.
    float* mean;      // indexed by column
    float* variance;  // indexed by column
};

// Two passes over the points: the first forms the mean, the second sums the deviations from it and
// their squares. Every value of type T holds one column per lane, so a decision that differs
// between columns has to be a mask and a select, not a branch. For the points 1, 2, 6 the mean is
// 3, the deviations are -2, -1, 3, v is 14, e is 0 and the variance is 14 / 2 = 7.
template <class Isa>
MAPBATCHER_ALWAYS_INLINE void avevar_lanes(const AvevarArgs& a, long begin, long end)
{
    const unsigned long n = static_cast<unsigned long>(a.n);
    const float count = static_cast<float>(n);
    // The subtraction is unsigned and wraps for n = 0, but then the mean is already 0 / 0, a NaN,
    // and the callers send the column to the single routine.
    const float less_one = static_cast<float>(n - 1);
    lanes::over_columns<Isa>(begin, end, [&](long j, auto tag) MAPBATCHER_INLINE_LAMBDA {
        using T = decltype(tag);
        const float* column = a.data + j;
        T mean{};
        for (long i = 0; i < a.n; i++) mean = mean + lanes::get<T>(column + i * a.ld);
        mean = mean / lanes::splat<T>(count);
        T v{};
        T e{};
        auto constant = lanes::all_true<T>();
        // The guard keeps an empty matrix from being read; with n = 0 there is no row 0.
        const T first = a.n > 0 ? lanes::get<T>(column) : T{};
        for (long i = 0; i < a.n; i++) {
            const T x = lanes::get<T>(column + i * a.ld);
            const T d = x - mean;
            e = e + d;
            v = v + d * d;
            // A NaN compares unequal even to itself, so a column that contains one is not taken
            // for constant and its NaN reaches the results.
            constant = lanes::both(constant, x == first);
        }
        // In exact arithmetic e is 0. What it holds is the rounding error of the mean summed over
        // the points, and e * e / n takes the effect of that error out of v.
        T var = (v - e * e / lanes::splat<T>(count)) / lanes::splat<T>(less_one);
        const auto negative = var < T{};
        // Rounding can leave a variance slightly below 0, or slightly off 0 for a constant column
        // whose mean was rounded; both become exactly 0. The constant rule applies only from two
        // points on: a single point is trivially constant, and its 0 / 0 must stay a NaN so that
        // the callers hand the column on. A NaN is not below 0 and so passes through.
        var = lanes::select(a.n > 1 ? lanes::either(negative, constant) : negative, T{}, var);
        lanes::put(a.mean + j, mean);
        lanes::put(a.variance + j, var);
    });
}

MAPBATCHER_COLUMN_BODIES(avevar_lanes, AvevarArgs)

void avevar_range(const float* data, long n, long ld, long begin, long end, float* mean,
                  float* variance)
{
    // The body is chosen on the first call and kept. A local static is initialised once even if
    // several threads arrive together.
    static const auto impl = MAPBATCHER_DISPATCH(avevar_lanes);
    impl(AvevarArgs{data, n, ld, mean, variance}, begin, end);
}

// ---- ttest, tutest ----

struct Groups {
    // The groups may differ in their number of rows and in row length, but column j of one is
    // tested against column j of the other.
    const float* group1;
    long n1, ld1;
    const float* group2;
    long n2, ld2;
};

// The single routine on column j, for the columns off the ordinary path.
template <class Test>
float single_test(const Groups& g, long j, Test test)
{
    // Both samples are copied because the single routine wants adjacent values counted from 1,
    // while a column here is spread over the rows, ld floats apart.
    Scratch<float> s1(g.n1, 1), s2(g.n2, 1);
    gather(g.group1, g.n1, g.ld1, j, s1.data());
    gather(g.group2, g.n2, g.ld2, j, s2.data());
    float t;
    // No p-value is asked for; two_sample_columns derives it from the t returned here, the same
    // way as for the other columns.
    test(s1.data(), static_cast<unsigned long>(g.n1), s2.data(), static_cast<unsigned long>(g.n2),
         &t, nullptr);
    return t;
}

bool finite(float v) { return std::isfinite(v); }

// ttest's and tutest's last steps on the four avevar results, in lanes.
struct TwoSampleArgs {
    // The means and variances are addressed by absolute column number, as avevar_range wrote them.
    const float *m1, *s1, *m2, *s2;  // indexed by column
    float* t;
    float c1, c2, df, f1, f2;        // the counts as ttest forms them
    double reciprocals;              // 1/n2 + 1/n1, in double
    bool pooled_variance;
};

// Turns two means and two variances per column into t. For means 2 and 4, variances 1 and 1 and
// three points in each group, the pooled branch has f1 = f2 = 2 and df = 4, so pooled is 1, the
// spread is 2/3 and t is -2 / 0.8165, about -2.449.
template <class Isa>
MAPBATCHER_ALWAYS_INLINE void two_sample_lanes(const TwoSampleArgs& a, long begin, long end)
{
    lanes::over_columns<Isa>(begin, end, [&](long j, auto tag) MAPBATCHER_INLINE_LAMBDA {
        using T = decltype(tag);
        const T m1 = lanes::get<T>(a.m1 + j), s1 = lanes::get<T>(a.s1 + j);
        const T m2 = lanes::get<T>(a.m2 + j), s2 = lanes::get<T>(a.s2 + j);
        const T diff = m1 - m2;
        T value;
        if (a.pooled_variance) {
            const T pooled = (lanes::splat<T>(a.f1) * s1 + lanes::splat<T>(a.f2) * s2) / lanes::splat<T>(a.df);
            // The pooled variance is widened before the multiplication, so the product, the root
            // and the quotient are all formed in double and only the final t is rounded to float.
            // Narrowing any earlier could change the last bits of t.
            auto spread = lanes::splat_double<T>(a.reciprocals) * lanes::widen(pooled);
            lanes::product<Isa, T>(spread);
            value = lanes::narrow<T>(lanes::widen(diff) / lanes::root<Isa, T>(spread));
            // With no spread in either group the quotient would be infinite or a NaN; t is set to
            // 0 instead, even if the means differ. Groups of all 2s and all 5s thus give t = 0,
            // which is finite and stays on the ordinary path. A NaN in pooled fails the comparison
            // and is kept.
            value = lanes::select(pooled == T{}, T{}, value);
        } else {
            const T spread = s1 / lanes::splat<T>(a.c1) + s2 / lanes::splat<T>(a.c2);
            value = lanes::narrow<T>(lanes::widen(diff) / lanes::root<Isa, T>(lanes::widen(spread)));
            // Both variances must be 0 for this rule. If only one group is constant, the other
            // still gives a usable spread.
            value = lanes::select(lanes::both(s1 == T{}, s2 == T{}), T{}, value);
        }
        lanes::put(a.t + j, value);
    });
}

MAPBATCHER_COLUMN_BODIES(two_sample_lanes, TwoSampleArgs)

void two_sample_columns(const char* routine, const float* group1, long n1, long ld1,
                        const float* group2, long n2, long ld2, long columns, float* t, float* p,
                        bool pooled_variance)
{
    check::not_null(routine, "group1", group1);
    check::not_null(routine, "group2", group2);
    check::not_null(routine, "t", t);
    check::not_negative(routine, "n1", n1);
    check::not_negative(routine, "n2", n2);
    check::not_negative(routine, "columns", columns);
    check::row_length(routine, "ld1", ld1, columns);
    check::row_length(routine, "ld2", ld2, columns);
    const Groups g{group1, n1, ld1, group2, n2, ld2};
    const unsigned long u1 = static_cast<unsigned long>(n1);
    const unsigned long u2 = static_cast<unsigned long>(n2);
    mapbatcher::pool::run(columns, check::grain(columns, n1 + n2), [&](long begin, long end) {
        const long width = end - begin;
        // Each piece holds only width elements, but they are addressed from begin so that the lane
        // bodies and the loop below can use the absolute column number. A piece of columns 32 to
        // 47 uses m1[32] to m1[47]. All four arrays must be filled before the two-sample body
        // runs.
        Scratch<float> m1(width, begin), s1(width, begin), m2(width, begin), s2(width, begin);
        avevar_range(group1, n1, ld1, begin, end, m1.data(), s1.data());
        avevar_range(group2, n2, ld2, begin, end, m2.data(), s2.data());
        const float c1 = static_cast<float>(u1);
        const float c2 = static_cast<float>(u2);
        // The degrees of freedom are formed in integers and converted once, so no rounding from
        // separate conversions enters them.
        const TwoSampleArgs args{m1.data(), s1.data(), m2.data(), s2.data(), t,
                                 c1, c2, static_cast<float>(u1 + u2 - 2),
                                 static_cast<float>(u1 - 1), static_cast<float>(u2 - 1),
                                 1.0 / c2 + 1.0 / c1, pooled_variance};
        static const auto impl = MAPBATCHER_DISPATCH(two_sample_lanes);
        impl(args, begin, end);
        for (long j = begin; j < end; j++) {
            float value = t[j];
            // Off the ordinary path (a NaN or an infinity among the sums or
            // in t): the single routine.
            const float all = m1[j] + s1[j] + m2[j] + s2[j] + value;
            // For a finite sum the difference is 0; for an infinity or a NaN it is a NaN, which
            // compares unequal to 0. One test thus covers all five values. Large finite values
            // whose sum overflows also take this way, which costs time but still yields the single
            // routine's t.
            if (all - all != 0.0f) {
                value = pooled_variance ? single_test(g, j, [](auto... a) { ttest(a...); })
                                        : single_test(g, j, [](auto... a) { tutest(a...); });
            }
            t[j] = value;
            // This uses value after any replacement, so p belongs to the t that is stored.
            if (p != nullptr) p[j] = t_to_p(value, u1 + u2 - 2);
        }
    });
}

// ---- pearsn ----

struct PearsnArgs {
    const float* x;
    long ldx;
    const float* y;  // a shared series (ldy = 0) or a matrix
    long ldy;
    long n;
    // The three sums are per column and addressed by absolute column number; pearsn_common turns
    // them into r.
    float* xx;
    float* yy;
    float* xy;
};

// The centred sums of pearsn, with the constant-sample rule: a constant
// sample is its own mean.
template <class Isa>
MAPBATCHER_ALWAYS_INLINE void pearsn_lanes(const PearsnArgs& a, long begin, long end)
{
    const float count = static_cast<float>(static_cast<unsigned long>(a.n));
    const long ystep = a.ldy == 0 ? 0 : 1;  // a shared series is the same for every column
    lanes::over_columns<Isa>(begin, end, [&](long j, auto tag) MAPBATCHER_INLINE_LAMBDA {
        using T = decltype(tag);
        T xx{}, yy{}, xy{};
        // Without points the sums stay 0, which the caller sees as a zero denominator, and row 0
        // is not touched.
        if (a.n > 0) {
            const float* xc = a.x + j;
            const float* yc = a.y + j * ystep;
            // A shared series gives every lane the same point i, while a matrix gives each lane
            // its own column's value. Hiding the difference here lets both passes below serve both
            // cases.
            auto load_y = [&](long i) MAPBATCHER_INLINE_LAMBDA {
                return ystep == 0 ? lanes::splat<T>(a.y[i]) : lanes::get<T>(yc + i * a.ldy);
            };
            T sx{}, sy{};
            auto x_constant = lanes::all_true<T>();
            auto y_constant = lanes::all_true<T>();
            const T x1 = lanes::get<T>(xc);
            const T y1 = load_y(0);
            for (long i = 0; i < a.n; i++) {
                const T xi = lanes::get<T>(xc + i * a.ldx);
                const T yi = load_y(i);
                sx = sx + xi;
                sy = sy + yi;
                x_constant = lanes::both(x_constant, xi == x1);
                y_constant = lanes::both(y_constant, yi == y1);
            }
            // The sum divided by the count can miss a constant's value by a rounding error, and
            // the tiny deviations would then look like real spread. With the first value as the
            // mean, every deviation of a finite constant sample is exactly 0, and so is its sum of
            // squares.
            const T mx = lanes::select(x_constant, x1, sx / lanes::splat<T>(count));
            const T my = lanes::select(y_constant, y1, sy / lanes::splat<T>(count));
            for (long i = 0; i < a.n; i++) {
                const T dx = lanes::get<T>(xc + i * a.ldx) - mx;
                const T dy = load_y(i) - my;
                xx = xx + dx * dx;
                yy = yy + dy * dy;
                xy = xy + dx * dy;
            }
        }
        lanes::put(a.xx + j, xx);
        lanes::put(a.yy + j, yy);
        lanes::put(a.xy + j, xy);
    });
}

MAPBATCHER_COLUMN_BODIES(pearsn_lanes, PearsnArgs)

void pearsn_common(const char* routine, const float* x, long ldx, const float* y, long ldy, long n,
                   long columns, float* r, float* p)
{
    check::not_null(routine, "r", r);
    check::not_negative(routine, "n", n);
    check::not_negative(routine, "columns", columns);
    const unsigned long un = static_cast<unsigned long>(n);
    mapbatcher::pool::run(columns, check::grain(columns, 2 * n), [&](long begin, long end) {
        const long width = end - begin;
        // As in two_sample_columns, these are addressed from begin by absolute column number.
        Scratch<float> xx(width, begin), yy(width, begin), xy(width, begin);
        static const auto impl = MAPBATCHER_DISPATCH(pearsn_lanes);
        impl(PearsnArgs{x, ldx, y, ldy, n, xx.data(), yy.data(), xy.data()}, begin, end);
        // One pair of 1-based buffers serves all columns of the piece; xs is refilled for each
        // column that needs it.
        Scratch<float> xs(n, 1), ys(n, 1);
        bool shared_gathered = false;
        for (long j = begin; j < end; j++) {
            // The product is formed in float and can leave its range although both factors are
            // finite: 1e20 * 1e20 overflows to infinity and 1e-30 * 1e-30 underflows to 0. Either
            // result fails the next test, as do a constant sample and a NaN, and the column goes
            // to pearsn.
            const float d = std::sqrt(xx[j] * yy[j]);
            const bool ordinary = d > 0.0f && std::isfinite(d);
            if (ordinary && p == nullptr) {
                // Rounding can carry the quotient just past 1 in magnitude for nearly collinear
                // data, hence the limit on the result.
                r[j] = within_plus_minus_one(xy[j] / d);
                continue;
            }
            // Off the ordinary path, or a p-value wanted: the single routines
            // on the column.
            gather(x, n, ldx, j, xs.data());
            if (ldy != 0) {
                gather(y, n, ldy, j, ys.data());
            } else if (!shared_gathered) {
                // The shared series is gathered at most once per piece, with stride 1 and column
                // 0. Nothing may overwrite ys afterwards, since later columns rely on it.
                gather(y, n, 1, 0, ys.data());
                shared_gathered = true;
            }
            if (ordinary) {
                r[j] = within_plus_minus_one(xy[j] / d);
            } else {
                pearsn(xs.data(), ys.data(), un, &r[j], nullptr, nullptr);
            }
            if (p != nullptr) {
                float r_prob;
                // The p-value is computed from the samples themselves and not from r[j], which is
                // why even an ordinary column had to be gathered. The r that comes back with it is
                // dropped, so r[j] keeps the value set above.
                pearsn_prob(xs.data(), ys.data(), un, &r_prob, &p[j], nullptr);
            }
        }
    });
}

// ---- fit ----

struct FitShared {
    // Filled in completely by fit_columns before any piece starts, and only read from then on, so
    // the pieces can share it without locking.
    const float* x;
    const float* sigma;  // null: unweighted
    long n;
    // What every column shares: the weights' sums and the centred abscissae.
    const float* w;       // weights [0..n-1] (weighted)
    const float* u;       // (x - mx) / sigma, or x - mx
    // In the weighted case these are the sum of the weights, the weighted sum of x, the weighted
    // mean of x and the sum of the squares of u. In the unweighted case w_sum is the point count.
    float w_sum, sx, mx, u_sum;
};

struct FitArgs {
    const FitShared* s;
    const float* data;
    long ld;
    // These point straight at the caller's arrays; fit_columns checks the values afterwards and
    // may replace them.
    float* intercept;
    float* slope;
    float* chi2;
};

// Centring x lets the slope be found alone, as the sum of u * y over the sum of u * u; the
// intercept follows from it, and a last pass sums the squared residuals. Unweighted, x = 0, 1, 2
// and y = 1, 3, 5 give u = -1, 0, 1 and u_sum = 2, so the slope is (-1 + 5) / 2 = 2, the intercept
// (9 - 3 * 2) / 3 = 1 and chi2 is 0.
template <class Isa>
MAPBATCHER_ALWAYS_INLINE void fit_lanes(const FitArgs& a, long begin, long end)
{
    const FitShared& s = *a.s;
    const bool weighted = s.sigma != nullptr;
    lanes::over_columns<Isa>(begin, end, [&](long j, auto tag) MAPBATCHER_INLINE_LAMBDA {
        using T = decltype(tag);
        const float* column = a.data + j;
        T sy{};
        T slope{};
        if (weighted) {
            for (long i = 0; i < s.n; i++) sy = sy + lanes::splat<T>(s.w[i]) * lanes::get<T>(column + i * a.ld);
            for (long i = 0; i < s.n; i++)
                slope = slope + lanes::splat<T>(s.u[i]) * lanes::get<T>(column + i * a.ld) /
                                    lanes::splat<T>(s.sigma[i]);
        } else {
            for (long i = 0; i < s.n; i++) sy = sy + lanes::get<T>(column + i * a.ld);
            for (long i = 0; i < s.n; i++) slope = slope + lanes::splat<T>(s.u[i]) * lanes::get<T>(column + i * a.ld);
        }
        // If u_sum is 0, because the abscissae show no spread, the slope becomes infinite or a
        // NaN, and fit_columns hands the column to fit.
        slope = slope / lanes::splat<T>(s.u_sum);
        const T intercept = (sy - lanes::splat<T>(s.sx) * slope) / lanes::splat<T>(s.w_sum);
        T chi2{};
        for (long i = 0; i < s.n; i++) {
            T residual = lanes::get<T>(column + i * a.ld) - intercept - slope * lanes::splat<T>(s.x[i]);
            if (weighted) residual = residual / lanes::splat<T>(s.sigma[i]);
            chi2 = chi2 + residual * residual;
        }
        lanes::put(a.intercept + j, intercept);
        lanes::put(a.slope + j, slope);
        lanes::put(a.chi2 + j, chi2);
    });
}

MAPBATCHER_COLUMN_BODIES(fit_lanes, FitArgs)

// ---- elementwise ----

template <class F>
void elementwise(long count, F f)
{
    // Pieces may run at the same time, so f(i) must write nothing but element i of its output.
    mapbatcher::pool::run(count, check::grain(count, 64), [&](long begin, long end) {
        for (long i = begin; i < end; i++) f(i);
    });
}

void elementwise_checks(const char* routine, const void* in, long count, const void* out)
{
    // The pointers are tested before the count is looked at, even for a count of 0. Taking them as
    // void lets the float and the double arrays share these checks.
    check::not_null(routine, "the input", in);
    check::not_null(routine, "the output", out);
    check::not_negative(routine, "count", count);
}

}  // namespace

void avevar_columns(const float* data, long n, long columns, long ld, float* mean, float* variance)
{
    const char* routine = "avevar_columns";
    check::not_null(routine, "data", data);
    check::not_null(routine, "mean", mean);
    check::not_null(routine, "variance", variance);
    check::not_negative(routine, "n", n);
    check::not_negative(routine, "columns", columns);
    check::row_length(routine, "ld", ld, columns);
    mapbatcher::pool::run(columns, check::grain(columns, n), [&](long begin, long end) {
        avevar_range(data, n, ld, begin, end, mean, variance);
        Scratch<float> column(n, 1);
        for (long j = begin; j < end; j++) {
            // The lane results stand unless one of them is not finite. That happens for a NaN or
            // an infinity in the data, for fewer than two points, and for squares that overflow:
            // deviations near 1e20 already exceed the float range when squared. Both results are
            // then replaced, so mean and variance come from the same routine.
            if (finite(mean[j]) && finite(variance[j])) continue;
            gather(data, n, ld, j, column.data());
            avevar(column.data(), static_cast<unsigned long>(n), &mean[j], &variance[j]);
        }
    });
}

void ttest_columns(const float* group1, long n1, long ld1, const float* group2, long n2, long ld2,
                   long columns, float* t, float* p)
{
    two_sample_columns("ttest_columns", group1, n1, ld1, group2, n2, ld2, columns, t, p, true);
}

void tutest_columns(const float* group1, long n1, long ld1, const float* group2, long n2,
                    long ld2, long columns, float* t)
{
    // p is passed as null because the p-value step of two_sample_columns uses n1 + n2 - 2 degrees
    // of freedom, which belong to the pooled test.
    two_sample_columns("tutest_columns", group1, n1, ld1, group2, n2, ld2, columns, t, nullptr, false);
}

void pearsn_columns(const float* data, long n, long columns, long ld, const float* series, float* r,
                    float* p)
{
    const char* routine = "pearsn_columns";
    check::not_null(routine, "data", data);
    check::not_null(routine, "series", series);
    check::row_length(routine, "ld", ld, columns);
    // The row length 0 tells pearsn_common that series is one run of n values shared by all
    // columns.
    pearsn_common(routine, data, ld, series, 0, n, columns, r, p);
}

void pearsn_paired_columns(const float* x, long ldx, const float* y, long ldy, long n, long columns,
                           float* r, float* p)
{
    const char* routine = "pearsn_paired_columns";
    check::not_null(routine, "x", x);
    check::not_null(routine, "y", y);
    check::row_length(routine, "ldx", ldx, columns);
    check::row_length(routine, "ldy", ldy, columns);
    // A row length of 0 is the mark for a shared series in pearsn_common, so it must not get there
    // from a matrix.
    if (ldy == 0) ldy = 1;  // zero columns: nothing is read
    pearsn_common(routine, x, ldx, y, ldy, n, columns, r, p);
}

void fit_columns(const float* x, const float* data, long n, long columns, long ld, const float* sigma,
                 float* intercept, float* slope, float* intercept_sd, float* slope_sd, float* chi2,
                 float* q)
{
    const char* routine = "fit_columns";
    check::not_null(routine, "x", x);
    check::not_null(routine, "data", data);
    check::not_null(routine, "intercept", intercept);
    check::not_null(routine, "slope", slope);
    check::not_null(routine, "intercept_sd", intercept_sd);
    check::not_null(routine, "slope_sd", slope_sd);
    check::not_null(routine, "chi2", chi2);
    check::not_null(routine, "q", q);
    check::not_negative(routine, "n", n);
    check::not_negative(routine, "columns", columns);
    check::row_length(routine, "ld", ld, columns);
    // fit takes its point count as an int, and the cast below must not lose anything.
    if (n > INT_MAX) check::bad_argument(routine, "n", "is beyond the point count of fit");
    if (columns == 0) return;
    const bool weighted = sigma != nullptr;
    const int count = static_cast<int>(n);

    // The sums of fit that involve x and sigma alone, in its order.
    Scratch<float> w(n), u(n);
    // The struct takes the addresses of w and u now, and their contents are filled in below. The
    // pieces reach all three by pointer, so they have to live until pool::run returns.
    FitShared s{x, sigma, n, w.data(), u.data(), 0.0f, 0.0f, 0.0f, 0.0f};
    if (weighted) {
        for (long i = 0; i < n; i++) {
            // The square is formed in float, the reciprocal in double, and the result is rounded
            // once to float. The sums below must use this rounded weight.
            w[i] = static_cast<float>(1.0 / (sigma[i] * sigma[i]));
            s.w_sum += w[i];
            s.sx += x[i] * w[i];
        }
    } else {
        for (long i = 0; i < n; i++) s.sx += x[i];
        // Every point has weight 1 here. The array w stays unfilled, and fit_lanes reads it only
        // in the weighted case.
        s.w_sum = static_cast<float>(count);
    }
    s.mx = s.sx / s.w_sum;
    // This needs the finished mean, so it cannot be merged into the loops above.
    for (long i = 0; i < n; i++) {
        u[i] = weighted ? (x[i] - s.mx) / sigma[i] : x[i] - s.mx;
        s.u_sum += u[i] * u[i];
    }
    // Neither this nor the two deviations below depend on the data, so one computation serves all
    // columns. For unweighted x = 0, 1, 2 the spread is 9 / (3 * 2) = 1.5, which makes
    // intercept_sd0 the root of 2.5 / 3, about 0.913, and slope_sd0 the root of 1 / 2, about
    // 0.707.
    const float spread = s.sx * s.sx / (s.w_sum * s.u_sum);
    const float intercept_sd0 = static_cast<float>(std::sqrt((1.0 + spread) / s.w_sum));
    const float slope_sd0 = static_cast<float>(std::sqrt(1.0 / s.u_sum));
    // Half the degrees of freedom, n - 2 because two parameters are fitted; gammq takes it
    // together with half the chi-square.
    const float shape = static_cast<float>(0.5 * (static_cast<double>(count) - 2.0));
    const float less_two = static_cast<float>(static_cast<double>(count) - 2.0);

    mapbatcher::pool::run(columns, check::grain(columns, 3 * n), [&](long begin, long end) {
        static const auto impl = MAPBATCHER_DISPATCH(fit_lanes);
        impl(FitArgs{&s, data, ld, intercept, slope, chi2}, begin, end);
        Scratch<float> column(n, 1);
        for (long j = begin; j < end; j++) {
            // One value that is not finite is enough to redo the whole column; fit then writes all
            // six results, so they agree with one another.
            if (!(finite(intercept[j]) && finite(slope[j]) && finite(chi2[j]))) {
                gather(data, n, ld, j, column.data());
                // fit counts its arrays from 1, so x - 1 makes x[0] its first element. x and sigma
                // are contiguous and need no copy, unlike the column.
                fit(x - 1, column.data(), count, weighted ? sigma - 1 : nullptr, weighted ? 1 : 0,
                    &intercept[j], &slope[j], &intercept_sd[j], &slope_sd[j], &chi2[j], &q[j]);
                continue;
            }
            if (weighted) {
                intercept_sd[j] = intercept_sd0;
                slope_sd[j] = slope_sd0;
                q[j] = gammq(shape, 0.5f * chi2[j]);
            } else {
                // Without sigma the size of the errors has to come from the residuals: the scale
                // is the root of chi2 / (n - 2) and multiplies the deviations found for unit
                // errors. With n = 6 and chi2 = 16 it is 2. As chi2 has been used up for this, it
                // cannot also judge the fit, and q is set to 1.
                const float scale = std::sqrt(chi2[j] / less_two);
                intercept_sd[j] = intercept_sd0 * scale;
                slope_sd[j] = scale * slope_sd0;
                q[j] = 1.0f;
            }
        }
    });
}

void t_to_p_array(const float* t, long count, unsigned long df, float* p)
{
    elementwise_checks("t_to_p_array", t, count, p);
    // Element i is read before it is written and no other step touches it, so p may be the same
    // array as t. The degrees of freedom are common to all elements.
    elementwise(count, [&](long i) { p[i] = t_to_p(t[i], df); });
}

void r_to_p_array(const float* r, long count, unsigned long n, float* p)
{
    elementwise_checks("r_to_p_array", r, count, p);
    // n is passed on as it is; no degrees of freedom are subtracted here.
    elementwise(count, [&](long i) { p[i] = r_to_p(r[i], n); });
}

void F_to_p_array(const float* F, long count, unsigned long df1, unsigned long df2, float* p)
{
    elementwise_checks("F_to_p_array", F, count, p);
    elementwise(count, [&](long i) { p[i] = F_to_p(F[i], df1, df2); });
}

void p_to_t_array(const float* p, long count, unsigned long df, float* t)
{
    elementwise_checks("p_to_t_array", p, count, t);
    elementwise(count, [&](long i) { t[i] = p_to_t(p[i], df); });
}

void p_to_r_array(const float* p, long count, unsigned long n, float* r)
{
    elementwise_checks("p_to_r_array", p, count, r);
    elementwise(count, [&](long i) { r[i] = p_to_r(p[i], n); });
}

void p_to_F_array(const float* p, long count, unsigned long df1, unsigned long df2, float* F)
{
    elementwise_checks("p_to_F_array", p, count, F);
    elementwise(count, [&](long i) { F[i] = p_to_F(p[i], df1, df2); });
}

void p_to_z_array(const float* p, long count, float* z)
{
    elementwise_checks("p_to_z_array", p, count, z);
    elementwise(count, [&](long i) { z[i] = p_to_z(p[i]); });
}

void betai_array(const float* a, const float* b, const float* x, long count, float* out)
{
    const char* routine = "betai_array";
    // elementwise_checks looks at one input only, so a and b are tested here. All three inputs
    // advance together and need count elements each.
    check::not_null(routine, "a", a);
    check::not_null(routine, "b", b);
    elementwise_checks(routine, x, count, out);
    elementwise(count, [&](long i) { out[i] = betai(a[i], b[i], x[i]); });
}

void gammq_array(const float* a, const float* x, long count, float* out)
{
    const char* routine = "gammq_array";
    check::not_null(routine, "a", a);
    elementwise_checks(routine, x, count, out);
    // Unlike in fit_columns, where one shape serves every column, each element brings its own a.
    elementwise(count, [&](long i) { out[i] = gammq(a[i], x[i]); });
}

void erfcc_array(const float* x, long count, float* out)
{
    elementwise_checks("erfcc_array", x, count, out);
    elementwise(count, [&](long i) { out[i] = erfcc(x[i]); });
}

void gammln_array(const double* x, long count, double* out)
{
    elementwise_checks("gammln_array", x, count, out);
    // This one works in double throughout, for both input and output.
    elementwise(count, [&](long i) { out[i] = gammln(x[i]); });
}
