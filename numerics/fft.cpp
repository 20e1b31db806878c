// Radix-2 decimation-in-time transforms: an in-place bit-reversal reordering,
// then butterfly passes of doubling length. Every pass draws its roots of unity
// from the same two-term recurrence in double, seeded by two calls of sin, so a
// transform costs no trigonometry per butterfly; the recurrence's rounding is
// part of the results, and so is the precision each routine forms its products
// in (double in four1 and realft, float in fourn).
//
// Lengths are checked once at entry: the index walks assume powers of two and
// would leave the array for any other length, so those end in nrerror before
// any element is touched.
#include "numerics/fft.h"
#include "numerics/nrutil_internal.h"

#include "numerics/cpu_dispatch.h"
#include "numerics/simd.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

namespace {

// The full turn as a decimal constant, not 2·π: results are pinned to it.
constexpr double full_turn = 6.28318530717959;
constexpr double half_turn = 3.141592653589793;

// Two floats per complex point and the index arithmetic (positions up to
// twice the float count) must stay within unsigned long.
constexpr unsigned long max_points = 1UL << 61;

bool is_power_of_two(unsigned long n) { return n != 0 && (n & (n - 1)) == 0; }

// Advances a root of unity by one pass angle: w <- w + w·(cm + i·sn), with
// cm = cos θ − 1 kept small so that repeated steps lose little accuracy.
struct Rotation {
    double cm, sn;
    explicit Rotation(double theta)
    {
        const double sh = std::sin(0.5 * theta);
        cm = -2.0 * sh * sh;
        sn = std::sin(theta);
    }
    void advance(double& ur, double& ui) const
    {
        const double old = ur;
        ur = ur * cm - ui * sn + ur;
        ui = ui * cm + old * sn + ui;
    }
};

// Rotation::advance on each lane of vectors of doubles, a chain to a lane.
// The products are kept apart from the sums (isa::unfused) so that none is
// fused.
template <class Isa, class V>
MAPBATCHER_ALWAYS_INLINE void advance_lanes(V& ur, V& ui, const V& cm, const V& sn)
{
    V a = ur * cm, b = ui * sn, c = ui * cm, d = ur * sn;
    mapbatcher::isa::unfused<Isa>(a);
    mapbatcher::isa::unfused<Isa>(b);
    mapbatcher::isa::unfused<Isa>(c);
    mapbatcher::isa::unfused<Isa>(d);
    ur = a - b + ur;
    ui = c + d + ui;
}

// Stretches of the recurrence run in the background of other work. The
// roots come from a chain of dependent steps, each waiting for the last,
// while butterflies are many and independent; a pass bound by its chain can
// draw its roots as several chains, from the start and from points along
// the way, if those are known. Finding them takes as many steps as all
// chains but the last, which are taken beforehand, one per vector of
// butterflies of the short passes, where they cost little. Only the value
// at the end of a stretch is kept; a stretch may start where the one before
// it ends, so that one run marks several points. Such a run is a track;
// the tracks of different chains are independent, so up to four advance
// side by side, each in a lane of one vector, as Rotation::advance does.
struct Stretch {
    Rotation rot{0.0};
    double ur = 1.0, ui = 0.0;
    unsigned long left = 0;  // steps still to take
    bool follows = false;    // starts where the stretch before ends, once that is done
    int track = 0;
};

typedef double Lanes4 __attribute__((vector_size(32)));

// The stretches queued for the background. The most a transform queues:
// the starts of realft's chains 1 to 3, the starts of chains 1 to 7 for
// each of the two passes with fewer than three groups (at v4; 1 to 3 at
// v3), and at v4 a middle for the pass of four groups.
// The wide levels step the current stretch of every track at once, one to
// a lane, in runs as long as the shortest of them has left, so that a loop
// of butterflies needs no more than a count (Stepper); between runs, the
// stretches that ended are written back and the next ones of their tracks
// take their lanes.
struct Background {
    static constexpr int most = 18;
    static constexpr int tracks = 4;
    Stretch stretch[most];
    int count = 0;
    int started = 0;        // tracks started, some perhaps sharing a lane
    int head[tracks] = {};  // where each lane's search for its stretch starts
    // The lanes: their stretches (-1 for none) and the steps these had left
    // when the run began; the run's steps, those still to take, and the
    // current values (zeros in a lane with no stretch).
    int at[tracks] = {-1, -1, -1, -1};
    unsigned long remaining[tracks] = {};
    unsigned long run = 0, left = 0;
    bool begun = false;
    Lanes4 ur{}, ui{}, cm{}, sn{};

    // Queues a stretch of steps from (ur, ui) at angle theta, on a track of
    // its own; returns its index.
    int add(double theta, double r, double i, unsigned long steps)
    {
        Stretch& s = stretch[count];
        s.rot = Rotation(theta);
        s.ur = r;
        s.ui = i;
        s.left = steps;
        s.track = started++ % tracks;
        return count++;
    }
    // Queues steps more from the end of the last stretch queued, at its angle.
    int add_more(unsigned long steps)
    {
        Stretch& s = stretch[count];
        s.rot = stretch[count - 1].rot;
        s.follows = true;
        s.left = steps;
        s.track = stretch[count - 1].track;
        return count++;
    }
    // The stretch that track t takes steps from now, or -1 when it is done.
    // Every stretch before it in the track is done, so one that follows the
    // stretch before it starts from that one's end.
    int current(int t)
    {
        for (int& k = head[t]; k < count; k++) {
            Stretch& s = stretch[k];
            if (s.track != t) continue;
            if (s.follows) {
                s.ur = stretch[k - 1].ur;
                s.ui = stretch[k - 1].ui;
                s.follows = false;
            }
            if (s.left) return k;
        }
        return -1;
    }
    // Ends the run, whose steps are all taken, and begins the next; none
    // when every stretch is done. Every stretch is queued before the first.
    void next_run()
    {
        for (int t = 0; t < tracks; t++) {
            if (begun && at[t] < 0) continue;
            if (begun) {
                Stretch& s = stretch[at[t]];
                s.ur = ur[t];
                s.ui = ui[t];
                s.left = remaining[t] -= run;
                if (s.left) continue;
            }
            at[t] = current(t);
            const Stretch* s = at[t] < 0 ? nullptr : &stretch[at[t]];
            ur[t] = s ? s->ur : 0.0;
            ui[t] = s ? s->ui : 0.0;
            cm[t] = s ? s->rot.cm : 0.0;
            sn[t] = s ? s->rot.sn : 0.0;
            remaining[t] = s ? s->left : 0;
        }
        begun = true;
        run = 0;
        for (int t = 0; t < tracks; t++)
            if (at[t] >= 0 && (run == 0 || remaining[t] < run)) run = remaining[t];
        left = run;
    }
    template <class Isa>
    MAPBATCHER_ALWAYS_INLINE void finish();
};

// The lanes in registers while a loop of butterflies runs; step() takes one
// step on every lane while the run has steps left.
template <class Isa>
struct Stepper {
    Background& b;
    Lanes4 ur{}, ui{}, cm{}, sn{};
    unsigned long left = 0;

    // Inlined like step(), so that they too take the level of the body (and
    // the lanes stay in its registers) also where nothing else is inlined.
    MAPBATCHER_ALWAYS_INLINE explicit Stepper(Background& background) : b(background)
    {
        if (b.count == 0) return;
        if (b.left == 0) b.next_run();
        ur = b.ur;
        ui = b.ui;
        cm = b.cm;
        sn = b.sn;
        left = b.left;
    }
    MAPBATCHER_ALWAYS_INLINE ~Stepper()
    {
        if (b.left == 0) return;  // no run: no lane was moved
        b.ur = ur;
        b.ui = ui;
        b.left = left;
    }
    Stepper(const Stepper&) = delete;
    Stepper& operator=(const Stepper&) = delete;

    MAPBATCHER_ALWAYS_INLINE void step()
    {
        if (left) {
            advance_lanes<Isa>(ur, ui, cm, sn);
            left--;
        }
    }
};

// The same for one lane, a stretch at a time in scalar steps: at the
// baseline, where only fourn's single-group passes queue stretches, and
// four lanes in pairs of doubles would take twice the instructions.
struct SerialStepper {
    Stretch* s = nullptr;
    Rotation rot{0.0};
    double ur = 0.0, ui = 0.0;
    unsigned long left = 0;
    explicit SerialStepper(Background& b)
    {
        if (b.count == 0) return;
        for (int t = 0; t < Background::tracks && !s; t++)
            if (const int k = b.current(t); k >= 0) s = &b.stretch[k];
        if (!s) return;
        rot = s->rot;
        ur = s->ur;
        ui = s->ui;
        left = s->left;
    }
    ~SerialStepper()
    {
        if (s) {
            s->ur = ur;
            s->ui = ui;
            s->left = left;
        }
    }
    SerialStepper(const SerialStepper&) = delete;
    SerialStepper& operator=(const SerialStepper&) = delete;
    MAPBATCHER_ALWAYS_INLINE void step()
    {
        if (left) {
            rot.advance(ur, ui);
            left--;
        }
    }
};

template <class Isa>
using StepperAt = std::conditional_t<(Isa::bytes >= 32), Stepper<Isa>, SerialStepper>;

template <class Isa>
MAPBATCHER_ALWAYS_INLINE void Background::finish()
{
    for (bool more = true; more;) {
        StepperAt<Isa> s(*this);
        more = s.left != 0;
        while (s.left) s.step();
    }
}

// ---- The complex engine ----
// Both complex routines see their data as [outer][len][inner] complex points
// and transform along len. The results must not depend on how the work is
// ordered, only on the operands of each butterfly, which are fixed by the
// pass: so the bit reversal is done tile by tile, short passes run block by
// block while a block sits in cache, and the roots of a pass are drawn from
// the recurrence once, in order, into a table, instead of once per group.

constexpr unsigned long block = 1UL << 11;  // points per cache-resident block; root table size
constexpr unsigned long column_points = 1UL << 11;  // points in the buffer of a block of columns

// A root of unity as four1 (double) and fourn (rounded to float) use it; the
// overloads below form the products in the root's own precision.
struct RootD {
    double r, i;
    static RootD of(double ur, double ui) { return {ur, ui}; }
};
struct RootF {
    float r, i;
    static RootF of(double ur, double ui) { return {static_cast<float>(ur), static_cast<float>(ui)}; }
};

// tr + i ti = w (xr + i xi), the four products in the root's precision and
// kept apart from the sums (isa::unfused), which the compiler may otherwise
// pair up into one vector product at the v4 level and fuse.
template <class Isa, class Root>
MAPBATCHER_ALWAYS_INLINE void twiddle(Root w, float xr, float xi, float& tr, float& ti)
{
    using T = decltype(w.r);
    T rr = w.r * xr, ii = w.i * xi, ri = w.r * xi, ir = w.i * xr;
    mapbatcher::isa::unfused<Isa>(rr);
    mapbatcher::isa::unfused<Isa>(ii);
    mapbatcher::isa::unfused<Isa>(ri);
    mapbatcher::isa::unfused<Isa>(ir);
    tr = static_cast<float>(rr - ii);
    ti = static_cast<float>(ri + ir);
}

// Points p and q (0-based) of the interleaved array x.
template <class Isa, class Root>
MAPBATCHER_ALWAYS_INLINE void butterfly(float* x, unsigned long p, unsigned long q, Root w)
{
    float tr, ti;
    twiddle<Isa>(w, x[2 * q], x[2 * q + 1], tr, ti);
    const float pr = x[2 * p], pi = x[2 * p + 1];
    x[2 * q] = pr - tr;
    x[2 * q + 1] = pi - ti;
    x[2 * p] = pr + tr;
    x[2 * p + 1] = pi + ti;
}

// Whole vectors (or points) to and from memory of any alignment.
template <class V>
MAPBATCHER_ALWAYS_INLINE void load(V& v, const void* from)
{
    std::memcpy(&v, from, sizeof v);
}
template <class V>
MAPBATCHER_ALWAYS_INLINE void store(void* to, const V& v)
{
    std::memcpy(to, &v, sizeof v);
}

// Exchanges runs of n points starting at points a and b, a point (its two
// floats, moved as they are) at a time.
void swap_points(float* x, unsigned long a, unsigned long b, unsigned long n)
{
    for (unsigned long k = 0; k < n; k++) {
        std::uint64_t u, v;
        load(u, x + 2 * (a + k));
        load(v, x + 2 * (b + k));
        store(x + 2 * (a + k), v);
        store(x + 2 * (b + k), u);
    }
}

unsigned long reverse_bits(unsigned long v, int bits)
{
    unsigned long r = 0;
    for (int k = 0; k < bits; k++, v >>= 1) r = (r << 1) | (v & 1);
    return r;
}

// Puts point r of every length-len row at position reverse(r), moving runs of
// inner points at a time.
void reverse_order(float* x, unsigned long len, unsigned long inner)
{
    unsigned long rev = 0;
    for (unsigned long i = 0; i < len; i++) {
        if (rev > i) swap_points(x, i * inner, rev * inner, inner);
        unsigned long bit = len >> 1;  // add one to the reversed counter
        for (; rev & bit; bit >>= 1) rev ^= bit;
        rev |= bit;
    }
}

// The same for one long row of single points. Writing index r as
// (a, b, c) with a and c of tile_bits bits each, reverse(r) is
// (reverse c, reverse b, reverse a): the tile of all (a, c) at b trades places,
// transposed, with the tile at reverse b. Tiles travel through two buffers,
// loaded a row at a time with the rows in reversed order, so that point
// (a, b, c) comes from buffer row c, column reverse a; it is stored a few
// points at a time, transposing square blocks in vectors of W points.
constexpr int tile_bits = 5;
constexpr unsigned long tile = 1UL << tile_bits;

typedef unsigned long long U2 __attribute__((vector_size(16)));
typedef unsigned long long U4 __attribute__((vector_size(32)));
typedef unsigned long long U8 __attribute__((vector_size(64)));
// W points as they are.
template <unsigned long W>
using Points = std::conditional_t<W == 8, U8, std::conditional_t<W == 4, U4, U2>>;

// Moves the W x W block of points whose row i starts at from[i·tile] to
// rows to[k] (as rows of the block transposed). Before the transpose, the
// rows pass through fuse, which may do the butterflies that join a block's
// rows: they are points next to each other after the reversal.
template <class Fuse>
MAPBATCHER_ALWAYS_INLINE void transpose_block(const std::uint64_t* from, float* const (&to)[2], Fuse& fuse)
{
    // Written out: the general form below measured 3% slower at the baseline.
    U2 r[2];
    load(r[0], from);
    load(r[1], from + tile);
    fuse(r);
    store(to[0], U2(__builtin_shufflevector(r[0], r[1], 0, 2)));
    store(to[1], U2(__builtin_shufflevector(r[0], r[1], 1, 3)));
}
template <unsigned long W, class Fuse>
MAPBATCHER_ALWAYS_INLINE void transpose_block(const std::uint64_t* from, float* const (&to)[W], Fuse& fuse)
{
    Points<W> r[W];
#pragma GCC unroll 8
    for (unsigned long k = 0; k < W; k++) load(r[k], from + k * tile);
    fuse(r);
    mapbatcher::simd::transpose_round<Points<W>, W, W / 2>(r);
#pragma GCC unroll 8
    for (unsigned long k = 0; k < W; k++) store(to[k], r[k]);
}

// ---- Butterflies several at a time ----
// Every butterfly of a pass is the same few steps on its own pair of points
// with its own root, so vectors carry several pairs at once, each lane doing
// exactly the scalar steps in the scalar order: t = w·x[q] (products in
// double for four1, in float for fourn), x[q] = x[p] - t, x[p] = x[p] + t.
// Points stay interleaved (re, im) in the vectors: the lane-wise products
// (wr·xr, wr·xi) and (wi·xi, wi·xr) are combined by a subtract in the even
// lanes and an add in the odd ones, which is wr·xr - wi·xi and wr·xi + wi·xr
// as written. The vectors are the compiler's generic ones, with no
// instruction-set builtins, so one body serves every dispatch level (16 bytes
// at the baseline, 32 at x86-64-v3 and v4) and other architectures. four1's
// butterflies take 64 bytes at v4: they are bound by the conversions between
// float and double, which cost the same per instruction at either width.

typedef float F2 __attribute__((vector_size(8)));
typedef float F4 __attribute__((vector_size(16)));
typedef float F8 __attribute__((vector_size(32)));
typedef float F16 __attribute__((vector_size(64)));
typedef double D2 __attribute__((vector_size(16)));
typedef double D4 __attribute__((vector_size(32)));
typedef double D8 __attribute__((vector_size(64)));

// Vectors of Bytes for a level's body: at most 32 unless asked for more.
template <class Isa, int Bytes = (Isa::bytes < 32 ? Isa::bytes : 32)>
struct Lanes {
    static_assert(Bytes <= Isa::bytes, "no wider than the level's registers");
    using Level = Isa;
    static constexpr bool wide = Bytes >= 32;
    // points as (re, im) floats, and half as many points in double
    using F = std::conditional_t<Bytes == 64, F16, std::conditional_t<wide, F8, F4>>;
    using D = std::conditional_t<Bytes == 64, D8, std::conditional_t<wide, D4, D2>>;
    static constexpr unsigned long points = sizeof(F) / (2 * sizeof(float));
};

// Where roots sit in a table of passes or a chunk of one pass: as (wr, wi)
// pairs, except for four1's double products at the wide levels, where each
// vector's P roots lie as their real parts, each twice, then their imaginary
// parts, each twice. The butterflies then load the (wr, wr) and (wi, wi)
// pairs they multiply by as they are, instead of shuffling them out of
// (wr, wi) pairs on the pipes that the conversions between float and double,
// which bound the loop, need. Named by what it is, not by the level, so that
// the shared tables built at the baseline level (below) carry no level in
// their names; the helpers are inlined into each level's body.
template <class R, bool spread_, unsigned long P_>
struct RootLayout {
    static constexpr unsigned long P = P_;
    static constexpr bool spread = spread_;
    static constexpr unsigned long per_root = spread ? 4 : 2;
    static constexpr int log2_P = P == 8 ? 3 : P == 4 ? 2 : P == 2 ? 1 : 0;
    // Values of passes h = 1, 2, 4, ... below block; spread, a pass shorter
    // than a vector still takes a whole vector's room.
    static constexpr unsigned long table_size = spread ? 4 * block + 4 * P * (log2_P - 1) : 2 * (block - 1);
    // Room for a table or for the four chunks of roots of a long pass.
    static constexpr unsigned long work_size = std::max(table_size, per_root * block);

    // The offset of pass h in a table.
    MAPBATCHER_ALWAYS_INLINE static unsigned long pass(unsigned long h)
    {
        if constexpr (!spread) return 2 * (h - 1);
        if (h >= P) return 4 * h + 4 * P * (log2_P - 1);
        int k = 0;
        while ((1UL << k) < h) k++;
        return 4 * P * static_cast<unsigned long>(k);
    }
    // The offset of the vector of roots starting at root j, a multiple of P.
    MAPBATCHER_ALWAYS_INLINE static unsigned long at(unsigned long j) { return per_root * j; }
    MAPBATCHER_ALWAYS_INLINE static unsigned long re_at(unsigned long j)
    {
        return spread ? 4 * (j - j % P) + 2 * (j % P) : 2 * j;
    }
    MAPBATCHER_ALWAYS_INLINE static unsigned long im_at(unsigned long j) { return spread ? re_at(j) + 2 * P : 2 * j + 1; }
    MAPBATCHER_ALWAYS_INLINE static void put(R* w, unsigned long j, double ur, double ui)
    {
        w[re_at(j)] = static_cast<R>(ur);
        w[im_at(j)] = static_cast<R>(ui);
        if constexpr (spread) {
            w[re_at(j) + 1] = static_cast<R>(ur);
            w[im_at(j) + 1] = static_cast<R>(ui);
        }
    }
};
template <class L, class R>
using Layout = RootLayout<R, std::is_same_v<R, double> && L::wide,
                          std::is_same_v<R, double> && L::wide ? L::points : 1>;  // (wr, wi) pairs: any P


// Per point: (im, re); (re, re); (im, im); and (a - b, a + b) of the
// point's (re, im) lanes.
MAPBATCHER_ALWAYS_INLINE void swapped(const F4& v, F4& out) { out = __builtin_shufflevector(v, v, 1, 0, 3, 2); }
MAPBATCHER_ALWAYS_INLINE void swapped(const F8& v, F8& out) { out = __builtin_shufflevector(v, v, 1, 0, 3, 2, 5, 4, 7, 6); }
MAPBATCHER_ALWAYS_INLINE void swapped(const D2& v, D2& out) { out = __builtin_shufflevector(v, v, 1, 0); }
MAPBATCHER_ALWAYS_INLINE void swapped(const D4& v, D4& out) { out = __builtin_shufflevector(v, v, 1, 0, 3, 2); }
MAPBATCHER_ALWAYS_INLINE void swapped(const F16& v, F16& out)
{
    out = __builtin_shufflevector(v, v, 1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
}
MAPBATCHER_ALWAYS_INLINE void swapped(const D8& v, D8& out) { out = __builtin_shufflevector(v, v, 1, 0, 3, 2, 5, 4, 7, 6); }
MAPBATCHER_ALWAYS_INLINE void reals(const F4& v, F4& out) { out = __builtin_shufflevector(v, v, 0, 0, 2, 2); }
MAPBATCHER_ALWAYS_INLINE void reals(const F8& v, F8& out) { out = __builtin_shufflevector(v, v, 0, 0, 2, 2, 4, 4, 6, 6); }
MAPBATCHER_ALWAYS_INLINE void reals(const D2& v, D2& out) { out = __builtin_shufflevector(v, v, 0, 0); }
MAPBATCHER_ALWAYS_INLINE void imags(const F4& v, F4& out) { out = __builtin_shufflevector(v, v, 1, 1, 3, 3); }
MAPBATCHER_ALWAYS_INLINE void imags(const F8& v, F8& out) { out = __builtin_shufflevector(v, v, 1, 1, 3, 3, 5, 5, 7, 7); }
MAPBATCHER_ALWAYS_INLINE void imags(const D2& v, D2& out) { out = __builtin_shufflevector(v, v, 1, 1); }
MAPBATCHER_ALWAYS_INLINE void combine(const F4& a, const F4& b, F4& out)
{
    out = __builtin_shufflevector(a - b, a + b, 0, 5, 2, 7);
}
MAPBATCHER_ALWAYS_INLINE void combine(const F8& a, const F8& b, F8& out)
{
    out = __builtin_shufflevector(a - b, a + b, 0, 9, 2, 11, 4, 13, 6, 15);
}
MAPBATCHER_ALWAYS_INLINE void combine(const D2& a, const D2& b, D2& out) { out = __builtin_shufflevector(a - b, a + b, 0, 3); }
MAPBATCHER_ALWAYS_INLINE void combine(const D4& a, const D4& b, D4& out)
{
    out = __builtin_shufflevector(a - b, a + b, 0, 5, 2, 7);
}

// Floats to double, the low and the high half, and back.
MAPBATCHER_ALWAYS_INLINE void widen(const F4& x, D2& lo, D2& hi)
{
    lo = D2{x[0], x[1]};
    hi = D2{x[2], x[3]};
}
MAPBATCHER_ALWAYS_INLINE void widen(const F8& x, D4& lo, D4& hi)
{
    const F4 l = __builtin_shufflevector(x, x, 0, 1, 2, 3), h = __builtin_shufflevector(x, x, 4, 5, 6, 7);
    lo = D4{l[0], l[1], l[2], l[3]};
    hi = D4{h[0], h[1], h[2], h[3]};
}
MAPBATCHER_ALWAYS_INLINE void narrow(const D2& lo, const D2& hi, F4& x)
{
    x = __builtin_shufflevector(__builtin_convertvector(lo, F2), __builtin_convertvector(hi, F2), 0, 1, 2, 3);
}
MAPBATCHER_ALWAYS_INLINE void narrow(const D4& lo, const D4& hi, F8& x)
{
    // Joined before the conversion: converted apart, the halves each took a
    // needless move to clear their upper lanes before being joined.
    const D8 both = __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
    x = __builtin_convertvector(both, F8);
}

// The same at 64 bytes, only ever inlined into v4's bodies. GCC 12 builds
// the generic forms of the three that the double products use from more
// instructions than they need: it widens eight floats as two halves of
// four, joins two halves of a vector with a needless move, and merges the
// subtract and the add with a shuffle of its own. They bound these
// butterflies, so for GCC they are written out (an intrinsic would not
// inline into the generic helpers between here and the v4 body); each lane
// still takes the one operation named above.
#if MAPBATCHER_X86_DISPATCH && !defined(__clang__)
#define MAPBATCHER_FFT_V4_ASM 1
#else
#define MAPBATCHER_FFT_V4_ASM 0
#endif
MAPBATCHER_ALWAYS_INLINE void combine(const F16& a, const F16& b, F16& out)
{
    out = __builtin_shufflevector(a - b, a + b, 0, 17, 2, 19, 4, 21, 6, 23, 8, 25, 10, 27, 12, 29, 14, 31);
}
MAPBATCHER_ALWAYS_INLINE void combine(const D8& a, const D8& b, D8& out)
{
#if MAPBATCHER_FFT_V4_ASM
    out = a + b;
    __asm__("vsubpd %2, %1, %0%{%3%}" : "+v"(out) : "v"(a), "v"(b), "Yk"(static_cast<unsigned char>(0x55)));
#else
    out = __builtin_shufflevector(a - b, a + b, 0, 9, 2, 11, 4, 13, 6, 15);
#endif
}
MAPBATCHER_ALWAYS_INLINE void widen(const F16& x, D8& lo, D8& hi)
{
    const F8 l = __builtin_shufflevector(x, x, 0, 1, 2, 3, 4, 5, 6, 7);
    const F8 h = __builtin_shufflevector(x, x, 8, 9, 10, 11, 12, 13, 14, 15);
#if MAPBATCHER_FFT_V4_ASM
    __asm__("vcvtps2pd %1, %0" : "=v"(lo) : "v"(l));
    __asm__("vcvtps2pd %1, %0" : "=v"(hi) : "v"(h));
#else
    lo = __builtin_convertvector(l, D8);
    hi = __builtin_convertvector(h, D8);
#endif
}
MAPBATCHER_ALWAYS_INLINE void narrow(const D8& lo, const D8& hi, F16& x)
{
    const F8 h = __builtin_convertvector(hi, F8);
#if MAPBATCHER_FFT_V4_ASM
    __asm__("vcvtpd2ps %1, %t0" : "=v"(x) : "v"(lo));
    __asm__("vinsertf32x8 $1, %1, %0, %0" : "+v"(x) : "v"(h));
#else
    const F8 l = __builtin_convertvector(lo, F8);
    x = __builtin_shufflevector(l, h, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
#endif
}
#undef MAPBATCHER_FFT_V4_ASM

// t = w·x point by point, in the precision of the vectors, with the roots
// as (wr, wi) pairs, or as their (wr, wr) and (wi, wi) pairs.
template <class Isa, class V>
MAPBATCHER_ALWAYS_INLINE void product(const V& wr, const V& wi, const V& x, V& t)
{
    V xs;
    swapped(x, xs);
    V a = wr * x, b = wi * xs;
    mapbatcher::isa::unfused<Isa>(a);
    mapbatcher::isa::unfused<Isa>(b);
    combine(a, b, t);
}
template <class Isa, class V>
MAPBATCHER_ALWAYS_INLINE void product(const V& w, const V& x, V& t)
{
    V wr, wi;
    reals(w, wr);
    imags(w, wi);
    product<Isa>(wr, wi, x, t);
}

// The butterflies of the points in y (the p's) and x (the q's, replaced by
// the differences) in four1's double products, with the roots' (wr, wr) and
// (wi, wi) pairs in registers: those of the first two points in rlo and
// ilo, of the last two in rhi and ihi.
template <class L>
MAPBATCHER_ALWAYS_INLINE void butterflies(typename L::F& y, typename L::F& x, const typename L::D& rlo,
                                          const typename L::D& rhi, const typename L::D& ilo,
                                          const typename L::D& ihi)
{
    typename L::F t;
    typename L::D lo, hi, tlo, thi;
    widen(x, lo, hi);
    product<typename L::Level>(rlo, ilo, lo, tlo);
    product<typename L::Level>(rhi, ihi, hi, thi);
    narrow(tlo, thi, t);
    x = y - t;
    y = y + t;
}
// The same with a vector's roots at w as Layout puts them: doubles for
// four1's double products, floats for fourn's float ones.
template <class L, class R>
MAPBATCHER_ALWAYS_INLINE void butterflies(typename L::F& y, typename L::F& x, const R* w)
{
    typename L::F t;
    if constexpr (Layout<L, R>::spread) {
        constexpr unsigned long P = L::points;
        typename L::D rlo, rhi, ilo, ihi;
        load(rlo, w);
        load(rhi, w + P);
        load(ilo, w + 2 * P);
        load(ihi, w + 3 * P);
        butterflies<L>(y, x, rlo, rhi, ilo, ihi);
        return;
    } else if constexpr (std::is_same_v<R, double>) {
        typename L::D lo, hi, wlo, whi, tlo, thi;
        widen(x, lo, hi);
        load(wlo, w);
        load(whi, w + L::points);
        product<typename L::Level>(wlo, lo, tlo);
        product<typename L::Level>(whi, hi, thi);
        narrow(tlo, thi, t);
    } else {
        typename L::F wv;
        load(wv, w);
        product<typename L::Level>(wv, x, t);
    }
    x = y - t;
    y = y + t;
}

// The butterflies of a group's first root, (1, 0) exactly, the one root of
// pass 1. Then 1 x and 0 x are exact, and so are the sum and the difference
// they form: rounding them to float changes nothing, so the same steps in
// float give the same values, signed zeros and infinities included, with no
// conversion to double and back. 1 x is left out: it is x, and the
// subtraction or addition after it quiets a signalling NaN as it would.
// (Which of two NaNs an addition passes on follows the operand order the
// compiler picks, here as in the double steps.)
template <class L>
MAPBATCHER_ALWAYS_INLINE void first_root_butterflies(typename L::F& y, typename L::F& x)
{
    typename L::F xs, t;
    swapped(x, xs);
    typename L::F b = typename L::F{} * xs;  // (0 xi, 0 xr): not 0, for an infinite or NaN x
    mapbatcher::isa::unfused<typename L::Level>(b);
    combine(x, b, t);
    x = y - t;
    y = y + t;
}

// The butterflies of n (1 or 2) consecutive vectors of p's and of q's, read
// at ip, iq and written at op, oq, roots at w (the same root for every lane
// if one_root). Two at a time keep more independent butterflies in flight
// behind each one's long chain of conversions.
template <class L, unsigned long n, bool one_root = false, class R>
MAPBATCHER_ALWAYS_INLINE void butterflies_at(const float* ip, const float* iq, float* op, float* oq, const R* w)
{
    static_assert(n == 1 || n == 2, "one or two vectors");
    constexpr unsigned long P = L::points;
    typename L::F y0, v0;
    [[maybe_unused]] typename L::F y1, v1;
    load(y0, ip);
    load(v0, iq);
    if constexpr (n == 2) {
        load(y1, ip + 2 * P);
        load(v1, iq + 2 * P);
    }
    butterflies<L>(y0, v0, w);
    if constexpr (n == 2) butterflies<L>(y1, v1, one_root ? w : w + Layout<L, R>::at(P));
    store(op, y0);
    store(oq, v0);
    if constexpr (n == 2) {
        store(op + 2 * P, y1);
        store(oq + 2 * P, v1);
    }
}
template <class L, unsigned long n, class R>
MAPBATCHER_ALWAYS_INLINE void butterflies_at(float* p, float* q, const R* w)
{
    butterflies_at<L, n>(p, q, p, q, w);
}

// The reversal of one row of len >= 2^10 points, by tiles (above), in
// square blocks of W points.
template <unsigned long W, class Fuse>
MAPBATCHER_ALWAYS_INLINE void reverse_row(float* x, unsigned long len, Fuse& fuse)
{
    int n = 0;
    while ((1UL << n) < len) n++;
    constexpr int w_bits = W == 8 ? 3 : W == 4 ? 2 : 1;
    const int middle = n - 2 * tile_bits, high = n - tile_bits;
    using Point = std::uint64_t;  // the two floats of a point, moved as they are
    alignas(64) Point first[tile * tile], second[tile * tile];
    unsigned long rt[tile];
    for (unsigned long c = 0; c < tile; c++) rt[c] = reverse_bits(c, tile_bits);

    const auto row = [&](unsigned long a, unsigned long b) MAPBATCHER_INLINE_LAMBDA {
        return x + 2 * ((a << high) | (b << tile_bits));
    };
    const auto load_tile = [&](Point* buffer, unsigned long b) MAPBATCHER_INLINE_LAMBDA {
        for (unsigned long c = 0; c < tile; c++) std::memcpy(buffer + c * tile, row(rt[c], b), sizeof(Point) * tile);
    };
    // Rows a0 + reverse(k)·tile/W, k < W, take columns rt[a0] + k of the buffer.
    const auto store_tile = [&](const Point* buffer, unsigned long b) MAPBATCHER_INLINE_LAMBDA {
        for (unsigned long a0 = 0; a0 < tile / W; a0++)
        {
            float* to[W];
            for (unsigned long k = 0; k < W; k++) to[k] = row(a0 + reverse_bits(k, w_bits) * (tile / W), b);
            for (unsigned long c0 = 0; c0 < tile; c0 += W) {
                transpose_block(buffer + c0 * tile + rt[a0], to, fuse);
                for (unsigned long k = 0; k < W; k++) to[k] += 2 * W;
            }
        }
    };
    for (unsigned long b = 0; b < (1UL << middle); b++) {
        const unsigned long rb = reverse_bits(b, middle);
        if (rb < b) continue;
        load_tile(first, b);
        if (rb == b) {
            store_tile(first, b);
        } else {
            load_tile(second, rb);
            store_tile(second, b);
            store_tile(first, rb);
        }
    }
}

// Passes h, 2h, ... below a vector's points on the points of y, vector k
// holding point k of each lane's group; the root j of pass h (j >= 1) at
// roots[h + j] on every lane.
template <class L, unsigned long h, class R, std::size_t PT, std::size_t N>
MAPBATCHER_ALWAYS_INLINE void tile_passes(typename L::F (&y)[PT], const R (&roots)[2 * PT][N])
{
    if constexpr (h < PT) {
#pragma GCC unroll 8
        for (unsigned long base = 0; base < PT; base += 2 * h) {
            first_root_butterflies<L>(y[base], y[base + h]);
#pragma GCC unroll 8
            for (unsigned long j = 1; j < h; j++) butterflies<L>(y[base + j], y[base + j + h], roots[h + j]);
        }
        tile_passes<L, 2 * h>(y, roots);
    }
}

// Passes whose half-length h is shorter than a vector: two vectors a, b of
// consecutive points are regrouped into their p points and their q points,
// and back. Lane m of the p vector is point (m / h)·2h + m % h of a then b,
// and takes root m % h.
MAPBATCHER_ALWAYS_INLINE void split(const F4& a, const F4& b, unsigned long, F4& p, F4& q)
{
    p = __builtin_shufflevector(a, b, 0, 1, 4, 5);
    q = __builtin_shufflevector(a, b, 2, 3, 6, 7);
}
MAPBATCHER_ALWAYS_INLINE void join(const F4& p, const F4& q, unsigned long, F4& a, F4& b)
{
    a = __builtin_shufflevector(p, q, 0, 1, 4, 5);
    b = __builtin_shufflevector(p, q, 2, 3, 6, 7);
}
MAPBATCHER_ALWAYS_INLINE void split(const F8& a, const F8& b, unsigned long h, F8& p, F8& q)
{
    if (h == 1) {
        p = __builtin_shufflevector(a, b, 0, 1, 4, 5, 8, 9, 12, 13);
        q = __builtin_shufflevector(a, b, 2, 3, 6, 7, 10, 11, 14, 15);
    } else {
        p = __builtin_shufflevector(a, b, 0, 1, 2, 3, 8, 9, 10, 11);
        q = __builtin_shufflevector(a, b, 4, 5, 6, 7, 12, 13, 14, 15);
    }
}
MAPBATCHER_ALWAYS_INLINE void join(const F8& p, const F8& q, unsigned long h, F8& a, F8& b)
{
    if (h == 1) {
        a = __builtin_shufflevector(p, q, 0, 1, 8, 9, 2, 3, 10, 11);
        b = __builtin_shufflevector(p, q, 4, 5, 12, 13, 6, 7, 14, 15);
    } else {
        a = __builtin_shufflevector(p, q, 0, 1, 2, 3, 8, 9, 10, 11);
        b = __builtin_shufflevector(p, q, 4, 5, 6, 7, 12, 13, 14, 15);
    }
}
MAPBATCHER_ALWAYS_INLINE void split(const F16& a, const F16& b, unsigned long h, F16& p, F16& q)
{
    if (h == 1) {
        p = __builtin_shufflevector(a, b, 0, 1, 4, 5, 8, 9, 12, 13, 16, 17, 20, 21, 24, 25, 28, 29);
        q = __builtin_shufflevector(a, b, 2, 3, 6, 7, 10, 11, 14, 15, 18, 19, 22, 23, 26, 27, 30, 31);
    } else if (h == 2) {
        p = __builtin_shufflevector(a, b, 0, 1, 2, 3, 8, 9, 10, 11, 16, 17, 18, 19, 24, 25, 26, 27);
        q = __builtin_shufflevector(a, b, 4, 5, 6, 7, 12, 13, 14, 15, 20, 21, 22, 23, 28, 29, 30, 31);
    } else {
        p = __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23);
        q = __builtin_shufflevector(a, b, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31);
    }
}
MAPBATCHER_ALWAYS_INLINE void join(const F16& p, const F16& q, unsigned long h, F16& a, F16& b)
{
    if (h == 1) {
        a = __builtin_shufflevector(p, q, 0, 1, 16, 17, 2, 3, 18, 19, 4, 5, 20, 21, 6, 7, 22, 23);
        b = __builtin_shufflevector(p, q, 8, 9, 24, 25, 10, 11, 26, 27, 12, 13, 28, 29, 14, 15, 30, 31);
    } else if (h == 2) {
        a = __builtin_shufflevector(p, q, 0, 1, 2, 3, 16, 17, 18, 19, 4, 5, 6, 7, 20, 21, 22, 23);
        b = __builtin_shufflevector(p, q, 8, 9, 10, 11, 24, 25, 26, 27, 12, 13, 14, 15, 28, 29, 30, 31);
    } else {
        a = __builtin_shufflevector(p, q, 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23);
        b = __builtin_shufflevector(p, q, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31);
    }
}

// Pass h over count consecutive points (whole groups of 2h), its roots at w
// as Layout puts them. count is a multiple of two vectors of points.
template <class L, class R>
MAPBATCHER_ALWAYS_INLINE void pass(float* x, unsigned long count, unsigned long h, const R* w, Background& background)
{
    using F = typename L::F;
    using Lay = Layout<L, R>;
    constexpr unsigned long P = L::points;
    StepperAt<typename L::Level> background_step(background);
    if (h >= 2 * P) {
        for (unsigned long base = 0; base < count; base += 2 * h)
            for (unsigned long j = 0; j < h; j += 2 * P) {
                butterflies_at<L, 2>(x + 2 * (base + j), x + 2 * (base + j + h), w + Lay::at(j));
                background_step.step();
                background_step.step();
            }
        return;
    }
    if (h == P) {
        for (unsigned long base = 0; base < count; base += 2 * h) {
            butterflies_at<L, 1>(x + 2 * base, x + 2 * (base + h), w);
            background_step.step();
        }
        return;
    }
    const auto regrouped = [&](auto butterflies_of) MAPBATCHER_INLINE_LAMBDA {
        for (unsigned long s = 0; s < count; s += 2 * P) {
            F a, b, y, v;
            load(a, x + 2 * s);
            load(b, x + 2 * (s + P));
            split(a, b, h, y, v);
            butterflies_of(y, v);
            join(y, v, h, a, b);
            store(x + 2 * s, a);
            store(x + 2 * (s + P), b);
            background_step.step();
        }
    };
    if (h == 1) {
        regrouped([](F& y, F& v) MAPBATCHER_INLINE_LAMBDA { first_root_butterflies<L>(y, v); });
        return;
    }
    R lane_roots[Lay::per_root * P];
    for (unsigned long m = 0; m < P; m++) Lay::put(lane_roots, m, w[Lay::re_at(m % h)], w[Lay::im_at(m % h)]);
    regrouped([&](F& y, F& v) MAPBATCHER_INLINE_LAMBDA { butterflies<L>(y, v, lane_roots); });
}

// Pass h over rows of K points (K a multiple of a vector), every row pair
// with one root: of each group of 2h rows, the pairs j = j0..j0+nj-1 with
// root w[j - j0]. Row r is read at in(r) and written at out(r): the buffered
// columns' first pass reads the array's rows in bit-reversed order and their
// last pass writes them back, so that the rows need no copying of their own.
template <class L, class R, class In, class Out>
MAPBATCHER_ALWAYS_INLINE void pass_rows(unsigned long count, unsigned long h, unsigned long K, const R* w,
                                        unsigned long j0, unsigned long nj, In in, Out out)
{
    using Lay = Layout<L, R>;
    constexpr unsigned long P = L::points;
    for (unsigned long base = 0; base < count; base += 2 * h)
        for (unsigned long j = j0; j < j0 + nj; j++) {
            R lane_roots[Lay::per_root * P];
            for (unsigned long m = 0; m < P; m++)
                Lay::put(lane_roots, m, w[Lay::re_at(j - j0)], w[Lay::im_at(j - j0)]);
            const float* const ip = in(base + j);
            const float* const iq = in(base + j + h);
            float* const op = out(base + j);
            float* const oq = out(base + j + h);
            unsigned long k = 0;
            for (; k + 2 * P <= K; k += 2 * P)
                butterflies_at<L, 2, true>(ip + 2 * k, iq + 2 * k, op + 2 * k, oq + 2 * k, lane_roots);
            if (k < K) butterflies_at<L, 1>(ip + 2 * k, iq + 2 * k, op + 2 * k, oq + 2 * k, lane_roots);
        }
}

// Pass h along count positions of inner > 1 points each, in place. The
// caller has checked that inner is at least one vector of points.
template <class L, class R>
MAPBATCHER_ALWAYS_INLINE void pass_columns(float* x, unsigned long count, unsigned long h, unsigned long inner,
                                           const R* w, unsigned long j0, unsigned long nj)
{
    const auto row = [x, inner](unsigned long r) MAPBATCHER_INLINE_LAMBDA { return x + 2 * r * inner; };
    pass_rows<L>(count, h, inner, w, j0, nj, row, row);
}

// ---- Roots ----
// The roots of every pass shorter than a block, pass h at Lay::pass(h). For
// direction +1 or -1 the two complex routines' angle expressions give the
// same angle, so these are drawn once per process, direction and layout by
// the same recurrence (in double; fourn takes them rounded to float) and
// shared; other directions draw their own table per call.
template <class Lay, class R, class Angle>
MAPBATCHER_ALWAYS_INLINE void fill_table(R* table, unsigned long nb, Angle angle)
{
    for (unsigned long h = 1; h < nb; h *= 2) {
        const Rotation rot(angle(h));
        double ur = 1.0, ui = 0.0;
        for (unsigned long j = 0; j < h; j++, rot.advance(ur, ui)) Lay::put(table + Lay::pass(h), j, ur, ui);
    }
}

template <class Lay, class R>
struct SharedTable {
    std::array<R, Lay::table_size> values;
    explicit SharedTable(int direction)
    {
        fill_table<Lay>(values.data(), block,
                        [direction](unsigned long h) { return full_turn / static_cast<double>(2 * h) * direction; });
    }
};

template <class Lay, class R>
const R* shared_table(int direction)
{
    static const SharedTable<Lay, R> plus(1), minus(-1);
    return direction == 1 ? plus.values.data() : minus.values.data();
}

// One pass h of rows longer than a block, over count points. Its roots come
// from the recurrence a chunk at a time, as one chain from (1, 0) or as two,
// the second from (mr, mi), the root of the middle; the next chunk's roots
// are drawn while the butterflies of the current one run, a few steps per
// butterfly (vector), so that the chain rarely holds the sweep up. work
// holds four chunks of roots.
template <class L, class R, unsigned long chains>
MAPBATCHER_ALWAYS_INLINE void long_pass(float* x, unsigned long count, unsigned long h, const Rotation& rot,
                                        double mr, double mi, bool vectors, R* work)
{
    using Root = std::conditional_t<std::is_same_v<R, double>, RootD, RootF>;
    using Lay = Layout<L, R>;
    constexpr unsigned long C = block / 4;  // roots per chunk and chain
    constexpr unsigned long room = Lay::per_root * C;
    const unsigned long step = vectors ? L::points : 1;
    const unsigned long span = h / chains;  // roots per chain
    double ar = 1.0, ai = 0.0, br = mr, bi = mi;
    R* current[2] = {work, work + room};
    R* next[2] = {work + 2 * room, work + 3 * room};
    unsigned long drawn = 0;  // roots of each chain drawn so far
    const auto draw = [&](unsigned long at) MAPBATCHER_INLINE_LAMBDA {
        Lay::put(next[0], at, ar, ai);
        rot.advance(ar, ai);
        if constexpr (chains == 2) {
            Lay::put(next[1], at, br, bi);
            rot.advance(br, bi);
        }
        drawn++;
    };
    for (unsigned long at = 0; at < C; at++) draw(at);
    std::swap(current, next);
    const unsigned long vectors_per_chunk = count / (2 * h) * chains * C / step;
    const unsigned long per_vector = (C + vectors_per_chunk - 1) / vectors_per_chunk;
    for (unsigned long j0 = 0; j0 < span; j0 += C) {
        const unsigned long ahead = std::min(C, span - drawn);  // roots of the next chunk
        unsigned long at = 0;
        for (unsigned long base = 0; base < count; base += 2 * h)
            for (unsigned long c = 0; c < chains; c++) {
                const R* const w = current[c];
                if (vectors) {
                    for (unsigned long j = 0; j < C; j += 2 * L::points) {
                        float* const p = x + 2 * (base + c * span + j0 + j);
                        butterflies_at<L, 2>(p, p + 2 * h, w + Lay::at(j));
                        for (unsigned long s = 0; s < 2 * per_vector && at < ahead; s++) draw(at++);
                    }
                    continue;
                }
                for (unsigned long j = 0; j < C; j++) {
                    const unsigned long pj = base + c * span + j0 + j;
                    butterfly<typename L::Level>(x, pj, pj + h, Root::of(w[Lay::re_at(j)], w[Lay::im_at(j)]));
                    for (unsigned long s = 0; s < per_vector && at < ahead; s++) draw(at++);
                }
            }
        while (at < ahead) draw(at++);
        std::swap(current, next);
    }
}

// A pass of four1's at the wide levels with one or two groups of rows
// longer than a block. Each root serves only one or two butterflies, so
// drawing a root and storing it in a chunk cost more than its butterflies.
// Here P chains (as many as a vector holds points), chain c from (sr[c],
// si[c]), the root at c·run, advance in the lanes of one double vector,
// lane by lane as Rotation::advance does; P steps give, shuffled, the (wr,
// wr) and (wi, wi) pairs of P roots of each chain, which go straight to the
// butterflies. run falls short of h/P by few_skew points, so that the
// chains' rows do not all fall in the same sets of the first-level cache;
// the last chain goes on alone to h.
constexpr unsigned long few_skew = 16;
// The roots of each chain but the last, a multiple of a vector's points.
template <unsigned long chains>
constexpr unsigned long few_run(unsigned long h)
{
    return h / chains - few_skew;
}
template <class L>
MAPBATCHER_ALWAYS_INLINE void few_groups_pass(float* x, unsigned long count, unsigned long h, const Rotation& rot,
                                              const double* sr, const double* si)
{
    constexpr unsigned long P = L::points;
    using D = typename L::D;
    static_assert(sizeof(D) == P * sizeof(double), "a chain to a lane of a double vector");
    const unsigned long run = few_run<P>(h);
    D cm, sn;
    for (unsigned long c = 0; c < P; c++) {
        cm[c] = rot.cm;
        sn[c] = rot.sn;
    }
    D ur, ui;
    load(ur, sr);
    load(ui, si);
    for (unsigned long t = 0; t < run; t += P) {
        D r[P], i[P];  // step s of the P chains
        for (unsigned long s = 0; s < P; s++) {
            r[s] = ur;
            i[s] = ui;
            advance_lanes<typename L::Level>(ur, ui, cm, sn);
        }
        D wr_lo[P], wr_hi[P], wi_lo[P], wi_hi[P];
        if constexpr (P == 4) {
            // Chain m's (w0, w0, w1, w1) from steps s0 and s1 of the four chains.
            const auto pairs = [](const D& s0, const D& s1, D* out) MAPBATCHER_INLINE_LAMBDA {
                const D front = __builtin_shufflevector(s0, s1, 0, 1, 4, 5);
                const D back = __builtin_shufflevector(s0, s1, 2, 3, 6, 7);
                out[0] = __builtin_shufflevector(front, front, 0, 0, 2, 2);
                out[1] = __builtin_shufflevector(front, front, 1, 1, 3, 3);
                out[2] = __builtin_shufflevector(back, back, 0, 0, 2, 2);
                out[3] = __builtin_shufflevector(back, back, 1, 1, 3, 3);
            };
            pairs(r[0], r[1], wr_lo);
            pairs(r[2], r[3], wr_hi);
            pairs(i[0], i[1], wi_lo);
            pairs(i[2], i[3], wi_hi);
        } else {
            // Transposed, r[m] holds chain m's P roots; then each spread in pairs.
            mapbatcher::simd::transpose_round<D, P, P / 2>(r);
            mapbatcher::simd::transpose_round<D, P, P / 2>(i);
            for (unsigned long m = 0; m < P; m++) {
                wr_lo[m] = __builtin_shufflevector(r[m], r[m], 0, 0, 1, 1, 2, 2, 3, 3);
                wr_hi[m] = __builtin_shufflevector(r[m], r[m], 4, 4, 5, 5, 6, 6, 7, 7);
                wi_lo[m] = __builtin_shufflevector(i[m], i[m], 0, 0, 1, 1, 2, 2, 3, 3);
                wi_hi[m] = __builtin_shufflevector(i[m], i[m], 4, 4, 5, 5, 6, 6, 7, 7);
            }
        }
        for (unsigned long m = 0; m < P; m++)
            for (unsigned long base = 0; base < count; base += 2 * h) {
                float* const p = x + 2 * (base + m * run + t);
                typename L::F y, q;
                load(y, p);
                load(q, p + 2 * h);
                butterflies<L>(y, q, wr_lo[m], wr_hi[m], wi_lo[m], wi_hi[m]);
                store(p, y);
                store(p + 2 * h, q);
            }
    }
    // The last chain's remaining roots, a vector's worth at a time.
    using Lay = Layout<L, double>;
    double wr = ur[P - 1], wi = ui[P - 1];
    for (unsigned long j = P * run; j < h; j += P) {
        double w[Lay::per_root * P];
        for (unsigned long m = 0; m < P; m++, rot.advance(wr, wi)) Lay::put(w, m, wr, wi);
        for (unsigned long base = 0; base < count; base += 2 * h)
            butterflies_at<L, 1>(x + 2 * (base + j), x + 2 * (base + j + h), w);
    }
}

// ---- Passes along one dimension ----
// The data are [outer][len][inner] points, bit-reversed here first; angle(h)
// is the pass angle for half-length h in the calling routine's expression,
// R the precision of its roots. Passes of half-length h use the roots w_j,
// j = 0..h-1, of the recurrence started at (1, 0); the butterfly of group
// base and root j joins points base + j and base + j + h. Only the operands
// of each butterfly fix the results, not the order of the work: passes
// shorter than a block run block by block while it sits in cache, longer
// ones sweep the array with a table of roots at a time.
template <class Isa, class R, class Angle>
MAPBATCHER_ALWAYS_INLINE void passes(float* x, unsigned long outer, unsigned long len, unsigned long inner,
                                     int direction, Angle angle, Background& background)
{
    // four1's double products take the level's widest vectors; the
    // reversal's tiles take at most 32 bytes.
    using LF = Lanes<Isa>;
    using L = std::conditional_t<std::is_same_v<R, double>, Lanes<Isa, Isa::bytes>, LF>;
    using Lay = Layout<L, R>;
    constexpr unsigned long P = L::points;
    using Root = std::conditional_t<std::is_same_v<R, double>, RootD, RootF>;
    const unsigned long count = outer * len * inner;
    const unsigned long nb = std::min(len, block);
    // Vectors need whole vectors of points in every run they load. At the
    // baseline, pairs of doubles gain nothing over scalar code for four1's
    // double products, so only fourn's float butterflies run in vectors there.
    const bool vectors = (L::wide || std::is_same_v<R, float>) && (inner == 1 ? count >= 2 * P : inner >= P);

    // The table of the short passes, and then the blocks of roots of the long
    // ones (which need the table no more).
    R work[Lay::work_size];
    const R* table = work;
    if (direction == 1 || direction == -1) table = shared_table<Lay, R>(direction);
    else fill_table<Lay>(work, nb, angle);
    const auto root = [](const R* w, unsigned long j) MAPBATCHER_INLINE_LAMBDA {
        return Root::of(w[Lay::re_at(j)], w[Lay::im_at(j)]);
    };

    // Long passes of rows with fewer groups than butterflies to a vector
    // (for scalar butterflies, the single-group pass) are bound by their
    // chain of roots: their middles are found in the background.
    const unsigned long step = vectors ? P : 1;
    const auto two_chains = [&](unsigned long h) MAPBATCHER_INLINE_LAMBDA {
        return vectors && inner == 1 && h >= block && count / (2 * h) < std::max(step, 2UL);
    };
    // Four1's passes with one or two groups take P chains at the wide
    // levels (few_groups_pass); the starts of chains 1 to P - 1 follow each
    // other on one track.
    // Not for arrays larger than few_most: those stream from the last-level
    // cache, where the passes gain nothing measurable and the longer
    // stretches in the background still cost.
    constexpr unsigned long few_most = 1UL << 18;
    const auto few_groups = [&](unsigned long h) MAPBATCHER_INLINE_LAMBDA {
        return Lay::spread && inner == 1 && h >= block && count / (2 * h) <= 2 && count <= few_most;
    };
    int middle_of[64] = {};  // or the first of the starts
    for (unsigned long h = block, k = 0; h < len; h *= 2, k++) {
        if (few_groups(h)) {
            middle_of[k] = background.add(angle(h), 1.0, 0.0, few_run<P>(h));
            for (unsigned long c = 2; c < P; c++) background.add_more(few_run<P>(h));
        } else if (two_chains(h)) {
            middle_of[k] = background.add(angle(h), 1.0, 0.0, h / 2);
        }
    }

    unsigned long h0 = 1;
    unsigned long first_pass = 1;  // the short passes before it were done with the reversal
    if (inner == 1) {
        if (len >= (1UL << (2 * tile_bits)) && vectors) {
            // The passes shorter than a vector join points that the tiles
            // of the reversal hold in the same lane of neighbouring vectors:
            // they are done there, lane by lane, before the points are
            // stored (pass 1 for two points to a vector; passes 1 and 2 for
            // four; 1, 2 and 4 for eight, at v4).
            // Each group's first root is (1, 0) (first_root_butterflies);
            // the others, each on every lane, at roots[h + j].
            using LT = std::conditional_t<P == 8, L, LF>;
            using LayT = Layout<LT, R>;
            constexpr unsigned long PT = LT::points;
            R roots[2 * PT][LayT::per_root * PT];
            for (unsigned long h = 2; h < PT; h *= 2)
                for (unsigned long j = 1; j < h; j++) {
                    const R* w = table + Lay::pass(h);
                    for (unsigned long m = 0; m < PT; m++) LayT::put(roots[h + j], m, w[Lay::re_at(j)], w[Lay::im_at(j)]);
                }
            auto fuse = [&](Points<PT>(&r)[PT]) MAPBATCHER_INLINE_LAMBDA {
                typename LT::F y[PT];
#pragma GCC unroll 8
                for (unsigned long k = 0; k < PT; k++) std::memcpy(&y[k], &r[k], sizeof y[k]);
                tile_passes<LT, 1>(y, roots);
#pragma GCC unroll 8
                for (unsigned long k = 0; k < PT; k++) std::memcpy(&r[k], &y[k], sizeof r[k]);
            };
            for (unsigned long o = 0; o < outer; o++) reverse_row<PT>(x + 2 * o * len, len, fuse);
            first_pass = PT;
        } else if (len >= (1UL << (2 * tile_bits))) {
            constexpr unsigned long W = Isa::bytes >= 32 ? 4 : 2;
            auto keep = [](Points<W>(&)[W]) MAPBATCHER_INLINE_LAMBDA {};
            for (unsigned long o = 0; o < outer; o++) reverse_row<W>(x + 2 * o * len, len, keep);
        } else {
            // Short rows: the exchanges of one row, found once, for every row.
            std::uint16_t pairs[2 * (1UL << (2 * tile_bits))];
            unsigned long n_pairs = 0;
            unsigned long r = 0;  // i reversed, counted along with i
            for (unsigned long i = 0; i < len; i++) {
                if (r > i) {
                    pairs[n_pairs++] = static_cast<std::uint16_t>(i);
                    pairs[n_pairs++] = static_cast<std::uint16_t>(r);
                }
                unsigned long bit = len >> 1;
                for (; r & bit; bit >>= 1) r ^= bit;
                r |= bit;
            }
            for (unsigned long o = 0; o < outer; o++)
                for (unsigned long k = 0; k < n_pairs; k += 2) swap_points(x + 2 * o * len, pairs[k], pairs[k + 1], 1);
        }
        // Passes shorter than a block, one block at a time (at least two
        // vectors). Rows shorter than a block go a block of rows at a time:
        // a pass's groups never cross a row, so the rows of a block are
        // just more groups, and a call per row would cost more than its
        // few butterflies.
        const unsigned long unit = std::max(block, 2 * P);
        for (unsigned long start = 0; start < count; start += unit)
            for (unsigned long h = first_pass; h < nb; h *= 2) {
                const R* const w = table + Lay::pass(h);
                if (vectors) {
                    pass<L>(x + 2 * start, std::min(unit, count), h, w, background);
                    continue;
                }
                const unsigned long end = start + std::min(unit, count);
                StepperAt<Isa> background_step(background);
                if (background_step.left == 0) {
                    // Nothing in the background: a loop the compiler may widen.
                    for (unsigned long base = start; base < end; base += 2 * h)
                        for (unsigned long j = 0; j < h; j++)
                            butterfly<Isa>(x, base + j, base + j + h, root(w, j));
                    continue;
                }
                for (unsigned long base = start; base < end; base += 2 * h)
                    for (unsigned long j = 0; j < h; j++) {
                        butterfly<Isa>(x, base + j, base + j + h, root(w, j));
                        background_step.step();
                    }
            }
        h0 = nb;
    }
    if (inner > 1 && vectors && len <= column_points / P) {
        // Along a dimension other than the last, every butterfly moves a run
        // of inner points with one root. Columns of K points go through a
        // buffer, rows taken in bit-reversed order, so that all passes run
        // in cache on contiguous data rather than sweeping the array at
        // strides of powers of two. The first and the last pass move the
        // rows in and out.
        if (len < 2) return;
        const unsigned long K = std::min(inner, column_points / len);
        alignas(32) float buffer[2 * column_points];
        std::uint16_t rev[column_points];
        int bits = 0;
        while ((1UL << bits) < len) bits++;
        for (unsigned long r = 0; r < len; r++) rev[r] = static_cast<std::uint16_t>(reverse_bits(r, bits));
        for (unsigned long o = 0; o < outer; o++) {
            float* const slab = x + 2 * o * len * inner;
            for (unsigned long k0 = 0; k0 < inner; k0 += K) {
                const auto reversed = [&](unsigned long r) MAPBATCHER_INLINE_LAMBDA -> const float* {
                    return slab + 2 * (rev[r] * inner + k0);
                };
                const auto in_place = [&](unsigned long r) MAPBATCHER_INLINE_LAMBDA { return slab + 2 * (r * inner + k0); };
                const auto buffered = [&](unsigned long r) MAPBATCHER_INLINE_LAMBDA { return buffer + 2 * r * K; };
                if (len == 2) {  // one pass, and the reversal changes nothing
                    pass_rows<L>(len, 1, K, table, 0, 1, in_place, in_place);
                    continue;
                }
                pass_rows<L>(len, 1, K, table, 0, 1, reversed, buffered);
                for (unsigned long h = 2; h < len / 2; h *= 2)
                    pass_columns<L>(buffer, len, h, K, table + Lay::pass(h), 0, h);
                pass_rows<L>(len, len / 2, K, table + Lay::pass(len / 2), 0, len / 2, buffered, in_place);
            }
        }
        return;
    }
    if (inner > 1) {
        // The same for long columns, or without vectors: the bit reversal
        // first, then each pass sweeps the array, a block of roots at a time,
        // from the table while passes are short, else from the recurrence.
        for (unsigned long o = 0; o < outer; o++) reverse_order(x + 2 * o * len * inner, len, inner);
        for (unsigned long h = 1; h < len; h *= 2) {
            const Rotation rot(angle(h));
            double ur = 1.0, ui = 0.0;
            for (unsigned long j0 = 0; j0 < h; j0 += block) {
                const unsigned long nj = std::min(block, h - j0);
                const R* w = table + Lay::pass(h);
                if (h >= block) {
                    for (unsigned long j = 0; j < nj; j++, rot.advance(ur, ui)) {
                        Lay::put(work, j, ur, ui);
                    }
                    w = work;
                }
                if (vectors) {
                    pass_columns<L>(x, outer * len, h, inner, w, j0, nj);
                    continue;
                }
                for (unsigned long base = 0; base < outer * len; base += 2 * h)
                    for (unsigned long j = 0; j < nj; j++) {
                        const unsigned long p = (base + j0 + j) * inner, q = p + h * inner;
                        for (unsigned long k = 0; k < inner; k++) butterfly<Isa>(x, p + k, q + k, root(w, j));
                    }
            }
        }
        return;
    }
    // Passes of rows longer than a block sweep the array once each, with
    // roots from the recurrence a chunk at a time: the next chunk's roots are
    // drawn while the butterflies of the current one run, a few steps per
    // butterfly vector (enough to finish within the sweep when the pass has
    // several groups). A pass bound by its chain draws two chains at once,
    // the second from the middle found in the background; four1's with one
    // or two groups at the wide levels draw a vector's worth of points
    // (few_groups_pass).
    // Scalar butterflies (four1's double products at the baseline) keep the
    // plain sweep: a chunk of roots drawn, then its butterflies; drawing
    // alongside costs them more than it saves.
    background.finish<Isa>();
    for (unsigned long h = h0, k = 0; h < len; h *= 2, k++) {
        const Rotation rot(angle(h));
        if (!vectors) {
            double ur = 1.0, ui = 0.0;
            for (unsigned long j0 = 0; j0 < h; j0 += block) {
                for (unsigned long j = 0; j < block; j++, rot.advance(ur, ui)) {
                    Lay::put(work, j, ur, ui);
                }
                for (unsigned long base = j0; base < count; base += 2 * h)
                    for (unsigned long j = 0; j < block; j++)
                        butterfly<Isa>(x, base + j, base + j + h, root(work, j));
            }
            continue;
        }
        if constexpr (Lay::spread) {
            if (few_groups(h)) {
                double sr[P] = {1.0}, si[P] = {0.0};
                for (unsigned long c = 1; c < P; c++) {
                    sr[c] = background.stretch[middle_of[k] + static_cast<int>(c) - 1].ur;
                    si[c] = background.stretch[middle_of[k] + static_cast<int>(c) - 1].ui;
                }
                few_groups_pass<L>(x, count, h, rot, sr, si);
                continue;
            }
        }
        if (two_chains(h)) {
            const Stretch& middle = background.stretch[middle_of[k]];
            long_pass<L, R, 2>(x, count, h, rot, middle.ur, middle.ui, vectors, work);
        } else {
            long_pass<L, R, 1>(x, count, h, rot, 0.0, 0.0, vectors, work);
        }
    }
}

// ---- The two complex transforms, built for each dispatch level ----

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

// ---- realft's untangling of the two halves, built for each dispatch level ----
// Pair i (from 2) joins positions a = 2i - 1, b = 2i with their mirrors
// c = N + 3 - 2i, d = N + 4 - 2i by the root (ur, ui): four float steps,
// then each result as a sum of the float terms widened to double and the
// products with the root in double, rounded once. Pairs are independent;
// their roots come from one chain, or from four consecutive stretches of it
// that run side by side.
// rlft3 untangles its rows the same way: the a, b of a pair in one row, its
// c, d in the mirror row (front and back below; the same array in realft).
MAPBATCHER_ALWAYS_INLINE void untangle_pair(float* front, float* back, unsigned long N, float k, unsigned long i,
                                            double ur, double ui)
{
    float* const ab = front + 2 * i - 1;
    float* const cd = back + N + 3 - 2 * i;
    const float er = 0.5f * (ab[0] + cd[0]);
    const float ei = 0.5f * (ab[1] - cd[1]);
    const float dr = -k * (ab[1] + cd[1]);
    const float di = k * (ab[0] - cd[0]);
    ab[0] = static_cast<float>(er + ur * dr - ui * di);
    ab[1] = static_cast<float>(ei + ur * di + ui * dr);
    cd[0] = static_cast<float>(er - ur * dr + ui * di);
    cd[1] = static_cast<float>(-ei + ur * di + ui * dr);
}

// Runs of pairs in the wide vectors: four (in 32 bytes of interleaved
// a, b) at v3 and v4, or eight (in 64) at v4, where the conversions between
// float and double that bound the untangling cost the same per instruction
// at either width.
template <class FL>
struct PairRun;
template <>
struct PairRun<F8> {
    using F = F4;
    using D = D4;
    static constexpr unsigned long pairs = 4;
    // The a's and b's of pairs i.. from their interleaved run, and the c's
    // and d's of the same pairs from the mirror half, which runs backward.
    MAPBATCHER_ALWAYS_INLINE static void split(const F8& v, F4& a, F4& b)
    {
        a = __builtin_shufflevector(v, v, 0, 2, 4, 6);
        b = __builtin_shufflevector(v, v, 1, 3, 5, 7);
    }
    MAPBATCHER_ALWAYS_INLINE static void split_back(const F8& v, F4& c, F4& d)
    {
        c = __builtin_shufflevector(v, v, 6, 4, 2, 0);
        d = __builtin_shufflevector(v, v, 7, 5, 3, 1);
    }
    MAPBATCHER_ALWAYS_INLINE static void join(const F4& a, const F4& b, F8& v)
    {
        v = __builtin_shufflevector(a, b, 0, 4, 1, 5, 2, 6, 3, 7);
    }
    MAPBATCHER_ALWAYS_INLINE static void join_back(const F4& c, const F4& d, F8& v)
    {
        v = __builtin_shufflevector(c, d, 3, 7, 2, 6, 1, 5, 0, 4);
    }
    // Lane by lane: GCC 12 builds __builtin_convertvector here from two halves.
    MAPBATCHER_ALWAYS_INLINE static void to_double(const F4& x, D4& out) { out = D4{x[0], x[1], x[2], x[3]}; }
};
template <>
struct PairRun<F16> {
    using F = F8;
    using D = D8;
    static constexpr unsigned long pairs = 8;
    MAPBATCHER_ALWAYS_INLINE static void split(const F16& v, F8& a, F8& b)
    {
        a = __builtin_shufflevector(v, v, 0, 2, 4, 6, 8, 10, 12, 14);
        b = __builtin_shufflevector(v, v, 1, 3, 5, 7, 9, 11, 13, 15);
    }
    MAPBATCHER_ALWAYS_INLINE static void split_back(const F16& v, F8& c, F8& d)
    {
        c = __builtin_shufflevector(v, v, 14, 12, 10, 8, 6, 4, 2, 0);
        d = __builtin_shufflevector(v, v, 15, 13, 11, 9, 7, 5, 3, 1);
    }
    MAPBATCHER_ALWAYS_INLINE static void join(const F8& a, const F8& b, F16& v)
    {
        v = __builtin_shufflevector(a, b, 0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
    }
    MAPBATCHER_ALWAYS_INLINE static void join_back(const F8& c, const F8& d, F16& v)
    {
        v = __builtin_shufflevector(c, d, 7, 15, 6, 14, 5, 13, 4, 12, 3, 11, 2, 10, 1, 9, 0, 8);
    }
    // GCC 12 widens eight floats as two halves of four (see widen above).
    MAPBATCHER_ALWAYS_INLINE static void to_double(const F8& x, D8& out)
    {
#if MAPBATCHER_X86_DISPATCH && !defined(__clang__)
        __asm__("vcvtps2pd %1, %0" : "=v"(out) : "v"(x));
#else
        out = __builtin_convertvector(x, D8);
#endif
    }
};

// Pairs i.. of a run with roots (ur, ui), lane m doing pair i + m's steps
// in untangle_pair's order. Their a, b run forward from 2i - 1 and their
// c, d backward from N + 4 - 2i. The last term of d's sum, -ei, is widened
// as ei and then negated: both steps are exact, so in either order they
// give the same bits.
template <class Isa, class FL>
MAPBATCHER_ALWAYS_INLINE void untangle_run(float* front, float* back, unsigned long N, float k, unsigned long i,
                                           const typename PairRun<FL>::D& ur, const typename PairRun<FL>::D& ui)
{
    using R = PairRun<FL>;
    using F = typename R::F;
    using D = typename R::D;
    float* const low = front + 2 * i - 1;                         // a, b of pairs i, i+1, ...
    float* const high = back + N + 3 - 2 * (i + R::pairs - 1);  // c, d of the last pair of the run, ..., i
    FL l, h;
    load(l, low);
    load(h, high);
    F va, vb, vc, vd;
    R::split(l, va, vb);
    R::split_back(h, vc, vd);
    const F half = 0.5f - F{}, kk = k - F{}, nk = -k - F{};
    const F er = half * (va + vc), ei = half * (vb - vd), dr = nk * (vb + vd), di = kk * (va - vc);
    D der, dei, ddr, ddi;
    R::to_double(er, der);
    R::to_double(ei, dei);
    R::to_double(dr, ddr);
    R::to_double(di, ddi);
    D urdr = ur * ddr, uidi = ui * ddi, urdi = ur * ddi, uidr = ui * ddr;
    mapbatcher::isa::unfused<Isa>(urdr);
    mapbatcher::isa::unfused<Isa>(uidi);
    mapbatcher::isa::unfused<Isa>(urdi);
    mapbatcher::isa::unfused<Isa>(uidr);
    const F na = __builtin_convertvector(der + urdr - uidi, F);
    const F nb = __builtin_convertvector(dei + urdi + uidr, F);
    const F nc = __builtin_convertvector(der - urdr + uidi, F);
    const F nd = __builtin_convertvector(-dei + urdi + uidr, F);
    R::join(na, nb, l);
    R::join_back(nc, nd, h);
    store(low, l);
    store(high, h);
}

// A chain of roots: pairs first..first+count-1, the first by (ur, ui),
// each next one by the step after.
struct Chain {
    double ur = 1.0, ui = 0.0;
    unsigned long first = 0, count = 0;
};

// The pairs from t on of each of C chains, pair by pair: the chains in
// turn while all have pairs left, then what is left of each. The chains are
// copied out of the array so that they stay in registers.
template <int C>
MAPBATCHER_ALWAYS_INLINE void untangle_rest(float* data, unsigned long N, float k, const Rotation& rot,
                                            const Chain* chains, unsigned long t)
{
    Chain ch[C];
    unsigned long common = chains[0].count;
#pragma GCC unroll 4
    for (int c = 0; c < C; c++) {
        ch[c] = chains[c];
        common = std::min(common, ch[c].count);
    }
    const auto pair = [&](Chain& c, unsigned long u) MAPBATCHER_INLINE_LAMBDA {
        untangle_pair(data, data, N, k, c.first + u, c.ur, c.ui);
        rot.advance(c.ur, c.ui);
    };
    for (; t < common; t++)
#pragma GCC unroll 4
        for (int c = 0; c < C; c++) pair(ch[c], t);
#pragma GCC unroll 4
    for (int c = 0; c < C; c++)
        for (unsigned long u = t; u < ch[c].count; u++) pair(ch[c], u);
}

// Every pair of the chains. Alone, a chain is bound by its steps, each
// waiting for the last; side by side their steps overlap. At the baseline,
// pair by pair. In the wide vectors, a run of pairs at a time (four; eight
// at v4), their roots drawn step by step into the lanes; four chains step
// together, one to a lane of a vector, as Rotation::advance does, their
// steps then turned so that each chain's roots share a vector. The pairs
// that the runs leave go pair by pair, the chains in turn.
template <class Isa>
MAPBATCHER_ALWAYS_INLINE void untangle(float* data, unsigned long N, float k, const Rotation& rot, Chain* chains,
                                       int n_chains)
{
    unsigned long t = 0;
    if constexpr (Lanes<Isa>::wide) {
        if (n_chains == 4) {
            unsigned long most = chains[0].count;
            for (int c = 1; c < 4; c++) most = std::min(most, chains[c].count);
            const D4 cm = {rot.cm, rot.cm, rot.cm, rot.cm}, sn = {rot.sn, rot.sn, rot.sn, rot.sn};
            D4 ur = {chains[0].ur, chains[1].ur, chains[2].ur, chains[3].ur};
            D4 ui = {chains[0].ui, chains[1].ui, chains[2].ui, chains[3].ui};
            // The next steps of the four chains, one vector each.
            const auto draw = [&](int steps, D4* sr, D4* si) MAPBATCHER_INLINE_LAMBDA {
                for (int s = 0; s < steps; s++) {
                    sr[s] = ur;
                    si[s] = ui;
                    advance_lanes<Isa>(ur, ui, cm, sn);
                }
            };
            // Steps s = 0..3 of the four chains, rows of a 4 x 4 block, to
            // the columns: chain c's roots for its pairs t..t+3.
            const auto turn = [](const D4* v, D4* col) MAPBATCHER_INLINE_LAMBDA {
                const D4 t0 = __builtin_shufflevector(v[0], v[1], 0, 4, 2, 6);
                const D4 t1 = __builtin_shufflevector(v[0], v[1], 1, 5, 3, 7);
                const D4 t2 = __builtin_shufflevector(v[2], v[3], 0, 4, 2, 6);
                const D4 t3 = __builtin_shufflevector(v[2], v[3], 1, 5, 3, 7);
                col[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
                col[1] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
                col[2] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
                col[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
            };
            if constexpr (Isa::bytes >= 64)
                for (; t + 8 <= most; t += 8) {
                    D4 sr[8], si[8], cr[8], ci[8];
                    draw(8, sr, si);
                    turn(sr, cr);
                    turn(sr + 4, cr + 4);
                    turn(si, ci);
                    turn(si + 4, ci + 4);
                    for (int c = 0; c < 4; c++) {
                        const D8 r = __builtin_shufflevector(cr[c], cr[c + 4], 0, 1, 2, 3, 4, 5, 6, 7);
                        const D8 i = __builtin_shufflevector(ci[c], ci[c + 4], 0, 1, 2, 3, 4, 5, 6, 7);
                        untangle_run<Isa, F16>(data, data, N, k, chains[c].first + t, r, i);
                    }
                }
            for (; t + 4 <= most; t += 4) {
                D4 sr[4], si[4], cr[4], ci[4];
                draw(4, sr, si);
                turn(sr, cr);
                turn(si, ci);
                for (int c = 0; c < 4; c++) untangle_run<Isa, F8>(data, data, N, k, chains[c].first + t, cr[c], ci[c]);
            }
            for (int c = 0; c < 4; c++) {
                chains[c].ur = ur[c];
                chains[c].ui = ui[c];
            }
        } else if (n_chains == 1) {
            const auto draw = [&rot](double& ur, double& ui, D4& vr, D4& vi) MAPBATCHER_INLINE_LAMBDA {
                for (int m = 0; m < 4; m++) {
                    vr[m] = ur;
                    vi[m] = ui;
                    rot.advance(ur, ui);
                }
            };
            Chain& only = chains[0];
            double ur = only.ur, ui = only.ui;
            for (; t + 4 <= only.count; t += 4) {
                D4 vr, vi;
                draw(ur, ui, vr, vi);
                untangle_run<Isa, F8>(data, data, N, k, only.first + t, vr, vi);
            }
            only.ur = ur;
            only.ui = ui;
        }
    }
    switch (n_chains) {
    case 1: untangle_rest<1>(data, N, k, rot, chains, t); break;
    // No caller takes two chains now; without this case GCC 12 builds the
    // v3 body otherwise, and realft of 2^10 points measured 8% slower.
    case 2: untangle_rest<2>(data, N, k, rot, chains, t); break;
    default: untangle_rest<4>(data, N, k, rot, chains, t); break;
    }
}

void untangle_baseline(float* data, unsigned long N, float k, const Rotation& rot, Chain* chains, int n_chains)
{
    untangle<mapbatcher::isa::Baseline>(data, N, k, rot, chains, n_chains);
}
#if MAPBATCHER_X86_DISPATCH
MAPBATCHER_TARGET_V3 void untangle_v3(float* data, unsigned long N, float k, const Rotation& rot, Chain* chains,
                                      int n_chains)
{
    untangle<mapbatcher::isa::V3>(data, N, k, rot, chains, n_chains);
}
MAPBATCHER_TARGET_V4 void untangle_v4(float* data, unsigned long N, float k, const Rotation& rot, Chain* chains,
                                      int n_chains)
{
    untangle<mapbatcher::isa::V4>(data, N, k, rot, chains, n_chains);
}
#endif

void untangle_halves(float* data, unsigned long N, float k, const Rotation& rot, Chain* chains, int n_chains)
{
    static const auto impl = MAPBATCHER_DISPATCH(untangle);
    impl(data, N, k, rot, chains, n_chains);
}

// ---- rlft3's untangling of its rows, built for each dispatch level ----
// Index i's mirror along a dimension of length len (1-based): the index of
// frequency -(i - 1).
MAPBATCHER_ALWAYS_INLINE long mirror(long i, long len) { return i == 1 ? 1 : len - i + 2; }

// Pairs first..first+n-1 of every row data[i1][i2] (length N) with its
// mirror row, pair first + t by the root (rr[t], ri[t]): the same for every
// plane, so drawn once. No element belongs to two of these pairs, so the
// rows may go in any order.
template <class Isa>
MAPBATCHER_ALWAYS_INLINE void untangle_rows(float*** data, long l1, long l2, unsigned long N, float k,
                                            unsigned long first, unsigned long n, const double* rr,
                                            const double* ri)
{
    for (long i1 = 1; i1 <= l1; i1++) {
        for (long i2 = 1; i2 <= l2; i2++) {
            float* const front = data[i1][i2];
            float* const back = data[mirror(i1, l1)][mirror(i2, l2)];
            unsigned long t = 0;
            if constexpr (Isa::bytes >= 64)
                for (; t + 8 <= n; t += 8) {
                    D8 ur, ui;
                    load(ur, rr + t);
                    load(ui, ri + t);
                    untangle_run<Isa, F16>(front, back, N, k, first + t, ur, ui);
                }
            if constexpr (Lanes<Isa>::wide)
                for (; t + 4 <= n; t += 4) {
                    D4 ur, ui;
                    load(ur, rr + t);
                    load(ui, ri + t);
                    untangle_run<Isa, F8>(front, back, N, k, first + t, ur, ui);
                }
            for (; t < n; t++) untangle_pair(front, back, N, k, first + t, rr[t], ri[t]);
        }
    }
}

void untangle_rows_baseline(float*** data, long l1, long l2, unsigned long N, float k, unsigned long first,
                            unsigned long n, const double* rr, const double* ri)
{
    untangle_rows<mapbatcher::isa::Baseline>(data, l1, l2, N, k, first, n, rr, ri);
}
#if MAPBATCHER_X86_DISPATCH
MAPBATCHER_TARGET_V3 void untangle_rows_v3(float*** data, long l1, long l2, unsigned long N, float k,
                                           unsigned long first, unsigned long n, const double* rr, const double* ri)
{
    untangle_rows<mapbatcher::isa::V3>(data, l1, l2, N, k, first, n, rr, ri);
}
MAPBATCHER_TARGET_V4 void untangle_rows_v4(float*** data, long l1, long l2, unsigned long N, float k,
                                           unsigned long first, unsigned long n, const double* rr, const double* ri)
{
    untangle_rows<mapbatcher::isa::V4>(data, l1, l2, N, k, first, n, rr, ri);
}
#endif

void untangle_planes(float*** data, long l1, long l2, unsigned long N, float k, unsigned long first,
                     unsigned long n, const double* rr, const double* ri)
{
    static const auto impl = MAPBATCHER_DISPATCH(untangle_rows);
    impl(data, l1, l2, N, k, first, n, rr, ri);
}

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

    if (direction == 1) {
        transform_nd(flat, dims, 3, count / 2, 1);
        for (long i1 = 1; i1 <= l1; i1++)
            for (long i2 = 1; i2 <= l2; i2++) {
                nyquist[i1][2 * i2 - 1] = data[i1][i2][1];
                nyquist[i1][2 * i2] = data[i1][i2][2];
            }
    }

    // Each plane's pairs i3 = 1..len3/4 + 1 of every row. Only the first,
    // joined with the Nyquist values, and the middle one, whose two halves
    // are the same elements of self-mirrored rows, share elements across
    // rows: those two keep the order plane by plane, row by row. The pairs
    // between touch elements of their own, so they go row by row, a chunk
    // of roots at a time. Every plane draws the same roots, from (1, 0) at
    // pair 1: they are drawn once.
    for (long i1 = 1; i1 <= l1; i1++) {
        float* const y = nyquist[mirror(i1, l1)];
        for (long i2 = 1; i2 <= l2; i2++) {
            float* const h = data[i1][i2];
            const long m2 = 2 * mirror(i2, l2) - 1;
            const float er = 0.5f * (h[1] + y[m2]);
            const float ei = 0.5f * (h[2] - y[m2 + 1]);
            const float di = k * (h[1] - y[m2]);
            const float dr = -k * (h[2] + y[m2 + 1]);
            h[1] = er + dr;
            h[2] = ei + di;
            y[m2] = er - dr;
            y[m2 + 1] = di - ei;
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
            untangle_planes(data, l1, l2, len3, k, first, n, rr, ri);
        }
        for (long i1 = 1; i1 <= l1; i1++)
            for (long i2 = 1; i2 <= l2; i2++)
                untangle_pair(data[i1][i2], data[mirror(i1, l1)][mirror(i2, l2)], len3, k, middle, ur, ui);
    }

    if (direction == -1) transform_nd(flat, dims, 3, count / 2, -1);
}
