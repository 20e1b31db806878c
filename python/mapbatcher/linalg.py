"""Linear algebra on 2-D float32 arrays: SVD, its inverse and solves, Jacobi
eigen decomposition, Gauss-Jordan elimination and the matrix product.

Matrices of any real dtype are converted to float32 (a copy only when needed;
every routine here works on copies and leaves its arguments as they are);
complex or non-numeric input raises TypeError, empty or wrongly shaped input
ValueError naming the argument. Indices are 0-based. Results are the bits of
the C++ library.
"""
from collections import namedtuple

import numpy as np

from . import _core
from ._checks import matrix, vector

__all__ = ["svdcmp", "svdcmp_no_convergence", "svbksb", "svdvar", "inverse", "jacobi", "gaussj",
           "matrix_matrix_mult", "SVD", "Inverse", "Jacobi", "GaussJ"]

SVD = namedtuple("SVD", "u w v")
Inverse = namedtuple("Inverse", "inverse no_convergence")
Jacobi = namedtuple("Jacobi", "d v nrot")
GaussJ = namedtuple("GaussJ", "inverse solutions")


def svdcmp(a):
    """Singular value decomposition a = u @ diag(w) @ v.T of an (m, n) matrix.

    Returns SVD(u, w, v): u (m, n), w (n,) and v (n, n), float32. The singular
    values are not negative once converged and not sorted (w[k] goes with
    column k of u and v); any m, n >= 1. Square roots in double. A value not
    converged after 100 QR passes keeps its last pass: svdcmp_no_convergence()
    then reports True on this thread. Entries of about 1.8e19 or more overflow
    the float squares and give NaN throughout."""
    return SVD(*_core.svdcmp(matrix(a, "a")))


def svdcmp_no_convergence():
    """True when the last svdcmp on the calling thread (also through inverse or
    fitting.svdfit) left a singular value unconverged."""
    return _core.svdcmp_no_convergence()


def svbksb(u, w, v, b):
    """x solving a @ x = b from svdcmp's u (m, n), w (n,), v (n, n) and b (m,).

    Components with w[j] exactly 0 are left out: zero the small ones first to
    drop them (the least-squares solution of a singular or tall system).
    Returns x (n,), float32."""
    u = matrix(u, "u")
    m, n = u.shape
    w = vector(w, "w")
    v = matrix(v, "v")
    b = vector(b, "b")
    if w.size != n:
        raise ValueError(f"w must have {n} values (the columns of u), got {w.size}")
    if v.shape != (n, n):
        raise ValueError(f"v must have the shape {(n, n)}, got {v.shape}")
    if b.size != m:
        raise ValueError(f"b must have {m} values (the rows of u), got {b.size}")
    return _core.svbksb(u, w, v, b)


def svdvar(v, w):
    """Covariance v @ diag(1/w**2) @ v.T of the fitted parameters, (n, n) float32.

    Terms with w[k] exactly 0 are left out."""
    w = vector(w, "w")
    v = matrix(v, "v")
    if v.shape != (w.size, w.size):
        raise ValueError(f"v must have the shape {(w.size, w.size)}, got {v.shape}")
    return _core.svdvar(v, w)


def inverse(a):
    """Inverse (pseudo-inverse when singular) of a square matrix through its SVD.

    Returns Inverse(inverse, no_convergence): singular values below 1e-6 of
    the largest are dropped (threshold formed in double); the zero matrix when
    all are 0. no_convergence is the SVD's convergence flag for this call."""
    return Inverse(*_core.inverse(matrix(a, "a", square=True)))


def jacobi(a):
    """Eigenvalues and eigenvectors of a symmetric matrix by cyclic Jacobi rotations.

    Reads the diagonal and the upper triangle of a (n, n) only. Returns
    Jacobi(d, v, nrot): eigenvalues d (n,) unsorted, normalised eigenvectors
    as the columns of v (n, n), and the number of rotations. More than 50
    sweeps (overflow near 1e38, or a NaN above the diagonal) raise
    NumericsError("Too many iterations in routine jacobi")."""
    d, v, nrot = _core.jacobi(matrix(a, "a", square=True))
    return Jacobi(d, v, nrot)


def gaussj(a, b=None):
    """Gauss-Jordan elimination with full pivoting: the inverse of a and a @ x = b.

    a is (n, n); b is (n,) or (n, m), or None. Returns GaussJ(inverse,
    solutions), solutions shaped as b (None without b). A singular matrix
    raises NumericsError with the library's message ("gaussj: Singular
    Matrix-2" for an exactly zero pivot, "gaussj: Singular Matrix-1" when a
    pass found only NaN candidates)."""
    a = matrix(a, "a", square=True)
    if b is None:
        inv, _ = _core.gaussj(a, None)
        return GaussJ(inv, None)
    from ._checks import real

    bb = real(b, "b")
    if bb.ndim not in (1, 2):
        raise ValueError(f"b must be 1- or 2-dimensional, got shape {bb.shape}")
    if bb.shape[0] != a.shape[0]:
        raise ValueError(f"b must have {a.shape[0]} rows (those of a), got shape {bb.shape}")
    b2 = np.ascontiguousarray(bb.reshape(bb.shape[0], -1), dtype=np.float32)
    if b2.shape[1] == 0:
        raise ValueError("b must not be empty")
    inv, sol = _core.gaussj(a, b2)
    return GaussJ(inv, sol.reshape(bb.shape))


def matrix_matrix_mult(a, b):
    """The product a @ b of (n, p) and (p, q) matrices in float, (n, q) float32.

    Every sum starts at 0 and adds its products with the index ascending."""
    a = matrix(a, "a")
    b = matrix(b, "b")
    if b.shape[0] != a.shape[1]:
        raise ValueError(f"b must have {a.shape[1]} rows (the columns of a), got shape {b.shape}")
    return _core.matrix_matrix_mult(a, b)
