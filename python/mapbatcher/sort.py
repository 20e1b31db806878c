"""Sorting and selection, in place on a writable 1-D array or on a copy.

By default the routines work in place: values must then be a C-contiguous,
writable numpy array of float32 (select_ushort: uint16), else TypeError or
ValueError says what is missing. copy=True works on a converted copy and
leaves values as it was. NaN keys are allowed; their place in the result is
unspecified. Ranks k are 0-based.
"""
from collections import namedtuple

import numpy as np

from . import _core
from ._checks import writable_vector

__all__ = ["sort", "sort2", "hpsort", "select", "select_ushort", "Sort2"]

Sort2 = namedtuple("Sort2", "values companion")


def sort(values, copy=False):
    """Ascending sort of a 1-D float32 array; returns the sorted array.

    Without NaN and without both signed zeros the result has one possible
    sequence of bits (numpy.sort's)."""
    a = writable_vector(values, "values", np.float32, copy)
    _core.sort(a)
    return a


def sort2(values, companion, copy=False):
    """Sorts values ascending and makes every move in companion too (same length, float32).

    Returns Sort2(values, companion). Equal keys and their companions end
    where the library's exchanges put them (not a stable sort)."""
    a = writable_vector(values, "values", np.float32, copy)
    c = writable_vector(companion, "companion", np.float32, copy)
    if a.size != c.size:
        raise ValueError(f"values and companion must have the same length, got {a.size} and {c.size}")
    if not copy and np.shares_memory(a, c):
        raise ValueError("values and companion must not share memory")
    _core.sort2(a, c)
    return Sort2(a, c)


def hpsort(values, copy=False):
    """Ascending heapsort of a 1-D float32 array (allocates nothing); returns it."""
    a = writable_vector(values, "values", np.float32, copy)
    _core.hpsort(a)
    return a


def select(k, values, copy=False):
    """The k-th smallest value (k from 0) of a 1-D float32 array, as float32.

    Rearranges values so that values[k] is the result, nothing before it
    greater and nothing after it smaller (as numpy.partition). k out of range
    raises ValueError."""
    a = writable_vector(values, "values", np.float32, copy)
    return np.float32(_core.select(_rank(k, a), a))


def select_ushort(k, values, copy=False):
    """select on a 1-D uint16 array, compared as unsigned; returns a numpy uint16."""
    a = writable_vector(values, "values", np.uint16, copy)
    return np.uint16(_core.select_ushort(_rank(k, a), a))


def _rank(k, a):
    if a.size == 0:
        raise ValueError("values must not be empty")
    if not isinstance(k, (int, np.integer)) or isinstance(k, bool):
        raise TypeError(f"k must be an integer, got {type(k).__name__}")
    if not 0 <= k < a.size:
        raise ValueError(f"k must lie in 0..{a.size - 1}, got {k}")
    return int(k)
