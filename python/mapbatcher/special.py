"""Special functions, elementwise with numpy broadcasting.

Arguments of any real dtype are converted to float32 (gammln: float64), as the
library's routines take them; complex or non-numeric input raises TypeError.
Results are float32 (gammln float64), the bits of the C++ library. A scalar
argument gives a numpy scalar.
"""
import numpy as np

from . import _core
from ._checks import broadcast, result

__all__ = ["gammln", "betai", "gammq", "erfcc", "probks"]

_f32 = np.float32
# Plain and numpy floats take the direct path: no array is made for them.
_SCALARS = (float, np.float32, np.float64)


def gammln(x):
    """ln Γ(x) for x > 0, in float64 throughout (Lanczos series).

    x is converted to float64. x <= 0 is not tested for: the IEEE result
    (gammln(0) = inf)."""
    if type(x) in _SCALARS:
        return np.float64(_core.gammln(x))
    (a,) = broadcast((x, "x", "d"))
    return result(_core.gammln_array(a))


def betai(a, b, x):
    """Regularised incomplete beta function I_x(a, b) for a, b > 0.

    All three arguments are converted to float32 and broadcast. The log-gamma
    front factor is formed in double from a + b summed in float, so where that
    sum rounds (a + b above 2**24, or shapes of mixed scale) the result errs by
    about ln(a + b) times the rounding. x outside [0, 1] gives 0; a or b <= 0
    gives the IEEE result (NaN)."""
    if type(a) in _SCALARS and type(b) in _SCALARS and type(x) in _SCALARS:
        return _f32(_core.betai(a, b, x))
    arrays = broadcast((a, "a", "f"), (b, "b", "f"), (x, "x", "f"))
    return result(_core.betai_array(*arrays))


def gammq(a, x):
    """Q(a, x) = 1 - P(a, x), the regularised upper incomplete gamma function.

    a > 0 and x >= 0, converted to float32 and broadcast. x < 0 or a <= 0
    raises NumericsError("Invalid arguments in routine gammq"). ln Γ(a) passes
    between the steps as a float: the accuracy is about |ln Γ(a)|/2 float
    epsilons (3.5e-4 at a = 1000)."""
    if type(a) in _SCALARS and type(x) in _SCALARS:
        return _f32(_core.gammq(a, x))
    arrays = broadcast((a, "a", "f"), (x, "x", "f"))
    return result(_core.gammq_array(*arrays))


def erfcc(x):
    """erfc(x), the complementary error function, by a rational-exponential fit.

    x is converted to float32. Relative error 2 float epsilons below 1 and for
    all x < 0, growing to 34 near 9.2; 0 from 10.1 on. erfcc(-x) = 2 - erfcc(x)
    exactly."""
    if type(x) in _SCALARS:
        return _f32(_core.erfcc(x))
    (a,) = broadcast((x, "x", "f"))
    return result(_core.erfcc_array(a))


def probks(lam):
    """Kolmogorov-Smirnov tail Q_KS(λ) = 2 Σ (-1)^(j-1) exp(-2 j² λ²), summed in float.

    λ is converted to float32. Lies in [0, 1]; 1 where the series does not
    settle (|λ| below 0.031)."""
    if type(lam) in _SCALARS:
        return _f32(_core.probks(lam))
    (a,) = broadcast((lam, "lam", "f"))
    return result(_core.probks_array(a))
