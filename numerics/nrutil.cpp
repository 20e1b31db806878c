#include "numerics/nrutil.h"
#include "numerics/nrutil_internal.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Handles point before or after their block whenever the lower bound is not 0.
// Forming such a pointer with ordinary pointer arithmetic is undefined, so
// handles and the block addresses recovered from them are computed on
// integers, which wrap, and only the in-range elements are ever dereferenced.
namespace {

template <class T>
T* shifted(T* p, long n)
{
    return reinterpret_cast<T*>(reinterpret_cast<std::uintptr_t>(p) +
                                static_cast<std::uintptr_t>(n) * sizeof(T));
}

// Byte count of [lo..hi] in signed 64-bit arithmetic; a negative count turns
// into a size malloc cannot meet. The blocks already obtained for the same
// array (earlier, then earliest) are given back before the report: the
// default report ends the process either way, and a handler that throws
// must not leave them behind.
template <class T>
T* allocate(long count, const char* failure, void* earlier = nullptr, void* earliest = nullptr)
{
    const long bytes = count * static_cast<long>(sizeof(T));
    auto* block = static_cast<T*>(std::malloc(static_cast<std::size_t>(bytes)));
    if (block == nullptr) {
        std::free(earlier);
        std::free(earliest);
        nrerror(failure);
    }
    return block;
}

template <class T>
T* make_vector(long nl, long nh, const char* failure)
{
    const long bytes = (nh - nl) * static_cast<long>(sizeof(T)) + static_cast<long>(sizeof(T));
    auto* block = static_cast<T*>(std::malloc(static_cast<std::size_t>(bytes)));
    if (block == nullptr) nrerror(failure);
    return shifted(block, -nl);
}

template <class T>
void release_vector(T* v, long nl)
{
    std::free(shifted(v, nl));
}

// Lays rows of ncol elements, starting at first (which is row nrl's column 0
// of the block), into rows[0..nrow-1]; returns the handle.
template <class T>
T** lay_rows(T** rows, T* first, long nrl, long nrh, long ncl, long ncol)
{
    rows[0] = shifted(first, -ncl);
    for (long i = 1; i <= nrh - nrl; i++) rows[i] = shifted(rows[i - 1], ncol);
    return shifted(rows, -nrl);
}

// A matrix or tensor always records its first row (and column) pointer, since
// that is how the releaser finds the blocks; an empty level still gets that one
// slot, so an empty array neither overruns its pointer block nor leaks. A
// negative count stays negative, so that allocate reports it.
long pointer_slots(long count) { return count == 0 ? 1 : count; }

template <class T>
T** make_matrix(long nrl, long nrh, long ncl, long nch)
{
    const long nrow = nrh - nrl + 1, ncol = nch - ncl + 1;
    T** rows = allocate<T*>(pointer_slots(nrow), "allocation failure 1 in matrix()");
    T* data = allocate<T>(nrow * ncol, "allocation failure 2 in matrix()", rows);
    return lay_rows(rows, data, nrl, nrh, ncl, ncol);
}

template <class T>
void release_matrix(T** m, long nrl, long ncl)
{
    T** rows = shifted(m, nrl);
    std::free(shifted(rows[0], ncl));
    std::free(rows);
}

template <class T>
T*** make_tensor(long nrl, long nrh, long ncl, long nch, long ndl, long ndh, const char* fail1,
                 const char* fail2, const char* fail3)
{
    const long nrow = nrh - nrl + 1, ncol = nch - ncl + 1, ndep = ndh - ndl + 1;
    T*** top = allocate<T**>(pointer_slots(nrow), fail1);
    T** ptrs = allocate<T*>(pointer_slots(nrow * ncol), fail2, top);
    top[0] = shifted(ptrs, -ncl);
    T* data = allocate<T>(nrow * ncol * ndep, fail3, ptrs, top);
    ptrs[0] = shifted(data, -ndl);
    // Every (row, column) pair owns the next run of ndep elements, in order.
    for (long k = 1; k < nrow * ncol; k++) ptrs[k] = shifted(ptrs[k - 1], ndep);
    for (long i = 1; i < nrow; i++) top[i] = shifted(top[i - 1], ncol);
    return shifted(top, -nrl);
}

template <class T>
void release_tensor(T*** t, long nrl, long ncl, long ndl)
{
    T*** top = shifted(t, nrl);
    T** ptrs = shifted(top[0], ncl);
    std::free(shifted(ptrs[0], ndl));
    std::free(ptrs);
    std::free(top);
}

}  // namespace

namespace {
thread_local nrerror_handler current_handler = nullptr;
}

nrerror_handler set_nrerror_handler(nrerror_handler handler)
{
    const nrerror_handler previous = current_handler;
    current_handler = handler;
    return previous;
}

void nrerror(char* error_text)
{
    if (current_handler != nullptr) current_handler(error_text);
    std::fputs("Numerical library run-time error...\n", stderr);
    std::fprintf(stderr, "%s\n", error_text);
    std::fputs("...now exiting to system...\n", stderr);
    std::exit(1);
}

void exit_without_report(const char* message)
{
    if (current_handler != nullptr) current_handler(message);
    std::exit(1);
}

namespace mapbatcher_numerics {
// Out of line, so that the class's type information and vtable live in the
// library alone and a throw from it is caught by that type everywhere.
numerics_error::~numerics_error() = default;

void throw_numerics_error(const char* message) { throw numerics_error(message); }
}  // namespace mapbatcher_numerics

float* vector(long nl, long nh) { return make_vector<float>(nl, nh, "allocation failure in vector()"); }
int* ivector(long nl, long nh) { return make_vector<int>(nl, nh, "allocation failure in ivector()"); }
unsigned char* cvector(long nl, long nh)
{
    return make_vector<unsigned char>(nl, nh, "allocation failure in cvector()");
}
unsigned long* lvector(long nl, long nh)
{
    return make_vector<unsigned long>(nl, nh, "allocation failure in lvector()");
}
double* dvector(long nl, long nh) { return make_vector<double>(nl, nh, "allocation failure in dvector()"); }

void free_vector(float* v, long nl, long) { release_vector(v, nl); }
void free_ivector(int* v, long nl, long) { release_vector(v, nl); }
void free_cvector(unsigned char* v, long nl, long) { release_vector(v, nl); }
void free_lvector(unsigned long* v, long nl, long) { release_vector(v, nl); }
void free_dvector(double* v, long nl, long) { release_vector(v, nl); }

// dmatrix and imatrix report under matrix()'s texts, as callers' logs expect.
float** matrix(long nrl, long nrh, long ncl, long nch) { return make_matrix<float>(nrl, nrh, ncl, nch); }
double** dmatrix(long nrl, long nrh, long ncl, long nch) { return make_matrix<double>(nrl, nrh, ncl, nch); }
int** imatrix(long nrl, long nrh, long ncl, long nch) { return make_matrix<int>(nrl, nrh, ncl, nch); }

void free_matrix(float** m, long nrl, long, long ncl, long) { release_matrix(m, nrl, ncl); }
void free_dmatrix(double** m, long nrl, long, long ncl, long) { release_matrix(m, nrl, ncl); }
void free_imatrix(int** m, long nrl, long, long ncl, long) { release_matrix(m, nrl, ncl); }

float** submatrix(float** a, long oldrl, long oldrh, long oldcl, long, long newrl, long newcl)
{
    const long nrow = oldrh - oldrl + 1;
    float** rows = allocate<float*>(nrow, "allocation failure in submatrix()");
    for (long k = 0; k < nrow; k++) rows[k] = shifted(a[oldrl + k], oldcl - newcl);
    return shifted(rows, -newrl);
}

void free_submatrix(float** b, long nrl, long, long, long) { std::free(shifted(b, nrl)); }

float** convert_matrix(float* a, long nrl, long nrh, long ncl, long nch)
{
    const long nrow = nrh - nrl + 1, ncol = nch - ncl + 1;
    float** rows = allocate<float*>(nrow, "allocation failure in convert_matrix()");
    return lay_rows(rows, a, nrl, nrh, ncl, ncol);
}

void free_convert_matrix(float** b, long nrl, long, long, long) { std::free(shifted(b, nrl)); }

float*** f3tensor(long nrl, long nrh, long ncl, long nch, long ndl, long ndh)
{
    return make_tensor<float>(nrl, nrh, ncl, nch, ndl, ndh, "allocation failure 1 in f3tensor()",
                              "allocation failure 2 in f3tensor()", "allocation failure 3 in f3tensor()");
}

unsigned char*** c3tensor(long nrl, long nrh, long ncl, long nch, long ndl, long ndh)
{
    return make_tensor<unsigned char>(nrl, nrh, ncl, nch, ndl, ndh, "allocation failure 1 in c3tensor()",
                                      "allocation failure 2 in c3tensor()",
                                      "allocation failure 3 in c3tensor()");
}

void free_f3tensor(float*** t, long nrl, long, long ncl, long, long ndl, long)
{
    release_tensor(t, nrl, ncl, ndl);
}

void free_c3tensor(unsigned char*** t, long nrl, long, long ncl, long, long ndl, long)
{
    release_tensor(t, nrl, ncl, ndl);
}
