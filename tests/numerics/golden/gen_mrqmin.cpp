// Writes mrqmin.inc, the golden table of Levenberg-Marquardt fitting, to
// standard output.
#include "mrqmin_grid.h"

#include <cstdio>

// Writes a comment block and then the values of one mrqmin_run() as the table mrqmin_pinned.
// Standard output becomes the table file itself, so any progress or debugging text must go to
// standard error instead.
int main()
{
    std::printf(
        "// The exact bits of a Levenberg-Marquardt trajectory (chi-square, lambda,\n"
        "// parameters and curvature diagonal after every call of mrqmin) and of the\n"
        "// final covariance, fitting a sum of two Gaussians (fgauss) with all\n"
        "// parameters free and with one held, over the data of mrqmin_grid.h.\n"
        "// Written by gen_mrqmin.cpp; rewrite it only for an intended change of\n"
        "// result:\n"
        "//   cmake --build --preset dev --target gen_mrqmin\n"
        "//   build/dev/tests/numerics/golden/gen_mrqmin > tests/numerics/golden/mrqmin.inc\n");
    golden::print_table(stdout, "mrqmin_pinned", golden::mrqmin_run());
}
