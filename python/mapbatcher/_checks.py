"""Argument conversion shared by the submodules: dtype checks, shapes, names."""
import numpy as np

_REAL_KINDS = "biuf"


def real(x, name):
    """x as an array of real numbers, or TypeError naming the argument."""
    a = np.asarray(x)
    if a.dtype.kind not in _REAL_KINDS:
        raise TypeError(f"{name} must hold real numbers, got dtype {a.dtype}")
    return a


def f32(x, name):
    return np.ascontiguousarray(real(x, name), dtype=np.float32)


def vector(x, name, *, allow_empty=False):
    """A C-contiguous float32 vector (a copy only when x is not one already)."""
    a = real(x, name)
    if a.ndim != 1:
        raise ValueError(f"{name} must be 1-dimensional, got shape {a.shape}")
    if a.size == 0 and not allow_empty:
        raise ValueError(f"{name} must not be empty")
    return np.ascontiguousarray(a, dtype=np.float32)


def matrix(x, name, *, square=False):
    a = real(x, name)
    if a.ndim != 2:
        raise ValueError(f"{name} must be 2-dimensional, got shape {a.shape}")
    if a.size == 0:
        raise ValueError(f"{name} must not be empty, got shape {a.shape}")
    if square and a.shape[0] != a.shape[1]:
        raise ValueError(f"{name} must be square, got shape {a.shape}")
    return np.ascontiguousarray(a, dtype=np.float32)


def counts(x, name):
    """Non-negative whole numbers as uint64 (counts, degrees of freedom)."""
    a = np.asarray(x)
    kind = a.dtype.kind
    if kind == "b" or kind == "u":
        return a.astype(np.uint64)
    if kind == "i":
        if np.any(a < 0):
            raise ValueError(f"{name} must not be negative")
        return a.astype(np.uint64)
    if kind == "f":
        if not np.all(np.isfinite(a)) or np.any(a < 0) or np.any(a != np.floor(a)) or np.any(a >= 2.0**64):
            raise ValueError(f"{name} must hold whole numbers from 0 to 2**64 - 1")
        return a.astype(np.uint64)
    raise TypeError(f"{name} must hold whole numbers, got dtype {a.dtype}")


def broadcast(*pairs):
    """Converts (value, name, kind) triples, kind 'f' (float32), 'd' (float64)
    or 'n' (uint64 counts), and broadcasts them to one shape, C-contiguous."""
    arrays = []
    for value, name, kind in pairs:
        if kind == "n":
            arrays.append(counts(value, name))
        else:
            arrays.append(real(value, name).astype(np.float64 if kind == "d" else np.float32, copy=False))
    try:
        arrays = np.broadcast_arrays(*arrays)
    except ValueError:
        names = ", ".join(name for _, name, _ in pairs)
        raise ValueError(f"{names} cannot be broadcast to one shape") from None
    return [np.ascontiguousarray(a) for a in arrays]


def result(out):
    """A 0-d result as a numpy scalar, as numpy's ufuncs give."""
    return out[()] if out.ndim == 0 else out


def writable_vector(x, name, dtype, copy):
    """The array a routine works on in place: x itself, or with copy=True a
    converted copy of it."""
    if copy:
        a = real(x, name)
        if a.ndim != 1:
            raise ValueError(f"{name} must be 1-dimensional, got shape {a.shape}")
        return np.array(a, dtype=dtype, order="C", copy=True)
    if not isinstance(x, np.ndarray):
        raise TypeError(f"{name} must be a numpy array to work in place (or pass copy=True)")
    if x.dtype != dtype:
        if x.dtype.kind not in _REAL_KINDS:
            raise TypeError(f"{name} must hold real numbers, got dtype {x.dtype}")
        raise TypeError(f"{name} must be {np.dtype(dtype).name} to work in place, got {x.dtype} (or pass copy=True)")
    if x.ndim != 1:
        raise ValueError(f"{name} must be 1-dimensional, got shape {x.shape}")
    if not x.flags.c_contiguous:
        raise ValueError(f"{name} must be contiguous to work in place (or pass copy=True)")
    if not x.flags.writeable:
        raise ValueError(f"{name} is read-only (or pass copy=True)")
    return x
