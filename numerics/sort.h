// Sorting and selection.
// Conventions shared by every numeric routine (float data, 1-based
// index-range arrays, nrerror, thread tags): numerics/stat.h.
#pragma once

#include "mapbatcher_export.h"
#include "nrutil.h"

// Count first for sorting, rank first for selection. All work in place on
// values[1..n] and touch nothing outside it, also when values hold NaN (their
// place in the result is then unspecified). No state; no argument is checked.

// Ascending quicksort. n = 0 returns at once; n must not exceed 2^31 - 1.
// Ends the process through nrerror if its pending-range stack overflows
// (cannot happen for such n) or cannot be allocated. Without NaN and without
// both signed zeros the result has only one possible sequence of bits, and a
// faster sort gives it: from 2048 values on a radix sort that borrows a
// buffer of n keys (without one, a comparison sort in place).
MAPBATCHER_EXPORT void sort(unsigned long n, float* values);
// As sort, and every move of values[t] is made in companion[1..n] too, so pairs
// stay together. The stack overflows (nrerror) only for n of 2^28 or more.
MAPBATCHER_EXPORT void sort2(unsigned long n, float* values, float* companion);
// Ascending heapsort, n log n at worst. Where sort's result has only one
// possible sequence of bits, so has this one, and sort's faster way gives it,
// with the same borrowed buffer; otherwise it allocates nothing.
MAPBATCHER_EXPORT void hpsort(unsigned long n, float* values);
// k-th smallest of values[1..n] (k in 1..n); rearranges values so that
// values[k] is the result, nothing before it is greater, nothing after smaller.
MAPBATCHER_EXPORT float select(unsigned long k, unsigned long n, float* values);
// As select on unsigned 16-bit values, compared as unsigned.
MAPBATCHER_EXPORT unsigned short select_ushort(unsigned long k, unsigned long n, unsigned short* values);
