// fuzz::call and the wrappers the linker puts in front of nrerror, exit,
// malloc and free (see fuzz_support.h). Linked into the numeric harnesses
// only: the wrapped nrerror must exist in the link.
#include <csetjmp>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "fuzz_support.h"

// The real functions behind the linker's --wrap; nrerror(const char*) goes
// by its mangled name.
extern "C" {
[[noreturn]] void __real__Z7nrerrorPKc(const char* text);
[[noreturn]] void __real_exit(int status);
void* __real_malloc(std::size_t size);
void __real_free(void* block);
}

namespace fuzz {

namespace {

// The call in progress on this thread, if any.
struct Call {
    std::string label;
    const Named* named;
    unsigned long serial;
    std::jmp_buf discard;
};
thread_local Call* current = nullptr;

// Blocks allocated inside calls and not yet released, with the serial of the
// call that allocated them, or orphan once that call was discarded. Orphans
// are released when the next call returns normally; a harness whose routine
// holds blocks across calls (mrqmin's open fit) must first make it let go.
constexpr unsigned long orphan = 0;
std::mutex blocks_lock;
std::unordered_map<void*, unsigned long>& blocks()
{
    static auto* map = new std::unordered_map<void*, unsigned long>;  // never destroyed: free may run late
    return *map;
}
unsigned long next_serial = 1;
const char* last_discard = "";

[[noreturn]] void discard(Call& call, const char* report)
{
    {
        std::lock_guard<std::mutex> guard(blocks_lock);
        for (auto& [block, serial] : blocks())
            if (serial == call.serial) serial = orphan;
    }
    last_discard = report;
    std::longjmp(call.discard, 1);
}

void release_orphans_and_check(const Call& done)
{
    std::size_t kept = 0;
    std::vector<void*> orphans;
    {
        std::lock_guard<std::mutex> guard(blocks_lock);
        for (auto it = blocks().begin(); it != blocks().end();) {
            if (it->second == orphan) {
                orphans.push_back(it->first);
                it = blocks().erase(it);
            } else {
                kept += it->second == done.serial;
                ++it;
            }
        }
    }
    for (void* block : orphans) __real_free(block);
    if (kept != 0 && !done.named->keeps_blocks)
        finding(done.label.c_str(), "returned with " + std::to_string(kept) + " block(s) not released");
}

bool named_report(const Named& named, const char* text)
{
    for (const char* report : named.reports)
        if (std::strcmp(report, text) == 0) return true;
    return false;
}

}  // namespace

bool call(const std::string& label, const Named& named, void (*body)(void*), void* context)
{
    Call state{label, &named, next_serial++, {}};
    if (setjmp(state.discard) != 0) {
        current = nullptr;
        return false;
    }
    current = &state;
    body(context);
    current = nullptr;
    release_orphans_and_check(state);
    return true;
}

const char* discarded_by() { return last_discard; }

}  // namespace fuzz

extern "C" {

[[noreturn]] void __wrap__Z7nrerrorPKc(const char* text)
{
    using namespace fuzz;
    Call* const call = current;
    if (call == nullptr) __real__Z7nrerrorPKc(text);
    if (named_report(*call->named, text)) discard(*call, text);
    finding(call->label.c_str(), std::string("fatal report \"") + text + "\", which its header does not name");
}

[[noreturn]] void __wrap_exit(int status)
{
    using namespace fuzz;
    Call* const call = current;
    if (call == nullptr) __real_exit(status);
    if (status == 1 && call->named->silent_exit) discard(*call, "");
    finding(call->label.c_str(), "exit(" + std::to_string(status) + ") without a report it names");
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
