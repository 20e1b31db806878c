// Sorting and selection on 1-based arrays.
//
// Callers (the rank-based sample tests among them) depend on the exact order
// in which equal keys and companion elements end up, so the partitioning
// element, the order of the median-of-three comparisons, the insertion
// threshold and the exchange sequence are fixed and shared by all routines
// here. The median of three also leaves a sentinel at each end of the range:
// values[lo] is not above p and values[hi] not below it, and as every scan
// stops on a comparison that fails, NaN included, no scan leaves lo..hi.
#include "numerics/sort.h"

#include "numerics/cpu_dispatch.h"
#include "numerics/thread_pool.h"
#include "numerics/work_arrays.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <type_traits>
#include <utility>

#include <sys/mman.h>

#if MAPBATCHER_X86_DISPATCH
#include <emmintrin.h>
#endif

namespace {

// Ranges of at most this many elements plus one are finished by insertion.
constexpr unsigned long insertion_span = 7;

// The scans of a partition: from position `from` on (up) or down, the first
// element not below (up) or not above (down) p. The median of three's
// sentinels stop them at hi and lo at the latest. Written as step-then-test
// loops, as the partition had them: GCC 12 lays out the test-first form
// otherwise, and select measured 3 to 4% slower with it.
struct OneByOne {
    template <class T>
    static MAPBATCHER_ALWAYS_INLINE unsigned long up(const T* values, unsigned long from, unsigned long, T p)
    {
        from--;
        do from++; while (values[from] < p);
        return from;
    }
    template <class T>
    static MAPBATCHER_ALWAYS_INLINE unsigned long down(const T* values, unsigned long from, unsigned long, T p)
    {
        from++;
        do from--; while (values[from] > p);
        return from;
    }
};

// The two arrays of sort2 move together; sort moves one and passes nullptr.
template <class T, bool with_companion, class Scans = OneByOne>
struct Ranges {
    T* values;
    float* companion;

    MAPBATCHER_ALWAYS_INLINE void exchange(unsigned long a, unsigned long b) const
    {
        std::swap(values[a], values[b]);
        if constexpr (with_companion) std::swap(companion[a], companion[b]);
    }

    // Orders values[lo], values[lo+1], values[hi] with values[lo+1] the median,
    // after moving the middle element to lo+1.
    MAPBATCHER_ALWAYS_INLINE void median_of_three(unsigned long lo, unsigned long hi) const
    {
        exchange((lo + hi) >> 1, lo + 1);
        if (values[lo] > values[hi]) exchange(lo, hi);
        if (values[lo + 1] > values[hi]) exchange(lo + 1, hi);
        if (values[lo] > values[lo + 1]) exchange(lo, lo + 1);
    }

    // The first exchanges of the partition below, found a block at a time
    // without a branch per element. Until the scans meet, each stops where
    // the values are as they came (the exchanges touch only positions both
    // scans have passed), so the k-th exchange pairs the k-th position from
    // the left that is not below p with the k-th from the right that is not
    // above it: a block of each side is scanned into a mask of its stops,
    // and the masks are paired in order, the left one upward and the right
    // one downward. Exchanges of distinct positions commute, so making them
    // block by block changes nothing. Stops while a whole block still fits
    // between the scanned parts, and leaves i and j at the last pair
    // exchanged, where the one-by-one scans carry on.
    static constexpr unsigned long block = 64;

    // Bit t set where the t-th element scanned stops the scan, t in 0..63:
    // up from at[0] where it is not below p, down from at[0] where it is not
    // above p, NaN included. Both masks are then read from their lowest bit.
    template <bool up>
    static MAPBATCHER_ALWAYS_INLINE std::uint64_t stops(const T* at, T p)
    {
        std::uint64_t mask = 0;
#if MAPBATCHER_X86_DISPATCH
        if constexpr (std::is_same_v<T, float>) {
            typedef float F4 __attribute__((vector_size(16)));
            // The four bits of a vector loaded below at[-t], turned round.
            static constexpr unsigned char turned[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
            const F4 q = F4{} + p;
            for (unsigned long t = 0; t < block; t += 4) {
                F4 v;
                std::memcpy(&v, up ? at + t : at - t - 3, sizeof v);
                const auto found = up ? ~(v < q) : ~(v > q);
                const int bits = _mm_movemask_ps(reinterpret_cast<__m128>(found));
                mask |= static_cast<std::uint64_t>(up ? bits : turned[bits]) << t;
            }
            return mask;
        }
#endif
        for (unsigned long t = 0; t < block; t++)
            mask |= static_cast<std::uint64_t>(up ? !(at[t] < p) : !(at[-static_cast<long>(t)] > p)) << t;
        return mask;
    }

    MAPBATCHER_ALWAYS_INLINE void exchange_in_blocks(unsigned long& i, unsigned long& j, T p) const
    {
        unsigned long left = i + 1, right = j - 1;  // the next position each side scans
        unsigned long left_base = 0, right_base = 0;  // where each side's block starts
        std::uint64_t left_stops = 0, right_stops = 0;  // those not yet paired
        for (;;) {
            if (left_stops == 0) {
                if (left + block > right + 1) return;
                left_base = left;
                left_stops = stops<true>(values + left, p);
                left += block;
                continue;
            }
            if (right_stops == 0) {
                if (right + 1 < left + block) return;
                right_base = right;
                right_stops = stops<false>(values + right, p);
                right -= block;
                continue;
            }
            if (left_stops == ~std::uint64_t{0} && right_stops == left_stops) {
                // Every element stops both scans (runs of keys equal to p).
                for (unsigned long k = 0; k < block; k++) exchange(left_base + k, right_base - k);
                i = left_base + (block - 1);
                j = right_base - (block - 1);
                left_stops = right_stops = 0;
                continue;
            }
            do {
                i = left_base + static_cast<unsigned long>(__builtin_ctzll(left_stops));
                j = right_base - static_cast<unsigned long>(__builtin_ctzll(right_stops));
                exchange(i, j);
                left_stops &= left_stops - 1;
                right_stops &= right_stops - 1;
            } while (left_stops != 0 && right_stops != 0);
        }
    }

    // Partitions lo..hi around p = values[lo+1] and puts p in its final place
    // j; returns j and leaves in i the start of the part above it.
    MAPBATCHER_ALWAYS_INLINE unsigned long partition(unsigned long lo, unsigned long hi, unsigned long& i_out) const
    {
        const T p = values[lo + 1];
        float partner{};
        if constexpr (with_companion) partner = companion[lo + 1];
        unsigned long i = lo + 1;
        unsigned long j = hi;
        if constexpr (std::is_same_v<Scans, OneByOne>) {
            if (hi - lo >= 2 * block) exchange_in_blocks(i, j, p);
        }
        for (;;) {
            i = Scans::up(values, i + 1, hi, p);
            j = Scans::down(values, j - 1, lo, p);
            if (j < i) break;
            exchange(i, j);
        }
        values[lo + 1] = values[j];
        values[j] = p;
        if constexpr (with_companion) {
            companion[lo + 1] = companion[j];
            companion[j] = partner;
        }
        i_out = i;
        return j;
    }

    // Straight insertion; equal keys keep their order.
    void insertion(unsigned long lo, unsigned long hi) const
    {
        for (unsigned long t = lo + 1; t <= hi; t++) {
            const T v = values[t];
            float w{};
            if constexpr (with_companion) w = companion[t];
            unsigned long s = t;
            // s is the hole; lo >= 1 keeps s - 1 from wrapping. Only a
            // predecessor that is not above v stops the walk (NaN does not).
            while (s > lo && !(values[s - 1] <= v)) {
                values[s] = values[s - 1];
                if constexpr (with_companion) companion[s] = companion[s - 1];
                s--;
            }
            values[s] = v;
            if constexpr (with_companion) companion[s] = w;
        }
    }
};

// Non-recursive quicksort. The larger part is pushed and the smaller one
// worked on, so every pending range is less than half the one below it and
// nstack entries hold ranges of up to about 8 * 2^(nstack/2) elements.
template <bool with_companion>
void quicksort(unsigned long n, float* values, float* companion, int nstack,
               const char* overflow)
{
    if (n == 0) return;
    const Ranges<float, with_companion> r{values, companion};
    const mapbatcher::detail::work_vector<int> stack(1, nstack);  // released also on a throw
    int top = 0;
    unsigned long lo = 1;
    unsigned long hi = n;
    for (;;) {
        if (hi - lo < insertion_span) {
            r.insertion(lo, hi);
            if (top == 0) break;
            hi = static_cast<unsigned long>(stack[top]);
            lo = static_cast<unsigned long>(stack[top - 1]);
            top -= 2;
            continue;
        }
        r.median_of_three(lo, hi);
        unsigned long i = 0;
        const unsigned long j = r.partition(lo, hi, i);
        top += 2;
        if (top > nstack) nrerror(overflow);
        if (hi - i + 1 >= j - lo) {
            stack[top] = static_cast<int>(hi);
            stack[top - 1] = static_cast<int>(i);
            hi = j - 1;
        } else {
            stack[top] = static_cast<int>(j - 1);
            stack[top - 1] = static_cast<int>(lo);
            lo = i;
        }
    }
}

// Partitions only the side holding rank k until it is pinned.
template <class T, class Scans = OneByOne>
MAPBATCHER_ALWAYS_INLINE T quickselect(unsigned long k, unsigned long n, T* values)
{
    const Ranges<T, false, Scans> r{values, nullptr};
    unsigned long lo = 1;
    unsigned long hi = n;
    for (;;) {
        if (hi <= lo + 1) {
            if (hi == lo + 1 && values[hi] < values[lo]) r.exchange(lo, hi);
            return values[k];
        }
        r.median_of_three(lo, hi);
        unsigned long i = 0;
        const unsigned long j = r.partition(lo, hi, i);
        if (j >= k) hi = j - 1;
        if (j <= k) lo = i;
    }
}

#if MAPBATCHER_X86_DISPATCH
// The scans of the selections a vector at a time: the same positions as one
// by one, found with a compare and a bit scan instead of a branch per
// element, which pays most on long runs. A vector is loaded only where it
// lies wholly within lo..hi. Compiled for each level by inlining into its
// entry point: 16 bytes at the baseline, 32 bytes at both wide levels.
template <class T, class Isa>
struct VectorScans {
    static constexpr unsigned long bytes = Isa::bytes >= 32 ? 32 : 16;
    static constexpr unsigned long lanes = bytes / sizeof(T);
    typedef T Lanes __attribute__((vector_size(bytes)));

    // The bits of lane l of at[0..lanes-1] (sizeof(T) of them, from bit
    // sizeof(T) * l on) are set where it stops the scan: is not below p (up)
    // or not above it (down), NaN included, as the one by one scans stop on
    // a comparison that fails. The compare is portable; the mask comes from
    // SSE2's byte-mask instruction, one 16-byte half at a time, which every
    // x86-64 level has.
    template <bool up>
    static MAPBATCHER_ALWAYS_INLINE std::uint32_t hits(const T* at, T p)
    {
        Lanes v;
        std::memcpy(&v, at, sizeof v);
        const Lanes q = Lanes{} + p;
        const auto found = up ? ~(v < q) : ~(v > q);
        __m128i half[bytes / 16];
        std::memcpy(half, &found, sizeof half);
        std::uint32_t bytemask = 0;
        for (unsigned long h = 0; h < bytes / 16; h++)
            bytemask |= static_cast<std::uint32_t>(_mm_movemask_epi8(half[h])) << (16 * h);
        return bytemask;
    }
    static MAPBATCHER_ALWAYS_INLINE unsigned long first(std::uint32_t bytemask)
    {
        return static_cast<unsigned long>(__builtin_ctz(bytemask)) / sizeof(T);
    }
    static MAPBATCHER_ALWAYS_INLINE unsigned long last(std::uint32_t bytemask)
    {
        return static_cast<unsigned long>(31 - __builtin_clz(bytemask)) / sizeof(T);
    }

    // Both look at the first element alone first: runs of equal keys stop
    // every scan at once.
    static MAPBATCHER_ALWAYS_INLINE unsigned long up(const T* values, unsigned long from, unsigned long hi, T p)
    {
        if (!(values[from] < p)) return from;
        for (from++; from + lanes - 1 <= hi; from += lanes) {
            if (const std::uint32_t found = hits<true>(values + from, p)) return from + first(found);
        }
        return OneByOne::up(values, from, hi, p);
    }

    static MAPBATCHER_ALWAYS_INLINE unsigned long down(const T* values, unsigned long from, unsigned long lo, T p)
    {
        if (!(values[from] > p)) return from;
        for (from--; from >= lo + lanes - 1; from -= lanes) {
            if (const std::uint32_t found = hits<false>(values + from - (lanes - 1), p))
                return from - (lanes - 1) + last(found);
        }
        return OneByOne::down(values, from, lo, p);
    }
};

unsigned short select_words_baseline(unsigned long k, unsigned long n, unsigned short* values)
{
    return quickselect<unsigned short, VectorScans<unsigned short, mapbatcher::isa::Baseline>>(k, n, values);
}
MAPBATCHER_TARGET_V3 unsigned short select_words_v3(unsigned long k, unsigned long n, unsigned short* values)
{
    return quickselect<unsigned short, VectorScans<unsigned short, mapbatcher::isa::V3>>(k, n, values);
}
MAPBATCHER_TARGET_V4 unsigned short select_words_v4(unsigned long k, unsigned long n, unsigned short* values)
{
    return quickselect<unsigned short, VectorScans<unsigned short, mapbatcher::isa::V4>>(k, n, values);
}
float select_floats_baseline(unsigned long k, unsigned long n, float* values)
{
    return quickselect<float, VectorScans<float, mapbatcher::isa::Baseline>>(k, n, values);
}
MAPBATCHER_TARGET_V3 float select_floats_v3(unsigned long k, unsigned long n, float* values)
{
    return quickselect<float, VectorScans<float, mapbatcher::isa::V3>>(k, n, values);
}
MAPBATCHER_TARGET_V4 float select_floats_v4(unsigned long k, unsigned long n, float* values)
{
    return quickselect<float, VectorScans<float, mapbatcher::isa::V4>>(k, n, values);
}
#else
unsigned short select_words_baseline(unsigned long k, unsigned long n, unsigned short* values)
{
    return quickselect(k, n, values);
}
float select_floats_baseline(unsigned long k, unsigned long n, float* values)
{
    return quickselect(k, n, values);
}
#endif

// What one pass over values[1..n] tells about them.
struct Survey {
    bool unique_order;  // no NaN, and not both +0 and -0
    bool ascending;     // values[t] <= values[t+1] throughout
    bool descending;    // values[t] >= values[t+1] throughout
};

// Four elements a step in portable vector code (SSE at the baseline); the
// flags only ever gather, so the order of the steps is free.
Survey survey(unsigned long n, const float* values)
{
    typedef float F4 __attribute__((vector_size(16)));
    typedef int I4 __attribute__((vector_size(16)));
    I4 nan = {}, positive_zero = {}, negative_zero = {}, up = ~I4{}, down = ~I4{};
    const F4 zero = {};
    unsigned long t = 1;
    // Pairs (values[t + i], values[t + i + 1]) for i = 0..3.
    for (; t + 4 <= n; t += 4) {
        F4 x, y;
        std::memcpy(&x, values + t, sizeof x);
        std::memcpy(&y, values + t + 1, sizeof y);
        const I4 is_zero = x == zero, negative = reinterpret_cast<I4>(x) < 0;
        nan |= x != x;
        positive_zero |= is_zero & ~negative;
        negative_zero |= is_zero & negative;
        up &= x <= y;
        down &= x >= y;
    }
    bool any_nan = false, any_positive_zero = false, any_negative_zero = false, all_up = true, all_down = true;
    for (int i = 0; i < 4; i++) {
        any_nan |= nan[i] != 0;
        any_positive_zero |= positive_zero[i] != 0;
        any_negative_zero |= negative_zero[i] != 0;
        all_up &= up[i] != 0;
        all_down &= down[i] != 0;
    }
    for (; t <= n; t++) {
        const float x = values[t];
        any_nan |= x != x;
        any_positive_zero |= x == 0.0f && !std::signbit(x);
        any_negative_zero |= x == 0.0f && std::signbit(x);
        if (t < n) {
            all_up &= x <= values[t + 1];
            all_down &= x >= values[t + 1];
        }
    }
    return {!any_nan && !(any_positive_zero && any_negative_zero), all_up, all_down};
}

// Float bits mapped onto unsigned integers in the order of the floats: a
// positive float gains the top bit, a negative one has all bits flipped.
// NaN has no place in this order; -0 comes just below +0.
std::uint32_t ordered_key(float v)
{
    std::uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    return u & 0x80000000u ? ~u : u | 0x80000000u;
}

float from_ordered_key(std::uint32_t k)
{
    const std::uint32_t u = k & 0x80000000u ? k & 0x7fffffffu : ~k;
    float v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

// Keys kept in the storage of the floats while they are sorted.
std::uint32_t load_key(const float* at)
{
    std::uint32_t k;
    std::memcpy(&k, at, sizeof k);
    return k;
}

void store_key(float* at, std::uint32_t k) { std::memcpy(at, &k, sizeof k); }

// From this many keys on, the radix passes beat std::sort.
constexpr unsigned long radix_from = 2048;

// The shared radix passes' memory. A large block is asked for in huge
// pages, where the system gives them on request: each pass stores its keys
// to 2048 places per thread at once, far more pages than the address
// caches hold in small pages. (On one thread the benchmark measured huge
// pages slower, 0.97 s against 0.78 s for 1e8 keys, so radix_sort keeps
// small ones, and so do 2 threads: 0.60 s against 0.52 s; at 4 threads
// they are even, at 8 and 15 huge pages gain 20 and 40%.)
constexpr int huge_pages_from = 8;

void* radix_memory(std::size_t bytes)
{
    constexpr std::size_t huge = std::size_t{1} << 21;
    if (bytes < 4 * huge) return std::malloc(bytes);
    void* const p = std::aligned_alloc(huge, (bytes + huge - 1) / huge * huge);
#ifdef MADV_HUGEPAGE
    if (p != nullptr) madvise(p, (bytes + huge - 1) / huge * huge, MADV_HUGEPAGE);  // a refusal costs nothing
#endif
    return p;
}

// Least-significant-digit radix sort of values[0..n-1] by ordered_key: three
// passes of 11, 11 and 10 bits between the array and a buffer, each skipped
// when every key has the same digit. Only for keys whose sorted bits are
// unique (see sort), where it ends with the bits of any correct sort.
// Returns false, having touched nothing, when the buffer cannot be had.
bool radix_sort(unsigned long n, float* values)
{
    constexpr int passes = 3, digit_bits = 11;
    constexpr std::uint32_t buckets = 1u << digit_bits, digit = buckets - 1;
    void* const memory = std::malloc(sizeof(unsigned long) * passes * buckets + sizeof(std::uint32_t) * n);
    if (memory == nullptr) return false;
    auto* const counts = static_cast<unsigned long*>(memory);
    auto* const buffer = reinterpret_cast<std::uint32_t*>(counts + passes * buckets);
    std::fill(counts, counts + passes * buckets, 0UL);

    for (unsigned long t = 0; t < n; t++) {
        const std::uint32_t k = ordered_key(values[t]);
        store_key(values + t, k);
        for (int d = 0; d < passes; d++) counts[d * buckets + ((k >> (digit_bits * d)) & digit)]++;
    }
    bool in_values = true;  // where the keys are between passes
    for (int d = 0; d < passes; d++) {
        unsigned long* const next = counts + d * buckets;  // counts, then where each digit goes next
        const int shift = digit_bits * d;
        const std::uint32_t first = in_values ? load_key(values) : buffer[0];
        if (next[(first >> shift) & digit] == n) continue;
        unsigned long position = 0;
        for (std::uint32_t b = 0; b < buckets; b++) position += std::exchange(next[b], position);
        if (in_values) {
            for (unsigned long t = 0; t < n; t++) {
                const std::uint32_t k = load_key(values + t);
                buffer[next[(k >> shift) & digit]++] = k;
            }
        } else {
            for (unsigned long t = 0; t < n; t++) {
                const std::uint32_t k = buffer[t];
                store_key(values + next[(k >> shift) & digit]++, k);
            }
        }
        in_values = !in_values;
    }
    for (unsigned long t = 0; t < n; t++) values[t] = from_ordered_key(in_values ? load_key(values + t) : buffer[t]);
    std::free(memory);
    return true;
}

// From this many keys on, with a thread count set, the passes are shared.
constexpr unsigned long shared_radix_from = 1UL << 20;

// radix_sort's passes on `threads` threads. Each thread takes one contiguous
// run of the keys and, before each pass, counts that pass's digits in its
// run; a digit's places for the runs follow the runs in order, so each pass
// stays stable and every key lands where one thread puts it.
// Returns false, having touched nothing, when the buffer cannot be had.
MAPBATCHER_NOINLINE bool radix_sort_shared(unsigned long n, float* values, int threads)
{
    constexpr int passes = 3, digit_bits = 11;
    constexpr std::uint32_t buckets = 1u << digit_bits, digit = buckets - 1;
    const unsigned long run = (n + static_cast<unsigned long>(threads) - 1) / static_cast<unsigned long>(threads);
    const unsigned long runs = (n + run - 1) / run;
    const unsigned long per_run = passes * buckets;
    const std::size_t bytes = sizeof(unsigned long) * runs * per_run + sizeof(std::uint32_t) * n;
    void* const memory = threads >= huge_pages_from ? radix_memory(bytes) : std::malloc(bytes);
    if (memory == nullptr) return false;
    auto* const counts = static_cast<unsigned long*>(memory);  // run r's digits at counts + r * per_run
    auto* const buffer = reinterpret_cast<std::uint32_t*>(counts + runs * per_run);
    const auto each_run = [&](const std::function<void(unsigned long r, unsigned long from, unsigned long to)>& work) {
        mapbatcher::pool::run_single(static_cast<long>(runs), 1, [&](long begin, long end) {
            for (long r = begin; r < end; r++) {
                const unsigned long from = static_cast<unsigned long>(r) * run;
                work(static_cast<unsigned long>(r), from, std::min(n, from + run));
            }
        });
    };

    each_run([&, values](unsigned long r, unsigned long from, unsigned long to) {
        unsigned long* const own = counts + r * per_run;
        std::fill(own, own + per_run, 0UL);
        for (unsigned long t = from; t < to; t++) {
            const std::uint32_t k = ordered_key(values[t]);
            store_key(values + t, k);
            for (int d = 0; d < passes; d++) own[d * buckets + ((k >> (digit_bits * d)) & digit)]++;
        }
    });
    bool in_values = true;  // where the keys are between passes
    bool moved = false;
    for (int d = 0; d < passes; d++) {
        const int shift = digit_bits * d;
        const std::uint32_t first = (in_values ? load_key(values) : buffer[0]) >> shift & digit;
        unsigned long same = 0;
        for (unsigned long r = 0; r < runs; r++) same += counts[r * per_run + d * buckets + first];
        if (same == n) continue;
        // A pass moves keys between runs: the runs' counts for the digits
        // after it are counted afresh (their sums, the skip test's, hold).
        if (moved) {
            each_run([&](unsigned long r, unsigned long from, unsigned long to) {
                unsigned long* const own = counts + r * per_run + d * buckets;
                std::fill(own, own + buckets, 0UL);
                if (in_values) {
                    for (unsigned long t = from; t < to; t++) own[(load_key(values + t) >> shift) & digit]++;
                } else {
                    for (unsigned long t = from; t < to; t++) own[(buffer[t] >> shift) & digit]++;
                }
            });
        }
        // Counts, then where each run's next key of each digit goes.
        unsigned long position = 0;
        for (std::uint32_t b = 0; b < buckets; b++)
            for (unsigned long r = 0; r < runs; r++)
                position += std::exchange(counts[r * per_run + d * buckets + b], position);
        each_run([&, shift, values, buffer](unsigned long r, unsigned long from, unsigned long to) {
            // Copies, as the stores through memcpy could reach the captures.
            unsigned long* const next = counts + r * per_run + d * buckets;
            if (in_values) {
                for (unsigned long t = from; t < to; t++) {
                    const std::uint32_t k = load_key(values + t);
                    buffer[next[(k >> shift) & digit]++] = k;
                }
            } else {
                for (unsigned long t = from; t < to; t++) {
                    const std::uint32_t k = buffer[t];
                    store_key(values + next[(k >> shift) & digit]++, k);
                }
            }
        });
        in_values = !in_values;
        moved = true;
    }
    each_run([&](unsigned long, unsigned long from, unsigned long to) {
        for (unsigned long t = from; t < to; t++)
            values[t] = from_ordered_key(in_values ? load_key(values + t) : buffer[t]);
    });
    std::free(memory);
    return true;
}

// radix_sort on the threads the caller chose, where there are several and
// the keys are many enough to pay; false where it did not sort.
MAPBATCHER_NOINLINE bool radix_sort_on_threads(unsigned long n, float* values)
{
    if (n < shared_radix_from) return false;
    const int threads = mapbatcher::pool::single_routine_threads();
    return threads > 1 && radix_sort_shared(n, values, threads);
}

// Without NaN, and without both zeros, keys that compare equal have equal
// bits, so the ascending sequence of bits is unique: every correct sort gives
// the quicksort's (and the heapsort's) result bit for bit, and the fastest
// one may serve. Input already in order, either way round, costs one pass.
// Returns false, having touched nothing, where the order is not unique.
// Out of line and on a 64-byte boundary: where the code before it moved it
// by 16 bytes, the radix passes inlined here measured 2 to 3% slower.
MAPBATCHER_NOINLINE __attribute__((aligned(64))) bool sorted_where_unique(unsigned long n, float* values)
{
    const Survey s = survey(n, values);
    if (!s.unique_order) return false;
    if (s.ascending) return true;
    if (s.descending) {
        // In place by hand: std::reverse's helper would be exported
        // from unoptimised builds (it is not inline).
        for (unsigned long lo = 1, hi = n; lo < hi; lo++, hi--) std::swap(values[lo], values[hi]);
    } else if (n < radix_from || !(radix_sort_on_threads(n, values + 1) || radix_sort(n, values + 1))) {
        std::sort(values + 1, values + n + 1);
    }
    return true;
}

// sort2's pairing is unique where no two keys compare equal and none is NaN:
// then every correct sort moves each companion element with its key. Keys in
// strictly increasing order stay as they are, and in strictly decreasing
// order both arrays turn round, as the quicksort leaves them. Anything else
// returns false, having touched nothing. Stops at the first pair that is in
// neither order, so other input pays for a few comparisons only.
bool paired_where_monotone(unsigned long n, float* values, float* companion)
{
    if (values[1] < values[2]) {
        for (unsigned long t = 2; t < n; t++)
            if (!(values[t] < values[t + 1])) return false;
        return true;
    }
    if (values[1] > values[2]) {
        for (unsigned long t = 2; t < n; t++)
            if (!(values[t] > values[t + 1])) return false;
        for (unsigned long lo = 1, hi = n; lo < hi; lo++, hi--) {
            std::swap(values[lo], values[hi]);
            std::swap(companion[lo], companion[hi]);
        }
        return true;
    }
    return false;
}

// The heapsort proper, for n >= 2. Kept out of line: inlined beside the
// survey, GCC 12 lays its sift loop out otherwise, 1 to 2% slower.
MAPBATCHER_NOINLINE void heapsort(unsigned long n, float* values)
{
    unsigned long l = n / 2 + 1;
    unsigned long r = n;
    for (;;) {
        float v;
        if (l > 1) {
            v = values[--l];  // still building the max-heap
        } else {
            v = values[r];  // the top goes to the end of the heap
            values[r] = values[1];
            if (--r == 1) {
                values[1] = v;
                return;
            }
        }
        unsigned long i = l;
        unsigned long m = 2 * l;
        while (m <= r) {
            if (m < r && values[m] < values[m + 1]) m++;
            if (!(v < values[m])) break;
            values[i] = values[m];
            i = m;
            m = 2 * m;
        }
        values[i] = v;
    }
}

}  // namespace

void sort(unsigned long n, float* values)
{
    if (n >= 2 && sorted_where_unique(n, values)) return;
    quicksort<false>(n, values, nullptr, 60, "NSTACK too small in sort.");
}

void sort2(unsigned long n, float* values, float* companion)
{
    if (n >= 2 && paired_where_monotone(n, values, companion)) return;
    quicksort<true>(n, values, companion, 50, "NSTACK too small in sort2.");
}

void hpsort(unsigned long n, float* values)
{
    if (n < 2 || sorted_where_unique(n, values)) return;
    heapsort(n, values);
}

float select(unsigned long k, unsigned long n, float* values)
{
    static const auto impl = MAPBATCHER_DISPATCH(select_floats);
    return impl(k, n, values);
}

unsigned short select_ushort(unsigned long k, unsigned long n, unsigned short* values)
{
    static const auto impl = MAPBATCHER_DISPATCH(select_words);
    return impl(k, n, values);
}
