// Sorting and selection on 1-based arrays.
//
// Callers (the rank-based sample tests among them) depend on the exact order
// in which equal keys and companion elements end up, so the partitioning
// element, the order of the median-of-three comparisons, the insertion
// threshold and the exchange sequence are fixed and shared by all routines
// here. The median of three also leaves a sentinel at each end of the range:
// values[lo] is not above p and values[hi] not below it, and as every scan
// stops on a comparison that fails, NaN included, no scan leaves lo..hi.
#include "numerics/stat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

// Ranges of at most this many elements plus one are finished by insertion.
constexpr unsigned long insertion_span = 7;

// The two arrays of sort2 move together; sort moves one and passes nullptr.
template <class T, bool with_companion>
struct Ranges {
    T* values;
    float* companion;

    void exchange(unsigned long a, unsigned long b) const
    {
        std::swap(values[a], values[b]);
        if constexpr (with_companion) std::swap(companion[a], companion[b]);
    }

    // Orders values[lo], values[lo+1], values[hi] with values[lo+1] the median,
    // after moving the middle element to lo+1.
    void median_of_three(unsigned long lo, unsigned long hi) const
    {
        exchange((lo + hi) >> 1, lo + 1);
        if (values[lo] > values[hi]) exchange(lo, hi);
        if (values[lo + 1] > values[hi]) exchange(lo + 1, hi);
        if (values[lo] > values[lo + 1]) exchange(lo, lo + 1);
    }

    // Partitions lo..hi around p = values[lo+1] and puts p in its final place
    // j; returns j and leaves in i the start of the part above it.
    unsigned long partition(unsigned long lo, unsigned long hi, unsigned long& i_out) const
    {
        const T p = values[lo + 1];
        float partner{};
        if constexpr (with_companion) partner = companion[lo + 1];
        unsigned long i = lo + 1;
        unsigned long j = hi;
        for (;;) {
            do i++; while (values[i] < p);
            do j--; while (values[j] > p);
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
    int* stack = ivector(1, nstack);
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
    free_ivector(stack, 1, nstack);
}

// Partitions only the side holding rank k until it is pinned.
template <class T>
T quickselect(unsigned long k, unsigned long n, T* values)
{
    const Ranges<T, false> r{values, nullptr};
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

}  // namespace

// Without NaN, and without both zeros, keys that compare equal have equal
// bits, so the ascending sequence of bits is unique: every correct sort gives
// the quicksort's result bit for bit, and the fastest one may serve. Input
// already in order, either way round, costs one pass.
void sort(unsigned long n, float* values)
{
    if (n >= 2) {
        const Survey s = survey(n, values);
        if (s.unique_order) {
            if (s.ascending) return;
            if (s.descending) std::reverse(values + 1, values + n + 1);
            else std::sort(values + 1, values + n + 1);
            return;
        }
    }
    quicksort<false>(n, values, nullptr, 60, "NSTACK too small in sort.");
}

void sort2(unsigned long n, float* values, float* companion)
{
    quicksort<true>(n, values, companion, 50, "NSTACK too small in sort2.");
}

void hpsort(unsigned long n, float* values)
{
    if (n < 2) return;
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

float select(unsigned long k, unsigned long n, float* values)
{
    return quickselect(k, n, values);
}

unsigned short select_ushort(unsigned long k, unsigned long n, unsigned short* values)
{
    return quickselect(k, n, values);
}
