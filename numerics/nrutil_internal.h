// Library-internal companion of numerics/nrutil.h: hidden like every name not
// marked for export, and not installed.
#pragma once

// The one fatal path of the numerics without nrerror's report (rlft3 given a
// tensor that is not one contiguous block): hands message to the calling
// thread's handler if one is installed, and otherwise (or when it returns)
// ends the process with status 1, writing nothing.
[[noreturn]] void exit_without_report(const char* message);
