// The two complex transforms, four1's along one dimension and fourn's along
// each of several, built for each dispatch level (cpu_dispatch.h) from the
// passes of passes.h, and the dispatchers the entry points call.
#include "numerics/fft/fft_internal.h"
#include "numerics/fft/passes.h"
#include "numerics/fft/roots.h"
#include "numerics/thread_pool.h"

#include <algorithm>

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
#if MAPBATCHER_X86_DISPATCH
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

void transform_complex(float* data, unsigned long n_complex, int direction)
{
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
