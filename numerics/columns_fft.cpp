// Fourier transforms of many series of one length. The series are taken in
// blocks of adjacent columns, copied row by row into a small buffer, and
// transformed there side by side in vector lanes, each lane one series: the
// bit reversal moves whole rows, and every butterfly and every untangling
// step is the single routine's, on each lane, with the single routine's roots
// of unity (one chain per pass of the same recurrence, computed once for all
// series).
#include "numerics/columns.h"
#include "numerics/columns_check.h"
#include "numerics/columns_lanes.h"
#include "numerics/fft.h"
#include "numerics/fft/fft_internal.h"
#include "numerics/fft/roots.h"

#include <climits>
#include <cmath>
#include <type_traits>
#include <utility>

namespace {

using mapbatcher::pool::Scratch;
namespace lanes = mapbatcher::lanes;
namespace check = mapbatcher::columns;
namespace simd = mapbatcher::simd;

// The single routines' constants and recurrence of the roots, so that every
// lane draws the very roots the single routine draws.
using mapbatcher::fft::full_turn;
using mapbatcher::fft::half_turn;
using mapbatcher::fft::Rotation;

// A 0-based array from the library's allocators, released on every way out
// (std::vector would export its out-of-line members).
template <class T>
class Array {
public:
    Array() = default;
    ~Array() { release(); }
    Array(const Array&) = delete;
    Array& operator=(const Array&) = delete;
    void resize(unsigned long n)
    {
        release();
        n_ = n;
        if (n_ == 0) return;
        if constexpr (std::is_same_v<T, double>)
            p_ = dvector(0, static_cast<long>(n) - 1);
        else
            p_ = lvector(0, static_cast<long>(n) - 1);
    }
    T& operator[](unsigned long i) const { return p_[i]; }
    const T* data() const { return p_; }
    unsigned long size() const { return n_; }

private:
    void release()
    {
        if (n_ == 0) return;
        if constexpr (std::is_same_v<T, double>)
            free_dvector(p_, 0, static_cast<long>(n_) - 1);
        else
            free_lvector(p_, 0, static_cast<long>(n_) - 1);
        n_ = 0;
    }
    unsigned long n_ = 0;
    T* p_ = nullptr;
};

// What every series shares: the exchanges of the bit reversal and the roots.
struct Plan {
    unsigned long points = 0;             // of the complex transform
    int direction = 1;                    // of the complex transform
    Array<unsigned long> swaps;           // pairs of points
    Array<double> root_r, root_i;         // pass by pass: h roots for half-length h
    // realft's untangling (real only)
    bool real = false;
    bool forward = true;
    float k = 0.0f;
    Array<double> pair_r, pair_i;         // i = 2..N/4
};

void complex_plan(Plan& plan, unsigned long points, int direction)
{
    plan.points = points;
    plan.direction = direction;
    // The bit reversal, as the single routine walks it, on floats 1..2n.
    const unsigned long L = 2 * points;
    // Walked twice: to count the exchanges, then to note them.
    for (int pass = 0; pass < 2; pass++) {
        unsigned long count = 0;
        unsigned long rev = 1;
        for (unsigned long i = 1; i < L; i += 2) {
            if (rev > i) {
                if (pass == 1) {
                    plan.swaps[count] = (rev - 1) / 2;
                    plan.swaps[count + 1] = (i - 1) / 2;
                }
                count += 2;
            }
            unsigned long h = L / 2;
            while (h >= 2 && rev > h) {
                rev -= h;
                h /= 2;
            }
            rev += h;
        }
        if (pass == 0) plan.swaps.resize(count);
    }
    plan.root_r.resize(points > 1 ? points - 1 : 0);
    plan.root_i.resize(plan.root_r.size());
    unsigned long next = 0;
    for (unsigned long h = 1; h < points; h *= 2) {
        const Rotation rot(full_turn / static_cast<double>(2 * h) * direction);
        double ur = 1.0, ui = 0.0;
        for (unsigned long m = 0; m < h; m++) {
            plan.root_r[next] = ur;
            plan.root_i[next] = ui;
            next++;
            rot.advance(ur, ui);
        }
    }
}

using lanes::Wide;
using lanes::widen;
using lanes::narrow;
using lanes::splat_double;

constexpr long block = 16;  // series per buffer: a row of the buffer is one 64-byte line

struct FftArgs {
    const Plan* plan;
    float* data;
    long rows;
    long ld;
    float* buffer;  // rows x block floats
    float* series;  // rows floats, 1-based, for the single routine
    void (*single)(const FftArgs&, long column);
};

using lanes::product;

// The complex transform of the series in lanes at x (row r at x + r * block).
template <class Isa, class T>
MAPBATCHER_ALWAYS_INLINE void complex_lanes(const Plan& p, float* x)
{
    using D = typename Wide<T>::type;
    const unsigned long* s = p.swaps.data();
    for (unsigned long e = 0; e < p.swaps.size(); e += 2) {
        float* a = x + 2 * s[e] * block;
        float* b = x + 2 * s[e + 1] * block;
        const T ar = lanes::get<T>(a), ai = lanes::get<T>(a + block);
        lanes::put(a, lanes::get<T>(b));
        lanes::put(a + block, lanes::get<T>(b + block));
        lanes::put(b, ar);
        lanes::put(b + block, ai);
    }
    const double* rr = p.root_r.data();
    const double* ri = p.root_i.data();
    for (unsigned long h = 1; h < p.points; h *= 2) {
        for (unsigned long m = 0; m < h; m++) {
            const D ur = splat_double<T>(rr[m]);
            const D ui = splat_double<T>(ri[m]);
            for (unsigned long i = m; i < p.points; i += 2 * h) {
                float* P = x + 2 * i * block;
                float* Q = x + 2 * (i + h) * block;
                const D xr = widen(lanes::get<T>(Q)), xi = widen(lanes::get<T>(Q + block));
                D a = ur * xr, b = ui * xi, c = ur * xi, d = ui * xr;
                product<Isa, T>(a);
                product<Isa, T>(b);
                product<Isa, T>(c);
                product<Isa, T>(d);
                const T tr = narrow<T>(a - b);
                const T ti = narrow<T>(c + d);
                const T pr = lanes::get<T>(P), pi = lanes::get<T>(P + block);
                lanes::put(Q, pr - tr);
                lanes::put(Q + block, pi - ti);
                lanes::put(P, pr + tr);
                lanes::put(P + block, pi + ti);
            }
        }
        rr += h;
        ri += h;
    }
}

// realft's untangling of the halves, pair i = 2..N/4 with its mirror.
template <class Isa, class T>
MAPBATCHER_ALWAYS_INLINE void untangle_lanes(const Plan& p, float* x, unsigned long N)
{
    using D = typename Wide<T>::type;
    const T k = lanes::splat<T>(p.k);
    const T minus_k = lanes::splat<T>(-p.k);
    const T half = lanes::splat<T>(0.5f);
    for (unsigned long t = 0; t < p.pair_r.size(); t++) {
        const unsigned long i = t + 2;
        float* A = x + (2 * i - 2) * block;  // positions a = 2i - 1, b = 2i
        float* C = x + (N + 2 - 2 * i) * block;  // positions c = N + 3 - 2i, d = N + 4 - 2i
        const T a = lanes::get<T>(A), b = lanes::get<T>(A + block);
        const T c = lanes::get<T>(C), d = lanes::get<T>(C + block);
        const T er = half * (a + c);
        const T ei = half * (b - d);
        const T dr = minus_k * (b + d);
        const T di = k * (a - c);
        const D ur = splat_double<T>(p.pair_r[t]);
        const D ui = splat_double<T>(p.pair_i[t]);
        const D wer = widen(er), wei = widen(ei), wdr = widen(dr), wdi = widen(di);
        D urdr = ur * wdr, uidi = ui * wdi, urdi = ur * wdi, uidr = ui * wdr;
        product<Isa, T>(urdr);
        product<Isa, T>(uidi);
        product<Isa, T>(urdi);
        product<Isa, T>(uidr);
        lanes::put(A, narrow<T>(wer + urdr - uidi));
        lanes::put(A + block, narrow<T>(wei + urdi + uidr));
        lanes::put(C, narrow<T>(wer - urdr + uidi));
        lanes::put(C + block, narrow<T>(-wei + urdi + uidr));
    }
}

template <class Isa, class T>
MAPBATCHER_ALWAYS_INLINE void transform_lanes(const Plan& p, float* x)
{
    if (!p.real) {
        complex_lanes<Isa, T>(p, x);
        return;
    }
    const unsigned long N = 2 * p.points;
    if (p.forward) complex_lanes<Isa, T>(p, x);
    untangle_lanes<Isa, T>(p, x, N);
    const T x1 = lanes::get<T>(x), x2 = lanes::get<T>(x + block);
    if (p.forward) {
        lanes::put(x, x1 + x2);
        lanes::put(x + block, x1 - x2);
    } else {
        const T half = lanes::splat<T>(0.5f);
        lanes::put(x, half * (x1 + x2));
        lanes::put(x + block, half * (x1 - x2));
        complex_lanes<Isa, T>(p, x);
    }
}

template <class Isa>
MAPBATCHER_ALWAYS_INLINE void fft_lanes(const FftArgs& a, long begin, long end)
{
    using V = typename simd::Floats<Isa>::type;
    constexpr long L = simd::Floats<Isa>::lanes;
    for (long j0 = begin; j0 < end; j0 += block) {
        const long width = end - j0 < block ? end - j0 : block;
        for (long r = 0; r < a.rows; r++)
            for (long c = 0; c < width; c++) a.buffer[r * block + c] = a.data[r * a.ld + j0 + c];
        // A series that ends with a NaN or an infinity anywhere goes through
        // the single routine instead: which NaN (and which sign) a sum of
        // two passes on follows the operand order each level's code picks.
        // x - x is 0 for every finite x and NaN otherwise.
        float spoilt[block];
        auto finish = [&](long c, auto tag) MAPBATCHER_INLINE_LAMBDA {
            using T = decltype(tag);
            transform_lanes<Isa, T>(*a.plan, a.buffer + c);
            T sum{};
            for (long r = 0; r < a.rows; r++) {
                const T v = lanes::get<T>(a.buffer + r * block + c);
                sum = sum + (v - v);
            }
            lanes::put(spoilt + c, sum);
        };
        long c = 0;
        for (; c + L <= width; c += L) finish(c, V{});
        for (; c < width; c++) finish(c, 0.0f);
        bool off[block];
        bool any = false;
        for (long c2 = 0; c2 < width; c2++) {
            off[c2] = spoilt[c2] != 0.0f;
            any = any || off[c2];
        }
        for (long r = 0; r < a.rows; r++) {
            float* to = a.data + r * a.ld + j0;
            const float* from = a.buffer + r * block;
            if (!any)
                for (long c2 = 0; c2 < width; c2++) to[c2] = from[c2];
            else
                for (long c2 = 0; c2 < width; c2++)
                    if (!off[c2]) to[c2] = from[c2];
        }
        if (any)
            for (long c2 = 0; c2 < width; c2++)
                if (off[c2]) a.single(a, j0 + c2);
    }
}

MAPBATCHER_COLUMN_BODIES(fft_lanes, FftArgs)

// Column j through the single routine, in a contiguous copy.
void single_column(const FftArgs& a, long j)
{
    for (long i = 0; i < a.rows; i++) a.series[i + 1] = a.data[i * a.ld + j];
    if (a.plan->real)
        realft(a.series, static_cast<unsigned long>(a.rows), a.plan->forward ? 1 : -1);
    else
        four1(a.series, a.plan->points, a.plan->direction);
    for (long i = 0; i < a.rows; i++) a.data[i * a.ld + j] = a.series[i + 1];
}

void run(const Plan& plan, float* data, long rows, long columns, long ld)
{
    mapbatcher::pool::run(columns, check::grain(columns, 8 * rows), [&](long begin, long end) {
        Scratch<float> buffer(rows * block), series(rows, 1);
        static const auto impl = MAPBATCHER_DISPATCH(fft_lanes);
        impl(FftArgs{&plan, data, rows, ld, buffer.data(), series.data(), single_column}, begin, end);
    });
}

void common_checks(const char* routine, const float* data, long columns, long ld)
{
    check::not_null(routine, "data", data);
    check::not_negative(routine, "columns", columns);
    check::row_length(routine, "ld", ld, columns);
}

}  // namespace

void realft_columns(float* data, unsigned long n_real, long columns, long ld, int direction)
{
    const char* routine = "realft_columns";
    common_checks(routine, data, columns, ld);
    if (columns == 0 || n_real == 0) return;
    // A length the single routine rejects gets its own report, before any
    // series is touched.
    if ((n_real & (n_real - 1)) != 0 || n_real < 2) {
        float probe[3] = {0, 0, 0};
        realft(probe, n_real, direction);
    }
    if (n_real > (1UL << 40)) check::bad_argument(routine, "n_real", "is too large");
    const unsigned long N = n_real;
    Plan plan;
    plan.real = true;
    plan.forward = direction == 1;
    complex_plan(plan, N / 2, plan.forward ? 1 : -1);
    double theta = half_turn / static_cast<double>(N / 2);
    plan.k = plan.forward ? -0.5f : 0.5f;
    if (!plan.forward) theta = -theta;
    const Rotation rot(theta);
    double ur = 1.0 + rot.cm, ui = rot.sn;
    plan.pair_r.resize(N / 4 >= 2 ? N / 4 - 1 : 0);
    plan.pair_i.resize(plan.pair_r.size());
    for (unsigned long i = 2; i <= N / 4; i++) {
        plan.pair_r[i - 2] = ur;
        plan.pair_i[i - 2] = ui;
        rot.advance(ur, ui);
    }
    run(plan, data, static_cast<long>(N), columns, ld);
}

void four1_columns(float* data, unsigned long n_complex, long columns, long ld, int direction)
{
    const char* routine = "four1_columns";
    common_checks(routine, data, columns, ld);
    if (columns == 0 || n_complex == 0) return;
    if ((n_complex & (n_complex - 1)) != 0) {
        float probe[3] = {0, 0, 0};
        four1(probe, n_complex, direction);
    }
    if (n_complex > (1UL << 39)) check::bad_argument(routine, "n_complex", "is too large");
    Plan plan;
    complex_plan(plan, n_complex, direction);
    run(plan, data, static_cast<long>(2 * n_complex), columns, ld);
}
