"""The many-column entry points: one statistic at every voxel in one call.

Data are 2-D arrays, time x voxels (rows are time points or subjects, columns
voxels), of any real dtype and memory order: a float32 array whose columns lie
next to each other (C order, or a block of rows of a wider C-ordered array) is
used as it is, anything else is copied to C-ordered float32 first. Each
column's results are the bits of the single routine on that column alone, at
every thread count. The work is split over a pool of threads (set_threads;
MAPBATCHER_THREADS in the environment; by default every CPU the process may
use); the GIL is released throughout.
"""
from collections import namedtuple

import numpy as np

from . import _core
from ._checks import real, vector
from .stats import AveVar, Fit, PearsnProb, TTest

__all__ = ["svdfit", "contrast_t", "glm", "avevar", "ttest", "tutest", "pearsn", "pearsn_paired", "fit",
           "realft", "four1", "set_threads", "threads", "GLM", "ContrastT"]

GLM = namedtuple("GLM", "params chi_square covariance singular_values rank dof no_convergence")
ContrastT = namedtuple("ContrastT", "t p")


def _columns(x, name):
    a = real(x, name)
    if a.ndim != 2:
        raise ValueError(f"{name} must be 2-dimensional (time x voxels), got shape {a.shape}")
    if a.shape[0] == 0:
        raise ValueError(f"{name} must have at least one row, got shape {a.shape}")
    item = 4
    usable = (a.dtype == np.float32 and (a.shape[1] <= 1 or a.strides[1] == item)
              and (a.shape[0] <= 1 or a.shape[1] == 0 or (a.strides[0] > 0 and a.strides[0] % item == 0
                                       and a.strides[0] // item >= a.shape[1])))
    return a if usable else np.ascontiguousarray(a, dtype=np.float32)


def svdfit(design, data, sigma=None):
    """Least squares by SVD of every column of data against one design.

    design (n, k): regressor k at point i, as svdfit's basis would return it;
    data (n, voxels); sigma (n,) standard deviations shared by every column
    (default 1). Returns GLM(params (k, voxels), chi_square (voxels,),
    covariance (k, k) from svdvar, singular_values (k,) as svdfit leaves w
    (those below 1e-5 of the largest set to 0), rank, dof = n - rank,
    no_convergence): column j's params[:, j] and chi_square[j] are what
    fitting.svdfit gives for that column with this design. Decomposed once."""
    d = _columns(data, "data")
    x = real(design, "design")
    if x.ndim == 1:
        x = x[:, None]
    if x.ndim != 2 or x.shape[0] != d.shape[0] or x.shape[1] == 0:
        raise ValueError(f"design must have the shape ({d.shape[0]}, n_regressors), got {np.shape(design)}")
    x = np.ascontiguousarray(x, dtype=np.float32)
    s = np.ones(d.shape[0], np.float32) if sigma is None else vector(sigma, "sigma")
    if s.size != d.shape[0]:
        raise ValueError(f"sigma must have {d.shape[0]} values (the rows of data), got {s.size}")
    params, chi2, cov, w, rank, dof, flag = _core.svdfit_columns(x, s, d)
    return GLM(params, chi2, cov, w, rank, dof, flag)


def contrast_t(contrast, fit):
    """The t of a contrast c at every column of an svdfit result, and its two-tailed p.

    t[j] = c.a_j / sqrt(c.C.c chi_square[j] / dof), sums of double products,
    rounded to float once; p = t_to_p(t, dof). A zero chi-square gives +-inf
    (NaN when c.a is 0 too). Returns ContrastT(t, p), each (voxels,)."""
    c = vector(contrast, "contrast")
    if c.size != fit.params.shape[0]:
        raise ValueError(f"contrast must have {fit.params.shape[0]} weights (one per regressor), got {c.size}")
    return ContrastT(*_core.contrast_t_columns(c, np.ascontiguousarray(fit.covariance, np.float32),
                                               np.ascontiguousarray(fit.params, np.float32),
                                               np.ascontiguousarray(fit.chi_square, np.float32), int(fit.dof)))


def glm(design, data, contrast, sigma=None):
    """svdfit then contrast_t: returns (GLM, ContrastT), the fit and the t- and p-map."""
    f = svdfit(design, data, sigma)
    return f, contrast_t(contrast, f)


def avevar(data):
    """Mean and variance (divisor n - 1) of every column: AveVar(mean, variance), each (voxels,)."""
    return AveVar(*_core.avevar_columns(_columns(data, "data")))


def ttest(group1, group2):
    """Pooled-variance t of column j of group1 (n1, voxels) against column j of group2
    (n2, voxels), and p = t_to_p(t, n1 + n2 - 2): TTest(t, p), each (voxels,).
    scipy.stats.ttest_ind(group1, group2, axis=0) computes the same."""
    a, b = _columns(group1, "group1"), _columns(group2, "group2")
    if a.shape[1] != b.shape[1]:
        raise ValueError(f"group1 and group2 must have the same number of columns, got {a.shape[1]} and {b.shape[1]}")
    return TTest(*_core.ttest_columns(a, b, True))


def tutest(group1, group2):
    """Unequal-variance (Welch's) t of every column pair, (voxels,) float32."""
    a, b = _columns(group1, "group1"), _columns(group2, "group2")
    if a.shape[1] != b.shape[1]:
        raise ValueError(f"group1 and group2 must have the same number of columns, got {a.shape[1]} and {b.shape[1]}")
    return _core.ttest_columns(a, b, False)[0]


def pearsn(data, series):
    """Pearson's r of every column of data (n, voxels) with series (n,), and
    pearsn_prob's p: PearsnProb(r, p), each (voxels,). r is stats.pearsn's
    (pearsn_prob's own r may differ from it in the last bit)."""
    d = _columns(data, "data")
    s = vector(series, "series")
    if s.size != d.shape[0]:
        raise ValueError(f"series must have {d.shape[0]} values (the rows of data), got {s.size}")
    return PearsnProb(*_core.pearsn_columns(d, s))


def pearsn_paired(x, y):
    """Pearson's r of column j of x with column j of y (same shape), and
    pearsn_prob's p: PearsnProb(r, p), each (voxels,), r as stats.pearsn's."""
    a, b = _columns(x, "x"), _columns(y, "y")
    if a.shape != b.shape:
        raise ValueError(f"x and y must have the same shape, got {a.shape} and {b.shape}")
    return PearsnProb(*_core.pearsn_paired_columns(a, b))


def fit(x, data, sigma=None):
    """A straight line against x (n,) fitted to every column of data (n, voxels),
    weighted by sigma (n,) or unweighted: Fit(intercept, slope, intercept_sd,
    slope_sd, chi2, fit_p), each (voxels,), as stats.fit gives per column."""
    d = _columns(data, "data")
    xx = vector(x, "x")
    if xx.size != d.shape[0]:
        raise ValueError(f"x must have {d.shape[0]} values (the rows of data), got {xx.size}")
    s = None if sigma is None else vector(sigma, "sigma")
    if s is not None and s.size != d.shape[0]:
        raise ValueError(f"sigma must have {d.shape[0]} values (the rows of data), got {s.size}")
    return Fit(*_core.fit_columns(xx, d, s))


def _inplace(data, copy):
    if copy:
        a = real(data, "data")
        if a.ndim != 2:
            raise ValueError(f"data must be 2-dimensional (time x voxels), got shape {a.shape}")
        return np.array(a, dtype=np.float32, order="C", copy=True)
    if not isinstance(data, np.ndarray) or data.dtype != np.float32:
        raise TypeError("data must be a float32 numpy array to be transformed in place (or pass copy=True)")
    if data.ndim != 2:
        raise ValueError(f"data must be 2-dimensional (time x voxels), got shape {data.shape}")
    if not data.flags.writeable:
        raise ValueError("data is read-only (or pass copy=True)")
    if _columns(data, "data") is not data:
        raise ValueError("data must have its columns next to each other to be transformed in place (or pass copy=True)")
    return data


def realft(data, direction=1, copy=False):
    """realft of every column of data (n, voxels), n a power of two >= 2, in place:
    column j then holds realft's packed spectrum of that column (row 0 H_0,
    row 1 H_{n/2}, rows 2k, 2k + 1 H_k). Returns the array."""
    a = _inplace(data, copy)
    _core.realft_columns(a, int(direction))
    return a


def four1(data, direction=1, copy=False):
    """four1 of every column of data (2 n, voxels), in place: row 2k the real part
    and row 2k + 1 the imaginary part of point k. Returns the array."""
    a = _inplace(data, copy)
    _core.four1_columns(a, int(direction))
    return a


def set_threads(count):
    """Uses count threads from the next call on; count <= 0 restores the default."""
    _core.set_threads(int(count))


def threads():
    """The number of threads the next call will use."""
    return _core.threads()
