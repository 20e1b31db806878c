// fuzz::call and the wrappers the linker puts in front of nrerror, exit,
// malloc and free (see fuzz_support.h). Linked into the numeric harnesses
// only: the wrapped nrerror must exist in the link.
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "fuzz_support.h"
#include "numerics/nrutil.h"

// The real functions behind the linker's --wrap; nrerror(const char*) goes
// by its mangled name.
extern "C" {
[[noreturn]] void __real__Z7nrerrorPKc(const char* text);
[[noreturn]] void __real_exit(int status);
void* __real_malloc(std::size_t size);
void __real_free(void* block);
}

namespace fuzz {

const char* const silent_exit_message = "rlft3(): the tensor is not one contiguous block";

namespace {

// The call in progress on this thread, if any.
struct Call {
    std::string label;
    const Named* named;
    unsigned long serial;
};
thread_local Call* current = nullptr;

// Blocks allocated inside calls and not yet released, with the serial of the
// call that allocated them. Only a routine that holds blocks across calls
// (mrqmin's open fit) leaves any behind when it returns; none may be left
// once a fatal report was thrown, since such a throw closes the open fit too.
std::mutex blocks_lock;
std::unordered_map<void*, unsigned long>& blocks()
{
    static auto* map = new std::unordered_map<void*, unsigned long>;  // never destroyed: free may run late
    return *map;
}
unsigned long next_serial = 1;
std::string last_discard;

bool named_report(const Named& named, const std::string& text)
{
    for (const char* report : named.reports)
        if (text == report) return true;
    return named.silent_exit && text == silent_exit_message;
}

}  // namespace

bool call(const std::string& label, const Named& named, void (*body)(void*), void* context)
{
    Call state{label, &named, next_serial++};
    current = &state;
    // Every fatal report of the call is thrown, as a program that installed
    // the ready handler would see it; the default would end the fuzzer.
    const nrerror_handler previous = set_nrerror_handler(mapbatcher_numerics::throw_numerics_error);
    std::string report;
    bool returned = true;
    try {
        body(context);
    } catch (const mapbatcher_numerics::numerics_error& e) {
        returned = false;
        report = e.what();
    }
    set_nrerror_handler(previous);
    current = nullptr;

    std::size_t kept = 0, held = 0;
    {
        std::lock_guard<std::mutex> guard(blocks_lock);
        held = blocks().size();
        for (const auto& [block, serial] : blocks()) kept += serial == state.serial;
    }
    if (returned) {
        if (kept != 0 && !named.keeps_blocks)
            finding(label.c_str(), "returned with " + std::to_string(kept) + " block(s) not released");
        return true;
    }
    if (!named_report(named, report))
        finding(label.c_str(), "fatal report \"" + report + "\", which its header does not name");
    if (held != 0)
        finding(label.c_str(), std::to_string(held) + " block(s) still held after the report \"" + report +
                                   "\" was thrown");
    last_discard = report;
    return false;
}

const char* discarded_by() { return last_discard.c_str(); }

}  // namespace fuzz

extern "C" {

// Inside a call, a report its header does not name is a finding at once, with
// the routine's stack; a named one goes on to the handler, which throws.
[[noreturn]] void __wrap__Z7nrerrorPKc(const char* text)
{
    using namespace fuzz;
    Call* const call = current;
    if (call != nullptr && !named_report(*call->named, text))
        finding(call->label.c_str(), std::string("fatal report \"") + text + "\", which its header does not name");
    __real__Z7nrerrorPKc(text);
}

// With the throwing handler installed no fatal report of a call reaches exit.
[[noreturn]] void __wrap_exit(int status)
{
    using namespace fuzz;
    Call* const call = current;
    if (call == nullptr) __real_exit(status);
    finding(call->label.c_str(), "exit(" + std::to_string(status) + ") inside the call");
}

void* __wrap_malloc(std::size_t size)
{
    using namespace fuzz;
    void* block = __real_malloc(size);
    if (block != nullptr && current != nullptr) {
        std::lock_guard<std::mutex> guard(blocks_lock);
        blocks()[block] = current->serial;
    }
    return block;
}

void __wrap_free(void* block)
{
    using namespace fuzz;
    if (block != nullptr) {
        std::lock_guard<std::mutex> guard(blocks_lock);
        blocks().erase(block);
    }
    __real_free(block);
}

}  // extern "C"
