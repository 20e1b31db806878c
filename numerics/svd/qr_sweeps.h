// Internal to the decomposition: stage 4, the implicit-shift QR sweeps that
// diagonalise the bidiagonal form (diagonalise, at the end). The sweeps
// decide everything from w and e alone; the rotations of U and V they make
// go to logs (ColumnLog), applied later, in order, to blocks of rows held
// transposed in a small buffer (apply), or at once for a few rows. Relies on
// svd_internal.h and svd_flag.h (the no-convergence flag); inlined into each
// level's body, but for diagonalise_apart, kept out of line once per level.
#pragma once

#include "numerics/nrutil.h"
#include "numerics/svd/svd_internal.h"
#include "numerics/svd_flag.h"
#include "numerics/thread_pool.h"

#include <algorithm>
#include <type_traits>

namespace mapbatcher::svd {


// Operations on the columns of one matrix, in the order the sweeps make
// them: rotate columns j and i, (p, q) -> (p c + q s, q c - p s), or, with
// i = 0, negate column j.
struct SharedApply;

struct ColumnLog {
    int capacity;
    int size = 0;
    int* cols = nullptr;  // j, i per entry
    float* cs = nullptr;  // c, s per entry
    const SharedApply* shared = nullptr;  // set: applied by several threads
    explicit ColumnLog(int entries) : capacity(entries)
    {
        if (capacity == 0) return;  // operations go at once
        cols = ivector(0, 2L * entries - 1);
        try {
            cs = vector(0, 2L * entries - 1);
        } catch (...) {  // a thrown fatal report: the destructor will not run
            free_ivector(cols, 0, 2L * entries - 1);
            throw;
        }
    }
    ~ColumnLog()
    {
        if (capacity == 0) return;
        free_vector(cs, 0, 2L * capacity - 1);
        free_ivector(cols, 0, 2L * capacity - 1);
    }
    ColumnLog(const ColumnLog&) = delete;
    ColumnLog& operator=(const ColumnLog&) = delete;
    MAPBATCHER_ALWAYS_INLINE bool full() const { return size == capacity; }
    MAPBATCHER_ALWAYS_INLINE void add(int j, int i, float c, float s)
    {
        cols[2 * size] = j;
        cols[2 * size + 1] = i;
        cs[2 * size] = c;
        cs[2 * size + 1] = s;
        size++;
    }
};

// (p, q) -> (p c + q s, q c - p s) on x[0..count) and y[0..count).
template <class Isa>
MAPBATCHER_ALWAYS_INLINE void rotate(float* __restrict x, float* __restrict y, int count, float c, float s)
{
    using V = typename simd::Floats<Isa>::type;
    constexpr int L = simd::Floats<Isa>::lanes;
    const V cv = simd::splat<V>(c), sv = simd::splat<V>(s);
    int r = 0;
    for (; r + L <= count; r += L) {
        const V p = simd::load<V>(x + r), q = simd::load<V>(y + r);
        simd::store(x + r, p * cv + q * sv);
        simd::store(y + r, q * cv - p * sv);
    }
    for (; r < count; r++) {
        const float p = x[r], q = y[r];
        x[r] = p * c + q * s;
        y[r] = q * c - p * s;
    }
}

// (p, q) -> (p c + q s, q c - p s), lane by lane.
template <class V>
MAPBATCHER_ALWAYS_INLINE void rotate(V& p, V& q, V c, V s)
{
    const V p0 = p, q0 = q;
    p = p0 * c + q0 * s;
    q = q0 * c - p0 * s;
}

template <class Isa>
MAPBATCHER_ALWAYS_INLINE void rotate(Quad<Isa>& x, Quad<Isa>& y, float c, float s)
{
    using V = typename simd::Floats<Isa>::type;
    const V cv = simd::splat<V>(c), sv = simd::splat<V>(s);
    rotate(x.v0, y.v0, cv, sv);
    rotate(x.v1, y.v1, cv, sv);
    rotate(x.v2, y.v2, cv, sv);
    rotate(x.v3, y.v3, cv, sv);
}

// The same walks and fans on N vectors (fewer than a chunk: the lanes past
// the last whole chunk), row r at base + r * stride. The chunk keeps its own
// code below: written as this with N = 4, it measured 1 to 3% slower.
template <class Isa, int N>
MAPBATCHER_ALWAYS_INLINE void apply_to_vectors(const ColumnLog& log, float* base, long stride)
{
    using V = typename simd::Floats<Isa>::type;
    constexpr int L = simd::Floats<Isa>::lanes;
    const int* cols = log.cols;
    const float* cs = log.cs;
    for (int k = 0; k < log.size;) {
        int j = cols[2 * k];
        V x[N];
        for (int v = 0; v < N; v++) x[v] = simd::load<V>(base + j * stride + v * L);
        if (cols[2 * k + 1] == 0) {
            for (int v = 0; v < N; v++) simd::store(base + j * stride + v * L, -x[v]);
            k++;
            continue;
        }
        const bool walk = k + 1 < log.size && cols[2 * k + 2] == cols[2 * k + 1] && cols[2 * k + 3] != 0;
        do {
            const int i = cols[2 * k + 1];
            const V c = simd::splat<V>(cs[2 * k]), s = simd::splat<V>(cs[2 * k + 1]);
            V y[N];
            for (int v = 0; v < N; v++) {
                y[v] = simd::load<V>(base + i * stride + v * L);
                rotate(x[v], y[v], c, s);
            }
            for (int v = 0; v < N; v++) {
                if (walk) {
                    simd::store(base + j * stride + v * L, x[v]);
                    x[v] = y[v];
                } else {
                    simd::store(base + i * stride + v * L, y[v]);
                }
            }
            if (walk) j = i;
            k++;
        } while (k < log.size && cols[2 * k] == j && cols[2 * k + 1] != 0);
        for (int v = 0; v < N; v++) simd::store(base + j * stride + v * L, x[v]);
    }
}

// Applies the log to `lanes` columns of the transposed block t, whose rows
// (one per column of the matrix) lie `stride` apart, a chunk of four vectors
// at a time. The sweeps log walks of pairs (j, j + 1), (j + 1, j + 2), ...
// and the cancellations fans of pairs (nm, i) with nm fixed; along a walk or
// a fan the shared row stays in registers.
template <class Isa>
MAPBATCHER_ALWAYS_INLINE void apply_to_lanes(const ColumnLog& log, float* t, long stride, int lanes)
{
    constexpr int chunk = 4 * simd::Floats<Isa>::lanes;
    const int* cols = log.cols;
    const float* cs = log.cs;
    int q0 = 0;
    for (; q0 + chunk <= lanes; q0 += chunk) {
        float* base = t + q0 - stride;  // row r of the chunk at base + r * stride
        for (int k = 0; k < log.size;) {
            int j = cols[2 * k];
            Quad<Isa> x = Quad<Isa>::load(base + j * stride);
            if (cols[2 * k + 1] == 0) {
                x.v0 = -x.v0;
                x.v1 = -x.v1;
                x.v2 = -x.v2;
                x.v3 = -x.v3;
                x.store(base + j * stride);
                k++;
            } else if (k + 1 < log.size && cols[2 * k + 2] == cols[2 * k + 1] && cols[2 * k + 3] != 0) {
                // A walk: row i of one pair is row j of the next.
                do {
                    const int i = cols[2 * k + 1];
                    Quad<Isa> y = Quad<Isa>::load(base + i * stride);
                    rotate(x, y, cs[2 * k], cs[2 * k + 1]);
                    x.store(base + j * stride);
                    x = y;
                    j = i;
                    k++;
                } while (k < log.size && cols[2 * k] == j && cols[2 * k + 1] != 0);
                x.store(base + j * stride);
            } else {
                // A fan, or a single pair.
                do {
                    const int i = cols[2 * k + 1];
                    Quad<Isa> y = Quad<Isa>::load(base + i * stride);
                    rotate(x, y, cs[2 * k], cs[2 * k + 1]);
                    y.store(base + i * stride);
                    k++;
                } while (k < log.size && cols[2 * k] == j && cols[2 * k + 1] != 0);
                x.store(base + j * stride);
            }
        }
    }
    if (q0 == lanes) return;
    // The last lanes, fewer than a chunk: in whole vectors (a buffer's rows
    // always are), along the walks and fans as above; otherwise (a matrix
    // held by columns) one operation after the other.
    switch ((lanes - q0) % simd::Floats<Isa>::lanes == 0 ? (lanes - q0) / simd::Floats<Isa>::lanes : 0) {
    case 1:
        return apply_to_vectors<Isa, 1>(log, t + q0 - stride, stride);
    case 2:
        return apply_to_vectors<Isa, 2>(log, t + q0 - stride, stride);
    case 3:
        return apply_to_vectors<Isa, 3>(log, t + q0 - stride, stride);
    default:
        break;
    }
    for (int k = 0; k < log.size; k++) {
        float* pj = t + (cols[2 * k] - 1) * stride + q0;
        const int i = cols[2 * k + 1];
        if (i == 0) {
            for (int q = 0; q < lanes - q0; q++) pj[q] = -pj[q];
        } else {
            rotate<Isa>(pj, t + (i - 1) * stride + q0, lanes - q0, cs[2 * k], cs[2 * k + 1]);
        }
    }
}

// Copies rows r0..r0+count-1, columns 1..cols of x into block[cols][stride]
// transposed (back, with `back`): a square of vectors at a time through
// registers, the edges element by element.
template <class Isa>
MAPBATCHER_ALWAYS_INLINE void transpose_block(float** x, int r0, int count, int cols, float* block, int stride,
                                              bool back)
{
    using V = typename simd::Floats<Isa>::type;
    constexpr int L = simd::Floats<Isa>::lanes;
    int q = 0;
    for (; q + L <= count; q += L) {
        int c = 1;
        for (; c + L - 1 <= cols; c += L) {
            V m[L];
#pragma GCC unroll 16
            for (int k = 0; k < L; k++)
                m[k] = back ? simd::load<V>(block + (c - 1 + k) * stride + q) : simd::load<V>(x[r0 + q + k] + c);
            simd::transpose<Isa>(m);
#pragma GCC unroll 16
            for (int k = 0; k < L; k++) {
                if (back)
                    simd::store(x[r0 + q + k] + c, m[k]);
                else
                    simd::store(block + (c - 1 + k) * stride + q, m[k]);
            }
        }
        for (int k = 0; k < L; k++)
            for (int t = c; t <= cols; t++) {
                float& e = block[(t - 1) * stride + q + k];
                if (back)
                    x[r0 + q + k][t] = e;
                else
                    e = x[r0 + q + k][t];
            }
    }
    for (; q < count; q++)
        for (int t = 1; t <= cols; t++) {
            float& e = block[(t - 1) * stride + q];
            if (back)
                x[r0 + q][t] = e;
            else
                e = x[r0 + q][t];
        }
}

// The rows of the transposed buffer lie one vector more than `width` apart:
// a power of two apart, they would crowd into a few sets of the cache,
// since a chunk takes the same part of every row. A buffer one chunk wide
// is read whole, row after row, and lies packed.
template <class Isa>
constexpr int buffer_stride(int width)
{
    return width == 4 * simd::Floats<Isa>::lanes ? width : width + simd::Floats<Isa>::lanes;
}

// Applies the log to the blocks first..last (from 0) of x[1..rows][1..cols],
// blocks of `width` rows, each held transposed in the buffer in turn.
template <class Isa>
MAPBATCHER_ALWAYS_INLINE void apply_blocks(const ColumnLog& log, float** x, int first, int last, int rows, int cols,
                                           float* block, int width)
{
    constexpr int L = simd::Floats<Isa>::lanes;
    const int stride = buffer_stride<Isa>(width);
    for (int b = first; b <= last; b++) {
        const int r0 = 1 + b * width;
        const int count = std::min(width, rows - r0 + 1);
        transpose_block<Isa>(x, r0, count, cols, block, stride, false);
        // The lanes past the rows, up to a whole vector, go along: they hold
        // zeros or rows of an earlier block, and are never copied back.
        apply_to_lanes<Isa>(log, block, stride, (count + L - 1) / L * L);
        transpose_block<Isa>(x, r0, count, cols, block, stride, true);
    }
}

// The same, once per level, for the blocks a thread takes: the blocks are
// independent, each row sees the whole log in order wherever it goes.
using BlocksKernel = void (*)(const ColumnLog&, float**, int, int, int, int, float*, int);
MAPBATCHER_NOINLINE inline void apply_blocks_baseline(const ColumnLog& log, float** x, int first, int last, int rows,
                                                      int cols, float* block, int width)
{
    apply_blocks<isa::Baseline>(log, x, first, last, rows, cols, block, width);
}
#if MAPBATCHER_X86_DISPATCH
MAPBATCHER_TARGET_V3 MAPBATCHER_NOINLINE inline void apply_blocks_v3(const ColumnLog& log, float** x, int first,
                                                                     int last, int rows, int cols, float* block,
                                                                     int width)
{
    apply_blocks<isa::V3>(log, x, first, last, rows, cols, block, width);
}
MAPBATCHER_TARGET_V4 MAPBATCHER_NOINLINE inline void apply_blocks_v4(const ColumnLog& log, float** x, int first,
                                                                     int last, int rows, int cols, float* block,
                                                                     int width)
{
    apply_blocks<isa::V4>(log, x, first, last, rows, cols, block, width);
}
#endif

template <class Isa>
constexpr BlocksKernel blocks_kernel()
{
#if MAPBATCHER_X86_DISPATCH
    if constexpr (std::is_same_v<Isa, isa::V4>) return apply_blocks_v4;
    if constexpr (std::is_same_v<Isa, isa::V3>) return apply_blocks_v3;
#endif
    return apply_blocks_baseline;
}

// What a log applied by several threads needs: a buffer for each piece
// (`buffer` floats apart, zeroed at first), the kernel of the level.
// With a team held for the whole decomposition, the blocks go to its
// members; without, to the pool.
struct SharedApply {
    int threads;
    float* buffers;
    long buffer;
    BlocksKernel kernel;
    pool::Team* team;
};

// The blocks in one piece for each thread, each piece through its own
// buffer (svdcmp.cpp).
void apply_shared(const ColumnLog& log, float** x, int rows, int cols, int width);

// Applies the log to x[1..rows][1..cols] and empties it. Rows go through in
// blocks of `width`, held transposed in the buffer.
template <class Isa>
MAPBATCHER_ALWAYS_INLINE void apply(ColumnLog& log, float** x, int rows, int cols, float* block, int width)
{
    if (log.shared != nullptr)
        apply_shared(log, x, rows, cols, width);
    else
        apply_blocks<Isa>(log, x, 0, (rows - 1) / width, rows, cols, block, width);
    log.size = 0;
}

// Applies one operation to the columns of x[1..rows] at once.
MAPBATCHER_ALWAYS_INLINE void at_once(float** x, int rows, int j, int i, float c, float s)
{
    for (int r = 1; r <= rows; r++) {
        float* xr = x[r];
        if (i == 0) {
            xr[j] = -xr[j];
        } else {
            const float p = xr[j], q = xr[i];
            xr[j] = p * c + q * s;
            xr[i] = q * c - p * s;
        }
    }
}

// One operation of the sweeps on x[1..rows][1..cols]: logged, and the log
// applied when full; at once for a log of no capacity.
template <class Isa>
MAPBATCHER_ALWAYS_INLINE void record(ColumnLog& log, float** x, int rows, int cols, float* block, int width, int j,
                                     int i, float c, float s)
{
    if (log.capacity == 0) {
        at_once(x, rows, j, i, c, s);
        return;
    }
    if (log.full()) apply<Isa>(log, x, rows, cols, block, width);
    log.add(j, i, c, s);
}

// Up to this many rows a matrix takes its rotations at once: the log and
// the copies cost more than they save.

// From this many rows on, in a matrix of this many elements or more, with
// threads chosen, a log is applied by them all (measured: 400 x 400 gained
// nothing at 2 and 8 threads, 500 x 500 a tenth).
constexpr int smallest_shared_apply = 256;
constexpr long smallest_shared_matrix = 200000;

// The same on a matrix held by columns, where a column pair is two runs:
// the log goes through a run of rows at a time, which stays in cache.
template <class Isa>
MAPBATCHER_ALWAYS_INLINE void apply(ColumnLog& log, ByColumns x, int rows)
{
    apply_to_lanes<Isa>(log, x.c[1] + 1, x.stride, rows);
    log.size = 0;
}

// An operation of the sweeps on U, and the end of its log.
template <class Isa>
MAPBATCHER_ALWAYS_INLINE void record(ColumnLog& log, ByRows x, int rows, int cols, float* block, int width, int j,
                                     int i, float c, float s)
{
    record<Isa>(log, x.x, rows, cols, block, width, j, i, c, s);
}

template <class Isa>
MAPBATCHER_ALWAYS_INLINE void record(ColumnLog& log, ByColumns x, int rows, int, float*, int, int j, int i, float c,
                                     float s)
{
    if (log.full()) apply<Isa>(log, x, rows);
    log.add(j, i, c, s);
}

template <class Isa>
MAPBATCHER_ALWAYS_INLINE void finish(ColumnLog& log, ByRows x, int rows, int cols, float* block, int width)
{
    if (log.capacity > 0) apply<Isa>(log, x.x, rows, cols, block, width);
}

template <class Isa>
MAPBATCHER_ALWAYS_INLINE void finish(ColumnLog& log, ByColumns x, int rows, int, float*, int)
{
    apply<Isa>(log, x, rows);
}

// Where the sweeps send the rotations of a (U) and of v: to their logs, or
// at once for a log of no capacity; block and width are the buffer the logs
// are applied through.
template <class Isa, class M>
struct SweepTargets {
    M a;
    int m, n;
    float** v;
    ColumnLog& ulog;
    ColumnLog& vlog;
    float* block;
    int width;
    MAPBATCHER_ALWAYS_INLINE void rotate_u(int j, int i, float c, float s)
    {
        record<Isa>(ulog, a, m, n, block, width, j, i, c, s);
    }
    MAPBATCHER_ALWAYS_INLINE void rotate_v(int j, int i, float c, float s)
    {
        record<Isa>(vlog, v, n, n, block, width, j, i, c, s);
    }
};

// The block l..k that the next pass works on: l is the largest index
// <= k with e[l] negligible, or with w[l - 1] negligible first, which sets
// cancel. e[1] is 0, so the search stops at l = 1 with cancellation off.
MAPBATCHER_ALWAYS_INLINE int split_point(const float* w, const float* e, int k, bool& cancel)
{
    int l = k;
    cancel = false;
    for (; l > 1; l--) {
        if (std::fabs(e[l]) < tolerance) break;
        if (std::fabs(w[l - 1]) < tolerance) {
            cancel = true;
            break;
        }
    }
    return l;
}

// With w[l - 1] negligible, cancels e[l..k] by rotations of the columns
// l - 1 and i of U, until one is negligible already.
template <class Targets>
MAPBATCHER_ALWAYS_INLINE void cancel_superdiagonal(Targets& to, float* w, float* e, int l, int k)
{
    const int nm = l - 1;
    float c = 0.0f, s = 1.0f;
    for (int i = l; i <= k; i++) {
        const float f = s * e[i];
        e[i] = c * e[i];
        if (std::fabs(f) < tolerance) break;
        const float g = w[i];
        float h = hypotenuse(f, g);
        w[i] = h;
        h = 1.0f / h;
        c = g * h;
        s = -(f * h);
        to.rotate_u(nm, i, c, s);
    }
}

// The shift from the bottom 2 x 2 minor of the block l..k, as the first
// rotation's f; its last step in double.
MAPBATCHER_ALWAYS_INLINE float shift(const float* w, const float* e, int l, int k)
{
    const float z = w[k];
    const float x = w[l];
    const float y = w[k - 1];
    float g = e[k - 1];
    const float h = e[k];
    float f = ((y - z) * (y + z) + (g - h) * (g + h)) / ((h + h) * y);
    g = hypotenuse(f, 1.0f);
    const double dg = f >= 0.0f ? std::fabs(static_cast<double>(g)) : -std::fabs(static_cast<double>(g));
    const double dh = h;
    f = static_cast<float>((static_cast<double>((x - z) * (x + z)) +
                            dh * (static_cast<double>(y) / (static_cast<double>(f) + dg) - dh)) /
                           static_cast<double>(x));
    return f;
}

// One implicit-shift QR sweep over the block l..k from the shift f: each
// step's rotation of V, then of U, chases the bulge down the bidiagonal.
template <class Targets>
MAPBATCHER_ALWAYS_INLINE void qr_sweep(Targets& to, float* w, float* e, int l, int k, float f)
{
    float x = w[l];
    float c = 1.0f, s = 1.0f;
    for (int j = l; j <= k - 1; j++) {
        const int i = j + 1;
        float g = e[i];
        float y = w[i];
        float h = s * g;
        g = c * g;
        float z = hypotenuse(f, h);
        e[j] = z;
        c = f / z;
        s = h / z;
        f = x * c + g * s;
        g = g * c - x * s;
        h = y * s;
        y = y * c;
        to.rotate_v(j, i, c, s);
        z = hypotenuse(f, h);
        w[j] = z;
        if (z != 0.0f) {
            z = 1.0f / z;
            c = f * z;
            s = h * z;
        }
        f = c * g + s * y;
        x = c * y - s * g;
        to.rotate_u(j, i, c, s);
    }
    e[l] = 0.0f;
    e[k] = f;
    w[k] = x;
}

// Stage 4: diagonalise the bidiagonal form by implicit-shift QR sweeps, one
// singular value at a time from the bottom: each pass splits off the block
// that ends at k, cancels its top when w[l - 1] is negligible, and stops
// when the block is w[k] alone (made not negative, with column k of V);
// otherwise it sweeps the block. The rotations of a (U) and v go to logs,
// applied whenever one fills and at the end, unless the matrix has only a
// few rows.
template <class Isa, class M>
MAPBATCHER_ALWAYS_INLINE void diagonalise(M a, int m, int n, float* w, float* e, float** v, pool::Team* team)
{
    // With 8 lanes or more, a block one chunk of apply_to_lanes wide: the
    // chunk then takes whole rows of the buffer, which stay in the
    // first-level cache beside the log for its whole pass (wide blocks, of
    // which a chunk took part of each row, made 200 x 200 5% slower at v3).
    // The 4-lane baseline measured best with a block of about 64 KiB, whole
    // chunks wide, no wider than the rows need (1.5% at 200 x 200). Small
    // buffers stay small: the allocator would hand large ones back to the
    // system at every call.
    constexpr int L = simd::Floats<Isa>::lanes;
    constexpr int chunk = 4 * L;
    const int rows = (std::max(m, n) + chunk - 1) / chunk * chunk;
    const int width = L >= 8 ? chunk : std::max(chunk, std::min({512, 16384 / n / chunk * chunk, rows}));
    // The logs grow with n: a flush turns the whole matrix twice, which a
    // larger matrix pays off over more entries, while a shorter log measured
    // faster for a small one (40 n against 16384 entries: 0.92 at 100 x 100
    // and 150 x 150, 0.97 at 200 x 200, the same from 400 on).
    const int entries = static_cast<int>(std::min({16384L, 40L * n, 1L * n * n + 64}));
    // A matrix held by columns has more rows than that.
    ColumnLog ulog(m > largest_unlogged ? entries : 0), vlog(n > largest_unlogged ? entries : 0);
    const long block_size = static_cast<long>(buffer_stride<Isa>(width)) * n;
    float* block = m > largest_unlogged || n > largest_unlogged ? vector(0, block_size - 1) : nullptr;
    const Release free_block([&]() MAPBATCHER_INLINE_LAMBDA {
        if (block != nullptr) free_vector(block, 0, block_size - 1);
    });
    if (block != nullptr) std::fill(block, block + block_size, 0.0f);  // lanes that only go along hold numbers
    // With threads chosen, a log of many rows is applied by all of them,
    // each through a buffer of its own: a log holds thousands of rotations,
    // which pay for the wake-up and the join.
    const int threads = block == nullptr ? 1 : team != nullptr ? team->size() : pool::single_routine_threads();
    const bool large = threads > 1 && static_cast<long>(m) * n >= smallest_shared_matrix;
    const bool share_u = large && std::is_same_v<M, ByRows> && m >= smallest_shared_apply;
    const bool share_v = large && n >= smallest_shared_apply;
    const long buffers_size = share_u || share_v ? threads * block_size : 0;
    float* buffers = buffers_size > 0 ? vector(0, buffers_size - 1) : nullptr;
    const Release free_buffers([&]() MAPBATCHER_INLINE_LAMBDA {
        if (buffers != nullptr) free_vector(buffers, 0, buffers_size - 1);
    });
    if (buffers != nullptr) std::fill(buffers, buffers + buffers_size, 0.0f);
    const SharedApply shared{threads, buffers, block_size, blocks_kernel<Isa>(), team};
    if (share_u) ulog.shared = &shared;
    if (share_v) vlog.shared = &shared;
    SweepTargets<Isa, M> to{a, m, n, v, ulog, vlog, block, width};

    for (int k = n; k >= 1; k--) {
        for (int pass = 1; pass <= max_passes; pass++) {
            bool cancel;
            const int l = split_point(w, e, k, cancel);
            if (cancel) cancel_superdiagonal(to, w, e, l, k);
            if (l == k) {
                const float z = w[k];
                if (z < 0.0f) {
                    w[k] = -z;
                    to.rotate_v(k, 0, 0.0f, 0.0f);
                }
                break;
            }
            if (pass == max_passes) NoConvergenceInSVD = true;
            qr_sweep(to, w, e, l, k, shift(w, e, l, k));
        }
    }
    finish<Isa>(ulog, a, m, n, block, width);
    if (vlog.capacity > 0) apply<Isa>(vlog, v, n, n, block, width);
}


// Out of line, once per level: apart from the stages before it, the
// sweeps and the logged rotations keep more registers.
template <class M>
MAPBATCHER_NOINLINE void diagonalise_apart(isa::Baseline, M a, int m, int n, float* w, float* e, float** v,
                                           pool::Team* team)
{
    diagonalise<isa::Baseline>(a, m, n, w, e, v, team);
}
#if MAPBATCHER_X86_DISPATCH
template <class M>
MAPBATCHER_TARGET_V3 MAPBATCHER_NOINLINE void diagonalise_apart(isa::V3, M a, int m, int n, float* w, float* e,
                                                                float** v, pool::Team* team)
{
    diagonalise<isa::V3>(a, m, n, w, e, v, team);
}
template <class M>
MAPBATCHER_TARGET_V4 MAPBATCHER_NOINLINE void diagonalise_apart(isa::V4, M a, int m, int n, float* w, float* e,
                                                                float** v, pool::Team* team)
{
    diagonalise<isa::V4>(a, m, n, w, e, v, team);
}
#endif
}  // namespace mapbatcher::svd
