// Writes fft.inc, the golden table of the transforms, to standard output.
#include "fft_grid.h"

#include <cstdio>

// Prints a C++ array definition to standard output: first the comment and opening brace, then one
// row per case, then the closing brace. Each case runs just before its row is written, so rows
// keep the order of cases().
int main()
{
    std::printf(
        "// The exact result bits of four1, realft, fourn and rlft3 over the grid of\n"
        "// fft_grid.h (every power of two up to 2^14 points in one dimension, shapes\n"
        "// with a length of 1 in some dimension, both directions, signed zeros), one\n"
        "// row per case in the grid's order; results longer than golden::listed words\n"
        "// are kept as their digest. Pinned from results checked bit for bit against\n"
        "// an independent model. Written by gen_fft.cpp; rewrite it only for an\n"
        "// intended change of result:\n"
        "//   cmake --build --preset dev --target gen_fft\n"
        "//   build/dev/tests/numerics/golden/gen_fft > tests/numerics/golden/fft.inc\n"
        "static const golden::Row fft_rows[] = {\n");
    // The same case supplies label and result: {256} with direction 3 is labelled "four1 256 dir
    // 3".
    for (const golden::fft::Case& c : golden::fft::cases()) golden::print_row(stdout, c.name(), golden::fft::run(c));
    std::printf("};\n");
}
