// Writes sampletests.inc, the golden table of the sample tests, to standard
// output.
#include "sampletests_grid.h"

#include <cstdio>

// Emits the comment that heads the table, then the results of sampletests_run() under the name
// sampletests_pinned. The comment goes out first because both calls write to the same stream and
// their order is the order in the file.
int main()
{
    std::printf(
        "// The exact bits of avevar, ttest, tutest, pearsn, spear, fit, kstwo and\n"
        "// crank over the samples of sampletests_grid.h: offset and uneven samples,\n"
        "// ties, one or two constant samples (with exact and with inexact float\n"
        "// means) and a single value. Written by gen_sampletests.cpp; rewrite it\n"
        "// only for an intended change of result:\n"
        "//   cmake --build --preset dev --target gen_sampletests\n"
        "//   build/dev/tests/numerics/golden/gen_sampletests > tests/numerics/golden/sampletests.inc\n");
    golden::print_table(stdout, "sampletests_pinned", golden::sampletests_run());
}
