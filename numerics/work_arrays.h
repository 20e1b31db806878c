// Owners of the work arrays a routine takes from the allocators of
// numerics/nrutil.h. Each owner allocates in its constructor and gives the
// array back in its destructor, so that the array is released on every way
// out of the routine: a normal return, a fatal report that the thread's
// handler turns into a throw, and a caller's callback that throws.
// Declaring the owners in the order the routine allocates keeps that order,
// and they release in reverse, as the routines always have.
// Library-internal: hidden like every name not marked for export; not
// installed.
#pragma once

#include "numerics/cpu_dispatch.h"
#include "numerics/nrutil.h"

namespace mapbatcher::detail {

template <class T>
struct vector_allocator;
template <>
struct vector_allocator<float> {
    static float* make(long nl, long nh) { return vector(nl, nh); }
    static void release(float* v, long nl, long nh) { free_vector(v, nl, nh); }
};
template <>
struct vector_allocator<int> {
    static int* make(long nl, long nh) { return ivector(nl, nh); }
    static void release(int* v, long nl, long nh) { free_ivector(v, nl, nh); }
};
template <>
struct vector_allocator<double> {
    static double* make(long nl, long nh) { return dvector(nl, nh); }
    static void release(double* v, long nl, long nh) { free_dvector(v, nl, nh); }
};
template <>
struct vector_allocator<unsigned long> {
    static unsigned long* make(long nl, long nh) { return lvector(nl, nh); }
    static void release(unsigned long* v, long nl, long nh) { free_lvector(v, nl, nh); }
};

// A vector over [nl..nh]; converts to the handle the allocator returned.
template <class T>
class work_vector {
public:
    work_vector(long nl, long nh) : v_(vector_allocator<T>::make(nl, nh)), nl_(nl), nh_(nh) {}
    ~work_vector() { vector_allocator<T>::release(v_, nl_, nh_); }
    work_vector(const work_vector&) = delete;
    work_vector& operator=(const work_vector&) = delete;

    operator T*() const { return v_; }

private:
    T* v_;
    long nl_, nh_;
};

// A float matrix over [nrl..nrh] x [ncl..nch]; converts to its handle.
class work_matrix {
public:
    work_matrix(long nrl, long nrh, long ncl, long nch)
        : m_(matrix(nrl, nrh, ncl, nch)), nrl_(nrl), nrh_(nrh), ncl_(ncl), nch_(nch)
    {
    }
    ~work_matrix() { free_matrix(m_, nrl_, nrh_, ncl_, nch_); }
    work_matrix(const work_matrix&) = delete;
    work_matrix& operator=(const work_matrix&) = delete;

    operator float**() const { return m_; }

private:
    float** m_;
    long nrl_, nrh_, ncl_, nch_;
};

// Runs a release of the caller's choosing when its scope ends, on every way
// out, for arrays the owners above do not fit (views, blocks of several
// arrays). Inlined like the dispatched bodies it serves, with the release
// written as a MAPBATCHER_INLINE_LAMBDA.
template <class F>
class Release {
public:
    MAPBATCHER_ALWAYS_INLINE explicit Release(F release) : release_(release) {}
    MAPBATCHER_ALWAYS_INLINE ~Release() { release_(); }
    Release(const Release&) = delete;
    Release& operator=(const Release&) = delete;

private:
    F release_;
};

}  // namespace mapbatcher::detail
