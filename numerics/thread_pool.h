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

// The threads a single routine of the library may use: the count the caller
// chose (mapbatcher_set_threads, or MAPBATCHER_THREADS in the environment),
// else 1, so that by default a single routine runs on its caller's thread
// alone.
int single_routine_threads();
// run on single_routine_threads() threads.
void run_single(long count, long grain, const std::function<void(long begin, long end)>& task);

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

namespace mapbatcher::pool {

// A team of threads held for the whole of one routine whose many steps are
// each too short for a wake-up and a join of their own (run above): the
// helpers stay between steps, waiting on a spinning barrier. The routine's
// serial parts run on the leader, the caller's thread; Team::split hands the
// independent pieces of a step to the leader and whatever helpers are there.
// A team of one, or one whose helpers could not be had (another pool call is
// running, a nested call), does every piece on the leader: the same results.
class Team {
public:
    // Runs body(team) on the calling thread with up to threads - 1 helpers
    // from the pool. A fatal report inside body (or inside a piece) unwinds
    // it and is repeated by nrerror on the calling thread once the helpers
    // are done, as run does.
    static void lead(int threads, const std::function<void(Team& team)>& body);

    // Runs task(begin, end) over [0, count) in pieces of piece_length(count)
    // (the last one shorter), one piece for each member, each on one thread;
    // returns when every piece is done. Called by the leader only, inside
    // body.
    void split(long count, const std::function<void(long begin, long end)>& task);
    long piece_length(long count) const;

    // The threads the team was asked for (the leader included).
    int size() const { return size_; }

    struct State;

private:
    Team(State* state, int size) : state_(state), size_(size) {}
    State* state_;
    int size_;
};

}  // namespace mapbatcher::pool
