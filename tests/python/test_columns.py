"""mapbatcher.columns: every column gives the single routine's bits, whatever
the memory order of the data and the number of threads."""
import numpy as np
import pytest

import mapbatcher as mb
from mapbatcher import columns as cols

rng = np.random.default_rng(26)
F = np.float32


def bits(a):
    return np.ascontiguousarray(a, np.float32).view(np.uint32)


def same(a, b):
    """Equal bits, NaN matching NaN."""
    a, b = np.asarray(a, np.float32), np.asarray(b, np.float32)
    return a.shape == b.shape and bool(np.all((bits(a) == bits(b)) | (np.isnan(a) & np.isnan(b))))


@pytest.fixture(scope="module")
def data():
    d = rng.normal(size=(40, 37)).astype(F)
    d[:, 5] = 3.0  # a constant column
    d[7, 9] = np.nan
    return d


def layouts(d):
    """The same values as C order, Fortran order, a block of rows of a wider
    array, float64 and a list."""
    wide = np.zeros((d.shape[0], d.shape[1] + 11), F)
    wide[:, 3:3 + d.shape[1]] = d
    return {"C": d, "F": np.asfortranarray(d), "rows of a wider block": wide[:, 3:3 + d.shape[1]],
            "float64": d.astype(np.float64), "list": d.tolist()}


def test_glm_matches_svdfit_and_contrast_per_column(data):
    n = data.shape[0]
    t = np.arange(n, dtype=F)
    design = np.stack([np.ones(n, F), np.sin(t / 3).astype(F), (t / n).astype(F)], axis=1)
    for name, d in layouts(data).items():
        f, c = cols.glm(design, d, [0, 1, 0])
        for j in (0, 5, 9, 36):
            single = mb.fitting.svdfit(np.arange(n), data[:, j], None, design)
            assert same(f.params[:, j], single.params) and same(f.chi_square[j], single.chi_square), (name, j)
        assert f.rank == 3 and f.dof == n - 3 and not f.no_convergence
    # The t and p of the contrast, by their definition from the single fit.
    cov = mb.linalg.svdvar(single.v, single.w)
    assert same(f.covariance, cov)
    ca = np.dot(np.float64([0, 1, 0]), f.params[:, 36].astype(np.float64))
    want = ca / np.sqrt(cov[1, 1] * np.float64(f.chi_square[36]) / f.dof)
    assert c.t[36] == np.float32(want)
    assert same(c.p, mb.stats.t_to_p(c.t, np.full(c.t.shape, f.dof)))


def test_sample_statistics_match_the_single_routines(data):
    g1, g2 = data[:25], data[25:]
    x = np.linspace(0, 1, data.shape[0]).astype(F)
    sigma = np.linspace(0.5, 1.5, data.shape[0]).astype(F)
    for name, d in layouts(data).items():
        mean, var = cols.avevar(d)
        t, p = cols.ttest(np.asarray(d, F)[:25], np.asarray(d, F)[25:])
        u = cols.tutest(g1, g2)
        r, rp = cols.pearsn(d, x)
        pr, pp = cols.pearsn_paired(d, np.asarray(d, F)[::-1].copy())
        fits = [cols.fit(x, d), cols.fit(x, d, sigma)]
        for j in range(data.shape[1]):
            c = data[:, j]
            assert same([mean[j], var[j]], list(mb.stats.avevar(c))), (name, j)
            assert same([t[j], p[j]], list(mb.stats.ttest(g1[:, j], g2[:, j]))), (name, j)
            assert same(u[j], mb.stats.tutest(g1[:, j], g2[:, j]))
            assert same(r[j], mb.stats.pearsn(c, x)) and same(rp[j], mb.stats.pearsn_prob(c, x).p), (name, j)
            assert same(pr[j], mb.stats.pearsn(c, c[::-1])) and same(pp[j], mb.stats.pearsn_prob(c, c[::-1]).p)
            for fc, s in zip(fits, [None, sigma]):
                assert same([v[j] for v in fc], list(mb.stats.fit(x, c, s))), (name, j)


def test_transforms_of_many_series():
    d = rng.normal(size=(64, 9)).astype(F)
    out = cols.realft(d, copy=True)
    z = rng.normal(size=(32, 9)).astype(F)
    zc = cols.four1(z, -1, copy=True)
    for j in range(9):
        assert same(out[:, j], mb.fft.realft(d[:, j], copy=True))
        col = z[:, j].copy().view(np.complex64)
        assert same(zc[:, j], mb.fft.four1(col, -1).view(F))
    inplace = d.copy()
    assert cols.realft(inplace) is inplace and same(inplace, out)
    with pytest.raises(ValueError, match="next to each other"):
        cols.realft(np.asfortranarray(d))
    with pytest.raises(mb.NumericsError, match="realft"):
        cols.realft(np.zeros((12, 3), F))


def test_thread_counts_give_the_same_bits():
    d = rng.normal(size=(30, 3000)).astype(F)
    design = np.stack([np.ones(30, F), np.arange(30, dtype=F)], axis=1)
    before = cols.threads()
    runs = []
    try:
        for count in (1, 3, 8):
            cols.set_threads(count)
            assert cols.threads() == count
            f, c = cols.glm(design, d, [0, 1])
            runs.append((f.params, c.t, c.p, cols.ttest(d[:12], d[12:]).t, mb.stats.t_to_p(c.t, 28)))
    finally:
        cols.set_threads(0)
    assert cols.threads() == before
    for run in runs[1:]:
        assert all(same(a, b) for a, b in zip(run, runs[0]))
    # The shared-df form of t_to_p (split over threads) against the per-element one.
    assert same(runs[0][4], mb.stats.t_to_p(runs[0][1], np.full(3000, 28)))


def test_bad_input_and_fatal_reports():
    d = np.ones((5, 4), F)
    with pytest.raises(TypeError, match="data"):
        cols.avevar(d + 1j)
    with pytest.raises(ValueError, match="2-dimensional"):
        cols.avevar(np.ones(5))
    with pytest.raises(ValueError, match="at least one row"):
        cols.avevar(np.ones((0, 4)))
    with pytest.raises(ValueError, match="same number of columns"):
        cols.ttest(d, np.ones((5, 3)))
    with pytest.raises(ValueError, match="design"):
        cols.svdfit(np.ones((4, 2)), d)
    with pytest.raises(ValueError, match="contrast"):
        cols.contrast_t([1, 0, 0], cols.svdfit(np.ones((5, 2)), d))
    with pytest.raises(mb.NumericsError, match="Invalid arguments in routine gammq"):
        cols.fit([1, 2], np.ones((2, 50)), [1, 1])
    assert cols.avevar(np.ones((3, 0))).mean.shape == (0,)  # no columns: nothing to do
