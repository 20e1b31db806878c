"""Bit identity with the C++ library: every golden table of tests/numerics/golden
that reaches routines of the Python interface, replayed through it.

Not replayed: pythag, betacf, gser and gcf, which the package does not offer
(gammq, betai and svdcmp reach them and are replayed).
"""
import re
from collections import defaultdict

import numpy as np
import pytest

import mapbatcher as mb
from golden import (Lcg, canonical, lcg_sample, mix, noise, pinned, row_mismatch, rows, same_double,
                    same_float, sections)

CALL = re.compile(r"(\w+)\((.*)\)$")
NAN = np.float32("nan")


def parsed_calls(table, routines):
    """{routine: [(args, bits)]} of the entries naming a call of one of routines."""
    calls = defaultdict(list)
    for what, bits in pinned(table):
        m = CALL.match(what)
        if m and m.group(1) in routines:
            calls[m.group(1)].append(([s.strip() for s in m.group(2).split(",")], bits))
    return calls


def check_elementwise(fn, kinds, entries, wide=False):
    """Each entry through the scalar paths (Python and numpy scalars), then all at
    once through the array path."""
    same = same_double if wide else same_float
    cols = list(zip(*[args for args, _ in entries]))
    typed = []
    for kind, col in zip(kinds, cols):
        if kind == "n":
            typed.append(np.array([int(v) for v in col], dtype=np.uint64))
        elif kind == "d":
            typed.append(np.array([float(v) for v in col], dtype=np.float64))
        else:  # printed with %.9g: reads back to the float exactly
            typed.append(np.array([float(v) for v in col], dtype=np.float64).astype(np.float32))
    bad = []
    for k, (args, bits) in enumerate(entries):
        scalar = [int(t[k]) if kind == "n" else float(t[k]) for kind, t in zip(kinds, typed)]
        if not same(fn(*scalar), bits):
            bad.append(f"{fn.__name__}({', '.join(args)}) = {fn(*scalar)!r}, pinned {bits:#x}")
        numpy_scalars = [t[k] for t in typed]  # numpy floats direct, uint64 counts as 0-d arrays
        if not same(fn(*numpy_scalars), bits):
            bad.append(f"numpy scalars {fn.__name__}({', '.join(args)}) = {fn(*numpy_scalars)!r}")
    out = fn(*typed)
    for k, (args, bits) in enumerate(entries):
        if not same(out[k], bits):
            bad.append(f"array {fn.__name__}({', '.join(args)}) = {out[k]!r}, pinned {bits:#x}")
    assert not bad, "\n".join(bad[:20])


SPECFUNC = {"gammln": (mb.special.gammln, "d", True), "betai": (mb.special.betai, "fff", False),
            "gammq": (mb.special.gammq, "ff", False), "erfcc": (mb.special.erfcc, "f", False),
            "probks": (mb.special.probks, "f", False)}
PVALUE = {"t_to_p": (mb.stats.t_to_p, "fn"), "r_to_p": (mb.stats.r_to_p, "fn"),
          "F_to_p": (mb.stats.F_to_p, "fnn"), "p_to_t": (mb.stats.p_to_t, "fn"),
          "p_to_r": (mb.stats.p_to_r, "fn"), "p_to_F": (mb.stats.p_to_F, "fnn"), "p_to_z": (mb.stats.p_to_z, "f")}


@pytest.mark.parametrize("routine", sorted(SPECFUNC))
def test_special_functions(routine):
    fn, kinds, wide = SPECFUNC[routine]
    entries = parsed_calls("specfunc.inc", SPECFUNC)[routine]
    assert len(entries) > 50
    check_elementwise(fn, kinds, entries, wide)


@pytest.mark.parametrize("routine", sorted(PVALUE))
def test_conversions(routine):
    fn, kinds = PVALUE[routine]
    entries = parsed_calls("pvalue.inc", PVALUE)[routine]
    assert len(entries) > 50
    check_elementwise(fn, kinds, entries)


def test_pearsn_prob():
    samples = {
        "rising": ([1, 2, 3, 4, 5, 6], [1.5, 1.75, 3.25, 3.5, 5.5, 5.25]),
        "falling": ([0.1, 0.7, 1.3, 2.9, 3.1], [9, 7.5, 8, 2, 0.25]),
        "weak": ([1, 2, 3, 4, 5, 6, 7, 8], [3, -1, 4, 1, -5, 9, -2, 6]),
        "exact line": ([1, 2, 3, 4, 5], [2, 4, 6, 8, 10]),
        "constant x, inexact mean": ([0.003] * 7, [1, 2, 3, 4, 5, 6, 8]),
        "both constant": ([215000000] * 9, [0.1] * 9),
    }
    want = {what: bits for what, bits in pinned("pvalue.inc") if what.startswith("pearsn_prob(")}
    assert len(want) == 2 * len(samples)
    for name, (x, y) in samples.items():
        r, p = mb.stats.pearsn_prob(np.float32(x), np.float32(y))
        assert same_float(r, want[f"pearsn_prob({name}).0"]), name
        assert same_float(p, want[f"pearsn_prob({name}).1"]), name


def test_sample_tests():
    named = [
        ("four", np.float32([1, 2, 3, 4])),
        ("offset 500", lcg_sample(500, 999, 1001, 7)),
        ("uniform 40", lcg_sample(40, 0, 10, 1)),
        ("uniform 60", lcg_sample(60, 1, 13, 2)),
        ("small 7", lcg_sample(7, -3, 3, 3)),
        ("ties 12", np.float32([1, 2, 2, 3, 3, 3, 5, 5, 8, 8, 8, 8])),
        ("2 x 2", np.full(3, 2, np.float32)),
        ("371 x 0.3", np.full(371, 0.3, np.float32)),
        ("2045 x 0.3", np.full(2045, 0.3, np.float32)),
        ("60 x 0", np.zeros(60, np.float32)),
        ("7 x 0.003", np.full(7, 0.003, np.float32)),
        ("one", np.float32([7.5])),
        ("offset 1e6", lcg_sample(300, 999999, 1000001, 9)),
        ("offset 1e4", lcg_sample(77, np.float32(9999.99), np.float32(10000.01), 10)),
    ]
    got = {}
    for what, s in named:
        got[f"avevar({what}).0"], got[f"avevar({what}).1"] = mb.stats.avevar(s)
    for i, j in [(2, 3), (0, 4), (4, 6), (6, 4), (2, 6), (8, 9), (6, 6), (7, 10), (1, 4), (5, 10)]:
        (a, sa), (b, sb) = named[i], named[j]
        got[f"t tests({a}, {b}).0"] = mb.stats.ttest(sa, sb).t
        got[f"t tests({a}, {b}).1"] = mb.stats.tutest(sa, sb)
    x = lcg_sample(30, 0, 10, 31)
    sigma = lcg_sample(30, 0.2, 1.0, 33)
    y = np.float32(1.5) + np.float32(0.75) * x + np.float32(3.4) * sigma * lcg_sample(30, -0.5, 0.5, 32)
    pairs = [("scatter 30", x, y), ("coarse 8", np.float32([1, 2, 2, 3, 5, 5, 5, 8]), np.float32([4, 3, 4, 1, 1, 2, 9, 4])),
             ("constant x", np.full(7, 0.003, np.float32), np.float32([1, 2, 3, 4, 5, 6, 8]))]
    for what, px, py in pairs:
        s = mb.stats.spear(px, py)
        # The C++ run starts every output at 0; what spear leaves unwritten is NaN here.
        unwritten = [s.rank_corr_p] if what != "constant x" else [s.rank_diff_z, s.rank_diff_p]
        assert all(np.isnan(u) for u in unwritten), what
        fill = [0 if np.isnan(v) else v for v in s]
        for k, v in enumerate([mb.stats.pearsn(px, py)] + fill):
            got[f"pearsn spear({what}).{k}"] = v
    for weighted in (0, 1):
        f = mb.stats.fit(x, y, sigma if weighted else None)
        for k, v in enumerate(f):
            got[f"fit(scatter 30, weighted {weighted}).{k}"] = v
    k1 = np.trunc(lcg_sample(37, 0, 20, 3))
    k2 = np.trunc(lcg_sample(23, 0, 20, 103))
    before = k1.copy()
    got["kstwo(coarse 37, coarse 23)"] = mb.stats.kstwo(k1, k2)
    assert np.array_equal(k1, before)  # the caller's sample is not sorted
    ranks, ties = mb.stats.crank(np.float32([1, 2, 2, 3, 3, 3, 4, 7, 7]))
    got["crank ties"] = ties
    for j in range(9):
        got[f"crank rank {j + 1}"] = ranks[j]
    table = pinned("sampletests.inc")
    assert sorted(got) == sorted(what for what, _ in table)
    bad = [f"{what} = {got[what]!r}, pinned {bits:#x}" for what, bits in table if not same_float(got[what], bits)]
    assert not bad, "\n".join(bad)


def test_running():
    streams = [("rising", 1, 1, 2, 1.5, 0.75), ("falling", 0.1, 0.3, 9, -0.7, 1.25),
               ("offset", 1000, 0.01, -250, 0.02, 0.05), ("constant x", 5, 0, 5, 1, 0.5)]
    got = {}
    f = np.float32
    for what, x0, dx, y0, dy, amp in streams:
        x0, dx, y0, dy, amp = map(f, (x0, dx, y0, dy, amp))
        a, b = mb.running.Running(), mb.running.Running()
        seed = 12345
        xs, ys = [], []
        for i in range(40):
            seed = (seed * 1664525 + 1013904223) & 0xFFFFFFFF
            e1 = amp * (f(seed >> 8) * f(2.0**-24) - f(0.5))
            seed = (seed * 1664525 + 1013904223) & 0xFFFFFFFF
            e2 = amp * (f(seed >> 8) * f(2.0**-24) - f(0.5))
            xs.append(x0 + dx * f(i) + (f(0) if dx == 0 else e1))
            ys.append(y0 + dy * f(i) + e2)
        for i in range(20):  # one pair at a time through the scalar path
            r = a.pearsn_inc(xs[i], ys[i])
            reg = b.regr_inc(xs[i], ys[i])
            state = [a.N, a.Sx, a.Sy, a.Vx, a.Vy, a.Cxy, r, *reg]
            for k, v in enumerate(state):
                got[f"{what} pair {i + 1}.{k}"] = v
        r = a.pearsn_inc(np.float32(xs[20:]), np.float32(ys[20:]))  # the rest as one array
        reg = b.regr_inc(np.float32(xs[20:]), np.float32(ys[20:]))
        for i in range(20, 40):
            for k, v in enumerate([r[i - 20], reg.intercept[i - 20], reg.slope[i - 20], reg.mean_y[i - 20]]):
                got[f"{what} pair {i + 1}.{k + 6}"] = v
        for k, v in enumerate([a.N, a.Sx, a.Sy, a.Vx, a.Vy, a.Cxy]):
            got[f"{what} pair 40.{k}"] = v
    table = dict(pinned("running.inc"))
    bad = [f"{w} = {v!r}, pinned {table[w]:#x}" for w, v in got.items() if not same_float(v, table[w])]
    assert len(got) > 1000 and not bad, "\n".join(bad[:20])


def _drain_gasdev():
    seed = mb.random.ran1(-1).seed
    before = seed
    seed = mb.random.gasdev(seed).seed
    if seed != before:
        mb.random.gasdev(seed)


def test_random():
    table = pinned("random.inc")
    got = []
    _drain_gasdev()
    for start in [-1, 0, -2, -12345, -1000000000, -2147483646, -2147483647, -2147483648, -4294967294, -(2**63)]:
        seed = start
        values, seed = mb.random.ran1(seed, size=40)
        got += [(f"ran1 seed {start} draw {i + 1}", v) for i, v in enumerate(values)]
        got.append((f"ran1 seed {start} state", float(seed)))
    for pushed in [2147483646, 2147483647, 2147483648, 3 * 2147483647]:
        seed = -777
        for _ in range(5):
            seed = mb.random.ran1(seed).seed
        seed = pushed
        for i in range(10):  # one deviate per call
            v, seed = mb.random.ran1(seed)
            got.append((f"ran1 pushed to {pushed} draw {i + 1}", v))
        got.append((f"ran1 pushed to {pushed} state", float(seed)))
    for start in [-1, -31337]:
        values, _ = mb.random.gasdev(start, size=30)
        got += [(f"gasdev seed {start} draw {i + 1}", v) for i, v in enumerate(values)]
    assert [w for w, _ in got] == [w for w, _ in table]
    bad = [w for (w, v), (_, bits) in zip(got, table)
           if not (same_double(v, bits) if isinstance(v, float) else same_float(v, bits))]
    assert not bad, bad[:10]


# ---- transforms ----

def fft_cases():
    c = []
    n = 1
    while n <= 1 << 14:
        c += [("four1", (n,), d, False) for d in (1, -1)]
        n *= 2
    c += [("four1", (n,), 1, True) for n in (1, 2, 4, 8, 64, 1024)]
    c.append(("four1", (256,), 3, False))
    n = 2
    while n <= 1 << 14:
        c += [("realft", (n,), d, False) for d in (1, -1)]
        n *= 2
    c += [("realft", (n,), 1, True) for n in (2, 8, 64, 1024)]
    c.append(("realft", (64,), 0, False))
    for shape in [(1,), (2,), (16,), (8192,), (16384,), (1, 1), (1, 16), (16, 1), (4, 8), (8, 4), (64, 64),
                  (2, 2048), (2048, 2), (2, 8192), (1, 8, 1), (2, 4, 8), (8, 1, 4), (4, 1, 1), (1, 1, 4096),
                  (4, 2048, 1), (16, 16, 16), (32, 32, 32), (2, 2, 2, 2)]:
        c += [("fourn", shape, d, False) for d in (1, -1)]
    c += [("fourn", shape, -1, True) for shape in [(8,), (4, 4), (2, 4, 8)]]
    for shape in [(1, 1, 2), (1, 1, 4), (1, 1, 8), (1, 1, 1024), (1, 2, 4), (2, 1, 2), (1, 8, 16), (4, 4, 8),
                  (8, 1, 32), (4, 2, 64), (8, 16, 32), (16, 16, 16), (1, 64, 64), (32, 32, 32)]:
        c += [("rlft3", shape, d, False) for d in (1, -1)]
    c.append(("rlft3", (2, 4, 8), 1, True))
    return c


def fft_name(routine, dims, direction, sparse):
    return f"{routine} {'x'.join(map(str, dims))} dir {direction}" + (" sparse" if sparse else "")


def fft_input(dims, direction, sparse, count):
    seed = (direction + 7) & ((1 << 64) - 1)
    for d in dims:
        seed = (seed * 131 + d) & ((1 << 64) - 1)
    v = noise(seed, count)
    if sparse:
        pick = noise(seed ^ 0x5BD1E995, count)
        third = np.float32(1.0) / np.float32(3)
        v[pick < -third] = np.float32(0.0)
        v[(pick >= -third) & (pick < third)] = np.float32(-0.0)
    return v


def fft_run(routine, dims, direction, sparse):
    if routine == "rlft3":
        l1, l2, l3 = dims
        count, nyq = l1 * l2 * l3, 2 * l1 * l2
        x = fft_input(dims, direction, sparse, count + nyq)
        data, nyquist = x[:count].reshape(dims), x[count:].reshape(l1, 2 * l2)
        out = mb.fft.rlft3(data, nyquist, direction)  # forward, nyquist is overwritten
        return np.concatenate([canonical(out.data), canonical(out.nyquist)])
    points = int(np.prod(dims))
    count = points if routine == "realft" else 2 * points
    x = fft_input(dims, direction, sparse, count)
    if routine == "realft":
        return canonical(mb.fft.realft(x, direction))
    data = x.view(np.complex64).reshape(dims)
    out = mb.fft.four1(data, direction) if routine == "four1" else mb.fft.fourn(data, direction)
    assert out is data  # in place: the caller's buffer, no copy
    return canonical(x)


def test_transforms():
    table = rows("fft.inc")
    cases = fft_cases()
    assert [fft_name(*c) for c in cases] == [r[0] for r in table]
    bad = [m for m in (row_mismatch(r, fft_run(*c)) for c, r in zip(cases, table)) if m]
    assert not bad, "\n".join(bad[:20])


# ---- sorting and selection ----

SORT_KINDS = ["random", "few_distinct", "equal", "ascending", "descending", "organ_pipe", "with_nan", "signed_zeros"]


def sort_cases():
    c = []
    for kind in range(8):
        for n in [1, 2, 3, 7, 8, 9, 16, 33, 100, 1000, 65537]:
            c += [("sort", kind, n, 0), ("sort2", kind, n, 0)]
            ranks = []
            for r in [1, (n + 2) // 3, (n + 1) // 2, n]:
                if not ranks or ranks[-1] != r:
                    ranks.append(r)
            for r in ranks:
                c.append(("select", kind, n, r))
                if kind < 6:
                    c.append(("select_ushort", kind, n, r))
    return c


def sort_input(routine, kind, n):
    integral = routine == "select_ushort"
    r = mix(n * 8 + kind, np.arange(n, dtype=np.uint64))
    t = np.arange(n, dtype=np.float64)
    if kind == 0:
        v = (r % np.uint64(65536)).astype(np.float64) if integral else (r % np.uint64(2000001)).astype(np.float64) / 1000.0 - 1000.0
    elif kind == 1:
        v = (r % np.uint64(5)).astype(np.float64)
    elif kind == 2:
        v = np.full(n, 42.0)
    elif kind == 3:
        v = t
    elif kind == 4:
        v = float(n) - t
    elif kind == 5:
        v = np.minimum(t, float(n) - 1 - t)
    elif kind == 6:
        v = np.where(r % np.uint64(4) == 0, np.nan, (r % np.uint64(1000)).astype(np.float64) - 500)
    else:
        v = np.array([-0.0, 0.0, -1.0, 1.0, 2.0])[(r % np.uint64(5)).astype(np.int64)]
    if integral:
        return (v.astype(np.uint64) % np.uint64(65536)).astype(np.uint16)
    return v.astype(np.float32)


def sort_run(routine, kind, n, k):
    v = sort_input(routine, kind, n)
    if routine == "select_ushort":
        first = mb.sort.select_ushort(k - 1, v)
        return np.concatenate([[int(first)], v.astype(np.uint32)])
    if routine == "sort":
        return canonical(mb.sort.sort(v))
    if routine == "sort2":
        values, companion = mb.sort.sort2(v, np.arange(1, n + 1, dtype=np.float32))
        return np.concatenate([canonical(values), canonical(companion)])
    first = mb.sort.select(k - 1, v)
    return np.concatenate([canonical([first]), canonical(v)])


def test_sorting_and_selection():
    table = rows("sort.inc")
    cases = sort_cases()
    names = [f"{r} {SORT_KINDS[kind]} n {n}" + (f" k {k}" if k else "") for r, kind, n, k in cases]
    assert names == [r[0] for r in table]
    bad = [m for m in (row_mismatch(r, sort_run(*c)) for c, r in zip(cases, table)) if m]
    assert not bad, "\n".join(bad[:20])


# ---- Levenberg-Marquardt ----

def test_levenberg_marquardt_trajectory():
    import math
    f = np.float32
    n = 60
    x, y, sigma = np.zeros(n, f), np.zeros(n, f), np.zeros(n, f)
    seed = 2024
    for i in range(1, n + 1):
        seed = (seed * 1664525 + 1013904223) & 0xFFFFFFFF
        e = f(seed >> 8) * f(2.0**-24) - f(0.5)
        xi = f(-6.0) + f(0.2) * f(i)
        xd = float(xi)
        x[i - 1] = xi
        y[i - 1] = f(2.5 * math.exp(-math.pow((xd - 1.0) / 1.3, 2)) + 1.2 * math.exp(-math.pow((xd + 2.5) / 0.8, 2))) + f(0.1) * e
        sigma[i - 1] = f(0.1) + f(0.01) * f(i % 7)
    got = []
    for fixed in (0, 5):
        mask = np.ones(6, bool)
        if fixed:
            mask[fixed - 1] = False
        lm = mb.fitting.LevenbergMarquardt(x, y, sigma, [2, 0.5, 1, 1, -2, 1], mask)
        for call in range(1, 15):
            if call == 14:
                lm.finish()
                chi2, lam = lm.chi_square, 0.0
            else:
                chi2, lam = lm.step()
            what = f"fixed {fixed} call {call}"
            got += [(what + " chi2", chi2), (what + " lambda", lam)]
            got += [(what + f" param {j + 1}", p) for j, p in enumerate(lm.params)]
            diag = np.diag(lm.curvature)[: 6 - (1 if fixed else 0)]
            got += [(what + f" curvature {j + 1} {j + 1}", c) for j, c in enumerate(diag)]
        cov = lm.covariance
        got += [(f"fixed {fixed} covariance {j + 1} {k + 1}", cov[j, k]) for j in range(6) for k in range(6)]
    table = pinned("mrqmin.inc")
    assert [w for w, _ in got] == [w for w, _ in table]
    bad = [f"{w} = {v!r}" for (w, v), (_, bits) in zip(got, table) if not same_float(v, bits)]
    assert not bad, "\n".join(bad[:20])


# ---- linear algebra ----

def random_dense(rows_, cols, seed):
    g = Lcg(seed)
    return np.array([g.next() for _ in range(rows_ * cols)], np.float32).reshape(rows_, cols)


def low_rank(rows_, cols, rank, seed):
    g = Lcg(seed)
    d = np.zeros((rows_, cols), np.float32)
    for _ in range(rank):
        u = np.array([g.next() for _ in range(rows_)], np.float32)
        v = np.array([g.next() for _ in range(cols)], np.float32)
        d += np.outer(u, v).astype(np.float32)
    return d


def hilbert(n):
    i = np.arange(n)
    return (np.float32(1.0) / (i[:, None] + i[None, :] + 1).astype(np.float32)).astype(np.float32)


def graded(rows_, cols, seed):
    d = random_dense(rows_, cols, seed)
    for i in range(rows_):
        fct = np.float32(1.0)
        for _ in range(i):
            fct = fct / np.float32(8.0)
        d[i] *= fct
    return d


def svdcmp_inputs():
    nan = np.nan
    twin = random_dense(9, 5, 15)
    twin[:, 3] = twin[:, 1]
    m = lambda r, c, v: np.array(v, np.float32).reshape(r, c)  # noqa: E731
    return [
        ("diag(3, -2)", m(2, 2, [3, 0, 0, -2])), ("[[1, 1], [0, 1]]", m(2, 2, [1, 1, 0, 1])),
        ("2 x 3 worked", m(2, 3, [1, 2, 3, 4, 5, 6])), ("zero 3 x 2", np.zeros((3, 2), np.float32)),
        ("1e-7 [[1, 1], [0, 1]]", m(2, 2, [1e-7, 1e-7, 0, 1e-7])), ("3e-6 [[1, 1], [0, 1]]", m(2, 2, [3e-6, 3e-6, 0, 3e-6])),
        ("[[0, 1], [1, 0]]", m(2, 2, [0, 1, 1, 0])), ("1 x 1", m(1, 1, [-0.75])), ("NaN 2 x 2", m(2, 2, [1, nan, 0, 1])),
        ("large 3 x 3", m(3, 3, [3e19, -1e19, 2e19, 1e19, 4e19, 0, -2e19, 1e19, 5e19])), ("hilbert 6", hilbert(6)),
        ("1 x 5", random_dense(1, 5, 1)), ("5 x 1", random_dense(5, 1, 2)), ("3 x 3", random_dense(3, 3, 3)),
        ("4 x 7", random_dense(4, 7, 4)), ("7 x 4", random_dense(7, 4, 5)), ("12 x 5", random_dense(12, 5, 6)),
        ("5 x 12", random_dense(5, 12, 7)), ("16 x 16", random_dense(16, 16, 8)), ("23 x 17", random_dense(23, 17, 9)),
        ("17 x 23", random_dense(17, 23, 10)), ("6 x 6 rank 2", low_rank(6, 6, 2, 11)),
        ("9 x 11 rank 3", low_rank(9, 11, 3, 12)), ("graded 8 x 6", graded(8, 6, 13)),
        ("tiny 5 x 5", random_dense(5, 5, 14) * np.float32(4e-6)), ("9 x 5 with equal columns", twin),
    ]


def inverse_inputs():
    m = lambda r, c, v: np.array(v, np.float32).reshape(r, c)  # noqa: E731
    return [
        ("[[4, 7], [2, 6]]", m(2, 2, [4, 7, 2, 6])), ("[[-4]]", m(1, 1, [-4])), ("[[2, 0], [0, 0]]", m(2, 2, [2, 0, 0, 0])),
        ("rank one 2 x 2", m(2, 2, [1, 2, 2, 4])), ("diag(1, 1e-7)", m(2, 2, [1, 0, 0, 1e-7])),
        ("diag(1, 1e-6)", m(2, 2, [1, 0, 0, 1e-6])), ("zero 3 x 3", np.zeros((3, 3), np.float32)),
        ("entries near 1e20", m(2, 2, [1e20, 2e20, 3e20, 1e20])), ("hilbert 5", hilbert(5)),
        ("3 x 3", random_dense(3, 3, 21)), ("5 x 5", random_dense(5, 5, 22)), ("8 x 8", random_dense(8, 8, 23)),
        ("13 x 13", random_dense(13, 13, 24)), ("19 x 19", random_dense(19, 19, 25)),
        ("7 x 7 rank 4", low_rank(7, 7, 4, 26)), ("graded 6 x 6", graded(6, 6, 27)),
    ]


def jacobi_inputs():
    m = lambda r, c, v: np.array(v, np.float32).reshape(r, c)  # noqa: E731
    c = [
        ("[[2, 1], [1, 2]]", m(2, 2, [2, 1, 1, 2])), ("tridiagonal 3 x 3", m(3, 3, [2, 1, 0, 1, 2, 1, 0, 1, 2])),
        ("diagonal 3 x 3", m(3, 3, [4, 0, 0, 0, -1, 0, 0, 0, 7])), ("1 x 1", m(1, 1, [-3])),
        ("equal diagonal, tiny coupling", m(3, 3, [1, 1e-9, 2e-9, 0, 1, 1e-9, 0, 0, 1])), ("hilbert 7", hilbert(7)),
        ("2 x 2", random_dense(2, 2, 31)), ("4 x 4", random_dense(4, 4, 32)), ("5 x 5", random_dense(5, 5, 33)),
        ("9 x 9", random_dense(9, 9, 34)), ("16 x 16", random_dense(16, 16, 35)), ("21 x 21", random_dense(21, 21, 36)),
        ("8 x 8 rank 2", low_rank(8, 8, 2, 37)), ("graded 7 x 7", graded(7, 7, 38)),
    ]
    for _, a in c:
        a[np.tril_indices(a.shape[0], -1)] = 99.0  # jacobi must never read the lower triangle
    return c


def gaussj_inputs():
    nan = np.nan

    def system(n, m, seed):
        g = Lcg(seed)
        a = np.array([g.next() for _ in range(n * n)], np.float32).reshape(n, n)
        b = np.array([g.next() for _ in range(n * m)], np.float32).reshape(n, m)
        return a, b

    def tied(n, seed):
        g = Lcg(seed)
        a = np.array([np.float32(int(g.next() * np.float32(3.0))) for _ in range(n * n)], np.float32).reshape(n, n)
        a[np.diag_indices(n)] += np.float32(4.0)
        b = np.array([g.next() for _ in range(n)], np.float32).reshape(n, 1)
        return a, b

    m = lambda r, c, v: np.array(v, np.float32).reshape(r, c)  # noqa: E731
    return [
        ("[[2, 0], [0, 4]]", (m(2, 2, [2, 0, 0, 4]), m(2, 1, [1, 1]))),
        ("[[0, 1], [1, 0]]", (m(2, 2, [0, 1, 1, 0]), m(2, 1, [3, 5]))),
        ("[[1, 2], [3, 4]]", (m(2, 2, [1, 2, 3, 4]), m(2, 1, [5, 6]))),
        ("[[4]], m = 2", (m(1, 1, [4]), m(1, 2, [2, -8]))),
        ("no right-hand side", (m(3, 3, [2, -1, 0, -1, 2, -1, 0, -1, 2]), None)),
        ("signed zeros", (m(3, 3, [-0.0, 2, 0, 1, -0.0, 3, 3, 5, -0.0]), m(3, 1, [1, -0.0, 2]))),
        ("NaN, no candidate in the last pass", (m(2, 2, [1, nan, nan, nan]), m(2, 1, [1, 1]))),
        ("NaN in one element", (m(3, 3, [4, 1, 2, 1, nan, 1, 2, 1, 5]), m(3, 1, [1, 2, 3]))),
        ("hilbert 6", (hilbert(6), np.ones((6, 1), np.float32))),
        ("3 x 3, m = 1", system(3, 1, 41)), ("5 x 5, m = 3", system(5, 3, 42)), ("8 x 8, m = 1", system(8, 1, 43)),
        ("17 x 17, m = 2", system(17, 2, 44)), ("33 x 33, m = 1", system(33, 1, 45)),
        ("tied 9 x 9", tied(9, 46)), ("tied 20 x 20", tied(20, 47)),
    ]


def nearly_dependent(x):
    return [np.float32(1.0), x, x + np.float32(3e-5) * x * x]


def line_twice(x):
    return [np.float32(1.0), x, x]


def random_fit(n_data, n_params, basis, seed, span=1.0):
    g = Lcg(seed)
    f = np.float32
    x, y, s = [], [], []
    for i in range(n_data):
        xi = f(span) * (f(2.0) * f(i) / f(n_data) - f(1.0) + g.next() / f(64.0))
        x.append(xi)
        y.append(f(0.5) - xi + xi * xi * xi + g.next() / f(32.0))
        s.append(f(0.5) + f(0.25) * g.next())
    return (np.array(x, f), np.array(y, f), np.array(s, f), basis if basis else n_params)


def svdfit_inputs():
    return [
        ("exact line", (np.float32([1, 2, 3]), np.float32([3, 5, 7]), np.ones(3, np.float32), 2)),
        ("anscombe I, degree 2", (np.float32([10, 8, 13, 9, 11, 14, 6, 4, 12, 7, 5]),
                                  np.float32([8.04, 6.95, 7.58, 8.81, 8.33, 9.96, 7.24, 4.26, 10.84, 4.82, 5.68]),
                                  np.ones(11, np.float32), 3)),
        ("{1, x, x + 3e-5 x^2} on [-1, 1]", random_fit(40, 3, nearly_dependent, 51)),
        ("{1, x, x + 3e-5 x^2} on [-2, 2]", random_fit(40, 3, nearly_dependent, 51, 2.0)),
        ("{1, x, x}", random_fit(25, 3, line_twice, 52)),
        ("degree 3, 30 points", random_fit(30, 4, None, 53)),
        ("degree 6, 61 points", random_fit(61, 7, None, 54)),
        ("degree 4, 5 points", random_fit(5, 5, None, 55)),
        ("degree 5, 4 points", random_fit(4, 6, None, 56)),
    ]


def svdcmp_results(a):
    u, w, v = mb.linalg.svdcmp(a)
    g = Lcg(77)
    b = np.array([g.next() for _ in range(a.shape[0])], np.float32)
    x = mb.linalg.svbksb(u, w, v, b)
    cov = mb.linalg.svdvar(v, w)
    return np.concatenate([canonical(p) for p in (u, w, v, x, cov)])


def jacobi_results(a):
    d, v, nrot = mb.linalg.jacobi(a)
    return np.concatenate([canonical(d), canonical(v), canonical([nrot])])


def gaussj_results(system):
    a, b = system
    inv, sol = mb.linalg.gaussj(a, b)
    return np.concatenate([canonical(inv)] + ([canonical(sol)] if b is not None else []))


def svdfit_results(args):
    x, y, s, basis = args
    r = mb.fitting.svdfit(x, y, s, basis)
    return np.concatenate([canonical(p) for p in (r.params, r.w, r.v, r.u, [r.chi_square])])


LINALG = {
    "svdcmp_pinned": (svdcmp_inputs, svdcmp_results),
    "inverse_pinned": (inverse_inputs, lambda a: canonical(mb.linalg.inverse(a).inverse)),
    "jacobi_pinned": (jacobi_inputs, jacobi_results),
    "gaussj_pinned": (gaussj_inputs, gaussj_results),
    "svdfit_pinned": (svdfit_inputs, svdfit_results),
}


@pytest.mark.parametrize("section", sorted(LINALG))
def test_linear_algebra(section):
    table = sections("linalg.inc")[section]
    inputs, results = LINALG[section]
    cases = inputs()
    assert [name for name, _ in cases] == [name for name, _ in table]
    bad = []
    for (name, arg), (_, words) in zip(cases, table):
        got = results(arg)
        want = np.array(words, np.uint32)
        # Any NaN matches any NaN (golden.h): sign and payload are the platform's.
        want[((want & 0x7F800000) == 0x7F800000) & ((want & 0x007FFFFF) != 0)] = 0x7FC00000
        if got.size != want.size or not np.array_equal(got, want):
            k = next((k for k in range(min(got.size, want.size)) if got[k] != want[k]), None)
            bad.append(f"{name}: {got.size} results, pinned {len(words)}; first difference at {k}")
    assert not bad, "\n".join(bad)
