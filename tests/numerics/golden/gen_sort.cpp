// Writes sort.inc, the golden table of sorting and selection, to standard output.
#include "sort_grid.h"

#include <cstdio>

// Prints the sorting table as a C++ array, one row for each case that cases() lists. The opening
// text ends inside the array's initializer, the loop fills it, and the last printf closes it, so
// the three steps must stay in this order.
int main()
{
    std::printf(
        "// The exact final arrangements of sort, sort2 (values, then the companion\n"
        "// holding the original positions), select and select_ushort (the value\n"
        "// returned, then the array) over the grid of sort_grid.h: random,\n"
        "// few-distinct, equal, ascending, descending and organ-pipe keys, keys with\n"
        "// NaN and with both signed zeros, sizes 1 to 65537. Equal keys and companions\n"
        "// end where the stated exchanges put them; callers rely on it. One row per\n"
        "// case in the grid's order; results longer than golden::listed words are\n"
        "// kept as their digest. Written by gen_sort.cpp; rewrite it only for an\n"
        "// intended change of result:\n"
        "//   cmake --build --preset dev --target gen_sort\n"
        "//   build/dev/tests/numerics/golden/gen_sort > tests/numerics/golden/sort.inc\n"
        "static const golden::Row sort_rows[] = {\n");
    // Name and results come from the same case object, which keeps each label with its own row.
    for (const golden::sorting::Case& c : golden::sorting::cases())
        golden::print_row(stdout, c.name(), golden::sorting::run(c));
    std::printf("};\n");
}
