// Writes specfunc.inc, the golden table of the special functions, to
// standard output.
#include "specfunc_grid.h"

#include <cstdio>

// Prints a comment and then the table specfunc_pinned, built from one call of specfunc_run(). The
// grid and the calls live in the included header, so a new input is added there; only the
// describing text and the table's name are set here.
int main()
{
    std::printf(
        "// The exact bits of gammln, betai, betacf, gammq, gser, gcf, erfcc and probks\n"
        "// over the grid of specfunc_grid.h: both sides of the switch points of betai\n"
        "// and gammq, small and large shapes, erfcc across its whole float range and\n"
        "// probks from the series' slowest settling to its underflow. Each float and\n"
        "// double step of these routines shows in these bits. Written by\n"
        "// gen_specfunc.cpp; rewrite it only for an intended change of result:\n"
        "//   cmake --build --preset dev --target gen_specfunc\n"
        "//   build/dev/tests/numerics/golden/gen_specfunc > tests/numerics/golden/specfunc.inc\n");
    golden::print_table(stdout, "specfunc_pinned", golden::specfunc_run());
}
