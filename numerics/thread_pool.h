// The pool of threads behind the many-column routines (numerics/columns.h).
// Library-internal; the public setter and getter are in numerics/threads.h.
#pragma once

#include <functional>

namespace mapbatcher::pool {

// Runs task(begin, end) over [0, count) in pieces of `grain` (the last one
// shorter), each piece on one thread, on up to mapbatcher_threads() threads,
// the caller's among them; returns when every piece is done. A task must give
// the same result whichever thread runs it. A fatal report (nrerror) inside a
// task stops the pieces not yet started; once every thread has left its
// task, the report is repeated by nrerror on the caller's thread. Tasks must
// release their work arrays when unwound (hold them in Scratch). A call made
// while another is running, or from inside a task, runs on its caller's
// thread alone.
void run(long count, long grain, const std::function<void(long begin, long end)>& task);

// A work vector over [lo..lo+n-1] from the library's allocator (indexed from
// lo), released when the holder goes out of scope, also when a fatal report
// unwinds it.
template <class T>
class Scratch;

template <>
class Scratch<float> {
public:
    explicit Scratch(long n, long lo = 0);
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    float* data() const { return p_; }
    float& operator[](long i) const { return p_[i]; }

private:
    long n_;
    long lo_;
    float* p_;
};

}  // namespace mapbatcher::pool
