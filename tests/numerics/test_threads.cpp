// Every family of routines on 8 threads at once, each thread on its own data:
// each thread's results must have exactly the bits the same work gives on
// one thread. Built with ThreadSanitizer (the tsan preset), a data race
// anywhere in these calls is also reported.
#include "numerics/stat.h"
#include "support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using support::Mat;
using support::Vec;

// A thread's results, kept as bits so that NaN compares too.
struct Results {
    std::vector<std::uint32_t> bits;
    std::string messages;  // fatal reports caught on the thread, in order
    void add(float v)
    {
        std::uint32_t b;
        // Copying the representation keeps 0 and -0 apart, which == on floats would not, and lets
        // a NaN match only the same NaN bits.
        std::memcpy(&b, &v, sizeof b);
        bits.push_back(b);
    }
    void add(const Vec& v)
    {
        // Vec is used from 1 to n, so slot 0 is never recorded.
        for (int i = 1; i <= v.n; i++) add(v[i]);
    }
    void add(const Mat& m)
    {
        for (const auto& row : m.values())
            for (float x : row) add(x);
    }
};

// Distinct data for each thread t: a cheap generator of floats in [-1, 1).
struct Data {
    std::uint32_t state;
    // The multiplier is odd, so different values of t + 1 give different states modulo 2^32.
    // Adding 1 keeps thread 0 from starting at state 0.
    explicit Data(int t) : state(2654435761u * static_cast<std::uint32_t>(t + 1)) {}
    float next()
    {
        state = state * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly, so no step rounds: 0 gives -1, 2^23 gives 0 and
        // 2^24 - 1 gives 1 - 2^-23. The result never reaches 1, but it can be -1, so its magnitude
        // lies in [0, 1] with both ends included.
        return static_cast<float>(state >> 8) * 0x1p-23f - 1.0f;
    }
    void fill(Vec& v)
    {
        for (int i = 1; i <= v.n; i++) v[i] = next();
    }
    void fill(Mat& m)
    {
        // Starting at m.base lets the same loop fill both 0-based and 1-based matrices.
        for (long i = m.base; i < m.base + m.rows; i++)
            for (long j = m.base; j < m.base + m.cols; j++) m.m[i][j] = next();
    }
};

void special_functions(Data& d, Results& r)
{
    for (int k = 0; k < 20; k++) {
        const float a = 0.5f + 20.0f * std::fabs(d.next()), x = 25.0f * std::fabs(d.next());
        r.add(static_cast<float>(gammln(a)));
        r.add(betai(a, 0.5f * a + 1.0f, std::fabs(d.next())));
        r.add(betacf(a, 2.0 * a, 0.25));
        r.add(gammq(a, x));
        float s, gln;
        // Each routine gets only its own side of a + 1, because on the wrong side it can run out
        // of iterations and report a fatal error. With a = 10.5, x = 11 goes to the series and x =
        // 12 to the fraction. Either one also sets gln.
        if (x < a + 1.0f) gser(&s, a, x, &gln);
        else gcf(&s, a, x, &gln);
        r.add(s);
        r.add(gln);
        r.add(erfcc(3.0f * d.next()));
        r.add(probks(0.2f + std::fabs(d.next())));
    }
}

void conversions(Data& d, Results& r)
{
    for (int k = 0; k < 20; k++) {
        // p stays within about 0.001 to 0.999, away from the ends 0 and 1 where the inverse
        // conversions have no finite answer. df runs from 3 to 43, and the correlation below stays
        // within 0.99 in magnitude.
        const float p = 0.001f + 0.998f * std::fabs(d.next());
        const unsigned long df = 3 + static_cast<unsigned long>(40 * std::fabs(d.next()));
        r.add(t_to_p(4.0f * d.next(), df));
        r.add(r_to_p(0.99f * d.next(), df));
        r.add(F_to_p(5.0f * std::fabs(d.next()), 2, df));
        r.add(p_to_t(p, df));
        r.add(p_to_r(p, df));
        r.add(p_to_F(p, 3, df));
        r.add(p_to_z(p));
    }
}

void statistics(Data& d, Results& r)
{
    const int n = 64;
    Vec x(n), y(n), sigma(n);
    d.fill(x);
    d.fill(y);
    for (int i = 1; i <= n; i++) {
        y[i] += 0.5f * x[i];
        sigma[i] = 0.5f + std::fabs(d.next());
    }
    float N = 0, Sx = 0, Sy = 0, Vx = 0, Vy = 0, Cxy = 0, out[6];
    for (int i = 1; i <= n; i++) {
        pearsn_inc(x[i], y[i], N, Sx, Sy, Vx, Vy, Cxy, &out[0]);
        regr_inc(y[i], x[i], N, Sx, Sy, Vx, Vy, Cxy, &out[1], &out[2], &out[3]);
        // Recorded after every point, so the intermediate values of the incremental routines are
        // compared too, not just the last ones.
        for (int k = 0; k < 4; k++) r.add(out[k]);
    }
    // The next four calls write to separate slots, 0 and 1, then 2, 3 and 4, so one loop can
    // record them all. The n - 5 and n - 3 give the two samples unequal sizes.
    avevar(x, n, &out[0], &out[1]);
    ttest(x, n, y, n - 5, &out[2], nullptr);
    tutest(x, n - 3, y, n, &out[3], nullptr);
    pearsn(x, y, n, &out[4], nullptr, nullptr);
    for (int k = 0; k < 5; k++) r.add(out[k]);
    pearsn_prob(x, y, n, &out[0], &out[1], nullptr);
    r.add(out[0]);
    r.add(out[1]);
    spear(x, y, n, &out[0], &out[1], &out[2], &out[3], &out[4]);
    for (int k = 0; k < 5; k++) r.add(out[k]);
    fit(x, y, n, sigma, 1, &out[0], &out[1], &out[2], &out[3], &out[4], &out[5]);
    for (int k = 0; k < 6; k++) r.add(out[k]);
    fit(x, y, n, sigma, 0, &out[0], &out[1], &out[2], &out[3], &out[4], &out[5]);
    for (int k = 0; k < 6; k++) r.add(out[k]);
    Vec a(n), b(n);
    d.fill(a);
    d.fill(b);
    kstwo(a, n, b, n - 7, &out[0], nullptr);  // sorts both samples
    r.add(out[0]);
    r.add(a);
    r.add(b);
}

void sorting(Data& d, Results& r)
{
    for (int n : {5, 100, 3000}) {
        Vec v(n), w(n), c(n);
        d.fill(v);
        d.fill(c);
        // w and h are copied before select receives v, since select may reorder its array in
        // place.
        for (int i = 1; i <= n; i++) w[i] = v[i];
        Vec h(n);
        for (int i = 1; i <= n; i++) h[i] = v[i];
        r.add(select(static_cast<unsigned long>(n / 2 + 1), n, v));
        sort(n, w);
        r.add(w);
        sort2(n, h, c);
        r.add(h);
        r.add(c);
        d.fill(h);
        hpsort(n, h);
        r.add(h);
        Vec ranks(n);
        // Flooring 8w, with w in [-1, 1), leaves at most 16 distinct values, -8 to 7, so the two
        // larger sizes must contain ties: 0.30 and 0.37 both become 2. Floor preserves order, so
        // ranks stays sorted as crank requires.
        for (int i = 1; i <= n; i++) ranks[i] = std::floor(8.0f * w[i]);
        float ties;
        crank(n, ranks, &ties);
        r.add(ranks);
        r.add(ties);
        std::vector<unsigned short> u(static_cast<std::size_t>(n) + 1);
        // Maps [-1, 1) to 0 up to just below 60000, which fits an unsigned short. The vector has n
        // + 1 elements because the data is used from index 1.
        for (auto& e : u) e = static_cast<unsigned short>(d.next() * 30000.0f + 30000.0f);
        r.add(static_cast<float>(select_ushort(static_cast<unsigned long>(n / 3 + 1), n, u.data())));
    }
}

void dense(Data& d, Results& r)
{
    const int n = 9, p = 13, q = 7;
    Mat A(n, p, 0), B(p, q, 0), C(n, q, 0), S(n, n, 0), T(p, n, 0), F(n, n, 0), one(n, p, 1);
    d.fill(A);
    d.fill(B);
    matrix_matrix_mult(A, B, C, n, p, q);
    r.add(C);
    transposematrix_matrix_mult(A, S, n, p);
    r.add(S);
    fast_matrix_matrix_mult(A, nullptr, F, n, 0, p, false, false);
    r.add(F);
    matrix_transpose(A, T, n, p);
    r.add(T);
    // A is 0-based and one is 1-based, so this copy also shifts the indices.
    copy_matrix(A, one, n, p, 2);
    r.add(one);
    std::vector<float> x(p), y(n), dg(n);
    for (auto& e : x) e = d.next();
    for (auto& e : dg) e = d.next();
    matrix_vector_mult(A, x.data(), y.data(), n, p);
    for (float e : y) r.add(e);
    r.add(vector_vector_mult(x.data(), x.data(), p));
    // Scales A in place, so it must follow every call that reads A as input.
    diagmatrix_matrix_mult(dg.data(), A, n, p);
    r.add(A);
}

void transforms(Data& d, Results& r)
{
    // Complex data takes two floats per point: 256 points for four1, and 8 x 16 points for fourn.
    Vec c(2 * 256), real(512), nd(2 * 8 * 16);
    d.fill(c);
    d.fill(real);
    d.fill(nd);
    four1(c, 256, 1);
    r.add(c);
    realft(real, 512, 1);
    r.add(real);
    realft(real, 512, -1);
    r.add(real);
    // The lengths are read from index 1; the leading 0 is only a placeholder.
    const unsigned long dims[] = {0, 8, 16};
    fourn(nd, dims, 2, -1);
    r.add(nd);
    float*** t = f3tensor(1, 2, 1, 4, 1, 8);
    // One complex value for each of the 2 x 4 index pairs, hence 2 * 4 = 8 floats per row.
    float** nyq = matrix(1, 2, 1, 8);
    for (long i = 1; i <= 2; i++)
        for (long j = 1; j <= 4; j++)
            for (long k = 1; k <= 8; k++) t[i][j][k] = d.next();
    rlft3(t, nyq, 2, 4, 8, 1);
    for (long i = 1; i <= 2; i++) {
        for (long j = 1; j <= 4; j++)
            for (long k = 1; k <= 8; k++) r.add(t[i][j][k]);
        for (long j = 1; j <= 8; j++) r.add(nyq[i][j]);
    }
    free_matrix(nyq, 1, 2, 1, 8);
    free_f3tensor(t, 1, 2, 1, 4, 1, 8);
}

void linear_algebra(Data& d, Results& r)
{
    const int n = 8, m = 12;
    Mat a(m, n), v(n), cov(n), sym(n), ev(n), g(n), rhs(n, 2);
    Vec w(n), b(m), x(n), eig(n);
    d.fill(a);
    d.fill(b);
    // svdcmp overwrites a with the left factor, which is what svbksb expects below.
    svdcmp(a, m, n, w, v);
    r.add(a);
    r.add(w);
    r.add(v);
    r.add(static_cast<float>(svdcmp_no_convergence()));
    svbksb(a, w, v, m, n, b, x);
    r.add(x);
    svdvar(v, n, w, cov);
    r.add(cov);
    r.add(pythag(d.next(), d.next()));

    // Sets both triangles from one draw so the matrix is exactly symmetric. The added 4 puts the
    // diagonal in [3, 5).
    for (int i = 1; i <= n; i++)
        for (int j = 1; j <= i; j++) sym.m[i][j] = sym.m[j][i] = d.next() + (i == j ? 4.0f : 0.0f);
    int rotations = 0;
    jacobi(sym, n, eig, ev, &rotations);
    eigsrt(eig, ev, n);
    r.add(eig);
    r.add(ev);
    r.add(static_cast<float>(rotations));

    d.fill(g);
    d.fill(rhs);
    gaussj(g, n, rhs, 2);
    r.add(g);
    r.add(rhs);
    // Entry 0 is unused. Entries 1 to 8 hold five ones, at 1, 3, 4, 6 and 7, and the 5 passed to
    // covsrt must equal that count.
    std::vector<int> mask{0, 1, 0, 1, 1, 0, 1, 1, 0};
    covsrt(g, n, mask.data(), 5);
    r.add(g);

    Mat A(n, n, 0), inverse(n, n, 0);
    d.fill(A);
    r.add(getInverseMatrixUsingSVD(A, inverse, n) ? 1.0f : 0.0f);
    r.add(inverse);
}

void fits(Data& d, Results& r)
{
    const int n = 30;
    Vec x(n), y(n), sigma(n), params(4), w(4);
    for (int i = 1; i <= n; i++) {
        x[i] = 0.1f * static_cast<float>(i);
        y[i] = 1.0f + x[i] * (0.5f - 0.25f * x[i]) + 0.05f * d.next();
        sigma[i] = 0.1f + 0.05f * std::fabs(d.next());
    }
    Mat u(n, 4), v(4);
    float chi2 = 0;
    svdfit(x, y, sigma, n, params, 4, u, v, w, &chi2, fpoly);
    r.add(params);
    r.add(w);
    r.add(chi2);

    // mrqmin: a fit of its own on every thread, open across many calls.
    Vec gx(n), gy(n), gs(n, 0.1f), g{1.5f + 0.2f * d.next(), 0.1f * d.next(), 1.2f};
    for (int i = 1; i <= n; i++) {
        gx[i] = -3.0f + 0.2f * static_cast<float>(i);
        gy[i] = static_cast<float>(2 * std::exp(-double{gx[i]} * gx[i])) + 0.02f * d.next();
    }
    std::vector<int> mask{0, 1, 1, 1};
    Mat covariance(3), curvature(3);
    // A negative lambda opens a new fit, later calls each try one step and adjust lambda, and the
    // call with 0 below closes the fit and fills covariance.
    float lambda = -1;
    for (int k = 0; k < 12; k++) {
        mrqmin(gx, gy, gs, n, g, mask.data(), 3, covariance, curvature, &chi2, fgauss, &lambda);
        r.add(chi2);
        r.add(lambda);
        std::this_thread::yield();  // let the other threads' fits interleave with this one
    }
    lambda = 0;
    mrqmin(gx, gy, gs, n, g, mask.data(), 3, covariance, curvature, &chi2, fgauss, &lambda);
    r.add(g);
    r.add(covariance);
}

// Fatal reports through each thread's own handler, while the others compute.
void fatal_reports(Data& d, Results& r)
{
    const mapbatcher_numerics::throwing_nrerror_scope throwing;
    try {
        Mat a(3, 3, 1, 0.0f), b(3, 1);
        // With a single nonzero row, elimination finds one pivot and then only zeros, which leads
        // to the singular matrix report.
        for (int j = 1; j <= 3; j++) a.m[1][j] = d.next();  // rows 2 and 3 stay zero
        gaussj(a, 3, b, 1);
    } catch (const mapbatcher_numerics::numerics_error& e) {
        r.messages += e.what();
    }
    try {
        gammq(-1.0f, 1.0f);
    } catch (const mapbatcher_numerics::numerics_error& e) {
        r.messages += e.what();
    }
}

// All families draw from the one generator, so their order determines every input. The same t
// therefore repeats the same work exactly.
Results work(int t)
{
    Data d(t);
    Results r;
    special_functions(d, r);
    conversions(d, r);
    statistics(d, r);
    sorting(d, r);
    dense(d, r);
    transforms(d, r);
    linear_algebra(d, r);
    fits(d, r);
    fatal_reports(d, r);
    return r;
}

TEST(EightThreads, GiveEachTheBitsOfTheSingleThreadedRun)
{
    constexpr int threads = 8;
    std::vector<Results> alone;
    for (int t = 0; t < threads; t++) alone.push_back(work(t));
    // If two threads had equal data, one reading the other's state could still give the right bits
    // and go unnoticed.
    EXPECT_NE(alone[0].bits, alone[1].bits) << "the threads' data must differ";
    EXPECT_EQ(alone[0].messages, "gaussj: Singular Matrix-2Invalid arguments in routine gammq");

    // All threads start together and run their work a few times over, so
    // that every family overlaps with every other.
    constexpr int rounds = 4;
    // Sized before any thread starts and never resized afterwards. Each thread appends only to its
    // own element, so no lock is needed.
    std::vector<std::vector<Results>> together(threads);
    std::atomic<int> waiting{threads};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; t++)
        pool.emplace_back([t, &together, &waiting] {
            // A start gate: each thread counts itself in, then yields until the counter has
            // dropped from 8 to 0.
            waiting--;
            while (waiting.load() > 0) std::this_thread::yield();
            for (int k = 0; k < rounds; k++) together[t].push_back(work(t));
        });
    for (auto& th : pool) th.join();
    for (int t = 0; t < threads; t++) {
        for (int k = 0; k < rounds; k++) {
            SCOPED_TRACE("thread " + std::to_string(t) + ", round " + std::to_string(k));
            const Results& got = together[t][static_cast<std::size_t>(k)];
            EXPECT_EQ(got.messages, alone[t].messages);
            // Must stop the test on a mismatch, because the loop below indexes both vectors with
            // the size of one.
            ASSERT_EQ(got.bits.size(), alone[t].bits.size());
            for (std::size_t i = 0; i < got.bits.size(); i++)
                ASSERT_EQ(got.bits[i], alone[t].bits[i]) << "result " << i;
        }
    }
}

// A fit is its thread's alone: another thread sees none to step, and a
// thread that ends with its fit open gives the storage back (LeakSanitizer
// in the sanitize build would report it otherwise).
TEST(ThreadFits, AreInvisibleToOtherThreadsAndReleasedWithTheirThread)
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
    mrqmin(x, y, sigma, n, params, mask.data(), 3, covariance, curvature, &chi2, fgauss, &lambda);
    const float lambda_here = lambda;

    // Starts from the positive lambda of the open fit, so the call in the other thread asks for a
    // step and not for a new fit.
    float lambda_there = lambda;
    std::thread stepper([&] {
        Mat cov(3), cur(3);
        Vec p{1.5f, 0.2f, 1.3f};
        float c = 0;
        mrqmin(x, y, sigma, n, p, mask.data(), 3, cov, cur, &c, fgauss, &lambda_there);
    });
    stepper.join();
    EXPECT_EQ(lambda_there, lambda_here) << "the other thread found no fit to step";

    std::thread opener([&] {
        Mat cov(3), cur(3);
        Vec p{1.5f, 0.2f, 1.3f};
        float c = 0, l = -1;
        mrqmin(x, y, sigma, n, p, mask.data(), 3, cov, cur, &c, fgauss, &l);  // left open
    });
    opener.join();

    // This thread's fit went on untouched.
    mrqmin(x, y, sigma, n, params, mask.data(), 3, covariance, curvature, &chi2, fgauss, &lambda);
    // A step multiplies lambda by 0.1 when it lowers chi2 and by 10 when it does not: 0.001 would
    // become 0.0001 or 0.01. Either shows that the fit was still open; an unchanged lambda would
    // mean that no step was made.
    EXPECT_TRUE(lambda == lambda_here * 10.0f || lambda == static_cast<float>(lambda_here * 0.1));
    lambda = 0;
    mrqmin(x, y, sigma, n, params, mask.data(), 3, covariance, curvature, &chi2, fgauss, &lambda);
}

}  // namespace
