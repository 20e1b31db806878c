// Writes linalg.inc: the bits of today's results of the linear algebra over
// the inputs of linalg_grid.h. Run it only when a change of result is
// intended, and say in the commit which entries changed and why.
#include "linalg_grid.h"

#include "golden.h"

#include <cstdio>

namespace {

using namespace golden::linalg;

// Turns lists of named inputs into C++ source, one vector of Pinned rows per routine, all inside
// one namespace that main opens and closes. For each case the table template writes the name,
// calls the results function it was given, and prints the returned floats as bit literals. Names
// go between quotes unescaped, so a case name must hold no quote or backslash.
template <class Case, class Results>
void table(const char* name, const std::vector<Case>& cases, Results results)
{
    std::printf("inline const std::vector<Pinned> %s = {\n", name);
    for (const Case& c : cases) {
        std::printf("    {\"%s\", {", c.name.c_str());
        const std::vector<float> out = results(c);
        for (std::size_t k = 0; k < out.size(); k++) {
            // Breaks the line before values 0, 6, 12 and so on: eight values give a line of six
            // and a line of two.
            std::printf(k % 6 == 0 ? "\n        " : " ");
            golden::print(stdout, out[k]);
            std::printf(",");
        }
        std::printf("}},\n");
    }
    std::printf("};\n\n");
}

// Gives the pythag table the one member that table() reads from a case, since its results take no
// input.
struct Grid {
    std::string name;
};

}  // namespace

int main()
{
    std::printf(
        "// Exact bits of the linear algebra's results over the inputs of linalg_grid.h:\n"
        "// svdcmp (U, w, V, then svbksb and svdvar from them), pythag on every pair of\n"
        "// a grid, getInverseMatrixUsingSVD, jacobi (d, V, rotations), gaussj (inverse,\n"
        "// solutions) and svdfit (params, w, V, U, chi^2). Pinned from results checked\n"
        "// bit for bit against an independent model.\n"
        "// Written by gen_linalg.cpp: cmake --build --preset dev --target gen_linalg &&\n"
        "//   build/dev/tests/numerics/golden/gen_linalg > tests/numerics/golden/linalg.inc\n"
        "namespace golden::linalg {\n\n");
    table("svdcmp_pinned", svdcmp_inputs(), svdcmp_results);
    // A single row holds all 21 x 21 = 441 results.
    table("pythag_pinned", std::vector<Grid>{{"every pair of pythag_grid()"}},
          [](const Grid&) { return pythag_results(); });
    table("inverse_pinned", inverse_inputs(), inverse_results);
    table("jacobi_pinned", jacobi_inputs(), jacobi_results);
    table("gaussj_pinned", gaussj_inputs(), gaussj_results);
    table("svdfit_pinned", svdfit_inputs(), svdfit_results);
    std::printf("}  // namespace golden::linalg\n");
    return 0;
}
