// Library-internal companion of numerics/nrutil.h: hidden like every name not
// marked for export, and not installed.
#pragma once

// Ends the process with status 1 and writes nothing: the one fatal path of
// the numerics without nrerror's report (rlft3 given a tensor that is not one
// contiguous block).
[[noreturn]] void exit_without_report();
