#!/usr/bin/python3
"""Times mapbatcher beside numpy and scipy doing the same work, and prints our
time divided by theirs (below 1: we are faster), at one thread and at every
core, with the per-call cost of a scalar call.

    PYTHONPATH=build/bench/python /usr/bin/python3 bench/python/bench.py [--repeat 7] [--quick]

Cases: the GLM of 20,000 voxels (mapbatcher.columns.glm: one SVD, every
voxel's parameters, chi-square, contrast t and p; numpy: numpy.linalg.pinv and
matrix products for the parameters and residuals, the t of the contrast, and
scipy.stats.t.sf for p), ttest at 50,000 voxels (columns.ttest against
scipy.stats.ttest_ind(axis=0)) and t_to_p of 10**7 values (stats.t_to_p with
one df against 2 * scipy.stats.t.sf(|t|, df)). Threads: ours through
columns.set_threads, numpy's BLAS through threadpoolctl when installed
(python3-threadpoolctl), else OPENBLAS_NUM_THREADS must be set by hand.
"""
import argparse
import os
import statistics
import time
import timeit

import numpy as np
import scipy.stats

import mapbatcher as mb
from mapbatcher import columns

try:
    from threadpoolctl import threadpool_limits
except ImportError:  # numpy then uses what OPENBLAS_NUM_THREADS says
    threadpool_limits = None


def best_of(fn, repeat):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def glm_case(voxels, volumes=120):
    rng = np.random.default_rng(1)
    t = np.arange(volumes)
    design = np.stack([np.sin(t / 5.0), np.cos(t / 7.0), np.linspace(-1, 1, volumes), np.ones(volumes)],
                      axis=1).astype(np.float32)
    data = (rng.normal(size=(volumes, voxels)) + 0.2 * design[:, :1]).astype(np.float32)
    contrast = np.float32([1, 0, 0, 0])

    def ours():
        return columns.glm(design, data, contrast)

    def theirs():
        pinv = np.linalg.pinv(design)
        beta = pinv @ data
        resid = data - design @ beta
        dof = volumes - np.linalg.matrix_rank(design)
        sigma2 = np.einsum("ij,ij->j", resid, resid) / dof
        var_c = contrast @ (pinv @ pinv.T) @ contrast
        tt = (contrast @ beta) / np.sqrt(var_c * sigma2)
        return tt, 2 * scipy.stats.t.sf(np.abs(tt), dof)

    return ours, theirs


def ttest_case(voxels, n=20):
    rng = np.random.default_rng(2)
    a = rng.normal(size=(n, voxels)).astype(np.float32)
    b = (rng.normal(size=(n, voxels)) + 0.3).astype(np.float32)
    return (lambda: columns.ttest(a, b)), (lambda: scipy.stats.ttest_ind(a, b, axis=0))


def t_to_p_case(count, df=98):
    t = np.random.default_rng(3).normal(scale=2.0, size=count).astype(np.float32)
    return (lambda: mb.stats.t_to_p(t, df)), (lambda: 2 * scipy.stats.t.sf(np.abs(t), df))


def limited(threads):
    if threadpool_limits is None:
        return _Nothing()
    return threadpool_limits(limits=threads)


class _Nothing:
    def __enter__(self):
        return self

    def __exit__(self, *exc):
        return False


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=7)
    parser.add_argument("--quick", action="store_true", help="a tenth of every size")
    args = parser.parse_args()
    scale = 10 if args.quick else 1
    cases = [("GLM 20,000 voxels", glm_case(20000 // scale)),
             ("ttest 50,000 voxels", ttest_case(50000 // scale)),
             ("t_to_p 10^7 values", t_to_p_case(10**7 // scale))]
    columns.set_threads(0)
    cores = columns.threads()
    print(f"mapbatcher {mb.__version__}, numpy {np.__version__}, scipy {scipy.__version__}; "
          f"{cores} cores; BLAS threads by {'threadpoolctl' if threadpool_limits else 'OPENBLAS_NUM_THREADS'}; "
          f"load {os.getloadavg()[0]:.1f}")
    print(f"{'case':<22}{'threads':>8}{'ours ms':>10}{'peer ms':>10}{'ratio':>8}")
    for name, (ours, theirs) in cases:
        for threads in (1, cores):
            columns.set_threads(threads)
            with limited(threads):
                ours(), theirs()  # warm up
                a = best_of(ours, args.repeat)
                b = best_of(theirs, args.repeat)
            print(f"{name:<22}{threads:>8}{a * 1e3:>10.2f}{b * 1e3:>10.2f}{a / b:>8.3f}")
    columns.set_threads(0)

    # Scalar calls: the whole cost of one call from Python, routine included.
    for stmt in ["erfcc(0.5)", "t_to_p(2.0, 10)", "gammln(3.5)"]:
        module = "special" if stmt.startswith(("erfcc", "gammln")) else "stats"
        timer = timeit.Timer(stmt, setup=f"from mapbatcher.{module} import {stmt.split('(')[0]}")
        n = 200000
        per_call = min(timer.repeat(5, n)) / n
        print(f"scalar call {stmt:<18}{per_call * 1e6:>8.2f} µs")


if __name__ == "__main__":
    main()
