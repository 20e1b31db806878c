// Fast Fourier transforms: complex, real, multidimensional and real 3-D.
// Conventions shared by every numeric routine (float data, 1-based
// index-range arrays, nrerror, thread tags): numerics/stat.h.
#pragma once

#include "mapbatcher_export.h"
#include "nrutil.h"

// In place, 1-based, complex values interleaved (real part of point k, from 0,
// at 2k+1, imaginary part at 2k+2). direction +1 computes
// H_m = sum_k h_k exp(+2 pi i k m / N), -1 the same with the minus sign;
// nothing is divided by the length. So +1 has the sign of numpy.fft.ifft,
// the opposite of numpy.fft.fft's forward transform: four1(+1) is
// N * numpy.fft.ifft and four1(-1) is numpy.fft.fft; +1 then -1 gives the
// data times N. Angles and roots of unity are double, data
// float. A length that is not a power of two (or whose array could not be
// addressed) ends the process through nrerror before any element is touched.
// Stateless; no allocation.
// four1: data[1..2n] holds n complex points; n = 0 returns at once. Products
// with the roots are formed in double and rounded to float.
MAPBATCHER_EXPORT void four1(float* data, unsigned long n_complex, int direction);
// realft: data[1..n] real, n >= 2 (n = 0 returns). direction 1 leaves the packed
// half spectrum with four1's +1 sign, H_k = sum_j h_j exp(+2 pi i j k / n)
// (the complex conjugate of numpy.fft.rfft's): data[1] = H_0, data[2] =
// H_{n/2}, data[2k+1..2k+2] = H_k. Any other value inverts a packed spectrum
// to the data times n/2 (not n). Products in double.
MAPBATCHER_EXPORT void realft(float* data, unsigned long n_real, int direction);
// fourn: data[1..2L] of dims[1] x ... x dims[n_dims] complex points, row-major
// (last index fastest), L the product; the sign and scaling of four1 in every
// dimension (+1 is L * numpy.fft.ifftn, -1 numpy.fft.fftn). Roots rounded to
// float, products in float. n_dims <= 0 or a zero length returns at once.
MAPBATCHER_EXPORT void fourn(float* data, unsigned long* dims, int n_dims, int direction);
// The same for const dims, which fourn only reads.
inline void fourn(float* data, const unsigned long* dims, int n_dims, int direction)
{
    fourn(data, const_cast<unsigned long*>(dims), n_dims, direction);
}
// rlft3: real data[1..len1][1..len2][1..len3] (len1 = 1 for 2-D, len3 >= 2) in one
// contiguous block; direction 1 leaves H(.,.,0..len3/2-1) interleaved along the
// last index and H(i1,i2,len3/2) in nyquist[i1][2*i2-1..2*i2] (nyquist over
// [1..len1][1..2*len2]), with the +1 sign of four1 in every dimension,
// H(m) = sum_k h(k) exp(+2 pi i sum_d k_d m_d / len_d) (the complex conjugate
// of numpy.fft.rfftn's); frequencies of the first two dimensions in
// wrap-around order. -1 reads both back to the data times len1*len2*len3/2
// (not the full product).
// A tensor that is not one contiguous block ends the process with status 1,
// printing nothing.
MAPBATCHER_EXPORT void rlft3(float*** data, float** nyquist, unsigned long len1, unsigned long len2,
                             unsigned long len3, int direction);
