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
//   conditions end the process through nrerror (three lines on stderr, exit 1).
// - Thread safety: routines keep no state and may run concurrently on distinct
//   arrays, except those marked [process-wide state], which must not run on
//   two threads at once.
#pragma once

#include "numerics/nrutil.h"

#include "numerics/dense.h"
#include "numerics/svd.h"
#include "numerics/jacobi.h"
#include "numerics/specfunc.h"
#include "numerics/pvalue.h"
#include "numerics/running.h"
#include "numerics/sampletests.h"
#include "numerics/sort.h"
#include "numerics/random.h"
#include "numerics/fft.h"
#include "numerics/gaussj.h"
#include "numerics/svdfit.h"
#include "numerics/mrqmin.h"
#include "numerics/columns.h"
#include "numerics/threads.h"
