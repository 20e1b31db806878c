"""Probability conversions (elementwise) and sample tests on 1-D samples.

Samples of any real dtype are converted to float32 (a copy only when needed);
complex or non-numeric input raises TypeError; empty or multi-dimensional
samples raise ValueError naming the argument. Statistics are float32, the
bits of the C++ library. p-values of t and r are two-tailed, of F upper-tail.
Counts and degrees of freedom are whole numbers >= 0 (uint64 in the library).
"""
from collections import namedtuple

import numpy as np

from . import _core
from ._checks import broadcast, result, vector

__all__ = [
    "t_to_p", "r_to_p", "F_to_p", "p_to_t", "p_to_r", "p_to_F", "p_to_z",
    "avevar", "ttest", "tutest", "kstwo", "pearsn", "pearsn_prob", "spear", "crank", "fit",
    "AveVar", "TTest", "PearsnProb", "Spear", "Crank", "Fit",
]

_f32 = np.float32
# Plain and numpy floats take the direct path: no array is made for them.
_SCALARS = (float, np.float32, np.float64)

AveVar = namedtuple("AveVar", "mean variance")
TTest = namedtuple("TTest", "t p")
PearsnProb = namedtuple("PearsnProb", "r p")
Spear = namedtuple("Spear", "rank_diff rank_diff_z rank_diff_p rank_corr rank_corr_p")
Crank = namedtuple("Crank", "ranks ties")
Fit = namedtuple("Fit", "intercept slope intercept_sd slope_sd chi2 fit_p")


def _count(v):
    return type(v) is int and 0 <= v < 2**64


def t_to_p(t, df):
    """Two-tailed p-value of Student's t with df degrees of freedom (NaN for df = 0).

    t is converted to float32, df to uint64; both broadcast. betai receives
    df/(t^2 + df) as a float, which keeps few digits of 1 - x as df grows: the
    relative error is 1e-4 at df = 1000 and 4% at df = 1e5."""
    if type(t) in _SCALARS and _count(df):
        return _f32(_core.t_to_p(t, df))
    if _count(df):  # one shared df: the library's threaded array form
        (tt,) = broadcast((t, "t", "f"))
        return result(_core.t_to_p_shared(tt, df))
    return result(_core.t_to_p_array(*broadcast((t, "t", "f"), (df, "df", "n"))))


def r_to_p(r, n):
    """Two-tailed p-value of a correlation r over n samples (df = n - 2).

    1 for n < 2 or r = 0, 0 for |r| = 1; t is formed in double. n = 2 with
    other r gives NaN."""
    if type(r) in _SCALARS and _count(n):
        return _f32(_core.r_to_p(r, n))
    return result(_core.r_to_p_array(*broadcast((r, "r", "f"), (n, "n", "n"))))


def F_to_p(F, df1, df2):
    """Upper-tail p-value of F with df1 (numerator) and df2 degrees of freedom; F < 0 gives 0."""
    if type(F) is float and _count(df1) and _count(df2):
        return _f32(_core.F_to_p(F, df1, df2))
    return result(_core.F_to_p_array(*broadcast((F, "F", "f"), (df1, "df1", "n"), (df2, "df2", "n"))))


def p_to_t(p, df):
    """t whose two-tailed p-value is p, by a fixed walk of 25 evaluations of t_to_p.

    The walk reaches [0, 54]: p = 0 or df = 0 gives 54. Its precision is that
    of the walk (steps halving from 2), not of float."""
    if type(p) in _SCALARS and _count(df):
        return _f32(_core.p_to_t(p, df))
    return result(_core.p_to_t_array(*broadcast((p, "p", "f"), (df, "df", "n"))))


def p_to_r(p, n):
    """Correlation r whose two-tailed p-value over n samples is p, never above 1 (p = 0 gives 1)."""
    if type(p) in _SCALARS and _count(n):
        return _f32(_core.p_to_r(p, n))
    return result(_core.p_to_r_array(*broadcast((p, "p", "f"), (n, "n", "n"))))


def p_to_F(p, df1, df2):
    """F whose upper-tail p-value is p, within [0, 60] (p = 0 gives 60)."""
    if type(p) in _SCALARS and _count(df1) and _count(df2):
        return _f32(_core.p_to_F(p, df1, df2))
    return result(_core.p_to_F_array(*broadcast((p, "p", "f"), (df1, "df1", "n"), (df2, "df2", "n"))))


def p_to_z(p):
    """z = 2 sqrt(-ln(1 - p)) for p in [0, 1], the root in double.

    p = 1 uses 1 - p = 2**-23; p = 0 gives -0. Outside [0, 1] the formula runs
    on (NaN beyond 2 and below -2**-24)."""
    if type(p) in _SCALARS:
        return _f32(_core.p_to_z(p))
    return result(_core.p_to_z_array(*broadcast((p, "p", "f"))))


def avevar(data):
    """Mean and variance (two passes, round-off corrected, divisor n - 1) of a 1-D sample.

    Returns AveVar(mean, variance), float32. The variance is never below 0 and
    exactly 0 for equal values; one value gives a NaN variance."""
    return AveVar(*map(_f32, _core.avevar(vector(data, "data"))))


def ttest(a, b):
    """Student's t with pooled variance for two 1-D samples, and its two-tailed p.

    Returns TTest(t, p) with p = t_to_p(t, len(a) + len(b) - 2), the library's
    own chain (scipy.stats.ttest_ind(a, b)). The root and quotient of t are
    formed in double; two constant samples give t = 0."""
    return TTest(*map(_f32, _core.ttest(vector(a, "a"), vector(b, "b"))))


def tutest(a, b):
    """Student's t for unequal variances (Welch's t) of two 1-D samples, float32.

    The root and quotient in double; both variances 0 give t = 0. No p-value:
    the library forms no degrees of freedom for it."""
    return _f32(_core.tutest(vector(a, "a"), vector(b, "b")))


def kstwo(a, b):
    """Two-sample Kolmogorov-Smirnov distance D, float32.

    Works on sorted copies: the caller's arrays are left as they are. A NaN in
    either sample gives NaN. The p-value is left to the caller
    (mapbatcher.special.probks)."""
    return _f32(_core.kstwo(vector(a, "a"), vector(b, "b")))


def _pair(x, y):
    x = vector(x, "x")
    y = vector(y, "y")
    if x.size != y.size:
        raise ValueError(f"x and y must have the same length, got {x.size} and {y.size}")
    return x, y


def pearsn(x, y):
    """Pearson's r of two 1-D samples of one length, all in float, in [-1, 1].

    A constant sample gives r = 0."""
    return _f32(_core.pearsn(*_pair(x, y)))


def pearsn_prob(x, y):
    """Pearson's r and its two-tailed p-value: PearsnProb(r, p), float32.

    A constant sample gives r = 0, p = 1; fewer than 3 points give p = 1."""
    return PearsnProb(*map(_f32, _core.pearsn_prob(*_pair(x, y))))


def spear(x, y):
    """Spearman's rank correlation of two 1-D samples of one length.

    Returns Spear(rank_diff, rank_diff_z, rank_diff_p, rank_corr, rank_corr_p):
    the sum D of squared rank differences, its z score and two-tailed p
    (erfcc), and the rank correlation. The library leaves rank_corr_p unwritten
    (NaN here) unless a sample is constant, where rank_corr = rank_corr_p = 0
    and rank_diff_z, rank_diff_p are NaN (unwritten)."""
    return Spear(*map(_f32, _core.spear(*_pair(x, y))))


def crank(values, copy=True):
    """Mid-ranks of an ascending 1-D sample (ranks from 1, ties by their mean rank).

    Returns Crank(ranks, ties) with the tie sum Σ (m³ - m) over runs of m equal
    values. With copy=False, values must be a writable contiguous float32 array
    and is overwritten by the ranks (and returned as ranks). A sample that is
    not ascending raises ValueError (NaN is allowed: it is ranked alone)."""
    from ._checks import writable_vector

    a = writable_vector(values, "values", np.float32, copy)
    if a.size == 0:
        raise ValueError("values must not be empty")
    if np.any(a[1:] < a[:-1]):
        raise ValueError("values must be sorted ascending")
    ties = _core.crank(a)
    return Crank(a, _f32(ties))


def fit(x, y, sigma=None):
    """Least-squares straight line y = intercept + slope x.

    Returns Fit(intercept, slope, intercept_sd, slope_sd, chi2, fit_p), float32.
    With sigma (the standard deviations of y), weighted: fit_p =
    gammq((n - 2)/2, chi2/2), and fewer than 3 points raise NumericsError
    ("Invalid arguments in routine gammq"). Without sigma, the standard errors
    are scaled by the scatter and fit_p = 1 (as scipy.stats.linregress's
    stderr and intercept_stderr); 2 points give IEEE results."""
    x, y = _pair(x, y)
    s = None
    if sigma is not None:
        s = vector(sigma, "sigma")
        if s.size != x.size:
            raise ValueError(f"sigma must have the length of x, got {s.size} and {x.size}")
    return Fit(*map(_f32, _core.fit(x, y, s)))
