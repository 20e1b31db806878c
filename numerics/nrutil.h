// Index-range arrays: vectors, matrices and tensors addressed over arbitrary
// integer ranges [lo..hi] through pointers offset from their storage, and
// nrerror, the one routine through which the numerics end the process.
//
// Shapes (every allocator costs one block per level, nothing spare):
//   vector   v[nl..nh]                one block of nh-nl+1 elements
//   matrix   m[nrl..nrh][ncl..nch]    row pointers + one row-major data block
//   tensor   t[nrl..nrh][ncl..nch][ndl..ndh]  top array, pointer block, data
// Rows of a matrix (and the innermost runs of a tensor) follow each other
// without gaps, so a routine may walk the whole array as one flat run starting
// at m[nrl][ncl] (t[nrl][ncl][ndl]).
//
// Give each array back with its matching releaser and the same lower bounds;
// the upper bounds are accepted and not read. Bounds are not validated: a
// range with hi < lo - 1 asks for a negative count, which cannot be met and
// ends in nrerror. Matrices and tensors need at least one row (tensors at
// least one column). The allocators keep no state and are thread-safe as far
// as malloc is. Their elements are not initialised: write each one before
// reading it.
//
// Fatal reports: every unrecoverable condition of the numerics (allocation
// failure, a singular matrix, an iteration limit, ...) goes through nrerror,
// which by default ends the whole process. A program that must survive one
// installs a handler for its thread; the C++ form below turns each report into
// an exception. A report that a handler turns into a throw leaks nothing: an
// allocator gives back the blocks it already had for the failing array, and
// every routine of the numerics releases its work arrays (also when a caller's
// callback throws). The routine's output arrays then hold unspecified values;
// every routine, on any thread, works as in a fresh process afterwards.
#pragma once

#include "mapbatcher_export.h"

#include <stdexcept>

extern "C" {
// Receives the message of a fatal report. It must not return: it throws,
// jumps out or ends the process. If it returns anyway, the default report and
// exit follow.
typedef void (*nrerror_handler)(const char* message);
// Installs handler for the calling thread and returns that thread's previous
// one (null: the default). A null handler restores the default. Each thread
// starts with the default; a handler is not inherited by threads it starts.
MAPBATCHER_EXPORT nrerror_handler set_nrerror_handler(nrerror_handler handler);
}

// Hands the message to the calling thread's handler; by default (and when the
// handler returns) writes "Numerical library run-time error...", the message
// and "...now exiting to system..." as three lines on stderr, then exit(1).
[[noreturn]] MAPBATCHER_EXPORT void nrerror(char* error_text);
// The same for string literals and other const text, which nrerror only reads.
[[noreturn]] inline void nrerror(const char* error_text) { nrerror(const_cast<char*>(error_text)); }

// Not in a namespace mapbatcher: that name is the plug-in's class
// (plugin/mapbatcher.h), and a program may include both headers.
namespace mapbatcher_numerics {

// A fatal report of the numerics as an exception; what() is the report's
// message, exactly as nrerror received it.
class MAPBATCHER_EXPORT numerics_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    ~numerics_error() override;
};

// A handler that throws numerics_error(message).
[[noreturn]] MAPBATCHER_EXPORT void throw_numerics_error(const char* message);

// Installs throw_numerics_error for the current thread for the guard's
// lifetime, then restores the handler it found.
class throwing_nrerror_scope {
public:
    throwing_nrerror_scope() : previous_(set_nrerror_handler(throw_numerics_error)) {}
    ~throwing_nrerror_scope() { set_nrerror_handler(previous_); }
    throwing_nrerror_scope(const throwing_nrerror_scope&) = delete;
    throwing_nrerror_scope& operator=(const throwing_nrerror_scope&) = delete;

private:
    nrerror_handler previous_;
};

}  // namespace mapbatcher_numerics

// Vectors over [nl..nh].
MAPBATCHER_EXPORT float* vector(long nl, long nh);
MAPBATCHER_EXPORT int* ivector(long nl, long nh);
MAPBATCHER_EXPORT unsigned char* cvector(long nl, long nh);
MAPBATCHER_EXPORT unsigned long* lvector(long nl, long nh);
MAPBATCHER_EXPORT double* dvector(long nl, long nh);
MAPBATCHER_EXPORT void free_vector(float* v, long nl, long nh);
MAPBATCHER_EXPORT void free_ivector(int* v, long nl, long nh);
MAPBATCHER_EXPORT void free_cvector(unsigned char* v, long nl, long nh);
MAPBATCHER_EXPORT void free_lvector(unsigned long* v, long nl, long nh);
MAPBATCHER_EXPORT void free_dvector(double* v, long nl, long nh);

// Matrices over [nrl..nrh] x [ncl..nch].
MAPBATCHER_EXPORT float** matrix(long nrl, long nrh, long ncl, long nch);
MAPBATCHER_EXPORT double** dmatrix(long nrl, long nrh, long ncl, long nch);
MAPBATCHER_EXPORT int** imatrix(long nrl, long nrh, long ncl, long nch);
MAPBATCHER_EXPORT void free_matrix(float** m, long nrl, long nrh, long ncl, long nch);
MAPBATCHER_EXPORT void free_dmatrix(double** m, long nrl, long nrh, long ncl, long nch);
MAPBATCHER_EXPORT void free_imatrix(int** m, long nrl, long nrh, long ncl, long nch);

// Views: row-pointer arrays over elements the caller owns; no element is
// copied, writes go to the caller's storage, the releaser frees only the
// row pointers.
// submatrix: view[newrl + k][newcl + d] is a[oldrl + k][oldcl + d] for
// k = 0..oldrh-oldrl; oldch is not read.
MAPBATCHER_EXPORT float** submatrix(float** a, long oldrl, long oldrh, long oldcl, long oldch,
                                    long newrl, long newcl);
MAPBATCHER_EXPORT void free_submatrix(float** b, long nrl, long nrh, long ncl, long nch);
// convert_matrix: view[nrl + r][ncl + c] is a[r * ncol + c] for a row-major block.
MAPBATCHER_EXPORT float** convert_matrix(float* a, long nrl, long nrh, long ncl, long nch);
MAPBATCHER_EXPORT void free_convert_matrix(float** b, long nrl, long nrh, long ncl, long nch);

// Tensors over [nrl..nrh] x [ncl..nch] x [ndl..ndh], one contiguous data block.
MAPBATCHER_EXPORT float*** f3tensor(long nrl, long nrh, long ncl, long nch, long ndl, long ndh);
MAPBATCHER_EXPORT unsigned char*** c3tensor(long nrl, long nrh, long ncl, long nch, long ndl,
                                            long ndh);
MAPBATCHER_EXPORT void free_f3tensor(float*** t, long nrl, long nrh, long ncl, long nch, long ndl,
                                     long ndh);
MAPBATCHER_EXPORT void free_c3tensor(unsigned char*** t, long nrl, long nrh, long ncl, long nch,
                                     long ndl, long ndh);
