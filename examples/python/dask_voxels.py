#!/usr/bin/python3
"""The GLM of glm_tmap.py with the voxels spread over a Dask cluster.

Where one machine is not enough (many subjects, whole-brain maps at high
resolution), the voxels are split into chunks with dask.array.map_blocks and
each chunk's GLM runs on a worker through mapbatcher.columns. Each voxel's
t and p depend only on its own series and the design, so the maps are
bit-identical to a single-process run, whatever the chunks; the example
checks that and exits 1 otherwise (or when the planted voxels are missed).

    PYTHONPATH=build/dev/python /usr/bin/python3 examples/python/dask_voxels.py [--size 64 64 20] [--workers 2]

By default it starts a local cluster of worker processes. On a real cluster,
start `dask scheduler` on one machine and `dask worker tcp://HOST:8786` on
each of the others (each with mapbatcher importable, e.g. the .deb installed
or PYTHONPATH set), then pass --scheduler tcp://HOST:8786.
"""
import argparse
import os
import sys

import dask.array as da
import numpy as np
from dask.distributed import Client, LocalCluster

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from glm_tmap import design_matrix, synthetic_bold  # noqa: E402

from mapbatcher import columns  # noqa: E402


def glm_block(block, design):
    """One chunk of voxels (time, voxels) to its t- and p-map, stacked (2, voxels)."""
    # A worker's threads are Dask's to share out: each task runs on one.
    columns.set_threads(1)
    _, tp = columns.glm(design, block, [1, 0, 0])
    return np.stack([tp.t, tp.p])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size", type=int, nargs=3, default=[64, 64, 20], metavar=("X", "Y", "Z"))
    parser.add_argument("--volumes", type=int, default=120)
    parser.add_argument("--chunk", type=int, default=4096, help="voxels per task")
    parser.add_argument("--workers", type=int, default=2, help="local worker processes")
    parser.add_argument("--scheduler", help="address of a running scheduler, e.g. tcp://host:8786")
    args = parser.parse_args()

    bold, truth = synthetic_bold(tuple(args.size), args.volumes)
    series = np.ascontiguousarray(bold.reshape(-1, args.volumes).T)  # (time, voxels)
    design = design_matrix(args.volumes)

    if args.scheduler:
        client = Client(args.scheduler)
    else:
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                               dashboard_address=None)
        client = Client(cluster)
    print(f"cluster: {len(client.scheduler_info()['workers'])} workers")

    voxels = da.from_array(series, chunks=(args.volumes, args.chunk))
    maps = voxels.map_blocks(glm_block, design, chunks=(2, voxels.chunks[1]), dtype=np.float32)
    t, p = maps.compute()
    print(f"{series.shape[1]} voxels in {voxels.numblocks[1]} chunks")

    _, single = columns.glm(design, series, [1, 0, 0])
    identical = (np.array_equal(t.view(np.uint32), single.t.view(np.uint32))
                 and np.array_equal(p.view(np.uint32), single.p.view(np.uint32)))
    print("maps bit-identical to the single-process run:", identical)

    alpha = 0.05 / series.shape[1]
    active = ((p < alpha) & (t > 0)).reshape(truth.shape)
    hits = np.count_nonzero(active & truth) / np.count_nonzero(truth)
    print(f"p < {alpha:.2g}: {hits:.1%} of the planted voxels")
    client.close()
    return 0 if identical and hits >= 0.9 else 1


if __name__ == "__main__":
    sys.exit(main())
