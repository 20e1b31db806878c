"""Bad input and fatal reports: a clear exception or the documented result,
never a crash, and the interpreter keeps running."""
import subprocess
import sys
import threading

import numpy as np
import pytest

import mapbatcher as mb
from mapbatcher import _core

F = np.float32
GOOD = np.float32([1, 2, 3, 4])
SQUARE = np.float32([[2, 1], [1, 3]])

# (call, exception, words its message must hold)
BAD = [
    # complex or non-numeric where real numbers belong
    (lambda: mb.stats.avevar(GOOD + 1j), TypeError, "data"),
    (lambda: mb.stats.ttest(GOOD, ["a", "b"]), TypeError, "b"),
    (lambda: mb.special.erfcc(1 + 2j), TypeError, "x"),
    (lambda: mb.special.betai(1.0, None, 0.5), TypeError, "b"),
    (lambda: mb.stats.t_to_p(1.0, 2.5), ValueError, "df"),
    (lambda: mb.stats.t_to_p(1.0, -3), ValueError, "df"),
    (lambda: mb.stats.F_to_p(1.0, "3", 4), TypeError, "df1"),
    (lambda: mb.linalg.svdcmp(SQUARE.astype(np.complex64)), TypeError, "a"),
    (lambda: mb.fitting.svdfit(GOOD, GOOD.astype(object), None, 2), TypeError, "y"),
    (lambda: mb.sort.sort(GOOD.astype(np.float64)), TypeError, "float32"),
    (lambda: mb.sort.sort([3.0, 1.0]), TypeError, "numpy array"),
    (lambda: mb.fft.four1(np.zeros(4, np.complex128)), TypeError, "complex64"),
    (lambda: mb.fft.realft(np.zeros(4, np.complex64), copy=True), TypeError, "real"),
    (lambda: mb.random.ran1(1.5), TypeError, "seed"),
    (lambda: mb.sort.select(1.0, GOOD.copy()), TypeError, "k"),
    # shapes and lengths
    (lambda: mb.stats.avevar(SQUARE), ValueError, "data must be 1-dimensional"),
    (lambda: mb.stats.pearsn(GOOD, GOOD[:3]), ValueError, "same length"),
    (lambda: mb.stats.fit(GOOD, GOOD, GOOD[:2]), ValueError, "sigma"),
    (lambda: mb.linalg.svdcmp(GOOD), ValueError, "a must be 2-dimensional"),
    (lambda: mb.linalg.gaussj(np.ones((2, 3))), ValueError, "a must be square"),
    (lambda: mb.linalg.gaussj(SQUARE, GOOD), ValueError, "b must have 2 rows"),
    (lambda: mb.linalg.svbksb(*mb.linalg.svdcmp(SQUARE), GOOD), ValueError, "b must have 2"),
    (lambda: mb.linalg.matrix_matrix_mult(SQUARE, np.ones((3, 2))), ValueError, "b must have 2 rows"),
    (lambda: mb.special.betai(GOOD, GOOD[:3], 0.5), ValueError, "broadcast"),
    (lambda: mb.fft.rlft3(GOOD), ValueError, "data must be 2- or 3-dimensional"),
    (lambda: mb.fft.rlft3(np.ones((2, 4)), None, -1), ValueError, "nyquist"),
    (lambda: mb.fft.rlft3(np.ones((2, 4)), np.ones((1, 3))), ValueError, "nyquist"),
    (lambda: mb.fitting.svdfit(GOOD, GOOD, None, np.ones((3, 2))), ValueError, "basis"),
    (lambda: mb.fitting.LevenbergMarquardt(GOOD, GOOD, None, [1, 2, 3], mask=[1, 0]), ValueError, "mask"),
    (lambda: mb.sort.select(4, GOOD.copy()), ValueError, "k must lie in 0..3"),
    (lambda: mb.sort.sort2(GOOD.copy(), GOOD[:3].copy()), ValueError, "same length"),
    (lambda: mb.stats.crank(np.float32([3, 1, 2])), ValueError, "ascending"),
    # empty
    (lambda: mb.stats.avevar([]), ValueError, "data must not be empty"),
    (lambda: mb.stats.ttest([], GOOD), ValueError, "a must not be empty"),
    (lambda: mb.stats.kstwo(GOOD, []), ValueError, "b must not be empty"),
    (lambda: mb.stats.spear([], []), ValueError, "x must not be empty"),
    (lambda: mb.linalg.svdcmp(np.zeros((0, 3))), ValueError, "a must not be empty"),
    (lambda: mb.linalg.jacobi(np.zeros((0, 0))), ValueError, "a must not be empty"),
    (lambda: mb.sort.select(0, np.zeros(0, F)), ValueError, "values must not be empty"),
    (lambda: mb.fitting.svdfit([], [], None, 2), ValueError, "x must not be empty"),
    # in place on what cannot be written in place
    (lambda: mb.sort.sort(np.arange(8, dtype=F)[::2]), ValueError, "contiguous"),
    (lambda: mb.fft.four1(np.zeros(8, np.complex64)[::2]), ValueError, "contiguous"),
    (lambda: mb.stats.crank(np.arange(4, dtype=F)[::-1][::-1][::2], copy=False), ValueError, "contiguous"),
]


def read_only(a):
    a = np.array(a)
    a.flags.writeable = False
    return a


BAD += [
    (lambda: mb.sort.sort(read_only(GOOD)), ValueError, "read-only"),
    (lambda: mb.sort.select(1, read_only(GOOD)), ValueError, "read-only"),
    (lambda: mb.sort.select_ushort(1, read_only(GOOD.astype(np.uint16))), ValueError, "read-only"),
    (lambda: mb.fft.four1(read_only(np.zeros(4, np.complex64))), ValueError, "read-only"),
    (lambda: mb.fft.realft(read_only(np.zeros(4, F))), ValueError, "read-only"),
    (lambda: mb.stats.crank(read_only(GOOD), copy=False), ValueError, "read-only"),
    # the compiled module refuses on its own what the package layer would
    (lambda: _core.sort(read_only(GOOD)), ValueError, "read-only"),
    (lambda: _core.sort(GOOD.astype(np.float64)), TypeError, ""),
    (lambda: _core.four1(np.zeros(8, np.complex64)[::2], 1), TypeError, ""),
    (lambda: _core.select(7, GOOD.copy()), ValueError, "k must lie"),
    (lambda: _core.svdcmp(GOOD), ValueError, "2-dimensional"),
    (lambda: _core.rlft3(np.zeros((1, 2, 4), F), np.zeros((1, 3), F), 1), ValueError, "nyquist"),
    (lambda: _core.t_to_p_array(GOOD, np.zeros(3, np.uint64)), ValueError, "same number"),
]


@pytest.mark.parametrize("call,error,words", BAD, ids=[f"bad{k}" for k in range(len(BAD))])
def test_bad_input_raises(call, error, words):
    with pytest.raises(error) as info:
        call()
    assert words in str(info.value)


def test_read_only_and_strided_input_is_only_read():
    """Routines that work on copies take read-only arrays and strided views, and
    give what they give on the contiguous copy."""
    a = read_only(np.arange(40, dtype=np.float64).reshape(8, 5) ** 1.5)
    assert np.array_equal(mb.linalg.svdcmp(a.T).w, mb.linalg.svdcmp(np.ascontiguousarray(a.T)).w)
    v = a[::2, 1]
    assert mb.stats.avevar(v) == mb.stats.avevar(v.copy())
    assert mb.stats.kstwo(v[::-1], a[1::2, 2]) == mb.stats.kstwo(v[::-1].copy(), a[1::2, 2].copy())
    s = np.arange(10, dtype=F)[::-2]
    out = mb.sort.sort(s, copy=True)
    assert np.array_equal(out, np.sort(s)) and s[0] == 9  # the view is left as it was
    assert mb.sort.select(2, read_only(GOOD), copy=True) == 3
    z = read_only(np.arange(8, dtype=np.complex64))
    assert np.allclose(mb.fft.four1(z, -1, copy=True), np.fft.fft(z), atol=1e-5)


def test_nan_gives_the_documented_results():
    nan = np.nan
    assert np.isnan(mb.stats.kstwo([1, nan, 3], [2, 4]))
    assert np.isnan(mb.special.gammq(nan, 1.0)) and np.isnan(mb.special.erfcc(nan))
    assert np.isnan(mb.stats.t_to_p(np.float32([nan]), 10)[0])
    s = mb.sort.sort(np.float32([3, nan, 1, 2]))  # NaN's place is unspecified, the rest ascending
    finite = s[~np.isnan(s)]
    assert np.isnan(s).sum() == 1 and np.array_equal(finite, np.sort(finite))
    with pytest.raises(mb.NumericsError, match="^Too many iterations in routine jacobi$"):
        mb.linalg.jacobi(np.float32([[1, nan], [nan, 1]]))


FATAL = [
    (lambda: mb.linalg.gaussj(np.zeros((3, 3))), "gaussj: Singular Matrix-2"),
    (lambda: mb.linalg.gaussj(np.full((3, 3), np.nan), np.ones(3)), "gaussj: Singular Matrix-1"),
    (lambda: mb.special.gammq(-1.0, 1.0), "Invalid arguments in routine gammq"),
    (lambda: mb.special.gammq(np.float32([1, 2]), np.float32([1, -2])), "Invalid arguments in routine gammq"),
    (lambda: mb.stats.fit([1, 2], [1, 2], [1, 1]), "Invalid arguments in routine gammq"),
    (lambda: mb.fft.four1(np.zeros(6, np.complex64)), "four1(): n_complex is not a power of two"),
    (lambda: mb.fft.realft(np.zeros(12, F)), "realft(): n_real is not a power of two of at least 2"),
    (lambda: mb.fft.fourn(np.zeros((4, 3), np.complex64)), "fourn(): a length is not a power of two"),
    (lambda: mb.fft.rlft3(np.zeros((2, 3, 4))), "rlft3(): a length is not a power of two, or len3 is below 2"),
]


@pytest.mark.parametrize("call,message", FATAL, ids=[m for _, m in FATAL])
def test_fatal_report_raises_numerics_error(call, message):
    with pytest.raises(mb.NumericsError) as info:
        call()
    assert str(info.value) == message
    assert isinstance(info.value, RuntimeError)
    # The thread goes on with the default handler restored around the call.
    assert mb.linalg.gaussj(SQUARE).inverse.shape == (2, 2)


def test_singular_gaussj_leaves_the_interpreter_running():
    """In a fresh interpreter: the report is an exception, the library prints
    nothing, and the program carries on to its normal end."""
    code = (
        "import numpy as np, mapbatcher as mb\n"
        "try:\n"
        "    mb.linalg.gaussj(np.full((3, 3), np.nan))\n"
        "except mb.NumericsError as e:\n"
        "    print('caught', e)\n"
        "print('inverse', mb.linalg.gaussj([[2.0]]).inverse[0, 0])\n")
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    assert run.stdout == "caught gaussj: Singular Matrix-1\ninverse 0.5\n"
    assert "run-time error" not in run.stderr


def test_levenberg_marquardt_errors():
    x = np.linspace(-2, 2, 30, dtype=F)
    y = np.exp(-x * x).astype(F)
    # A parameter the model ignores: a singular curvature.
    lm = mb.fitting.LevenbergMarquardt(x, y, None, [1, 0, 1, 0], model=lambda t, p: (p[0] * np.exp(-t * t), [np.exp(-t * t), 0, 0, 0]))
    with pytest.raises(mb.NumericsError, match="gaussj: Singular Matrix"):
        lm.step()

    def broken(t, p):
        raise ZeroDivisionError("model failed")

    with pytest.raises(ZeroDivisionError, match="model failed"):
        mb.fitting.LevenbergMarquardt(x, y, None, [1, 0, 1], model=broken).step()
    with pytest.raises(ValueError, match="derivs"):
        mb.fitting.LevenbergMarquardt(x, y, None, [1, 0, 1], model=lambda t, p: (0.0, [1.0])).step()
    # The library keeps one open fit: opening a second closes the first.
    first = mb.fitting.LevenbergMarquardt(x, y, None, [0.8, 0.1, 1.2])
    first.step()
    second = mb.fitting.LevenbergMarquardt(x, y, None, [0.8, 0.1, 1.2])
    second.step()
    assert second.open and not first.open
    with pytest.raises(ValueError, match="another fit was opened"):
        first.step()
    second.finish()
    with pytest.raises(ValueError, match="not open"):
        second.finish()


def test_threads_run_concurrently_with_their_own_handlers():
    a = np.random.default_rng(5).normal(size=(120, 60)).astype(F)
    want = mb.linalg.svdcmp(a).w
    results, errors = [], []

    def work(k):
        try:
            if k % 2:
                mb.linalg.gaussj(np.zeros((4, 4)))
            results.append(mb.linalg.svdcmp(a).w)
        except mb.NumericsError as e:
            errors.append(str(e))

    threads = [threading.Thread(target=work, args=(k,)) for k in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == ["gaussj: Singular Matrix-2"] * 4
    assert len(results) == 4 and all(np.array_equal(r, want) for r in results)


def test_long_calls_release_the_gil():
    """With the interpreter's forced switches put off, the main thread gets to run
    while the worker is inside svdcmp only if the call gave the GIL up."""
    big = np.random.default_rng(6).normal(size=(400, 400)).astype(F)
    started = threading.Event()
    done = threading.Event()

    def work():
        started.set()
        mb.linalg.svdcmp(big)
        done.set()

    interval = sys.getswitchinterval()
    sys.setswitchinterval(100.0)
    try:
        t = threading.Thread(target=work)
        t.start()
        started.wait()  # returns once the worker lets the GIL go
        spins = 0
        while spins < 1000 and not done.is_set():
            spins += 1
        done.wait()  # blocks, and so hands the GIL back
        t.join()
    finally:
        sys.setswitchinterval(interval)
    assert spins == 1000  # all of them while the call ran
