"""Least-squares fitting: linear by SVD (svdfit), Levenberg-Marquardt over
mrqmin (LevenbergMarquardt), and their model functions fpoly and fgauss.

Data of any real dtype are converted to float32; complex or non-numeric input
raises TypeError, mismatched lengths or empty data ValueError naming the
argument. Results are float32, the bits of the C++ library.
"""
from collections import namedtuple

import numpy as np

from . import _core
from ._checks import real, vector

__all__ = ["svdfit", "fpoly", "fgauss", "LevenbergMarquardt", "SVDFit", "FGauss", "Step"]

SVDFit = namedtuple("SVDFit", "params u v w chi_square")
FGauss = namedtuple("FGauss", "y derivs")
Step = namedtuple("Step", "chi_square lambda_")


def _data(x, y, sigma):
    x = vector(x, "x")
    y = vector(y, "y")
    if y.size != x.size:
        raise ValueError(f"y must have the length of x, got {y.size} and {x.size}")
    if sigma is None:
        s = np.ones_like(x)
    else:
        s = vector(sigma, "sigma")
        if s.size != x.size:
            raise ValueError(f"sigma must have the length of x, got {s.size} and {x.size}")
    return x, y, s


def fpoly(x, n_terms):
    """The polynomial basis 1, x, x**2, ... of n_terms terms at x (by repeated
    multiplication in float), float32 (n_terms,)."""
    if int(n_terms) < 1:
        raise ValueError("n_terms must be at least 1")
    return _core.fpoly(float(np.float32(x)), int(n_terms))


def fgauss(x, params):
    """A sum of Gaussians y = Σ B exp(-((x - E)/G)**2) over the triples (B, E, G) of params.

    Returns FGauss(y, derivs): y float32 and the derivatives dy/dB, dy/dE,
    dy/dG of every triple, (len(params),) float32; exp and part of the
    derivative in double. A left-over parameter beyond the last triple gets
    derivative 0."""
    y, derivs = _core.fgauss(float(np.float32(x)), vector(params, "params"))
    return FGauss(np.float32(y), derivs)


def svdfit(x, y, sigma=None, basis=2):
    """Weighted linear least squares y ≈ Σ params[j] X_j(x) through the SVD of the design matrix.

    basis is an int n (the polynomial 1, x, ..., x**(n-1), fpoly), a design
    matrix (len(x), n_params) whose row i holds X_j(x[i]), or a callable
    basis(x_i) returning the n_params values at the float32 x_i (called once
    per point, in order; its values are rounded to float32). sigma: the
    standard deviations of y, nonzero (default 1). Returns SVDFit(params, u,
    v, w, chi_square): singular values below 1e-5 of the largest set to 0
    (limit formed in double), u (len(x), n_params) the U of the weighted
    design matrix, chi_square the weighted residual sum of squares."""
    x, y, s = _data(x, y, sigma)
    if callable(basis):
        rows = [np.asarray(basis(np.float32(xi)), dtype=np.float64) for xi in x]
        if not rows or rows[0].ndim != 1 or rows[0].size == 0:
            raise ValueError("basis must return a non-empty 1-D sequence of values")
        if any(r.shape != rows[0].shape for r in rows):
            raise ValueError("basis must return the same number of values at every point")
        basis = np.array(rows, dtype=np.float32)
    if isinstance(basis, (int, np.integer)) and not isinstance(basis, bool):
        if basis < 1:
            raise ValueError("basis must be at least 1 (the number of terms)")
        return _svdfit(x, y, s, int(basis), None)
    design = real(basis, "basis")
    if design.ndim != 2 or design.shape[0] != x.size or design.shape[1] == 0:
        raise ValueError(f"basis must be a design matrix of shape ({x.size}, n_params), got {design.shape}")
    design = np.ascontiguousarray(design, dtype=np.float32)
    return _svdfit(x, y, s, design.shape[1], design)


def _svdfit(x, y, s, n_params, design):
    params, u, v, w, chi2 = _core.svdfit(x, y, s, n_params, design)
    return SVDFit(params, u, v, w, np.float32(chi2))


class LevenbergMarquardt:
    """One Levenberg-Marquardt fit over mrqmin, step by step.

    model is "gauss" (fgauss, a sum of Gaussians over triples of params) or a
    callable model(x, params) -> (y, derivs) with x a float32 and params the
    current float32 parameters, returning y and the derivatives with respect
    to every parameter. mask (default: all) marks the parameters fitted;
    the others stay as given.

    step() takes one step (the first opens the fit with lambda = 0.001): an
    accepted step (chi-square strictly lower) updates params and divides
    lambda by 10, a rejected one multiplies it by 10. finish() closes the fit
    and returns the covariance matrix (zero for fixed parameters). The
    library keeps one open fit: opening another fit closes this one, and a
    step on it then raises ValueError. A fitted parameter that does not
    influence the model raises NumericsError ("gaussj: Singular Matrix-2" or
    "-1"). The data are copied once; a callable model runs with the GIL held.
    """

    def __init__(self, x, y, sigma, params, mask=None, model="gauss"):
        x, y, s = _data(x, y, sigma)
        p = vector(params, "params")
        if mask is None:
            m = np.ones(p.size, dtype=np.intc)
        else:
            mm = real(mask, "mask")
            if mm.shape != p.shape:
                raise ValueError(f"mask must have the shape of params {p.shape}, got {mm.shape}")
            m = np.ascontiguousarray(mm != 0, dtype=np.intc)
        if isinstance(model, str):
            if model != "gauss":
                raise ValueError(f"model must be 'gauss' or a callable, got {model!r}")
            fn = None
        elif callable(model):
            def fn(xi, pa, _model=model):
                yv, d = _model(np.float32(xi), pa)
                return float(np.float32(yv)), np.asarray(d, dtype=np.float32)
        else:
            raise TypeError("model must be 'gauss' or a callable")
        self._fit = _core.LevenbergMarquardt(x, y, s, p, m, fn)
        self._lambda = None

    def step(self):
        """Takes one step (the first opens the fit); returns Step(chi_square, lambda_)."""
        lam = -1.0 if self._lambda is None else self._lambda
        if lam == 0.0:
            raise ValueError("the fit is finished")
        chi2, lam = self._fit.call(lam)
        self._lambda = lam
        return Step(np.float32(chi2), np.float32(lam))

    def finish(self):
        """Closes the fit (mrqmin's final call) and returns the covariance, (n, n) float32."""
        if self._lambda is None or self._lambda == 0.0:
            raise ValueError("the fit is not open")
        self._fit.call(0.0)
        self._lambda = 0.0
        return self._fit.covariance

    def run(self, max_steps=100, tol=1e-3):
        """Steps until chi-square falls by less than tol (absolute) on an accepted
        step, or max_steps, then finishes; returns the covariance."""
        prev = None
        for _ in range(int(max_steps)):
            chi2, lam = self.step()
            if prev is not None and chi2 < prev and prev - chi2 < tol:
                break
            prev = chi2 if prev is None or chi2 < prev else prev
        return self.finish()

    @property
    def params(self):
        """The current parameters, float32 (n,)."""
        return self._fit.params

    @property
    def covariance(self):
        """The covariance matrix of the last finish(), float32 (n, n)."""
        return self._fit.covariance

    @property
    def curvature(self):
        """The curvature matrix alpha of the last accepted step, float32 (n, n)."""
        return self._fit.curvature

    @property
    def chi_square(self):
        """Chi-square at the current parameters, float32."""
        return np.float32(self._fit.chi_square)

    @property
    def lambda_(self):
        """The damping lambda after the last call (None before the first)."""
        return None if self._lambda is None else np.float32(self._lambda)

    @property
    def open(self):
        """True while the fit is the library's open fit."""
        return self._fit.open
