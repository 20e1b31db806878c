// The two complex transforms, four1's along one dimension and fourn's along
// each of several, built for each dispatch level (cpu_dispatch.h) from the
// passes of passes.h, and the dispatchers the entry points call.
#include "numerics/fft/fft_internal.h"
#include "numerics/fft/passes.h"
#include "numerics/fft/roots.h"
#include "numerics/thread_pool.h"

#include <algorithm>
#include <functional>

namespace mapbatcher::fft {

namespace {

// four1 without the length check: n_complex is a power of two. Stretches
// the caller added to the background are run too.
template <class Isa>
MAPBATCHER_ALWAYS_INLINE void complex_1d(float* data, unsigned long n_complex, int direction, Background& background)
{
    if (n_complex >= 2)
        passes<Isa, double>(
            &data[1], 1, n_complex, 1, direction,
            [direction](unsigned long h) MAPBATCHER_INLINE_LAMBDA {
                return full_turn / static_cast<double>(2 * h) * direction;
            },
            background);
    background.finish<Isa>();
}

// fourn without the length checks; L is the product of dims[1..n_dims] >= 1.
template <class Isa>
MAPBATCHER_ALWAYS_INLINE void complex_nd(float* data, const unsigned long* dims, int n_dims, unsigned long L,
                                         int direction)
{
    float* x = &data[1];
    unsigned long inner = 1;
    for (int d = n_dims; d >= 1; d--) {
        const unsigned long len = dims[d], outer = L / (len * inner);
        Background background;
        passes<Isa, float>(
            x, outer, len, inner, direction,
            [direction](unsigned long h) MAPBATCHER_INLINE_LAMBDA {
                return direction * full_turn / static_cast<double>(2 * h);
            },
            background);
        inner *= len;
    }
}

// One share of the lines along one dimension of fourn's [outer][len][inner]
// points: for the last dimension (inner = 1) rows first..first+count-1; for
// the others, of slabs first..first+count-1, the width columns from k0.
template <class Isa>
MAPBATCHER_ALWAYS_INLINE void share_nd(float* data, unsigned long len, unsigned long inner, int direction,
                                       unsigned long first, unsigned long count, unsigned long k0,
                                       unsigned long width)
{
    float* x = &data[1];
    const auto angle = [direction](unsigned long h) MAPBATCHER_INLINE_LAMBDA {
        return direction * full_turn / static_cast<double>(2 * h);
    };
    if (inner == 1) {
        Background background;
        passes<Isa, float>(x + 2 * first * len, count, len, 1, direction, angle, background);
        return;
    }
    column_share_passes<Isa, float>(x + 2 * (first * len * inner + k0), count, len, inner, width, direction, angle);
}

// four1's parts for threads (RowShares): part 0 the reversal's tiles a..b-1,
// part 1 the short passes of blocks a..b-1, part 2 the share of pass h from
// root a, b roots long, from the root (sr, si).
template <class Isa>
MAPBATCHER_ALWAYS_INLINE void share_1d(float* data, unsigned long n, int direction, int part, unsigned long a,
                                       unsigned long b, unsigned long h, double sr, double si)
{
    using S = RowShares<Isa, double>;
    float* x = &data[1];
    if (part == 0) S::reversal(x, n, direction, a, b);
    else if (part == 1) S::short_passes(x, n, direction, a, b);
    else
        S::long_share(
            x, n, h,
            [direction](unsigned long g) MAPBATCHER_INLINE_LAMBDA {
                return full_turn / static_cast<double>(2 * g) * direction;
            },
            a, b, sr, si);
}

void complex_1d_baseline(float* data, unsigned long n, int direction, Background& background)
{
    complex_1d<mapbatcher::isa::Baseline>(data, n, direction, background);
}
void complex_nd_baseline(float* data, const unsigned long* dims, int n_dims, unsigned long L, int direction)
{
    complex_nd<mapbatcher::isa::Baseline>(data, dims, n_dims, L, direction);
}
void share_nd_baseline(float* data, unsigned long len, unsigned long inner, int direction, unsigned long first,
                       unsigned long count, unsigned long k0, unsigned long width)
{
    share_nd<mapbatcher::isa::Baseline>(data, len, inner, direction, first, count, k0, width);
}
void share_1d_baseline(float* data, unsigned long n, int direction, int part, unsigned long a, unsigned long b,
                       unsigned long h, double sr, double si)
{
    share_1d<mapbatcher::isa::Baseline>(data, n, direction, part, a, b, h, sr, si);
}
#if MAPBATCHER_X86_DISPATCH
MAPBATCHER_TARGET_V3 void share_1d_v3(float* data, unsigned long n, int direction, int part, unsigned long a,
                                      unsigned long b, unsigned long h, double sr, double si)
{
    share_1d<mapbatcher::isa::V3>(data, n, direction, part, a, b, h, sr, si);
}
MAPBATCHER_TARGET_V4 void share_1d_v4(float* data, unsigned long n, int direction, int part, unsigned long a,
                                      unsigned long b, unsigned long h, double sr, double si)
{
    share_1d<mapbatcher::isa::V4>(data, n, direction, part, a, b, h, sr, si);
}
MAPBATCHER_TARGET_V3 void share_nd_v3(float* data, unsigned long len, unsigned long inner, int direction,
                                      unsigned long first, unsigned long count, unsigned long k0,
                                      unsigned long width)
{
    share_nd<mapbatcher::isa::V3>(data, len, inner, direction, first, count, k0, width);
}
MAPBATCHER_TARGET_V4 void share_nd_v4(float* data, unsigned long len, unsigned long inner, int direction,
                                      unsigned long first, unsigned long count, unsigned long k0,
                                      unsigned long width)
{
    share_nd<mapbatcher::isa::V4>(data, len, inner, direction, first, count, k0, width);
}
MAPBATCHER_TARGET_V3 void complex_1d_v3(float* data, unsigned long n, int direction, Background& background)
{
    complex_1d<mapbatcher::isa::V3>(data, n, direction, background);
}
MAPBATCHER_TARGET_V3 void complex_nd_v3(float* data, const unsigned long* dims, int n_dims, unsigned long L,
                                        int direction)
{
    complex_nd<mapbatcher::isa::V3>(data, dims, n_dims, L, direction);
}
MAPBATCHER_TARGET_V4 void complex_1d_v4(float* data, unsigned long n, int direction, Background& background)
{
    complex_1d<mapbatcher::isa::V4>(data, n, direction, background);
}
MAPBATCHER_TARGET_V4 void complex_nd_v4(float* data, const unsigned long* dims, int n_dims, unsigned long L,
                                        int direction)
{
    complex_nd<mapbatcher::isa::V4>(data, dims, n_dims, L, direction);
}
#endif

}  // namespace

void transform_complex(float* data, unsigned long n_complex, int direction, Background& background)
{
    static const auto impl = MAPBATCHER_DISPATCH(complex_1d);
    impl(data, n_complex, direction, background);
}

namespace {

// four1 on threads. The reversal's tiles and the blocks of the short passes
// are independent; a long pass h is cut into shares of consecutive roots,
// each share's first root found beforehand by the same steps of the
// recurrence from (1, 0) that one thread would take, so that every root has
// the same bits. Those steps form one chain per pass, up to h long: all
// chains are drawn beside the reversal, the longest first, each on one
// thread.
void complex_1d_threads(float* data, unsigned long n, int direction, int threads)
{
    static const auto share = MAPBATCHER_DISPATCH(share_1d);
    using mapbatcher::pool::run_single;
    constexpr unsigned long C = block / 4;  // roots of a chunk of long_pass_share
    const unsigned long wanted = 8 * static_cast<unsigned long>(threads);
    const auto angle = [direction](unsigned long h) { return full_turn / static_cast<double>(2 * h) * direction; };
    // Pass block·2^k has shares[k] shares, of span[k] roots, first roots in starts[k][..].
    constexpr int most_passes = 64, most_shares = 64;
    unsigned long span[most_passes];
    int shares[most_passes];
    double start_r[most_passes][most_shares], start_i[most_passes][most_shares];
    int passes = 0;
    for (unsigned long h = block; h < n; h *= 2, passes++) {
        // A power of two of shares, at least two to a thread where the pass
        // is long enough, each a whole number of chunks.
        unsigned long s = 1;
        while (s < 2 * static_cast<unsigned long>(threads) && 2 * s <= h / C && 2 * s <= most_shares) s *= 2;
        shares[passes] = static_cast<int>(s);
        span[passes] = h / s;
        start_r[passes][0] = 1.0;
        start_i[passes][0] = 0.0;
    }
    // The chains, each carried on from job to job of the pool: pass k's
    // chain has drawn the starts up to next[k] - 1 and taken[k] steps on.
    // Each job but the pass's own draws a piece of every chain still
    // needed, as many steps as the job is expected to last on a thread
    // (a step takes about as long as four butterflies on one of its
    // thread's share of points); the job just before a pass finishes its
    // chain.
    struct Carried {
        double ur = 1.0, ui = 0.0;
        int next = 1;
        unsigned long taken = 0;
    };
    Carried chain[most_passes];
    const auto draw = [&](int k, unsigned long budget) {
        Carried& c = chain[k];
        const Rotation rot(angle(block << k));
        while (c.next < shares[k] && budget > 0) {
            const unsigned long t = std::min(budget, span[k] - c.taken);
            for (unsigned long j = 0; j < t; j++) rot.advance(c.ur, c.ui);
            c.taken += t;
            budget -= t;
            if (c.taken == span[k]) {
                start_r[k][c.next] = c.ur;
                start_i[k][c.next] = c.ui;
                c.next++;
                c.taken = 0;
            }
        }
    };
    // Job 0 the reversal, job 1 the short passes, job 2 + k pass k; the
    // chains a job draws beside its own pieces (first, so that they start
    // first), pass k's chain last needed by job 1 + k. A chain longer than
    // its jobs' own work is spread evenly over them, so that it runs on
    // from job to job instead of holding up the last.
    const auto left = [&](int k) {
        const Carried& c = chain[k];
        return static_cast<unsigned long>(shares[k] - c.next) * span[k] - c.taken;
    };
    const auto run_job = [&](int job, long pieces, long grain, const std::function<void(long, long)>& own,
                             unsigned long points_per_thread) {
        int pending[most_passes];
        unsigned long budget[most_passes];
        int n_pending = 0;
        for (int k = std::max(0, job - 1); k < passes; k++)
            if (chain[k].next < shares[k]) {
                const unsigned long jobs = static_cast<unsigned long>(k + 2 - job);
                budget[n_pending] =
                    k + 1 == job ? ~0UL : std::max(points_per_thread / 4, (left(k) + jobs - 1) / jobs);
                pending[n_pending++] = k;
            }
        const long own_pieces = (pieces + grain - 1) / grain;
        run_single(n_pending + own_pieces, 1, [&](long piece, long) {
            if (piece < n_pending) {
                draw(pending[piece], budget[piece]);
                return;
            }
            const long begin = (piece - n_pending) * grain;
            own(begin, std::min(pieces, begin + grain));
        });
    };
    const unsigned long each = n / static_cast<unsigned long>(threads);
    const unsigned long tiles = n >> (2 * tile_bits);
    const long tile_grain = static_cast<long>(std::max(1UL, tiles / wanted));
    run_job(
        0, static_cast<long>(tiles), tile_grain,
        [&](long begin, long end) {
            share(data, n, direction, 0, static_cast<unsigned long>(begin), static_cast<unsigned long>(end), 0, 0.0,
                  0.0);
        },
        each * 4);
    const unsigned long blocks = n / RowShares<mapbatcher::isa::Baseline, double>::unit;
    const long block_grain = static_cast<long>(std::max(1UL, blocks / wanted));
    run_job(
        1, static_cast<long>(blocks), block_grain,
        [&](long begin, long end) {
            share(data, n, direction, 1, static_cast<unsigned long>(begin), static_cast<unsigned long>(end), 0, 0.0,
                  0.0);
        },
        each * 4);
    for (int k = 0; k < passes; k++) {
        if (chain[k].next < shares[k]) draw(k, ~0UL);  // none left behind
        run_job(
            2 + k, shares[k], 1,
            [&](long c, long) {
                share(data, n, direction, 2, static_cast<unsigned long>(c) * span[k], span[k], block << k,
                      start_r[k][c], start_i[k][c]);
            },
            each / 2);
    }
}

}  // namespace

void transform_complex(float* data, unsigned long n_complex, int direction)
{
    const int threads = mapbatcher::pool::single_routine_threads();
    if (threads > 1 && n_complex >= threaded_1d_points && (direction == 1 || direction == -1)) {
        complex_1d_threads(data, n_complex, direction, threads);
        return;
    }
    Background background;
    transform_complex(data, n_complex, direction, background);
}

void transform_nd(float* data, const unsigned long* dims, int n_dims, unsigned long L, int direction)
{
    const int threads = mapbatcher::pool::single_routine_threads();
    if (threads < 2 || L < threaded_nd_points) {
        static const auto impl = MAPBATCHER_DISPATCH(complex_nd);
        impl(data, dims, n_dims, L, direction);
        return;
    }
    // The lines along a dimension are independent: each is transformed by
    // one thread, with the same butterflies and roots as on one. Along the
    // last dimension the threads take runs of rows; along the others, slabs,
    // or columns of a slab when the slabs are too few to go round.
    static const auto share = MAPBATCHER_DISPATCH(share_nd);
    const unsigned long wanted = 8 * static_cast<unsigned long>(threads);
    unsigned long inner = 1;
    for (int d = n_dims; d >= 1; d--) {
        const unsigned long len = dims[d], outer = L / (len * inner);
        if (len >= 2) {
            unsigned long width = inner;  // columns to a share: a power of two, at least a few vectors
            while (outer * (inner / width) < wanted && width >= 32) width /= 2;
            const unsigned long per_slab = inner / width, shares = outer * per_slab;
            // Rows shorter than a block go a block of rows at a time: a share
            // holds whole blocks.
            const unsigned long whole = inner == 1 && len < block ? block / len : 1;
            const long grain = static_cast<long>((std::max(1UL, shares / wanted) + whole - 1) / whole * whole);
            mapbatcher::pool::run_single(static_cast<long>(shares), grain, [&](long begin, long end) {
                if (inner == 1) {
                    share(data, len, 1, direction, static_cast<unsigned long>(begin),
                          static_cast<unsigned long>(end - begin), 0, 1);
                    return;
                }
                for (unsigned long s = static_cast<unsigned long>(begin); s < static_cast<unsigned long>(end); s++)
                    share(data, len, inner, direction, s / per_slab, 1, s % per_slab * width, width);
            });
        }
        inner *= len;
    }
}
}  // namespace mapbatcher::fft
