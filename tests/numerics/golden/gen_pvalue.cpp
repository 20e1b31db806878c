// Writes pvalue.inc, the golden table of the probability conversions, to
// standard output.
#include "pvalue_grid.h"

#include <cstdio>

// Writes the leading comment, then passes everything pvalue_run() returns to print_table in one
// piece. The comment is printed as a format string, so a percent sign added to it must be doubled.
int main()
{
    std::printf(
        "// The exact bits of t_to_p, r_to_p, F_to_p, of every step-halving search\n"
        "// (p_to_t, p_to_r, p_to_F), of p_to_z inside and outside [0, 1], and of\n"
        "// pearsn_prob's r and p over the grid of pvalue_grid.h, including zero\n"
        "// degrees of freedom and constant samples. Written by gen_pvalue.cpp;\n"
        "// rewrite it only for an intended change of result:\n"
        "//   cmake --build --preset dev --target gen_pvalue\n"
        "//   build/dev/tests/numerics/golden/gen_pvalue > tests/numerics/golden/pvalue.inc\n");
    golden::print_table(stdout, "pvalue_pinned", golden::pvalue_run());
}
