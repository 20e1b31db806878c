// Internal to the decomposition: the large steps of the accumulations on a
// matrix in its rows, on the caller's thread alone (Solo) or split among a
// team held for the rest of the decomposition (Shared). Each thread takes
// a piece of the columns, about the same columns step after step, so that
// they stay in its cache: the column sums, the rank-one updates and the
// fused update and sums. The cuts fall between whole vectors, and each
// element keeps its operations and their order, so every count gives the
// bits of one thread. Small steps stay on the leader. Relies on
// householder_kernels.h; inlined into each level's body, but for the
// pieces, out of line once per level.
#pragma once

#include "numerics/svd/householder_kernels.h"
#include "numerics/svd/row_kernels.h"
#include "numerics/svd/svd_internal.h"
#include "numerics/thread_pool.h"

#include <algorithm>
#include <type_traits>

namespace mapbatcher::svd {

// Everything on the caller's thread, as the kernels are.
struct Solo {
    static constexpr pool::Team* team = nullptr;
};

template <class Isa, class M, class Coef>
MAPBATCHER_ALWAYS_INLINE void sums_step(Solo, M x, int k0, int k1, Coef coef, int j0, int j1, float* out)
{
    column_sums<Isa>(x, k0, k1, coef, j0, j1, out);
}

template <class Isa, class M>
MAPBATCHER_ALWAYS_INLINE void outer_step(Solo, M x, int k0, int k1, int c, const float* f, int j0, int j1,
                                         float scale)
{
    add_outer<Isa>(x, k0, k1, c, f, j0, j1, scale);
}

template <class Isa, class Coef, class End>
MAPBATCHER_ALWAYS_INLINE void fused_step(Solo, float* const* x, int c, int k1, const float* f, int j1, Coef coef,
                                         End end, float* out)
{
    update_and_sum_apart(Isa{}, x, c, k1, f, j1, coef, end, out);
}

// The steps split among a team (a matrix in its rows only).
struct Shared {
    pool::Team* team;
    float* factors;       // a column's factors, by row (rows of a or of v)
    float* coefficients;  // a column's coefficients, by row
};

// The coefficients of a column sum as a run: a column of the matrix is
// copied (every piece would read it, a cache line per row), a run is one.
template <class Isa>
MAPBATCHER_ALWAYS_INLINE const float* coefficient_run(const Shared& to, ColumnOf<ByRows> coef, int k0, int k1)
{
    for (int k = k0; k <= k1; k++) to.coefficients[k] = coef(k);
    return to.coefficients;
}

template <class Isa>
MAPBATCHER_ALWAYS_INLINE const float* coefficient_run(const Shared&, RunOf coef, int, int)
{
    return coef.v;
}

// A step of fewer elements than this stays on the leader: its pieces would
// take less time than the hand-over.
constexpr long smallest_shared_step = 32768;

// A piece of a step: the level's body of Step::run for pieces begin..end-1.
// The task only hands over to it; it holds no vector code, which the copy
// std::function makes would compile at the baseline.
using PieceKernel = void (*)(const void* step, long begin, long end);

struct PieceTask {
    PieceKernel kernel;
    const void* step;
    void operator()(long begin, long end) const { kernel(step, begin, end); }
};

template <class Step>
MAPBATCHER_NOINLINE void piece_baseline(const void* step, long begin, long end)
{
    static_cast<const Step*>(step)->template run<isa::Baseline>(begin, end);
}
#if MAPBATCHER_X86_DISPATCH
template <class Step>
MAPBATCHER_TARGET_V3 MAPBATCHER_NOINLINE void piece_v3(const void* step, long begin, long end)
{
    static_cast<const Step*>(step)->template run<isa::V3>(begin, end);
}
template <class Step>
MAPBATCHER_TARGET_V4 MAPBATCHER_NOINLINE void piece_v4(const void* step, long begin, long end)
{
    static_cast<const Step*>(step)->template run<isa::V4>(begin, end);
}
#endif

template <class Isa, class Step>
constexpr PieceKernel piece_kernel()
{
#if MAPBATCHER_X86_DISPATCH
    if constexpr (std::is_same_v<Isa, isa::V4>) return piece_v4<Step>;
    if constexpr (std::is_same_v<Isa, isa::V3>) return piece_v3<Step>;
#endif
    return piece_baseline<Step>;
}

// Splits `step` into `units` pieces among the team.
template <class Isa, class Step>
MAPBATCHER_ALWAYS_INLINE void share(const Shared& to, long units, const Step& step)
{
    to.team->split(units, PieceTask{piece_kernel<Isa, Step>(), &step});
}

// Pieces of columns j0..j1: one for each member, about as wide, cut at
// multiples of the vector width counted from column 1 and at least one
// vector wide (a kernel's vector over the last columns of its run then
// stays inside its piece). From one step to the next the cuts move little,
// so that each member finds most of its columns in its cache still.
struct ColumnPieces {
    int j0, j1;
    long units;
    int lanes;
    MAPBATCHER_ALWAYS_INLINE int cut(long k) const
    {
        if (k == 0) return j0;
        if (k == units) return j1 + 1;
        const int ideal = j0 + static_cast<int>(k * (j1 - j0 + 1) / units);
        return (ideal - 1) / lanes * lanes + 1;
    }
};

// A piece is at least this many vectors wide: its rows share a cache line
// at each edge with the next piece, which a narrower piece would pay for on
// every row (measured at 2000 x 200; a piece of 4 vectors was no faster at
// 1000 x 1000).
constexpr int narrowest_piece_vectors = 8;

template <class Isa>
MAPBATCHER_ALWAYS_INLINE ColumnPieces column_pieces(const Shared& to, int k0, int k1, int j0, int j1)
{
    constexpr int L = simd::Floats<Isa>::lanes;
    long units = std::min<long>(to.team->size(), (j1 - j0 + 1) / (narrowest_piece_vectors * L));
    if (static_cast<long>(k1 - k0 + 1) * (j1 - j0 + 1) < smallest_shared_step) units = 1;
    return {j0, j1, units, L};
}

struct SumsStep {
    float* const* x;
    int k0, k1;
    RunOf coef;
    ColumnPieces pieces;
    float* out;
    template <class Isa>
    MAPBATCHER_ALWAYS_INLINE void run(long begin, long end) const
    {
        column_sums<Isa>(x, k0, k1, coef, pieces.cut(begin), pieces.cut(end) - 1, out);
    }
};

template <class Isa, class Coef>
MAPBATCHER_ALWAYS_INLINE void sums_step(const Shared& to, ByRows x, int k0, int k1, Coef coef, int j0, int j1,
                                        float* out)
{
    const ColumnPieces pieces = column_pieces<Isa>(to, k0, k1, j0, j1);
    if (pieces.units < 2) {
        column_sums<Isa>(x, k0, k1, coef, j0, j1, out);
        return;
    }
    share<Isa>(to, pieces.units, SumsStep{x.x, k0, k1, RunOf{coefficient_run<Isa>(to, coef, k0, k1)}, pieces, out});
}

// Rank-one updates by pieces of columns; the factors of column c go to a
// run first, and column c is scaled then, before the pieces begin.
struct OuterStep {
    float* const* x;
    int k0, k1;
    const float* factors;
    const float* f;
    ColumnPieces pieces;
    template <class Isa>
    MAPBATCHER_ALWAYS_INLINE void run(long begin, long end) const
    {
        const int j0 = pieces.cut(begin), j1 = pieces.cut(end) - 1;
        for (int k = k0; k <= k1; k++) add_scaled<Isa>(x[k], f, factors[k], j0, j1);
    }
};

template <class Isa>
MAPBATCHER_ALWAYS_INLINE void outer_step(const Shared& to, ByRows x, int k0, int k1, int c, const float* f, int j0,
                                         int j1, float scale)
{
    const ColumnPieces pieces = column_pieces<Isa>(to, k0, k1, j0, j1);
    if (pieces.units < 2) {
        add_outer<Isa>(x, k0, k1, c, f, j0, j1, scale);
        return;
    }
    for (int k = k0; k <= k1; k++) {
        float* row = x.x[k];
        to.factors[k] = row[c];
        row[c] = row[c] * scale;
    }
    share<Isa>(to, pieces.units, OuterStep{x.x, k0, k1, to.factors, f, pieces});
}

// One update and the next sums by pieces of the columns past c. The
// leader first takes column c's factors into a run and finishes the
// column, with the operations the last block would have given it: the
// pieces then read no column but their own.
struct FusedStep {
    float* const* x;
    int k0, k1;
    const float* f;
    const float* factors;
    const float* coef;
    float* out;
    ColumnPieces pieces;
    template <class Isa>
    MAPBATCHER_ALWAYS_INLINE void run(long begin, long end) const
    {
        constexpr int L = simd::Floats<Isa>::lanes;
        const int j0 = pieces.cut(begin), j1 = pieces.cut(end) - 1;
        const int width = j1 - j0 + 1;
        update_and_sum_columns<Isa>(x, k0, k1, f, factors, coef, j0, width / L, width % L != 0, j1 - L + 1, out);
    }
};

template <class Isa, class Coef, class End>
MAPBATCHER_ALWAYS_INLINE void fused_step(const Shared& to, float* const* x, int c, int k1, const float* f, int j1,
                                         Coef coef, End end, float* out)
{
    const ColumnPieces pieces = column_pieces<Isa>(to, c + 1, k1, c + 1, j1);
    if (pieces.units < 2) {
        update_and_sum_apart(Isa{}, x, c, k1, f, j1, coef, end, out);
        return;
    }
    const float* coefficients = coefficient_run<Isa>(to, coef, c + 1, k1);
    float t = out[c];
    for (int k = c + 1; k <= k1; k++) {
        float* row = x[k];
        to.factors[k] = row[c];
        row[c] = end(row[c]);
        t = t + coefficients[k] * row[c];
    }
    out[c] = t;
    share<Isa>(to, pieces.units, FusedStep{x, c + 1, k1, f, to.factors, coefficients, out, pieces});
}

}  // namespace mapbatcher::svd
