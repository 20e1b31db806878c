// realft's untangling of the two halves of its complex transform, built for
// each dispatch level (cpu_dispatch.h): every pair by the roots of one chain,
// or of four chains that run side by side. Relies on untangle.h for the
// pairs and roots.h for the recurrence.
#include "numerics/fft/fft_internal.h"
#include "numerics/fft/roots.h"
#include "numerics/fft/untangle.h"

#include <algorithm>

namespace mapbatcher::fft {

namespace {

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

}  // namespace

void untangle_halves(float* data, unsigned long N, float k, const Rotation& rot, Chain* chains, int n_chains)
{
    static const auto impl = MAPBATCHER_DISPATCH(untangle);
    impl(data, N, k, rot, chains, n_chains);
}
}  // namespace mapbatcher::fft
