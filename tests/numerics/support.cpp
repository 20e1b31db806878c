#include "support.h"

// Linked into every numerics test: allocations that cannot succeed must come
// back as null so that the allocators' own failure reports can be tested under
// AddressSanitizer too.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace support {

std::string nrerror_report(const std::string& message)
{
    // AddressSanitizer prints a warning of its own before it refuses a huge
    // request; elsewhere the report must be all that reaches stderr.
#if defined(__SANITIZE_ADDRESS__)
    const std::string start = "(^|\n)";
#else
    const std::string start = "^";
#endif
    return start + "Numerical library run-time error\\.\\.\\.\n" + message +
           "\n\\.\\.\\.now exiting to system\\.\\.\\.\n$";
}

}  // namespace support
