"""Agreement with the numpy and scipy routines a Python user compares against.

Both sides get the same float32 data (scipy and numpy in float64 on it), so the
tolerances are those of single-precision arithmetic: EPS = 2**-23 is the
float32 epsilon, and each test says how many of them its routine may lose.
"""
import math

import numpy as np
import pytest
import scipy.optimize
import scipy.special
import scipy.stats

import mapbatcher as mb

EPS = float(np.finfo(np.float32).eps)
rng = np.random.default_rng(20270104)


def close(got, want, rtol, atol=0.0):
    np.testing.assert_allclose(np.asarray(got, np.float64), want, rtol=rtol, atol=atol)


# ---- sample tests ----

@pytest.fixture(scope="module")
def samples():
    a = rng.normal(10.0, 2.0, 60).astype(np.float32)
    b = rng.normal(11.5, 3.0, 45).astype(np.float32)
    return a, b


def test_ttest_both_variance_forms(samples):
    # Means and variances are float sums of ~50 terms: a few hundred EPS at
    # most in t (the difference of means loses another factor |m|/|m1 - m2|,
    # about 7 here); 1e-4 covers it. p goes through betai's float argument
    # (t_to_p's stated error: 1e-4 relative at df = 1000, less at df = 103).
    a, b = samples
    t, p = mb.stats.ttest(a, b)
    ref = scipy.stats.ttest_ind(a.astype(np.float64), b.astype(np.float64), equal_var=True)
    close(t, ref.statistic, 1e-4)
    close(p, ref.pvalue, 1e-4)
    welch = scipy.stats.ttest_ind(a.astype(np.float64), b.astype(np.float64), equal_var=False)
    close(mb.stats.tutest(a, b), welch.statistic, 1e-4)


def test_pearsonr_and_linregress(samples):
    x = np.linspace(0, 10, 60, dtype=np.float32)
    y = (0.7 * x + samples[0]).astype(np.float32)
    ref = scipy.stats.pearsonr(x.astype(np.float64), y.astype(np.float64))
    # r from float sums of 60 products: 1e-5 (~80 EPS).
    close(mb.stats.pearsn(x, y), ref.statistic, 1e-5)
    r, p = mb.stats.pearsn_prob(x, y)
    close(r, ref.statistic, 1e-5)
    close(p, ref.pvalue, 1e-3)  # a small p: the float argument of betai costs digits of 1 - x
    lin = scipy.stats.linregress(x.astype(np.float64), y.astype(np.float64))
    f = mb.stats.fit(x, y)
    close(f.slope, lin.slope, 1e-5)
    close(f.intercept, lin.intercept, 1e-4)  # a difference of larger sums
    close(f.slope_sd, lin.stderr, 1e-4)  # through chi2, a float sum of squared residuals
    close(f.intercept_sd, lin.intercept_stderr, 1e-4)
    assert f.fit_p == 1


def test_spearmanr_with_ties():
    # The tie-corrected rank correlation is Pearson's r of the mid-ranks,
    # which scipy computes; ranks are exact in float, the sums lose ~10 EPS.
    x = rng.integers(0, 12, 80).astype(np.float32)
    y = (x + rng.integers(-4, 5, 80)).astype(np.float32)
    s = mb.stats.spear(x, y)
    close(s.rank_corr, scipy.stats.spearmanr(x, y).statistic, 1e-5)


def test_ks_2samp_statistic(samples):
    # D is a difference of step heights i/n1 and j/n2, each rounded to float.
    a, b = samples
    close(mb.stats.kstwo(a, b), scipy.stats.ks_2samp(a, b).statistic, 0, 2 * EPS)


# ---- special functions ----

def test_betainc():
    a, b, x = np.meshgrid([0.5, 1, 2, 5, 10, 30], [0.5, 1, 3, 8, 25], np.linspace(0.01, 0.99, 25), indexing="ij")
    a, b, x = (v.astype(np.float32).ravel() for v in (a, b, x))
    ref = scipy.special.betainc(a.astype(np.float64), b.astype(np.float64), x.astype(np.float64))
    # The continued fraction stops at 3e-7 relative; the front factor's
    # exp(log-gamma terms) of up to ~60 in magnitude loses 60 EPS more.
    close(mb.special.betai(a, b, x), ref, 2e-5, 1e-7)


def test_gammaincc():
    a = np.float32([0.5, 1, 2, 3.5, 7, 12, 30])[:, None]
    x = (a * np.float32([0.1, 0.5, 0.9, 1, 1.3, 2, 3])).astype(np.float32)
    a = np.broadcast_to(a, x.shape)
    ref = scipy.special.gammaincc(a.astype(np.float64), x.astype(np.float64))
    # ln Γ(a) passes between the steps as a float: |ln Γ(a)|/2 EPS, 36 EPS at
    # a = 30 (absolute below a + 1, relative above); 8e-6 bounds both here.
    close(mb.special.gammq(a, x), ref, 8e-6, 8e-6)


def test_erfc():
    x = np.linspace(-3, 4, 701).astype(np.float32)
    ref = scipy.special.erfc(x.astype(np.float64))
    # The fit's stated relative error: 2 EPS below 1, 3 below 2, 5.6 below 4.
    close(mb.special.erfcc(x), ref, 6 * EPS)


def test_gammaln():
    x = np.concatenate([np.linspace(0.05, 5, 100), np.geomspace(5, 1e6, 50)])
    # In double throughout; the Lanczos series is good to about 2e-10.
    close(mb.special.gammln(x), scipy.special.gammaln(x), 3e-10, 3e-10)


# ---- transforms ----

def fft_error(got, want):
    return np.linalg.norm(got - want) / np.linalg.norm(want)


@pytest.mark.parametrize("n", [8, 256, 4096])
def test_fft_and_rfft(n):
    # Norm-wise, a radix-2 FFT in float loses about log2(n) EPS; 3 log2(n) is
    # allowed for the recurrence of the roots.
    bound = 3 * math.log2(n) * EPS
    z = (rng.normal(size=n) + 1j * rng.normal(size=n)).astype(np.complex64)
    want = np.fft.fft(z.astype(np.complex128))
    assert fft_error(mb.fft.four1(z.copy(), -1), want) < bound
    assert fft_error(mb.fft.four1(z, +1, copy=True), n * np.fft.ifft(z.astype(np.complex128))) < bound
    r = rng.normal(size=n).astype(np.float32)
    packed = mb.fft.realft(r, copy=True)
    assert fft_error(mb.fft.packed_to_rfft(packed), np.fft.rfft(r.astype(np.float64))) < bound
    back = mb.fft.realft(mb.fft.rfft_to_packed(np.fft.rfft(r)), -1, copy=True)
    assert fft_error(back / (n / 2), r) < bound


def test_fftn_and_rfftn():
    shape = (4, 16, 32)
    bound = 3 * math.log2(np.prod(shape)) * EPS
    z = (rng.normal(size=shape) + 1j * rng.normal(size=shape)).astype(np.complex64)
    assert fft_error(mb.fft.fourn(z.copy(), -1), np.fft.fftn(z.astype(np.complex128))) < bound
    r = rng.normal(size=shape).astype(np.float32)
    out = mb.fft.rlft3(r)
    assert fft_error(mb.fft.rlft3_to_rfftn(out.data, out.nyquist), np.fft.rfftn(r.astype(np.float64))) < bound
    back = mb.fft.rlft3(out.data, out.nyquist, -1)
    assert fft_error(back.data / (np.prod(shape) / 2), r) < bound
    r2 = r[0]
    out2 = mb.fft.rlft3(r2)  # 2-D
    assert fft_error(mb.fft.rlft3_to_rfftn(out2.data, out2.nyquist), np.fft.rfftn(r2.astype(np.float64))) < bound


# ---- linear algebra ----

def well_conditioned(n):
    return (rng.normal(size=(n, n)) + 2 * np.sqrt(n) * np.eye(n)).astype(np.float32)


@pytest.mark.parametrize("shape", [(7, 7), (40, 12), (12, 40)])
def test_svd(shape):
    a = rng.normal(size=shape).astype(np.float32)
    u, w, v = mb.linalg.svdcmp(a)
    ref = np.linalg.svd(a.astype(np.float64), compute_uv=False)
    k = min(shape)
    # Householder and QR sweeps in float: backward error ~ max(m, n) EPS ||a||.
    tol = 10 * max(shape) * EPS * ref[0]
    np.testing.assert_allclose(np.sort(w)[::-1][:k], ref, atol=tol)
    np.testing.assert_allclose((u.astype(np.float64) * w) @ v.T, a, atol=tol)
    np.testing.assert_allclose(v.T.astype(np.float64) @ v, np.eye(shape[1]), atol=10 * max(shape) * EPS)
    assert not mb.linalg.svdcmp_no_convergence()


def test_eigh():
    b = rng.normal(size=(9, 9))
    a = ((b + b.T) / 2).astype(np.float32)
    d, v, nrot = mb.linalg.jacobi(a)
    ref, _ = np.linalg.eigh(a.astype(np.float64))
    tol = 10 * 9 * EPS * np.abs(ref).max()  # rotations in float: n EPS ||a|| each
    np.testing.assert_allclose(np.sort(d), ref, atol=tol)
    np.testing.assert_allclose((v.astype(np.float64) * d) @ v.T, a, atol=tol)
    assert nrot > 0


def test_solve_inv_lstsq():
    n = 12
    a = well_conditioned(n)
    b = rng.normal(size=(n, 3)).astype(np.float32)
    a64 = a.astype(np.float64)
    # Gauss-Jordan in float: relative error ~ cond(a) n EPS; cond is ~3 here.
    tol = 10 * np.linalg.cond(a64) * n * EPS
    inv, sol = mb.linalg.gaussj(a, b)
    close(sol, np.linalg.solve(a64, b), tol, tol)
    close(inv, np.linalg.inv(a64), tol, tol)
    close(mb.linalg.inverse(a).inverse, np.linalg.inv(a64), tol, tol)
    # A design matrix of a cubic fitted by SVD against lstsq (cond ~ 30 here).
    x = np.linspace(-1, 1, 50).astype(np.float32)
    y = (1 - 2 * x + 0.5 * x**3 + 0.01 * rng.normal(size=50)).astype(np.float32)
    design = np.vander(x, 4, increasing=True).astype(np.float32)
    ref, *_ = np.linalg.lstsq(design.astype(np.float64), y.astype(np.float64), rcond=None)
    ltol = 10 * np.linalg.cond(design.astype(np.float64)) * 50 * EPS
    close(mb.fitting.svdfit(x, y, None, design).params, ref, ltol, ltol)
    close(mb.fitting.svdfit(x, y, None, 4).params, ref, ltol, ltol)
    close(mb.fitting.svdfit(x, y, None, lambda t: [1, t, t * t, t * t * t]).params, ref, ltol, ltol)
    close(mb.linalg.matrix_matrix_mult(a, b), a64 @ b, n * EPS, n * EPS * np.abs(a).max() * np.abs(b).max())


def test_curve_fit_gaussian():
    x = np.linspace(-5, 5, 80).astype(np.float32)
    sigma = np.full(80, 0.05, np.float32)
    truth = (2.0, 0.7, 1.4)
    y = (truth[0] * np.exp(-(((x - truth[1]) / truth[2]) ** 2)) + 0.05 * rng.normal(size=80)).astype(np.float32)
    lm = mb.fitting.LevenbergMarquardt(x, y, sigma, [1.5, 0.0, 1.0])
    cov = lm.run(max_steps=60, tol=1e-4)

    def model(t, b, e, g):
        return b * np.exp(-(((t - e) / g) ** 2))

    popt, pcov = scipy.optimize.curve_fit(model, x.astype(np.float64), y.astype(np.float64), p0=[1.5, 0.0, 1.0],
                                          sigma=sigma.astype(np.float64), absolute_sigma=True)
    sd = np.sqrt(np.diag(pcov))
    # Both stop near the same minimum of chi-square: chi2 in float is flat to
    # ~sqrt(EPS chi2) there, a few thousandths of a standard deviation; 0.01 sd.
    np.testing.assert_allclose(lm.params, popt, atol=0.01 * sd.min())
    # The covariance is the inverse of a float curvature matrix: 1e-4 relative.
    np.testing.assert_allclose(cov, pcov, rtol=1e-4, atol=1e-4 * np.abs(pcov).max())
