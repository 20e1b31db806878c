// Uses something from every installed header, so that a header left out of
// the install, a routine left unexported or a missing include or link flag
// fails here. Exit status 0 when every check holds. The plug-in class lives
// in consumer_plugin.cpp: its name, mapbatcher, is also the namespace of
// numerics_error (numerics/nrutil.h), and one translation unit cannot see
// both.
#include <cmath>
#include <cstdio>
#include <cstring>

// Both include forms: MAPBATCHER_PREFIXED_INCLUDES names each header from
// <prefix>/include (<mapbatcher/numerics/stat.h>), otherwise from
// <prefix>/include/mapbatcher ("numerics/stat.h"); each header finds its
// siblings either way.
#ifdef MAPBATCHER_PREFIXED_INCLUDES
#include <mapbatcher/numerics/stat.h>  // first: it alone must find its siblings
#include <mapbatcher/numerics/dense.h>
#include <mapbatcher/numerics/dispatch.h>
#include <mapbatcher/numerics/fft.h>
#include <mapbatcher/numerics/gaussj.h>
#include <mapbatcher/numerics/jacobi.h>
#include <mapbatcher/numerics/mrqmin.h>
#include <mapbatcher/numerics/nrutil.h>
#include <mapbatcher/numerics/pvalue.h>
#include <mapbatcher/numerics/random.h>
#include <mapbatcher/numerics/running.h>
#include <mapbatcher/numerics/sampletests.h>
#include <mapbatcher/numerics/sort.h>
#include <mapbatcher/numerics/specfunc.h>
#include <mapbatcher/numerics/svd.h>
#include <mapbatcher/numerics/svdfit.h>
#include <mapbatcher/plugin/CLZRAccess.h>
#include <mapbatcher/plugin/CLZRHostAPI.h>
#include <mapbatcher/plugin/CLZRPluginInterface.h>
#else
#include "numerics/dense.h"
#include "numerics/dispatch.h"
#include "numerics/fft.h"
#include "numerics/gaussj.h"
#include "numerics/jacobi.h"
#include "numerics/mrqmin.h"
#include "numerics/nrutil.h"
#include "numerics/pvalue.h"
#include "numerics/random.h"
#include "numerics/running.h"
#include "numerics/sampletests.h"
#include "numerics/sort.h"
#include "numerics/specfunc.h"
#include "numerics/stat.h"
#include "numerics/svd.h"
#include "numerics/svdfit.h"
#include "plugin/CLZRAccess.h"
#include "plugin/CLZRHostAPI.h"
#include "plugin/CLZRPluginInterface.h"
#endif

namespace {

// Written only by check; main turns a nonzero count into exit status 1.
int failures = 0;

void check(bool ok, const char* what)
{
    if (!ok) {
        std::printf("FAILED: %s\n", what);
        ++failures;
    }
}

// One routine of each numerics header at least.
void numericsHalf()
{
    float* v = vector(1, 4);
    v[1] = 3.0f;
    v[2] = 1.0f;
    v[3] = 4.0f;
    v[4] = 2.0f;

    float mean, variance;
    avevar(v, 4, &mean, &variance);
    check(mean == 2.5f, "avevar");
    sort(4, v);
    check(v[1] == 1.0f && v[4] == 4.0f, "sort");
    check(pythag(3.0f, 4.0f) == 5.0f, "pythag");
    check(vector_vector_mult(v + 1, v + 1, 4) == 30.0f, "vector_vector_mult");
    check(gammln(1.0) == 0.0, "gammln");
    check(t_to_p(0.0f, 10) == 1.0f, "t_to_p");
    const char* level = mapbatcher_dispatch_level();
    check(std::strcmp(level, "baseline") == 0 || std::strcmp(level, "v3") == 0 ||
              std::strcmp(level, "v4") == 0 || std::strcmp(level, "portable") == 0,
          "mapbatcher_dispatch_level");

    float n = 0, sx = 0, sy = 0, vx = 0, vy = 0, cxy = 0, r = -2.0f;
    pearsn_inc(1.0f, 2.0f, n, sx, sy, vx, vy, cxy, &r);
    check(n == 1.0f && r == 0.0f, "pearsn_inc");

    long seed = -1;
    const float u = ran1(&seed);
    check(u > 0.0f && u < 1.0f, "ran1");

    float spectrum[] = {0.0f, 1.0f, 0.0f, 1.0f, 0.0f};  // [1..4]: two complex ones
    four1(spectrum, 2, 1);
    check(spectrum[1] == 2.0f && spectrum[3] == 0.0f, "four1");

    float** a = matrix(1, 2, 1, 2);
    float** eigenvectors = matrix(1, 2, 1, 2);
    a[1][1] = 2.0f;
    a[1][2] = 1.0f;
    a[2][2] = 2.0f;
    float eigenvalues[3];
    int rotations;
    jacobi(a, 2, eigenvalues, eigenvectors, &rotations);
    eigsrt(eigenvalues, eigenvectors, 2);
    check(std::fabs(eigenvalues[1] - 3.0f) < 1e-6f && std::fabs(eigenvalues[2] - 1.0f) < 1e-6f, "jacobi");
    a[1][1] = 4.0f;
    gaussj(a, 1, nullptr, 0);
    check(a[1][1] == 0.25f, "gaussj");
    // A fatal report as an exception, caught by its type outside the library.
    bool caught = false;
    try {
        const mapbatcher_numerics::throwing_nrerror_scope throwing;
        a[1][1] = 0.0f;
        gaussj(a, 1, nullptr, 0);
    } catch (const mapbatcher_numerics::numerics_error& e) {
        caught = std::strcmp(e.what(), "gaussj: Singular Matrix-2") == 0;
    }
    check(caught, "numerics_error from gaussj through the throwing handler");
    free_matrix(eigenvectors, 1, 2, 1, 2);
    free_matrix(a, 1, 2, 1, 2);

    fpoly(2.0f, v, 4);
    check(v[4] == 8.0f, "fpoly");
    float params[] = {0.0f, 1.0f, 0.0f, 1.0f}, y, derivs[4];
    fgauss(0.0f, params, &y, derivs, 3);
    check(y == 1.0f, "fgauss");

    free_vector(v, 1, 4);
}

}  // namespace

int plugin_half_failures();                  // consumer_plugin.cpp
extern "C" const char* getPluginVersion();  // plugin/mapbatcher.h

int main()
{
    failures += plugin_half_failures();
    numericsHalf();
    if (failures == 0)
        std::printf("consumer: every check holds (mapbatcher %s, dispatch level %s)\n",
                    getPluginVersion(), mapbatcher_dispatch_level());
    return failures == 0 ? 0 : 1;
}
