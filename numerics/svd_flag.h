// Library-internal: svdcmp's no-convergence flag (defined and described in
// numerics/svd/svdcmp.cpp), for the white-box tests that link the library's objects.
// Hidden like every name not marked for export; not installed.
#pragma once

extern thread_local bool NoConvergenceInSVD;
