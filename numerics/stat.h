// Single-precision numerics: dense matrix helpers, linear algebra, special
// functions, probability conversions, running and sample statistics, sorting
// and selection, random deviates, Fourier transforms and fitting.
//
// Conventions shared by every routine of the topic headers below:
// - Data are float. Where a routine carries a step out in double and rounds
//   back, its comment says so; results depend on that mix, bit for bit.
// - Arrays are index-range arrays (numerics/nrutil.h), 1-based (1..n) unless a
//   routine says 0-based. The caller owns every array it passes.
// - No error codes: degenerate input yields a defined value; unrecoverable
//   conditions end the process through nrerror (three lines on stderr, exit 1)
//   unless the calling thread installed a handler (set_nrerror_handler). When
//   the handler throws, or a caller's callback does, the exception passes
//   through the routine, which releases every work array it took; the arrays
//   the routine was writing (its outputs, and inputs it changes in place)
//   then hold unspecified values, and every routine afterwards gives the bits
//   it gives in a fresh process (mrqmin's open fit is closed).
// - Thread safety: every routine may run on several threads at once on
//   distinct arrays. svdcmp's no-convergence flag and mrqmin's open fit are
//   kept per thread [per-thread state]. ran1 and gasdev share one stream in
//   the whole process [process-wide state]: they must never be called from
//   two threads at once, not even with distinct seed variables.
// - Threads of their own: the many-column routines (columns.h) share each
//   call among the library's pool (threads.h). The single routines run on
//   the calling thread alone unless the caller has set a thread count; then
//   a large call of fourn, rlft3, four1, matrix_matrix_mult, gaussj or
//   svdcmp (and so getInverseMatrixUsingSVD) shares its work too. Every
//   result keeps its bits at every count.
#pragma once

#include "nrutil.h"

#include "dense.h"
#include "svd.h"
#include "jacobi.h"
#include "specfunc.h"
#include "pvalue.h"
#include "running.h"
#include "sampletests.h"
#include "sort.h"
#include "random.h"
#include "fft.h"
#include "gaussj.h"
#include "svdfit.h"
#include "mrqmin.h"
#include "columns.h"
#include "threads.h"
#include "dispatch.h"
