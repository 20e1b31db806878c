// Writes running.inc, the golden table of the running correlation and
// regression, to standard output.
#include "running_grid.h"

#include <cstdio>

int main()
{
    std::printf(
        "// The exact bits of the running state (N, Sx, Sy, Vx, Vy, Cxy) and of\n"
        "// pearsn_inc's r and regr_inc's intercept, slope and mean of y after every\n"
        "// pair of the streams of running_grid.h. Written by gen_running.cpp; rewrite\n"
        "// it only for an intended change of result:\n"
        "//   cmake --build --preset dev --target gen_running\n"
        "//   build/dev/tests/numerics/golden/gen_running > tests/numerics/golden/running.inc\n");
    golden::print_table(stdout, "running_pinned", golden::running_run());
}
