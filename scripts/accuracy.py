#!/usr/bin/python3
"""Measures the accuracy figures that the headers state, against mpmath.

Calls the built library through ctypes and compares each result with the
mathematical value of the same float arguments, worked out with mpmath at
40 digits (scipy's double-precision betainc where mpmath's series does not
converge for large shapes: good to about 1e-13, far below the float errors
measured). Prints one line per statement: the largest error found and where.

The figures in numerics/pvalue.h, numerics/specfunc.h and
numerics/sampletests.h come from this script; rerun it after a change that
may move them. A full run takes a few minutes.

Usage: /usr/bin/python3 scripts/accuracy.py [LIBRARY] [--quick]
  LIBRARY  the built libmapbatcher.so (default build/dev/libmapbatcher.so)
  --quick  fewer points per range (for a first look)
"""
import ctypes
import math
import random
import sys

import mpmath
import numpy as np
import scipy.special

mpmath.mp.dps = 40
args = [a for a in sys.argv[1:] if not a.startswith("--")]
quick = "--quick" in sys.argv
library = ctypes.CDLL(args[0] if args else "build/dev/libmapbatcher.so")


def routine(mangled, result, *params):
    f = getattr(library, mangled)
    f.restype, f.argtypes = result, list(params)
    return f


F, UL = ctypes.c_float, ctypes.c_ulong
t_to_p = routine("_Z6t_to_pfm", F, F, UL)
betai = routine("_Z5betaifff", F, F, F, F)
gammq = routine("_Z5gammqff", F, F, F)
erfcc = routine("_Z5erfccf", F, F)
probks = routine("_Z6probksf", F, F)
FP = ctypes.POINTER(F)
ttest = routine("_Z5ttestPfmS_mS_S_", None, FP, UL, FP, UL, FP, FP)
tutest = routine("_Z6tutestPfmS_mS_S_", None, FP, UL, FP, UL, FP, FP)


def f32(x):
    return ctypes.c_float(x).value


def rel(got, want):
    want = mpmath.mpf(want)
    if want == 0:
        return float(abs(got)) if got != 0 else 0.0
    return float(abs((mpmath.mpf(got) - want) / want))


def worst(label, cases):
    """cases: (where, got, want) triples; prints the largest relative error."""
    err, where = 0.0, None
    for w, got, want in cases:
        e = rel(got, want)
        if math.isnan(got) or e > err:
            err, where = (math.inf if math.isnan(got) else e), w
    print("%-58s %.2g  at %s" % (label, err, where))
    return err


def exact_t_p(t, df):
    t, df = mpmath.mpf(t), mpmath.mpf(df)
    return mpmath.betainc(df / 2, mpmath.mpf(1) / 2, 0, df / (t * t + df), regularized=True)


n = 60 if quick else 300
print("t_to_p, two-tailed p, relative error, by band of t")
bands = [(1e-4, 1e-2), (1e-2, 0.1), (0.1, 6.0)]
for df in [1, 2, 5, 10, 30, 100, 197, 1000, 10000, 100000, 1000000, 10000000]:
    row = []
    for lo, hi in bands:
        # geometric below 0.1, where the error changes fastest, even above
        ts = [f32(lo * (hi / lo) ** ((k + 0.5) / n)) if hi <= 0.1 else f32(lo + (hi - lo) * (k + 1) / n)
              for k in range(n)]
        err = max(rel(t_to_p(t, df), exact_t_p(t, df)) for t in ts)
        row.append("%8.2g" % err)
    print("  df = %-8d  t in [1e-4, 0.01): %s  [0.01, 0.1): %s  [0.1, 6]: %s" % (df, *row))
for df in [197, 1000, 10000]:
    for t in (1e-3, 2.75e-3, 0.01):
        t = f32(t)
        print("  df = %-6d t = %-8g p = %.9g, exact %.9g" % (df, t, t_to_p(t, df), float(exact_t_p(t, df))))

print("betai, relative error, random float shapes and x in (0, 1)")
rng = random.Random(1)
for total in [10, 100, 1000, 1e4, 1e5, 1e6]:
    cases = []
    for _ in range(n // 3):
        a = f32(total * rng.uniform(0.05, 0.95))
        b = f32(total - a)
        # x spread around the distribution's centre, where p is not tiny
        mean = a / (a + b)
        sd = math.sqrt(a * b / ((a + b) ** 2 * (a + b + 1)))
        x = f32(min(max(mean + sd * rng.uniform(-3, 3), 1e-6), 1 - 1e-7))
        try:
            want = mpmath.betainc(a, b, 0, x, regularized=True)
        except Exception:  # no convergence at large shapes
            want = mpmath.mpf(scipy.special.betainc(a, b, x))
        if want > 1e-30:
            cases.append(((a, b, x), betai(a, b, x), want))
    worst("  a + b ~ %-8g" % total, cases)

print("gammq, Q(a, x): absolute error below a + 1, relative above")
for a0 in [1, 10, 100, 1000, 1e4, 1e5]:
    below, above = [], []
    for _ in range(n // 3):
        a = f32(a0 * rng.uniform(0.9, 1.1))
        x = f32(max(a + math.sqrt(a) * rng.uniform(-3, 3), 1e-3))
        want = mpmath.gammainc(a, x, mpmath.inf, regularized=True)
        got = gammq(a, x)
        if x < a + 1:
            below.append(((a, x), float(abs(got - want)), 0))
        elif want > 1e-30:
            above.append(((a, x), got, want))
    e = max(c[1] for c in below) if below else 0.0
    print("  a ~ %-8g below a + 1 (absolute)%s %.2g" % (a0, " " * 26, e))
    worst("  a ~ %-8g from a + 1 on (relative)" % a0, above)

print("erfcc, relative error in units of FLT_EPSILON")
eps = 2.0 ** -23
for lo, hi in [(-9, 0), (0, 1), (1, 2), (2, 4), (4, 5), (5, 8), (8, 9.2)]:
    cases = []
    for k in range(n * 3):
        x = f32(lo + (hi - lo) * (k + 0.5) / (n * 3))
        cases.append((x, erfcc(x), mpmath.erfc(x)))
    err = max(rel(g, w) for _, g, w in cases)
    print("  x in [%g, %g): %.3g eps" % (lo, hi, err / eps))
print("  erfcc(9.2) = %g, erfcc(10.1) = %g, erfcc(10.05) = %g" % (erfcc(9.2), erfcc(10.1), erfcc(10.05)))

print("probks: 1 to float below lambda = 0.031?")
for lam in [0.02, 0.03, 0.031, 0.032, 0.04]:
    lam = f32(lam)
    q = 2 * mpmath.nsum(lambda k: (-1) ** (k - 1) * mpmath.exp(-2 * k * k * lam * lam), [1, mpmath.inf])
    print("  lambda = %-6g probks = %.9g, Q_KS = %.9g, float(Q_KS) = %.9g" % (lam, probks(lam), float(q), f32(float(q))))

print("ttest, tutest: t against the same formulas in long double on the same floats")
voxels = 2000 if quick else 20000
for offset in [0.0, 10.0, 100.0, 1000.0, 10000.0]:
    for subtract in (False, True):
        gen = np.random.default_rng(42)
        worst_t = [0.0, 0.0]
        for _ in range(voxels):
            effect = 0.5 * gen.standard_normal()
            a = (offset + effect + gen.standard_normal(20)).astype(np.float32)
            b = (offset + gen.standard_normal(20)).astype(np.float32)
            if subtract:
                a, b = a - np.float32(offset), b - np.float32(offset)
            A, B = a.astype(np.longdouble), b.astype(np.longdouble)
            m1, m2, s1, s2 = A.mean(), B.mean(), A.var(ddof=1), B.var(ddof=1)
            pooled = (19 * s1 + 19 * s2) / 38
            want = [(m1 - m2) / np.sqrt(pooled / 10), (m1 - m2) / np.sqrt(s1 / 20 + s2 / 20)]
            pa = (F * 21)(0, *a)
            pb = (F * 21)(0, *b)
            for k, f in enumerate((ttest, tutest)):
                t = F()
                f(pa, 20, pb, 20, ctypes.byref(t), None)
                worst_t[k] = max(worst_t[k], float(abs(t.value - want[k]) / max(1, abs(want[k]))))
        print("  offset %-7g %s ttest %.2g, tutest %.2g" % (offset, "subtracted first:" if subtract else "as is:           ", *worst_t))
