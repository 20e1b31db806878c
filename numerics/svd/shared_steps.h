// Internal to the decomposition: the large steps of the Householder stages
// on a matrix in its rows, on the caller's thread alone (Solo) or split
// among a team held for the whole decomposition (Shared). Each thread
// keeps about the same part of the matrix from step to step, so that it
// stays in its cache: in the accumulations a piece of the columns (their
// column sums, rank-one updates, fused update and sums), in the reduction
// a piece of the rows (the column step's sums pass down the pieces as
// chains, the row step's reflections are each row's own). The cuts fall
// between whole vectors or groups of rows, and each element keeps its
// operations and their order, so every count gives the bits of one
// thread. Small steps stay on the leader. Relies on householder_kernels.h;
// inlined into each level's body, but for the pieces, out of line once
// per level.
#pragma once

#include "numerics/svd/householder_kernels.h"
#include "numerics/svd/row_kernels.h"
#include "numerics/svd/svd_internal.h"
#include "numerics/thread_pool.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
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

// The reduction's column step: scale = sum of |a(k, i)|, then the column
// divided by it and s = the sum of its squares, over k = i..m; its column
// sums into w; the row step's reflection of rows l..m.
template <class Isa, class M>
MAPBATCHER_ALWAYS_INLINE float column_scale(Solo, M a, int i, int m, int, int)
{
    float scale = 0.0f;
    for (int k = i; k <= m; k++) scale = scale + std::fabs(a(k, i));
    return scale;
}

template <class Isa, class M>
MAPBATCHER_ALWAYS_INLINE float column_normalise(Solo, M a, int i, int m, int, int, float scale)
{
    float s = 0.0f;
    for (int k = i; k <= m; k++) {
        a(k, i) = a(k, i) / scale;
        s = s + a(k, i) * a(k, i);
    }
    return s;
}

template <class Isa, class M>
MAPBATCHER_ALWAYS_INLINE void reduction_sums(Solo, M a, int i, int m, int l, int n, float* w)
{
    column_sums<Isa>(a, i, m, ColumnOf<M>{a, i}, l, n, w);
}

template <class Isa, class M>
MAPBATCHER_ALWAYS_INLINE void reflect_step(Solo, M x, int i, int m, const float* r, const float* e, int l, int n,
                                           const PendingUpdate& pending)
{
    reflect_rows<Isa>(x, i + 1, m, r, e, l, n, pending);
}

// The steps split among a team (a matrix in its rows only).
// The posts by which the pieces of a step split by rows hand on a partial
// sum to the next piece: a sum over rows keeps its order, the pieces
// adding their rows in turn (a chain), while the other columns or the
// next step's work go on. A piece waits only for the one before it, so
// that a leader doing the pieces of absent helpers in order never waits.
struct alignas(64) Post {
    std::atomic<unsigned long> posted{0};
    float value = 0.0f;
};

struct Shared {
    pool::Team* team;
    float* factors;       // a column's factors, by row (rows of a or of v)
    float* coefficients;  // a column's coefficients, by row
    Post* posts;          // one for each member
    unsigned long* tag;   // grows with every chained step: its posts' marks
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

// The reduction by pieces of rows i..m, one for each member, cut at
// multiples of the kernel's groups of rows counted from row 1: each member
// keeps about the same rows from step to step, for the column step and
// the row step alike. The column step's sums run as chains (Post), the
// columns in chunks of four vectors, so that piece k sums a chunk once
// piece k - 1 has posted it and the chunks pass down the pieces in turn.
struct RowPieces {
    int r0, r1;
    long units;
    int group;
    MAPBATCHER_ALWAYS_INLINE int cut(long k) const
    {
        if (k == 0) return r0;
        if (k == units) return r1 + 1;
        const int ideal = r0 + static_cast<int>(k * (r1 - r0 + 1) / units);
        return (ideal - 1) / group * group + 1;
    }
};

template <class Isa>
MAPBATCHER_ALWAYS_INLINE RowPieces row_pieces(const Shared& to, int i, int m, int l, int n)
{
    constexpr int group = 2 * simd::Floats<Isa>::lanes;
    long units = std::min<long>(to.team->size(), (m - i + 1) / (2 * group));
    // Columns for at least one chunk's whole vector, and enough work.
    if (n - l + 1 < 4 * simd::Floats<Isa>::lanes ||
        static_cast<long>(m - i + 1) * (n - l + 1) < smallest_shared_step)
        units = 1;
    return {i, m, units, group};
}

MAPBATCHER_ALWAYS_INLINE void wait_for(const Post& p, unsigned long mark)
{
    int idle = 0;
    while (p.posted.load(std::memory_order_acquire) < mark) {
        if (++idle < 4096) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        } else {
            idle = 0;
            std::this_thread::yield();
        }
    }
}

// The value is written before the mark and read after it; it is written
// again only in a later split, when every piece of this one is done.
MAPBATCHER_ALWAYS_INLINE void post(Post& p, unsigned long mark) { p.posted.store(mark, std::memory_order_release); }

MAPBATCHER_ALWAYS_INLINE float take(const Post& p, unsigned long mark)
{
    wait_for(p, mark);
    return p.value;
}

// Chained: scale, or (with Normalise) the column divided by scale and the
// sum of its squares.
template <bool Normalise>
struct ColumnChain {
    float* const* x;
    int i;
    float scale;
    RowPieces rows;
    Post* posts;
    unsigned long mark;
    template <class Isa>
    MAPBATCHER_ALWAYS_INLINE void run(long begin, long end) const
    {
        for (long p = begin; p < end; p++) {
            float t = p == 0 ? 0.0f : take(posts[p - 1], mark);
            for (int k = rows.cut(p), last = rows.cut(p + 1) - 1; k <= last; k++) {
                if constexpr (Normalise) {
                    x[k][i] = x[k][i] / scale;
                    t = t + x[k][i] * x[k][i];
                } else {
                    t = t + std::fabs(x[k][i]);
                }
            }
            posts[p].value = t;
            post(posts[p], mark);
        }
    }
};

template <class Isa, bool Normalise>
MAPBATCHER_ALWAYS_INLINE float column_chain(const Shared& to, float* const* x, int i, const RowPieces& rows,
                                            float scale)
{
    const unsigned long mark = ++*to.tag;
    share<Isa>(to, rows.units, ColumnChain<Normalise>{x, i, scale, rows, to.posts, mark});
    return to.posts[rows.units - 1].value;
}

template <class Isa>
MAPBATCHER_ALWAYS_INLINE float column_scale(const Shared& to, ByRows a, int i, int m, int l, int n)
{
    const RowPieces rows = row_pieces<Isa>(to, i, m, l, n);
    if (rows.units < 2) return column_scale<Isa>(Solo{}, a, i, m, l, n);
    return column_chain<Isa, false>(to, a.x, i, rows, 0.0f);
}

template <class Isa>
MAPBATCHER_ALWAYS_INLINE float column_normalise(const Shared& to, ByRows a, int i, int m, int l, int n, float scale)
{
    const RowPieces rows = row_pieces<Isa>(to, i, m, l, n);
    if (rows.units < 2) return column_normalise<Isa>(Solo{}, a, i, m, l, n, scale);
    return column_chain<Isa, true>(to, a.x, i, rows, scale);
}

// Sums of column c times the columns from j over rows k0..k1, added to
// out: `whole` vectors from j (at most four), and the vector over the last
// L columns from `tail` when `part`. Each sum goes on from out as a chain.
template <class Isa>
MAPBATCHER_ALWAYS_INLINE void chunk_sums(float* const* x, int k0, int k1, int c, int j, int whole, bool part,
                                         int tail, float* out)
{
    using V = typename simd::Floats<Isa>::type;
    constexpr int L = simd::Floats<Isa>::lanes;
    V s0 = simd::load<V>(out + j), s1{}, s2{}, s3{}, st{};
    if (whole > 1) s1 = simd::load<V>(out + j + L);
    if (whole > 2) s2 = simd::load<V>(out + j + 2 * L);
    if (whole > 3) s3 = simd::load<V>(out + j + 3 * L);
    if (part) st = simd::load<V>(out + tail);
    for (int k = k0; k <= k1; k++) {
        const float* row = x[k];
        const V cv = simd::splat<V>(row[c]);
        s0 = s0 + cv * simd::load<V>(row + j);
        if (whole > 1) s1 = s1 + cv * simd::load<V>(row + j + L);
        if (whole > 2) s2 = s2 + cv * simd::load<V>(row + j + 2 * L);
        if (whole > 3) s3 = s3 + cv * simd::load<V>(row + j + 3 * L);
        if (part) st = st + cv * simd::load<V>(row + tail);
    }
    simd::store(out + j, s0);
    if (whole > 1) simd::store(out + j + L, s1);
    if (whole > 2) simd::store(out + j + 2 * L, s2);
    if (whole > 3) simd::store(out + j + 3 * L, s3);
    if (part) simd::store(out + tail, st);
}

struct ReductionSums {
    float* const* x;
    int i, l, n;
    RowPieces rows;
    float* out;
    Post* posts;
    unsigned long mark;
    template <class Isa>
    MAPBATCHER_ALWAYS_INLINE void run(long begin, long end) const
    {
        constexpr int L = simd::Floats<Isa>::lanes;
        const int whole = (n - l + 1) / L;
        const bool part = (n - l + 1) % L != 0;
        const int chunks = (whole + 3) / 4;
        for (long p = begin; p < end; p++) {
            const int k0 = rows.cut(p), k1 = rows.cut(p + 1) - 1;
            for (int q = 0; q < chunks; q++) {
                if (p > 0) wait_for(posts[p - 1], mark + static_cast<unsigned long>(q));
                const bool last = q == chunks - 1;
                chunk_sums<Isa>(x, k0, k1, i, l + 4 * q * L, last ? whole - 4 * q : 4, last && part, n - L + 1, out);
                post(posts[p], mark + static_cast<unsigned long>(q));
            }
        }
    }
};

template <class Isa>
MAPBATCHER_ALWAYS_INLINE void reduction_sums(const Shared& to, ByRows a, int i, int m, int l, int n, float* w)
{
    const RowPieces rows = row_pieces<Isa>(to, i, m, l, n);
    if (rows.units < 2) {
        column_sums<Isa>(a, i, m, ColumnOf<ByRows>{a, i}, l, n, w);
        return;
    }
    constexpr int L = simd::Floats<Isa>::lanes;
    const int chunks = ((n - l + 1) / L + 3) / 4;
    const unsigned long mark = *to.tag + 1;
    *to.tag += static_cast<unsigned long>(chunks);
    for (int j = l; j <= n; j++) w[j] = 0.0f;  // each sum from 0, as on one thread
    share<Isa>(to, rows.units, ReductionSums{a.x, i, l, n, rows, w, to.posts, mark});
}

struct ReflectStep {
    float* const* x;
    int l;
    RowPieces rows;
    const float* r;
    const float* e;
    int n;
    PendingUpdate pending;
    template <class Isa>
    MAPBATCHER_ALWAYS_INLINE void run(long begin, long end) const
    {
        reflect_rows<Isa>(x, std::max(l, rows.cut(begin)), rows.cut(end) - 1, r, e, l, n, pending);
    }
};

template <class Isa>
MAPBATCHER_ALWAYS_INLINE void reflect_step(const Shared& to, ByRows x, int i, int m, const float* r, const float* e,
                                           int l, int n, const PendingUpdate& pending)
{
    const RowPieces rows = row_pieces<Isa>(to, i, m, l, n);
    if (rows.units < 2) {
        reflect_rows<Isa>(x, l, m, r, e, l, n, pending);
        return;
    }
    share<Isa>(to, rows.units, ReflectStep{x.x, l, rows, r, e, n, pending});
}

}  // namespace mapbatcher::svd
