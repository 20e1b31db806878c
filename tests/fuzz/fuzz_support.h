// What every fuzz harness shares: arguments read from the fuzzer's bytes, a
// way to call a routine so that a fatal report its header names discards the
// input instead of ending the fuzzer, and the checks that turn a broken
// promise into a finding.
//
// A call runs with the throwing handler of numerics/nrutil.h installed, so
// that each fatal report reaches the harness as an exception, exactly as a
// program that installed the handler sees it.
//
// A finding is a crash, a sanitizer report, a hang (the fuzzer's -timeout),
// a leak (LeakSanitizer's, or a block the routine still holds after its
// report was thrown), a result outside the range its header promises, or a
// fatal report (nrerror, or rlft3's silent exit) that the header does not
// name. A finding aborts, so that libFuzzer keeps the input as a crash-
// artifact.
//
// The harness executables link the numerics objects with
// -Wl,--wrap=_Z7nrerrorPKc,--wrap=exit,--wrap=malloc,--wrap=free: the wrappers
// in fuzz_calls.cpp see every fatal report and every block the routines
// allocate.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

// The fuzzer's bytes as arguments. Once they run out every value is 0.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : provider_(data, size) {}

    // One of `count` cases, 0..count-1.
    unsigned pick(unsigned count);
    template <class T>
    T in(T lo, T hi) { return provider_.ConsumeIntegralInRange<T>(lo, hi); }
    bool flag() { return provider_.ConsumeBool(); }

    // Any float. Small integers (ties, constant samples), ordinary values,
    // values over the whole exponent range and the special values (0, -0,
    // infinities, NaN, extremes, subnormals) come out often; raw bit
    // patterns cover the rest.
    float value();
    // As value(), from a narrower menu: finite, |v| <= 1e6.
    float moderate();
    std::vector<float> values(std::size_t n);
    // An unsigned count: mostly small, sometimes an extreme of its type.
    unsigned long count(unsigned long small_max);

private:
    FuzzedDataProvider provider_;
};

// Fatal ends that a routine's header names for the call at hand: exact texts
// of nrerror reports, and whether an exit(1) without a report is named.
struct Named {
    std::vector<const char*> reports;
    bool silent_exit = false;
    // The routine may keep blocks it allocated past its return (an open fit).
    bool keeps_blocks = false;
};

// What rlft3 hands the handler for a tensor that is not one contiguous block,
// the fault whose default end is a silent exit.
extern const char* const silent_exit_message;

// The report `text` when `condition` holds, else nothing.
inline Named named_if(bool condition, const char* text)
{
    return condition ? Named{{text}} : Named{};
}

// Runs body(); true when it returned. False when it ended in a fatal end
// listed in `named`, thrown by the handler: the input is then discarded and
// nothing the routine wrote may be checked, except what the header promises
// about such an end. Any other fatal end, a block allocated in the call and
// not released when it returns, or any block still held after the throw, is
// a finding, reported under `label` (the routine, perhaps with arguments).
bool call(const std::string& label, const Named& named, void (*body)(void*), void* context);

template <class Body>
bool call(const std::string& label, const Named& named, Body&& body)
{
    return call(label, named, [](void* b) { (*static_cast<Body*>(b))(); }, &body);
}

// The report that ended the last discarded call.
const char* discarded_by();

// Prints "FINDING in <routine>: <what>" and aborts.
[[noreturn]] void finding(const char* routine, const std::string& what);

// A probability: in [0, 1]; NaN only when `nan_allowed`. `arguments` says
// what it was computed from.
void probability(const char* routine, float p, bool nan_allowed, const std::string& arguments);

// True when every value is finite and small enough that squares and sums of
// squares of a few thousand of them stay finite in float: the ordinary data
// for which a statistic must come out as promised, not overflow to NaN.
bool ordinary(const float* first, std::size_t n);
inline bool ordinary(const std::vector<float>& v) { return ordinary(v.data(), v.size()); }

// Same bits (NaN payloads included).
bool same(float a, float b);
bool same(const std::vector<float>& a, const std::vector<float>& b);

// "1.5e-07 (0x1.4p-23)": a value in a finding, exact.
std::string show(float v);

}  // namespace fuzz
