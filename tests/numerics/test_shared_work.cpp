// One large problem shared among the threads the caller chose: the work of
// a single routine is split only where elements are independent, so every
// count must give exactly the bits of one thread. The sizes are above the
// ones from which each routine shares its work.
#include "numerics/gaussj.h"
#include "numerics/jacobi.h"
#include "numerics/sort.h"
#include "numerics/svd.h"
#include "numerics/threads.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using support::Mat;

// A run's outputs as bits (NaN compares too), and its fatal report if any.
struct Outcome {
    std::vector<std::uint32_t> bits;
    std::string message;
    void add(const std::vector<float>& v)
    {
        for (const float x : v) {
            std::uint32_t b;
            std::memcpy(&b, &x, sizeof b);
            bits.push_back(b);
        }
    }
    void add(const Mat& m)
    {
        for (long i = m.base; i < m.base + m.rows; i++)
            for (long j = m.base; j < m.base + m.cols; j++) {
                std::uint32_t b;
                std::memcpy(&b, &m.m[i][j], sizeof b);
                bits.push_back(b);
            }
    }
};

struct Generator {
    std::uint32_t state = 2463534242u;
    float next()
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) * 0x1p-23f - 1.0f;
    }
};

// svdcmp of a (w a row of its columns, v square): every output, and the
// no-convergence flag in place of a message.
Outcome decomposed(Mat& a, Mat& w, Mat& v)
{
    svdcmp(a, a.rows, a.cols, w.m[1], v);
    Outcome o;
    o.add(a);
    o.add(w);
    o.add(v);
    o.message = std::to_string(svdcmp_no_convergence());
    return o;
}

// run() at 1, 2, 3 and 8 threads; each count must give the outcome of 1.
void expect_same_at_every_count(const std::function<Outcome()>& run)
{
    mapbatcher_set_threads(1);
    const Outcome alone = run();
    for (int threads : {2, 3, 8}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        mapbatcher_set_threads(threads);
        const Outcome shared = run();
        EXPECT_EQ(shared.message, alone.message);
        EXPECT_TRUE(shared.bits == alone.bits);
    }
    mapbatcher_set_threads(0);
}

// Fills a by kind: random; small integers, whose many equal magnitudes make
// the pivot search decide ties in rows and in columns; random with a NaN;
// random with two equal rows (a zero pivot shows late).
enum class Kind { random, ties, nan, singular };

void fill(Mat& a, Kind kind, Generator& g)
{
    const int n = a.rows;
    for (int i = 1; i <= n; i++)
        for (int j = 1; j <= n; j++)
            a.m[i][j] = kind == Kind::ties ? static_cast<float>((i * 7 + j * 3) % 5) - 2.0f : g.next();
    if (kind == Kind::ties)
        for (int i = 1; i <= n; i++) a.m[i][i] += 0.5f * static_cast<float>(i % 3);
    if (kind == Kind::nan) a.m[n / 2][n / 3] = NAN;
    if (kind == Kind::singular)
        for (int j = 1; j <= n; j++) a.m[n][j] = a.m[2][j];
}

TEST(SharedWork, GaussjGivesTheBitsOfOneThread)
{
    for (Kind kind : {Kind::random, Kind::ties, Kind::nan, Kind::singular}) {
        for (int n : {384, 401}) {
            SCOPED_TRACE("kind " + std::to_string(static_cast<int>(kind)) + ", n " + std::to_string(n));
            expect_same_at_every_count([&] {
                Generator g;
                Mat a(n, n), b(n, 3);
                fill(a, kind, g);
                for (int i = 1; i <= n; i++)
                    for (int j = 1; j <= 3; j++) b.m[i][j] = g.next();
                Outcome o;
                const mapbatcher_numerics::throwing_nrerror_scope throwing;
                try {
                    gaussj(a, n, b, 3);
                } catch (const mapbatcher_numerics::numerics_error& e) {
                    o.message = e.what();
                }
                o.add(a);
                o.add(b);
                return o;
            });
        }
    }
}

// Shapes past the size from which the logged rotations are shared (of U,
// of V or both): square, tall, wide, odd; random, with two equal columns (a zero singular value),
// with a NaN.
TEST(SharedWork, SvdcmpGivesTheBitsOfOneThread)
{
    struct Shape {
        int m, n;
    };
    for (const Shape shape : {Shape{450, 450}, Shape{2001, 101}, Shape{420, 481}}) {
        // A NaN leaves every value unconverged after 100 passes: on the
        // narrow shape alone, where that is quick.
        for (int kind = 0; kind < (shape.n < 200 ? 3 : 2); kind++) {
            const int m = shape.m, n = shape.n;
            SCOPED_TRACE(std::to_string(m) + " x " + std::to_string(n) + ", kind " + std::to_string(kind));
            expect_same_at_every_count([&] {
                Generator g;
                Mat a(m, n), v(n, n), w(1, n);
                for (int i = 1; i <= m; i++)
                    for (int j = 1; j <= n; j++) a.m[i][j] = g.next();
                if (kind == 1)
                    for (int i = 1; i <= m; i++) a.m[i][n] = a.m[i][1];
                if (kind == 2) a.m[m / 2][n / 2] = NAN;
                return decomposed(a, w, v);
            });
        }
    }
}

// Sizes just under and over the one from which the radix passes are shared
// (2^20 keys), and an odd one well past it, none divisible by 3 or 8.
// Kinds: random over many binades of both signs; few distinct values (long
// runs of equal keys); infinities, subnormals, -0 and the extremes mixed in;
// keys whose low digit is the same throughout (that pass is skipped); and
// both zeros with a NaN, whose order is not unique (the quicksort's, which
// stays on one thread, must come out alike too).
enum class SortKind { random, duplicates, specials, same_low_digit, not_unique };

std::vector<float> sort_input(SortKind kind, unsigned long n)
{
    Generator g;
    std::vector<float> v(n + 1);
    const float specials[] = {std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::denorm_min(),
                              -std::numeric_limits<float>::denorm_min(),
                              0x1.8p-140f,
                              -0x1.4p-130f,
                              -0.0f,
                              std::numeric_limits<float>::max(),
                              std::numeric_limits<float>::lowest(),
                              std::numeric_limits<float>::min()};
    for (unsigned long t = 1; t <= n; t++) {
        const float x = g.next();
        switch (kind) {
        case SortKind::random: v[t] = std::ldexp(x, static_cast<int>(g.state >> 27) - 16); break;
        case SortKind::duplicates: v[t] = std::floor(x * 20.0f); break;
        case SortKind::specials: v[t] = t % 7 == 0 ? specials[(g.state >> 20) % 10] : x * 1e-36f; break;
        case SortKind::same_low_digit: {
            const std::uint32_t b = 0x3f800000u | ((g.state >> 9) & 0x7ff800u);
            std::memcpy(&v[t], &b, sizeof b);
            break;
        }
        case SortKind::not_unique: v[t] = t % 1000 == 0 ? (t % 3000 == 0 ? NAN : 0.0f) : t % 500 == 0 ? -0.0f : x; break;
        }
    }
    return v;
}

TEST(SharedWork, SortAndHpsortGiveTheBitsOfOneThread)
{
    // 2200001 keys take a buffer above 8 MiB: at 8 threads, the one asked
    // for in huge pages.
    const unsigned long sizes[] = {(1UL << 20) - 1, (1UL << 20) + 1, 1500001, 2200001};
    for (const unsigned long n : sizes) {
        for (SortKind kind : {SortKind::random, SortKind::duplicates, SortKind::specials, SortKind::same_low_digit,
                              SortKind::not_unique}) {
            SCOPED_TRACE("kind " + std::to_string(static_cast<int>(kind)) + ", n " + std::to_string(n));
            const std::vector<float> input = sort_input(kind, n);
            Outcome expected;
            if (kind != SortKind::not_unique) {
                std::vector<float> v = input;
                std::sort(v.begin() + 1, v.end());
                expected.add(v);
            }
            for (const bool heap : {false, true}) {
                if (heap && kind == SortKind::not_unique) continue;  // a heapsort of these is too slow here
                expect_same_at_every_count([&] {
                    std::vector<float> v = input;
                    (heap ? hpsort : sort)(n, v.data());
                    Outcome o;
                    o.add(v);
                    if (kind != SortKind::not_unique) {
                        EXPECT_TRUE(o.bits == expected.bits);
                    }
                    return o;
                });
            }
        }
    }
}

// The accumulations split by pieces of columns: shapes whose steps are cut
// among 2, 3 and 8 threads with pieces ending inside a vector (odd widths),
// tall (many rows per piece), wide (v has more rows than a), one held by
// columns (no team), and inputs that take the branches for a zero
// singular value (zero columns, repeated columns).
TEST(SharedWork, SvdcmpAccumulationsGiveTheBitsOfOneThread)
{
    enum class Fill { random, zero_columns, repeated_columns };
    struct Case {
        int m, n;
        Fill fill;
    };
    const Case cases[] = {{2000, 300, Fill::random},     {300, 1000, Fill::random},
                          {1001, 517, Fill::random},     {3000, 64, Fill::random},
                          {700, 700, Fill::zero_columns}, {900, 611, Fill::repeated_columns}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.m) + " x " + std::to_string(c.n) + ", fill " +
                     std::to_string(static_cast<int>(c.fill)));
        expect_same_at_every_count([&] {
            Generator g;
            Mat a(c.m, c.n), v(c.n, c.n), w(1, c.n);
            for (int i = 1; i <= c.m; i++)
                for (int j = 1; j <= c.n; j++) a.m[i][j] = g.next();
            for (int i = 1; i <= c.m; i++)
                for (int j = 3; j <= c.n; j += 7) {
                    if (c.fill == Fill::zero_columns) a.m[i][j] = 0.0f;
                    if (c.fill == Fill::repeated_columns) a.m[i][j] = a.m[i][j - 2];
                }
            return decomposed(a, w, v);
        });
    }
}

TEST(SharedWork, GetInverseMatrixUsingSVDGivesTheBitsOfOneThread)
{
    const int n = 450;
    expect_same_at_every_count([&] {
        Generator g;
        Mat a(n, n, 0), b(n, n, 0);
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++) a.m[i][j] = g.next();
        getInverseMatrixUsingSVD(a, b, n);
        Outcome o;
        o.add(b);
        return o;
    });
}

// jacobi just past the order from which its sweeps go on a team, and at
// 257, whose last chunk of lanes holds one lane at every level. Random; with
// exact zeros (about half, and a zero block), which leave rows without
// rotations and bring zeroings from the fifth sweep on; ones plus 2 I, one
// eigenvalue n - 1 times; and random with a NaN above the diagonal, which
// exhausts the sweeps (the report, and what a holds then, must match too).
// a is checked whole (its lower triangle is never to be read), and the
// eigsrt of the outcome with it.
TEST(SharedWork, JacobiGivesTheBitsOfOneThread)
{
    enum class Matrix { random, zeros, repeated, nan };
    for (const Matrix kind : {Matrix::random, Matrix::zeros, Matrix::repeated, Matrix::nan}) {
        for (const int n : {201, 257}) {
            SCOPED_TRACE("kind " + std::to_string(static_cast<int>(kind)) + ", n " + std::to_string(n));
            expect_same_at_every_count([&] {
                Generator g;
                Mat a(n, n), v(n, n), d(1, n);
                for (int i = 1; i <= n; i++)
                    for (int j = 1; j <= n; j++) {
                        float x = g.next();
                        if (kind == Matrix::zeros && (x < 0.0f || (i <= n / 3 && j > 2 * n / 3))) x = 0.0f;
                        if (kind == Matrix::repeated) x = i == j ? 3.0f : 1.0f;
                        a.m[i][j] = j >= i ? x : 99.0f;
                    }
                if (kind == Matrix::nan) a.m[n / 2][n / 2 + 3] = NAN;
                int rotations = -1;
                Outcome o;
                const mapbatcher_numerics::throwing_nrerror_scope throwing;
                try {
                    jacobi(a, n, d.m[1], v, &rotations);
                } catch (const mapbatcher_numerics::numerics_error& e) {
                    o.message = e.what();
                }
                EXPECT_EQ(o.message.empty(), kind != Matrix::nan) << o.message;
                o.bits.push_back(static_cast<std::uint32_t>(rotations));
                o.add(a);
                o.add(d);
                o.add(v);
                eigsrt(d.m[1], v, n);
                o.add(d);
                o.add(v);
                return o;
            });
        }
    }
}

}  // namespace
