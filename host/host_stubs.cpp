// Every host function, as a weak stub that records and prints that it is not
// simulated and returns zero or null. The simulated functions in
// host_functions.cpp are strong definitions of the same names, so the linker
// keeps those and these fill in the rest: the list is written once, in
// plugin/CLZRHostAPI.h.
#include <string>
#include <type_traits>

#include "host/host_double.h"

namespace {

template <class Result>
Result notSimulated(const char* name)
{
    hostdouble::Host& host = hostdouble::host();
    host.trace.push_back(std::string(name) + "() not simulated");
    if (host.out != nullptr) *host.out << "not simulated: " << name << '\n';
    if constexpr (!std::is_void_v<Result>) return Result{};
}

}  // namespace

#pragma GCC diagnostic ignored "-Wunused-parameter"
extern "C" {
#define HOSTDOUBLE_STUB(result, name, parameters) \
    __attribute__((weak)) result name parameters { return notSimulated<result>(#name); }
CLZR_HOST_FUNCTIONS(HOSTDOUBLE_STUB)
#undef HOSTDOUBLE_STUB
}
