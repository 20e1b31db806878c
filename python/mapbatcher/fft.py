"""Fast Fourier transforms: complex 1-D and N-D, real 1-D and real 2-/3-D.

Sign convention: direction=+1 computes H_m = Σ_k h_k exp(+2πi k m / N), -1 the
same with the minus sign, which is numpy.fft.fft's; nothing is divided by the
length (numpy's ifft divides). Lengths must be powers of two, else
NumericsError with the library's message. Angles and roots of unity are
double, data float32.

four1, realft and fourn work in place on the caller's array, which numpy's
complex64 (four1, fourn) or float32 (realft) already holds in the library's
interleaved layout: no copy. Pass copy=True to work on a converted copy
instead. packed_to_rfft, rfft_to_packed and rlft3_to_rfftn convert to and
from numpy.fft.rfft's and rfftn's layouts.
"""
from collections import namedtuple

import numpy as np

from . import _core
from ._checks import real

__all__ = ["four1", "realft", "fourn", "rlft3", "packed_to_rfft", "rfft_to_packed", "rlft3_to_rfftn", "RLFT3"]

RLFT3 = namedtuple("RLFT3", "data nyquist")


def _inplace(data, name, dtype, copy, ndim=None):
    if copy:
        a = np.asarray(data)
        if a.dtype.kind not in "biufc":
            raise TypeError(f"{name} must hold numbers, got dtype {a.dtype}")
        if dtype == np.float32 and a.dtype.kind == "c":
            raise TypeError(f"{name} must be real, got dtype {a.dtype}")
        a = np.array(a, dtype=dtype, order="C", copy=True)
    else:
        if not isinstance(data, np.ndarray):
            raise TypeError(f"{name} must be a numpy array to be transformed in place (or pass copy=True)")
        if data.dtype != dtype:
            raise TypeError(f"{name} must be {np.dtype(dtype).name} to be transformed in place, "
                            f"got {data.dtype} (or pass copy=True)")
        if not data.flags.c_contiguous:
            raise ValueError(f"{name} must be C-contiguous to be transformed in place (or pass copy=True)")
        if not data.flags.writeable:
            raise ValueError(f"{name} is read-only (or pass copy=True)")
        a = data
    if ndim is not None and a.ndim != ndim:
        raise ValueError(f"{name} must be {ndim}-dimensional, got shape {a.shape}")
    if a.ndim == 0:
        raise ValueError(f"{name} must have at least one dimension")
    return a


def four1(data, direction=1, copy=False):
    """Complex FFT of a 1-D complex64 array of a power-of-two length, in place.

    Returns the transformed array (data itself unless copy=True). direction=-1
    gives numpy.fft.fft(data); +1 gives len(data) * numpy.fft.ifft(data).
    Products with the roots are formed in double and rounded to float."""
    a = _inplace(data, "data", np.complex64, copy, 1)
    _core.four1(a, int(direction))
    return a


def realft(data, direction=1, copy=False):
    """Real FFT of a 1-D float32 array of n = 2**k >= 2 values, in place.

    direction=1 leaves the packed half spectrum of H_m = Σ h_k exp(+2πi k m/n):
    out[0] = H_0, out[1] = H_{n/2}, out[2k], out[2k+1] = Re, Im H_k. Any other
    direction inverts a packed spectrum to the data times n/2.
    packed_to_rfft gives numpy.fft.rfft's layout and sign."""
    a = _inplace(data, "data", np.float32, copy, 1)
    _core.realft(a, int(direction))
    return a


def fourn(data, direction=1, copy=False):
    """N-dimensional complex FFT of a complex64 array, every length a power of two, in place.

    Row-major, as numpy stores it. direction=-1 gives numpy.fft.fftn(data).
    Unlike four1, the roots are rounded to float and the products formed in
    float."""
    a = _inplace(data, "data", np.complex64, copy)
    _core.fourn(a, int(direction))
    return a


def rlft3(data, nyquist=None, direction=1):
    """Real 2-D or 3-D FFT: (len1, len2, len3) or (len2, len3) float32, powers of two, len3 >= 2.

    direction=1 returns RLFT3(data, nyquist): data of the input's shape holding
    H(., ., 0..len3/2-1) interleaved along the last axis (view it with
    .view(numpy.complex64)), and nyquist (len1, 2 len2) holding
    H(i1, i2, len3/2) at [i1, 2 i2], [i1, 2 i2 + 1]; exponent +2πi.
    direction=-1 takes both back to the data times len1 len2 len3 / 2.
    Works on copies. rlft3_to_rfftn gives numpy.fft.rfftn's layout and sign."""
    a = real(data, "data")
    if a.ndim not in (2, 3):
        raise ValueError(f"data must be 2- or 3-dimensional, got shape {a.shape}")
    if a.size == 0:
        raise ValueError("data must not be empty")
    shape = a.shape
    d = np.array(a.reshape((1,) + shape if a.ndim == 2 else shape), dtype=np.float32, order="C")
    l1, l2, _ = d.shape
    direction = int(direction)
    if nyquist is None:
        if direction != 1:
            raise ValueError("nyquist is needed to invert (direction=-1)")
        n = np.zeros((l1, 2 * l2), dtype=np.float32)
    else:
        nq = real(nyquist, "nyquist")
        if a.ndim == 2 and nq.ndim == 1:
            nq = nq.reshape(1, -1)
        if nq.shape != (l1, 2 * l2):
            raise ValueError(f"nyquist must have the shape {(l1, 2 * l2)}, got {nq.shape}")
        n = np.array(nq, dtype=np.float32, order="C")
    _core.rlft3(d, n, direction)
    return RLFT3(d.reshape(shape), n)


def packed_to_rfft(packed):
    """numpy.fft.rfft's layout (n/2 + 1 complex64 values, sign -) of realft's packed spectrum."""
    p = real(packed, "packed")
    if p.ndim != 1 or p.size < 2 or p.size % 2:
        raise ValueError(f"packed must be 1-dimensional of an even length >= 2, got shape {p.shape}")
    p = p.astype(np.float32, copy=False)
    n = p.size
    out = np.empty(n // 2 + 1, dtype=np.complex64)
    out[0] = p[0]
    out[-1] = p[1]
    out[1:-1] = p[2::2] - 1j * p[3::2]
    return out


def rfft_to_packed(spectrum):
    """realft's packed layout of numpy.fft.rfft's spectrum (n/2 + 1 values, n even).

    The imaginary parts at 0 and n/2 are dropped (zero for real data)."""
    s = np.asarray(spectrum)
    if s.dtype.kind not in "biufc":
        raise TypeError(f"spectrum must hold numbers, got dtype {s.dtype}")
    if s.ndim != 1 or s.size < 2:
        raise ValueError(f"spectrum must be 1-dimensional with at least 2 values, got shape {s.shape}")
    s = s.astype(np.complex64, copy=False)
    n = 2 * (s.size - 1)
    out = np.empty(n, dtype=np.float32)
    out[0] = s[0].real
    out[1] = s[-1].real
    out[2::2] = s[1:-1].real
    out[3::2] = -s[1:-1].imag
    return out


def rlft3_to_rfftn(data, nyquist):
    """numpy.fft.rfftn's layout (sign -) of rlft3's forward result.

    data (len1, len2, len3) or (len2, len3) and nyquist (len1, 2 len2) give
    complex64 of shape (..., len3/2 + 1)."""
    d = real(data, "data").astype(np.float32, copy=False)
    two_d = d.ndim == 2
    if two_d:
        d = d.reshape((1,) + d.shape)
    if d.ndim != 3 or d.shape[2] < 2 or d.shape[2] % 2:
        raise ValueError(f"data must be 2- or 3-dimensional with an even last length, got shape {np.shape(data)}")
    nq = real(nyquist, "nyquist").astype(np.float32, copy=False).reshape(d.shape[0], -1)
    if nq.shape != (d.shape[0], 2 * d.shape[1]):
        raise ValueError(f"nyquist must have the shape {(d.shape[0], 2 * d.shape[1])}, got {np.shape(nyquist)}")
    half = np.ascontiguousarray(d).view(np.complex64)
    out = np.empty(d.shape[:2] + (d.shape[2] // 2 + 1,), dtype=np.complex64)
    out[:, :, :-1] = np.conj(half)
    out[:, :, -1] = np.conj(np.ascontiguousarray(nq).view(np.complex64))
    return out[0] if two_d else out
