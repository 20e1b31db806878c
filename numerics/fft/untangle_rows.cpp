// rlft3's untangling of its rows with their mirror rows, built for each
// dispatch level (cpu_dispatch.h), for the pairs that touch elements of
// their own row only. Relies on untangle.h for the pairs.
#include "numerics/fft/fft_internal.h"
#include "numerics/fft/untangle.h"

namespace mapbatcher::fft {

namespace {

// Pairs first..first+n-1 of rows r0..r1-1 (row r is data[i1][i2] with
// r = (i1 - 1)·l2 + i2 - 1, of length N) with their mirror rows, pair
// first + t by the root (rr[t], ri[t]): the same for every plane, so drawn
// once. No element belongs to two of these pairs, so the rows may go in any
// order, and on any thread.
template <class Isa>
MAPBATCHER_ALWAYS_INLINE void untangle_rows(float*** data, long l1, long l2, unsigned long N, float k,
                                            unsigned long first, unsigned long n, const double* rr,
                                            const double* ri, long r0, long r1)
{
    long i1 = 1 + r0 / l2, i2 = 1 + r0 % l2;
    for (long r = r0; r < r1; r++) {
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
        if (++i2 > l2) {
            i2 = 1;
            i1++;
        }
    }
}

void untangle_rows_baseline(float*** data, long l1, long l2, unsigned long N, float k, unsigned long first,
                            unsigned long n, const double* rr, const double* ri, long r0, long r1)
{
    untangle_rows<mapbatcher::isa::Baseline>(data, l1, l2, N, k, first, n, rr, ri, r0, r1);
}
#if MAPBATCHER_X86_DISPATCH
MAPBATCHER_TARGET_V3 void untangle_rows_v3(float*** data, long l1, long l2, unsigned long N, float k,
                                           unsigned long first, unsigned long n, const double* rr, const double* ri,
                                           long r0, long r1)
{
    untangle_rows<mapbatcher::isa::V3>(data, l1, l2, N, k, first, n, rr, ri, r0, r1);
}
MAPBATCHER_TARGET_V4 void untangle_rows_v4(float*** data, long l1, long l2, unsigned long N, float k,
                                           unsigned long first, unsigned long n, const double* rr, const double* ri,
                                           long r0, long r1)
{
    untangle_rows<mapbatcher::isa::V4>(data, l1, l2, N, k, first, n, rr, ri, r0, r1);
}
#endif

}  // namespace

void untangle_planes(float*** data, long l1, long l2, unsigned long N, float k, unsigned long first,
                     unsigned long n, const double* rr, const double* ri, long r0, long r1)
{
    static const auto impl = MAPBATCHER_DISPATCH(untangle_rows);
    impl(data, l1, l2, N, k, first, n, rr, ri, r0, r1);
}
}  // namespace mapbatcher::fft
