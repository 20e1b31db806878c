// One pool of threads for the many-column routines: started on first use,
// resized when the count changes, joined when the library is unloaded (the
// pool is a static object, so its destructor runs at dlclose and at exit).
#include "numerics/thread_pool.h"
#include "numerics/threads.h"
#include "numerics/nrutil.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>
#include <cstdio>
#include <system_error>
#include <thread>
#include <vector>

namespace mapbatcher::pool {

Scratch<float>::Scratch(long n, long lo) : n_(n < 1 ? 1 : n), lo_(lo), p_(vector(lo, lo + n_ - 1)) {}
Scratch<float>::~Scratch() { free_vector(p_, lo_, lo_ + n_ - 1); }

namespace {

int cpus_of_affinity_mask()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return count;
    }
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? static_cast<int>(hardware) : 1;
}

// MAPBATCHER_THREADS when it is a positive integer, else 0; read once.
int threads_from_environment()
{
    static const int count = [] {
        if (const char* text = std::getenv("MAPBATCHER_THREADS")) {
            char* end = nullptr;
            const long value = std::strtol(text, &end, 10);
            if (end != text && *end == '\0' && value > 0) return static_cast<int>(std::min(value, 1024L));
        }
        return 0;
    }();
    return count;
}

// MAPBATCHER_THREADS when it is a positive integer, else the affinity mask;
// read once.
int default_threads()
{
    static const int count = threads_from_environment() > 0 ? threads_from_environment()
                                                            : cpus_of_affinity_mask();
    return count;
}

std::atomic<int> requested_threads{0};  // 0: the default

class Pool;
Pool& the_pool();

thread_local bool inside_task = false;

struct Job {
    const std::function<void(long, long)>* task;
    long count;
    long grain;
    long pieces;
    std::atomic<long> next{0};
    std::atomic<bool> failed{false};
    std::mutex message_mutex;
    char message[1024] = {};  // the first report (std::string would export its members)

    // Takes pieces until none is left or one has failed. The first report
    // wins; the others are dropped with their pieces.
    void work()
    {
        inside_task = true;
        for (;;) {
            if (failed.load(std::memory_order_relaxed)) break;
            const long k = next.fetch_add(1, std::memory_order_relaxed);
            if (k >= pieces) break;
            const long begin = k * grain;
            const long end = std::min(count, begin + grain);
            try {
                (*task)(begin, end);
            } catch (const std::exception& e) {
                fail(e.what());
            } catch (...) {
                fail("unknown failure in a worker thread");
            }
        }
        inside_task = false;
    }

    void fail(const char* text)
    {
        std::lock_guard<std::mutex> lock(message_mutex);
        if (!failed.load()) std::snprintf(message, sizeof message, "%s", text);
        failed.store(true);
    }
};

class Pool {
public:
    ~Pool()
    {
        stop();
        delete workers_;
    }

    // In the child of a fork only the forking thread lives on: the workers
    // (and any lock one of them held) are gone. The child starts over with
    // no workers, the old ones' records left unread.
    void forget_after_fork()
    {
        workers_ = new std::vector<std::thread>;  // the old records are left: their threads are not ours
        new (&mutex_) std::mutex;
        new (&wake_) std::condition_variable;
        new (&done_) std::condition_variable;
        new (&run_mutex) std::mutex;
        job_ = nullptr;
        busy_ = 0;
        left_.store(0);
        stopping_ = false;
    }

    // Runs job on the workers and the calling thread; returns when all are
    // done with it. Holds run_mutex.
    void run(Job& job, int threads)
    {
        resize(threads - 1);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job_ = &job;
            busy_ = static_cast<int>(workers_->size());
            left_.store(busy_, std::memory_order_relaxed);
            generation_++;
            posted_.store(generation_, std::memory_order_release);
        }
        wake_.notify_all();
        job.work();
        // Calls come in runs (a map after a map): the last workers are
        // waited for a moment before sleeping, as they wait for the next job.
        for (int i = 0; i < spins && left_.load(std::memory_order_acquire) != 0; i++) pause();
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return busy_ == 0; });
        job_ = nullptr;
    }

    std::mutex run_mutex;

private:
    void resize(int count)
    {
        static const bool fork_handled =
            pthread_atfork(nullptr, nullptr, [] { the_pool().forget_after_fork(); }) == 0;
        (void)fork_handled;
        if (count == static_cast<int>(workers_->size())) return;
        stop();
        stopping_ = false;
        for (int i = 0; i < count; i++) {
            try {
                workers_->emplace_back([this, seen = generation_] { serve(seen); });
            } catch (const std::system_error&) {
                break;  // fewer threads: the same results, later
            }
        }
    }

    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& worker : *workers_) worker.join();
        workers_->clear();
    }

    void serve(unsigned long seen)
    {
        // A report inside a task becomes an exception, caught by Job::work.
        set_nrerror_handler(mapbatcher_numerics::throw_numerics_error);
        for (;;) {
            Job* job;
            for (int i = 0; i < spins && posted_.load(std::memory_order_acquire) == seen; i++) pause();
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
                if (stopping_) return;
                seen = generation_;
                job = job_;
            }
            job->work();
            std::lock_guard<std::mutex> lock(mutex_);
            left_.fetch_sub(1, std::memory_order_release);
            if (--busy_ == 0) done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::vector<std::thread>* workers_ = new std::vector<std::thread>;
    Job* job_ = nullptr;
    unsigned long generation_ = 0;
    std::atomic<unsigned long> posted_{0};  // generation_, for the spinning workers
    std::atomic<int> left_{0};              // busy_, for the spinning caller
    // About 50 microseconds of spinning before a thread sleeps.
    static constexpr int spins = 2000;
    static void pause()
    {
#if defined(__x86_64__)
        __builtin_ia32_pause();
#endif
    }
    int busy_ = 0;
    bool stopping_ = false;
};

Pool& the_pool()
{
    static Pool pool;
    return pool;
}

}  // namespace

namespace {

void run_on(int threads_wanted, long count, long grain, const std::function<void(long, long)>& task)
{
    if (count <= 0) return;
    if (grain < 1) grain = 1;
    Job job;
    job.task = &task;
    job.count = count;
    job.grain = grain;
    job.pieces = (count - 1) / grain + 1;
    // The pool keeps its size whatever the call: a call of few pieces
    // leaves the surplus workers idle rather than stopping them.
    const int threads = job.pieces > 1 ? threads_wanted : 1;
    {
        // The caller's own pieces report the same way as the workers', so
        // that its handler sees the report only once every work array is gone.
        mapbatcher_numerics::throwing_nrerror_scope reports;
        const bool nested = inside_task;
        Pool& pool = the_pool();
        std::unique_lock<std::mutex> lock(pool.run_mutex, std::defer_lock);
        if (threads > 1 && !nested && lock.try_lock()) {
            pool.run(job, threads);
        } else {
            job.work();
            inside_task = nested;
        }
    }
    if (job.failed.load()) nrerror(job.message);
}

}  // namespace

void run(long count, long grain, const std::function<void(long, long)>& task)
{
    run_on(mapbatcher_threads(), count, grain, task);
}

int single_routine_threads()
{
    const int requested = requested_threads.load();
    if (requested > 0) return requested;
    const int from_environment = threads_from_environment();
    return from_environment > 0 ? from_environment : 1;
}

void run_single(long count, long grain, const std::function<void(long, long)>& task)
{
    run_on(single_routine_threads(), count, grain, task);
}

}  // namespace mapbatcher::pool

void mapbatcher_set_threads(int count) { mapbatcher::pool::requested_threads.store(count > 0 ? count : 0); }

int mapbatcher_threads(void)
{
    const int requested = mapbatcher::pool::requested_threads.load();
    return requested > 0 ? requested : mapbatcher::pool::default_threads();
}

// The team: the leader publishes each step as a ticket, one word of the
// step's number and its number of pieces, one piece for each member. A
// thread owns a piece once it has stamped the piece's claim with the step's
// number (claims only grow, so a thread still on an earlier step claims
// nothing), and stamps its done word when the piece is finished. The step's
// task is read only by a thread owning one of its pieces, and the leader
// rewrites it only after every piece of the step is done, so that no word
// of a step is read while it is written. Each member takes its own piece,
// the same rows step after step, which then stay in its cache; the leader,
// its own piece done, takes over those not begun yet. Each piece's words
// have a cache line of their own: a step then costs a few transfers of
// lines between cores, not a queue of contended updates on one.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#include <memory>

namespace mapbatcher::pool {

struct Team::State {
    static constexpr int piece_bits = 10;
    static constexpr long most_pieces = 1L << piece_bits;

    struct alignas(64) Slot {
        std::atomic<unsigned long long> claim{0};
        std::atomic<unsigned long long> done{0};
    };

    alignas(64) std::atomic<unsigned long long> ticket{0};
    alignas(64) std::atomic<int> joined{1};  // the leader is member 0
    std::atomic<bool> over{false};
    std::atomic<bool> failed{false};
    std::unique_ptr<Slot[]> slots;
    const std::function<void(long, long)>* task = nullptr;
    long count = 0;
    long grain = 1;
    int size = 1;
    std::mutex message_mutex;
    char message[1024] = {};

    explicit State(int members) : slots(new Slot[static_cast<std::size_t>(members)]), size(members) {}

    static unsigned long long step_of(unsigned long long t) { return t >> piece_bits; }
    static long pieces_of(unsigned long long t) { return static_cast<long>(t & (most_pieces - 1)) + 1; }

    bool claim(long k, unsigned long long step)
    {
        unsigned long long c = slots[k].claim.load(std::memory_order_relaxed);
        while (c < step) {
            if (slots[k].claim.compare_exchange_weak(c, step, std::memory_order_acq_rel, std::memory_order_relaxed))
                return true;
        }
        return false;
    }

    void run_piece(long k, unsigned long long step)
    {
        const long begin = k * grain;
        const long end = std::min(count, begin + grain);
        try {
            (*task)(begin, end);
        } catch (const std::exception& e) {
            fail(e.what());
        } catch (...) {
            fail("unknown failure in a worker thread");
        }
        slots[k].done.store(step, std::memory_order_release);
    }

    void fail(const char* text)
    {
        std::lock_guard<std::mutex> lock(message_mutex);
        if (!failed.load()) std::snprintf(message, sizeof message, "%s", text);
        failed.store(true);
    }

    // Serves the steps as member `member` until the leader is over.
    void help()
    {
        const int member = joined.fetch_add(1);
        if (member >= size) return;  // a piece taken after the team was full
        unsigned long long served = 0;
        int idle = 0;
        while (!over.load(std::memory_order_acquire)) {
            const unsigned long long t = ticket.load(std::memory_order_acquire);
            const unsigned long long step = step_of(t);
            if (step != served) {
                served = step;
                if (member < pieces_of(t) && claim(member, step)) run_piece(member, step);
                idle = 0;
                continue;
            }
            pause(idle);
        }
    }

    // The leader's part of a step: its own piece, then every other piece
    // its member has not begun yet (not there, or not awake: on a busy
    // machine a waiting helper may have lost its processor for a while),
    // then the wait for the rest.
    void lead_step(unsigned long long step, long pieces)
    {
        if (claim(0, step)) run_piece(0, step);
        for (long k = 1; k < pieces; k++)
            if (claim(k, step)) run_piece(k, step);
        for (long k = 1; k < pieces; k++) {
            int idle = 0;
            while (slots[k].done.load(std::memory_order_acquire) != step) pause(idle);
        }
    }

    // A short pause while waiting; after a while the thread gives way to
    // others, the machine may be shared.
    static void pause(int& idle)
    {
        if (++idle < 4096) {
#if defined(__x86_64__) || defined(__i386__)
            _mm_pause();
#endif
        } else {
            if (idle > (1 << 30)) idle = 4096;
            std::this_thread::yield();
        }
    }
};

void Team::split(long count, const std::function<void(long, long)>& task)
{
    if (count <= 0) return;
    State& s = *state_;
    const long members = std::min<long>(size_, count);
    if (members <= 1) {
        task(0, count);
        return;
    }
    s.task = &task;
    s.count = count;
    s.grain = (count - 1) / members + 1;
    const long pieces = (count - 1) / s.grain + 1;
    const unsigned long long step = State::step_of(s.ticket.load(std::memory_order_relaxed)) + 1;
    s.ticket.store((step << State::piece_bits) | static_cast<unsigned long long>(pieces - 1),
                   std::memory_order_release);
    s.lead_step(step, pieces);
    if (s.failed.load()) {
        s.failed.store(false);
        nrerror(s.message);
    }
}

long Team::piece_length(long count) const
{
    const long members = std::min<long>(size_, count);
    return members <= 1 ? count : (count - 1) / members + 1;
}

void Team::lead(int threads, const std::function<void(Team&)>& body)
{
    threads = std::max(1, std::min<int>(threads, static_cast<int>(State::most_pieces)));
    std::unique_ptr<State> state(new State(threads));
    Team team(state.get(), threads);
    if (threads == 1) {
        body(team);
        return;
    }
    const std::thread::id leader = std::this_thread::get_id();
    std::atomic<bool> led{false};
    // One piece for each thread: the caller's first one leads, every other
    // helps until the leader is over (a piece taken after that returns at
    // once). Each worker holds at most one piece at a time, so one is left
    // for the caller however many workers there are.
    run_on(threads, threads, 1, [&](long, long) {
        if (std::this_thread::get_id() == leader && !led.exchange(true)) {
            struct Over {
                State& s;
                ~Over() { s.over.store(true, std::memory_order_release); }
            } over{*state};
            body(team);
        } else {
            state->help();
        }
    });
}

}  // namespace mapbatcher::pool
