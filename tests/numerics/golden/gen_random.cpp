// Writes random.inc, the golden table of the random deviates, to standard
// output.
#include "random_grid.h"

#include <cstdio>

// Writes a descriptive comment followed by the table random_pinned, filled from a single call of
// random_run(). The comment is fixed text, not derived from the grid, so a changed grid needs its
// wording changed here too.
int main()
{
    std::printf(
        "// The exact bits of ran1's deviates and states after restarts with the\n"
        "// seeds of random_grid.h (magnitudes up to and beyond 2^31 - 1), after a\n"
        "// state pushed to 2^31 - 2, 2^31 - 1 and beyond between calls, and of\n"
        "// gasdev's deviates in pairs. Written by gen_random.cpp; rewrite it only\n"
        "// for an intended change of result:\n"
        "//   cmake --build --preset dev --target gen_random\n"
        "//   build/dev/tests/numerics/golden/gen_random > tests/numerics/golden/random.inc\n");
    golden::print_table(stdout, "random_pinned", golden::random_run());
}
