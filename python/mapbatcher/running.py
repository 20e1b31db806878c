"""Incremental correlation and regression over a stream of (x, y) pairs."""
from collections import namedtuple

import numpy as np

from . import _core
from ._checks import broadcast

__all__ = ["Running", "Regression"]

Regression = namedtuple("Regression", "intercept slope mean_y")


class Running:
    """The running state (N, Sx, Sy, Vx, Vy, Cxy) of pearsn_inc and regr_inc.

    Count, sums, and sums of squared and crossed deviations from the running
    means, all float32 (counts exact up to 2**24 pairs). Both methods add
    their pairs to the one state, so they may be mixed. NaN or infinite
    inputs stay in the sums until reset(). One object must not be fed from
    two threads at once.
    """

    def __init__(self):
        self._s = _core.Running()

    def reset(self):
        """Sets the state to 0: a new stream."""
        self._s = _core.Running()

    def _pairs(self, x, y):
        scalar = np.ndim(x) == 0 and np.ndim(y) == 0
        xs, ys = broadcast((x, "x", "f"), (y, "y", "f"))
        return scalar, xs.reshape(-1), ys.reshape(-1)

    def pearsn_inc(self, x, y):
        """Adds the pair(s) and returns Pearson's r after each: Cxy / sqrt(Vx Vy), or 0
        when that root is not positive. Scalars give a float32, arrays (taken
        in order) a float32 array."""
        scalar, xs, ys = self._pairs(x, y)
        r = self._s.pearsn_inc(xs, ys)
        return r[0] if scalar else r

    def regr_inc(self, x, y):
        """Adds the pair(s) and returns Regression(intercept, slope, mean_y) of y on x
        after each: slope = Cxy / Vx (0 unless Vx > 0), mean_y = Sy / N."""
        scalar, xs, ys = self._pairs(x, y)
        a, b, c = self._s.regr_inc(xs, ys)
        if scalar:
            return Regression(a[0], b[0], c[0])
        return Regression(a, b, c)

    def __getattr__(self, name):
        if name in ("N", "Sx", "Sy", "Vx", "Vy", "Cxy"):
            return np.float32(getattr(self._s, name))
        raise AttributeError(name)

    def __repr__(self):
        s = self._s
        return f"Running(N={s.N}, Sx={s.Sx}, Sy={s.Sy}, Vx={s.Vx}, Vy={s.Vy}, Cxy={s.Cxy})"
