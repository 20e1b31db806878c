// Internal to the transforms: the two-term recurrence that draws the roots
// of unity (Rotation, and advance_lanes for several chains at once), and the
// stretches of it that run in the background of other work (Background, and
// the steppers that take its steps inside a loop of butterflies). Relies on
// fft_internal.h; inlined into each level's body (cpu_dispatch.h).
#pragma once

#include "numerics/fft/fft_internal.h"

#include <cmath>

namespace mapbatcher::fft {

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
}  // namespace mapbatcher::fft
