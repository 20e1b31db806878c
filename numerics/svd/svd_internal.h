// Internal to the singular value decomposition (numerics/svd/), not
// installed: the tolerance and the pass limit, the hypotenuse, and the ways
// the stages address a matrix (in its rows, or in a copy held by columns),
// which every part of the decomposition shares.
//
// Negligibility is decided against a fixed absolute 1.0e-6, not against the
// norm of the matrix: results of users depend on exactly which elements count
// as zero, so the tolerance must not scale. A singular value still moving
// after 100 passes does not end the process; the decomposition keeps the last
// pass and raises NoConvergenceInSVD, which the inverse reads straight after
// its own call.
//
// Speed without changing a bit: every element sees the operations of the
// stated steps in their order; what changes is which independent elements are
// done together.
// - Where a step sums over a column, the sums of all columns are formed
//   together, walking the rows in memory order, several columns per vector;
//   each sum still adds its terms in ascending index order. Likewise the
//   updates that follow run along rows. In the accumulations, one step's
//   update and the next step's sums share a pass over the rows.
// - The row sums of the Householder row step run side by side, a row in
//   each lane of a vector, the rows turned into columns by squares
//   transposed in registers; each sum keeps its own order.
// - The QR sweeps decide everything from w and e alone; U and V only receive
//   rotations of column pairs (and sign changes of columns of V). So the
//   sweeps log those operations, and the log is applied later, in order, to
//   blocks of rows held transposed in a small buffer, where a column pair is
//   two contiguous runs and the block stays in cache for the whole log.
// - A tall matrix with few columns has rows too short for vectors. It is
//   copied into columns and decomposed there: the updates and the row sums
//   then run down columns, a vector of rows at a time, the column sums run
//   over squares turned in registers, and a rotation pairs two columns that
//   are already contiguous runs.
#pragma once

#include "numerics/cpu_dispatch.h"
#include "numerics/simd.h"
#include "numerics/work_arrays.h"

#include <cmath>

namespace mapbatcher::svd {

constexpr float tolerance = 1.0e-6f;
constexpr int max_passes = 100;

// -sign(f) * root, with sign(f) = + for f >= 0 (root is not negative).
MAPBATCHER_ALWAYS_INLINE float against_sign(float root, float f) { return f >= 0.0f ? -root : root; }

// sqrt(1 + q*q): the square in float, the sum and root in double.
MAPBATCHER_ALWAYS_INLINE float hypot_factor(float q)
{
    return static_cast<float>(std::sqrt(1.0 + static_cast<double>(q * q)));
}

MAPBATCHER_ALWAYS_INLINE float hypotenuse(float a, float b)
{
    const float absa = std::fabs(a), absb = std::fabs(b);
    if (absa > absb) return absa * hypot_factor(absb / absa);
    if (absb == 0.0f) return 0.0f;
    return absb * hypot_factor(absa / absb);
}

using mapbatcher::detail::Release;

// Up to this many rows a matrix takes its rotations at once: the log and
// the copies cost more than they save.
constexpr int largest_unlogged = 16;

// Everything here is inlined into the body of one level: a function left
// out of line would be compiled for the baseline. Hence functors with
// always-inlined calls rather than lambdas.

// Where the Householder stages find element (k, j) of a: in its rows, or
// in a copy held by columns (column j from c[j], element k at c[j][k]).
struct ByRows {
    float** x;
    MAPBATCHER_ALWAYS_INLINE float& operator()(int k, int j) const { return x[k][j]; }
};

struct ByColumns {
    float** c;
    long stride;  // c[j + 1] - c[j]
    MAPBATCHER_ALWAYS_INLINE float& operator()(int k, int j) const { return c[j][k]; }
};

// Coefficients of a column sum: column c of x, or the run v.
template <class M>
struct ColumnOf {
    M x;
    int c;
    MAPBATCHER_ALWAYS_INLINE float operator()(int k) const { return x(k, c); }
};

struct RunOf {
    const float* v;
    MAPBATCHER_ALWAYS_INLINE float operator()(int k) const { return v[k]; }
};


// Four vectors of a run: small enough to keep in registers while a run of
// operations passes through it.
template <class Isa>
struct Quad {
    using V = typename simd::Floats<Isa>::type;
    static constexpr int L = simd::Floats<Isa>::lanes;
    V v0, v1, v2, v3;
    MAPBATCHER_ALWAYS_INLINE static Quad load(const float* p)
    {
        return {simd::load<V>(p), simd::load<V>(p + L), simd::load<V>(p + 2 * L), simd::load<V>(p + 3 * L)};
    }
    MAPBATCHER_ALWAYS_INLINE void store(float* p) const
    {
        simd::store(p, v0);
        simd::store(p + L, v1);
        simd::store(p + 2 * L, v2);
        simd::store(p + 3 * L, v3);
    }
    // this = this + y * c, lane by lane.
    MAPBATCHER_ALWAYS_INLINE void add_product(const Quad& y, V c)
    {
        v0 = v0 + y.v0 * c;
        v1 = v1 + y.v1 * c;
        v2 = v2 + y.v2 * c;
        v3 = v3 + y.v3 * c;
    }
    MAPBATCHER_ALWAYS_INLINE void scale(V c)
    {
        v0 = v0 * c;
        v1 = v1 * c;
        v2 = v2 * c;
        v3 = v3 * c;
    }
};
}  // namespace mapbatcher::svd
