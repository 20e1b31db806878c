// The fixed seeds of the random deviates' golden table (random.inc), shared
// by the test that checks it and by gen_random, which writes it.
#pragma once

#include "numerics/stat.h"
#include "results.h"

#include <climits>

namespace golden {

// Leaves gasdev with no deviate cached, whatever came before: a call that
// returns a cached deviate does not draw, so the seed shows which happened.
inline void drain_gasdev()
{
    long seed = -1;
    ran1(&seed);
    const long before = seed;
    gasdev(&seed);
    if (seed != before) gasdev(&seed);  // it drew a pair: hand out the second
}

inline Results random_run()
{
    Results run;
    drain_gasdev();
    // Restarts, including magnitudes at and beyond the modulus 2^31 - 1.
    for (long start : {-1L, 0L, -2L, -12345L, -1000000000L, -2147483646L, -2147483647L, -2147483648L,
                       -4294967294L, LONG_MIN}) {
        long seed = start;
        for (int i = 1; i <= 40; i++) run.add(format("ran1 seed %ld draw %d", start, i), ran1(&seed));
        run.add(format("ran1 seed %ld state", start), static_cast<double>(seed));
    }
    // A state pushed to exactly 2^31 - 1, and beyond it, between two calls.
    for (long pushed : {2147483646L, 2147483647L, 2147483648L, 3L * 2147483647L}) {
        long seed = -777;
        for (int i = 0; i < 5; i++) ran1(&seed);
        seed = pushed;
        for (int i = 1; i <= 10; i++) run.add(format("ran1 pushed to %ld draw %d", pushed, i), ran1(&seed));
        run.add(format("ran1 pushed to %ld state", pushed), static_cast<double>(seed));
    }
    for (long start : {-1L, -31337L}) {
        long seed = start;  // gasdev holds nothing: the first draw restarts
        for (int i = 1; i <= 30; i++) run.add(format("gasdev seed %ld draw %d", start, i), gasdev(&seed));
    }
    return run;
}

}  // namespace golden
