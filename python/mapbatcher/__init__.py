"""mapbatcher: the single-precision numerics of libmapbatcher on numpy arrays.

Every routine gives the C++ library's bits. Arrays are 0-based; results are
float32 (gammln float64); real input of another dtype is converted, complex or
non-numeric input where a real array belongs raises TypeError, and bad
shapes, lengths or empty arrays raise ValueError naming the argument. A fatal
report of the library (a singular matrix, an iteration limit, invalid
arguments) raises NumericsError with the library's message; the interpreter
keeps running. Long calls release the GIL.

Submodules: special, stats, linalg, fft, sort, random, fitting, running, and
columns, the many-column entry points (time x voxels, on a pool of threads).
"""
from . import _core
from ._core import NumericsError
from ._version import version as __version__
from . import special, stats, linalg, fft, sort, random, fitting, running, columns

__all__ = ["NumericsError", "__version__", "special", "stats", "linalg", "fft", "sort", "random",
           "fitting", "running", "columns"]
