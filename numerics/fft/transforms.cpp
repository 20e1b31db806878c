// The entry points of the transforms: four1, realft, fourn and rlft3. Each
// checks its lengths, then takes its steps in order: the complex transform
// (complex.cpp) and, for the real data, the untangling of the packed
// spectrum (untangle_halves.cpp, untangle_rows.cpp, untangle.h).
//
// Lengths are checked once at entry: the index walks assume powers of two and
// would leave the array for any other length, so those end in nrerror before
// any element is touched.
#include "numerics/fft.h"
#include "numerics/fft/fft_internal.h"
#include "numerics/fft/roots.h"
#include "numerics/fft/untangle.h"
#include "numerics/nrutil_internal.h"
#include "numerics/thread_pool.h"

#include <algorithm>
#include <cstdint>

using namespace mapbatcher::fft;

namespace {

// Distance in elements between two addresses that need not share a block.
long elements_between(const float* from, const float* to)
{
    return static_cast<long>(reinterpret_cast<std::intptr_t>(to) - reinterpret_cast<std::intptr_t>(from)) /
           static_cast<long>(sizeof(float));
}

// The 1-based view of a block whose first element is first: position 1 is
// first. Formed on integers, as nrutil forms its handles.
float* one_based(float* first)
{
    return reinterpret_cast<float*>(reinterpret_cast<std::uintptr_t>(first) - sizeof(float));
}

// rlft3's first pair of a row h: its first two values with the Nyquist
// values at y[m2], y[m2 + 1] of the mirror row, in float.
inline void join_nyquist(float* h, float* y, long m2, float k)
{
    const float er = 0.5f * (h[1] + y[m2]);
    const float ei = 0.5f * (h[2] - y[m2 + 1]);
    const float di = k * (h[1] - y[m2]);
    const float dr = -k * (h[2] + y[m2 + 1]);
    h[1] = er + dr;
    h[2] = ei + di;
    y[m2] = er - dr;
    y[m2 + 1] = di - ei;
}

// rlft3's blocks of at least this many floats, and chunks of at least this
// many pairs, are shared out among threads when the caller asked for more
// than one: below, waking the threads costs more than they save.
constexpr unsigned long threaded_rlft3_points = 1UL << 16;
constexpr unsigned long threaded_pairs = 1UL << 14;

}  // namespace

void four1(float* data, unsigned long n_complex, int direction)
{
    if (n_complex == 0) return;
    if (!is_power_of_two(n_complex)) nrerror("four1(): n_complex is not a power of two");
    if (n_complex > max_points) nrerror("four1(): n_complex is too large");
    transform_complex(data, n_complex, direction);
}

void realft(float* data, unsigned long n_real, int direction)
{
    if (n_real == 0) return;
    if (!is_power_of_two(n_real) || n_real < 2) nrerror("realft(): n_real is not a power of two of at least 2");
    if (n_real > max_points) nrerror("realft(): n_real is too large");
    const unsigned long N = n_real;

    double theta = half_turn / static_cast<double>(N / 2);
    const float k = direction == 1 ? -0.5f : 0.5f;
    if (direction != 1) theta = -theta;
    // Pair i joins positions 2i - 1, 2i with their mirrors (untangle_pair).
    const Rotation rot(theta);
    const unsigned long pairs = N / 4 >= 2 ? N / 4 - 1 : 0;  // i = 2..N/4
    Chain chains[4];
    chains[0] = {1.0 + rot.cm, rot.sn, 2, pairs};
    int n_chains = 1;
    if (direction == 1) {
        // The pairs are independent, but their roots form one chain: for long
        // arrays in the wide vectors the starts of four chains along it are
        // found in the background of the complex transform, and the chains
        // run side by side. The baseline keeps one chain: there the scalar
        // steps in the background slowed the transform by more than a
        // second chain saved.
        Background background;
        if (N >= 1024 && mapbatcher::isa::level() != mapbatcher::isa::Level::baseline) n_chains = 4;
        const unsigned long each = pairs / static_cast<unsigned long>(n_chains);
        int start[4] = {};
        for (int c = 1; c < n_chains; c++)
            start[c] = c == 1 ? background.add(theta, chains[0].ur, chains[0].ui, each) : background.add_more(each);
        transform_complex(data, N / 2, 1, background);
        for (int c = 1; c < n_chains; c++)
            chains[c] = {background.stretch[start[c]].ur, background.stretch[start[c]].ui, 2 + c * each, each};
        chains[0].count = each;
        chains[n_chains - 1].count = pairs - (n_chains - 1) * each;
    }
    untangle_halves(data, N, k, rot, chains, n_chains);

    const float x = data[1];
    if (direction == 1) {
        data[1] = x + data[2];
        data[2] = x - data[2];
    } else {
        data[1] = 0.5f * (x + data[2]);
        data[2] = 0.5f * (x - data[2]);
        transform_complex(data, N / 2, -1);
    }
}

void fourn(float* data, unsigned long* dims, int n_dims, int direction)
{
    if (n_dims <= 0) return;
    unsigned long L = 1;
    for (int d = 1; d <= n_dims; d++) {
        const unsigned long len = dims[d];
        if (len != 0 && !is_power_of_two(len)) nrerror("fourn(): a length is not a power of two");
        if (len != 0 && L > max_points / len) nrerror("fourn(): the product of the lengths is too large");
        L *= len;
    }
    if (L == 0) return;
    transform_nd(data, dims, n_dims, L, direction);
}

void rlft3(float*** data, float** nyquist, unsigned long len1, unsigned long len2, unsigned long len3,
           int direction)
{
    if (!is_power_of_two(len1) || !is_power_of_two(len2) || !is_power_of_two(len3) || len3 < 2)
        nrerror("rlft3(): a length is not a power of two, or len3 is below 2");
    if (len1 > max_points / len2 || len1 * len2 > max_points / len3)
        nrerror("rlft3(): the product of the lengths is too large");
    const unsigned long count = len1 * len2 * len3;
    const long l1 = static_cast<long>(len1), l2 = static_cast<long>(len2), l3 = static_cast<long>(len3);
    if (elements_between(&data[1][1][1], &data[l1][l2][l3]) + 1 != static_cast<long>(count))
        exit_without_report("rlft3(): the tensor is not one contiguous block");

    const float k = static_cast<float>(-0.5 * direction);
    const Rotation rot(full_turn / static_cast<double>(len3) * direction);
    const unsigned long dims[4] = {0, len1, len2, len3 / 2};
    float* flat = one_based(&data[1][1][1]);

    // With threads (when the caller asked for more than one and the block is
    // large enough to pay), rows are shared out: each is untangled by one
    // thread with the same steps as on one.
    const int threads = mapbatcher::pool::single_routine_threads();
    const long rows = l1 * l2;
    const bool shared = threads > 1 && rows >= 2 && count >= threaded_rlft3_points;
    const long grain = std::max(1L, rows / (8L * threads));
    const auto row_of = [l2](long r, long& i1, long& i2) {
        i1 = 1 + r / l2;
        i2 = 1 + r % l2;
    };

    if (direction == 1) {
        transform_nd(flat, dims, 3, count / 2, 1);
        if (shared) {
            mapbatcher::pool::run_single(rows, grain, [&](long begin, long end) {
                for (long r = begin, i1, i2; r < end; r++) {
                    row_of(r, i1, i2);
                    nyquist[i1][2 * i2 - 1] = data[i1][i2][1];
                    nyquist[i1][2 * i2] = data[i1][i2][2];
                }
            });
        } else {
            for (long i1 = 1; i1 <= l1; i1++)
                for (long i2 = 1; i2 <= l2; i2++) {
                    nyquist[i1][2 * i2 - 1] = data[i1][i2][1];
                    nyquist[i1][2 * i2] = data[i1][i2][2];
                }
        }
    }

    // Each plane's pairs i3 = 1..len3/4 + 1 of every row. The first joins
    // the row's first two values with the Nyquist values of the mirror row,
    // which no other row touches. The middle one, whose two halves are the
    // same elements of a row and its mirror row, keeps the order plane by
    // plane, row by row, within each such couple of rows. The pairs between
    // touch elements of their own, so they go row by row, a chunk of roots
    // at a time. Every plane draws the same roots, from (1, 0) at pair 1:
    // they are drawn once.
    if (shared) {
        mapbatcher::pool::run_single(rows, grain, [&](long begin, long end) {
            for (long r = begin, i1, i2; r < end; r++) {
                row_of(r, i1, i2);
                join_nyquist(data[i1][i2], nyquist[mirror(i1, l1)], 2 * mirror(i2, l2) - 1, k);
            }
        });
    } else {
        for (long i1 = 1; i1 <= l1; i1++) {
            float* const y = nyquist[mirror(i1, l1)];
            for (long i2 = 1; i2 <= l2; i2++) join_nyquist(data[i1][i2], y, 2 * mirror(i2, l2) - 1, k);
        }
    }
    const unsigned long middle = len3 / 4 + 1;
    if (middle >= 2) {
        double ur = 1.0, ui = 0.0;
        rot.advance(ur, ui);  // pair 2's root
        constexpr unsigned long chunk = 256;
        double rr[chunk], ri[chunk];
        for (unsigned long first = 2; first < middle; first += chunk) {
            const unsigned long n = std::min(chunk, middle - first);
            for (unsigned long t = 0; t < n; t++, rot.advance(ur, ui)) {
                rr[t] = ur;
                ri[t] = ui;
            }
            if (shared && static_cast<unsigned long>(rows) * n >= threaded_pairs) {
                mapbatcher::pool::run_single(rows, grain, [&](long begin, long end) {
                    untangle_planes(data, l1, l2, len3, k, first, n, rr, ri, begin, end);
                });
            } else {
                untangle_planes(data, l1, l2, len3, k, first, n, rr, ri, 0, rows);
            }
        }
        if (shared) {
            // A couple of rows goes to the thread of its first row, in order.
            mapbatcher::pool::run_single(rows, grain, [&](long begin, long end) {
                for (long r = begin, i1, i2; r < end; r++) {
                    row_of(r, i1, i2);
                    const long m1 = mirror(i1, l1), m2 = mirror(i2, l2), rm = (m1 - 1) * l2 + m2 - 1;
                    if (rm < r) continue;
                    untangle_pair(data[i1][i2], data[m1][m2], len3, k, middle, ur, ui);
                    if (rm != r) untangle_pair(data[m1][m2], data[i1][i2], len3, k, middle, ur, ui);
                }
            });
        } else {
            for (long i1 = 1; i1 <= l1; i1++)
                for (long i2 = 1; i2 <= l2; i2++)
                    untangle_pair(data[i1][i2], data[mirror(i1, l1)][mirror(i2, l2)], len3, k, middle, ur, ui);
        }
    }

    if (direction == -1) transform_nd(flat, dims, 3, count / 2, -1);
}
