// The two complex transforms, four1's along one dimension and fourn's along
// each of several, built for each dispatch level (cpu_dispatch.h) from the
// passes of passes.h, and the dispatchers the entry points call.
#include "numerics/fft/fft_internal.h"
#include "numerics/fft/passes.h"
#include "numerics/fft/roots.h"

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

void complex_1d_baseline(float* data, unsigned long n, int direction, Background& background)
{
    complex_1d<mapbatcher::isa::Baseline>(data, n, direction, background);
}
void complex_nd_baseline(float* data, const unsigned long* dims, int n_dims, unsigned long L, int direction)
{
    complex_nd<mapbatcher::isa::Baseline>(data, dims, n_dims, L, direction);
}
#if MAPBATCHER_X86_DISPATCH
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
    static const auto impl = MAPBATCHER_DISPATCH(complex_nd);
    impl(data, dims, n_dims, L, direction);
}
}  // namespace mapbatcher::fft
