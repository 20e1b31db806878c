#!/usr/bin/python3
"""A GLM at every voxel of a synthetic fMRI run, through mapbatcher.columns.

1. Makes a 4-D BOLD series (x, y, z, time) with a block design: 20 s of task,
   20 s of rest, a planted activation in a ball of voxels, slow drift and
   noise, and writes it as NIfTI (bold.nii.gz) with nibabel.
2. Reads it back, fits task + drift + intercept at every voxel in one call
   (columns.glm: one SVD of the design for all voxels, the bits of
   fitting.svdfit at each), and forms the t-map and p-map of the task
   contrast.
3. Writes both as NIfTI (tmap.nii.gz, pmap.nii.gz, the input's affine) and a
   PNG of the middle slice: the thresholded t-map over the mean image.

    PYTHONPATH=build/dev/python /usr/bin/python3 examples/python/glm_tmap.py [--size 64 64 20] [--volumes 120]

Exits 1 unless the planted voxels are found (at least 90% of them above the
Bonferroni threshold, fewer than 0.1% of the others).
"""
import argparse
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import nibabel as nib  # noqa: E402
import numpy as np  # noqa: E402

from mapbatcher import columns  # noqa: E402

TR = 2.0  # seconds per volume


def design_matrix(volumes):
    """Task (a 20 s on / 20 s off block, smoothed by a gamma-shaped response),
    linear drift and intercept: (volumes, 3) float32."""
    t = np.arange(volumes) * TR
    boxcar = ((t // 20) % 2 == 1).astype(np.float64)
    h = np.arange(0, 24, TR)
    hrf = (h / 6) ** 2 * np.exp(-h / 2)
    task = np.convolve(boxcar, hrf / hrf.sum())[:volumes]
    drift = np.linspace(-1, 1, volumes)
    return np.stack([task - task.mean(), drift, np.ones(volumes)], axis=1).astype(np.float32)


def planted_ball(shape):
    """The activated voxels: a ball of radius a fifth of the smallest side, off-centre."""
    centre = np.array(shape) * np.array([0.4, 0.55, 0.5])
    radius = max(1.5, min(shape) / 5)
    grid = np.stack(np.meshgrid(*[np.arange(n) for n in shape], indexing="ij"), axis=-1)
    return np.linalg.norm(grid - centre, axis=-1) <= radius


def synthetic_bold(shape, volumes, seed=0):
    """The series (x, y, z, time) float32 and the mask of planted voxels."""
    rng = np.random.default_rng(seed)
    x = design_matrix(volumes)
    truth = planted_ball(shape)
    # A head: an ellipsoid of tissue in a dim background, with some texture.
    grid = np.stack(np.meshgrid(*[np.linspace(-1, 1, n) for n in shape], indexing="ij"), axis=-1)
    head = (grid**2 / np.array([0.85, 0.95, 0.9]) ** 2).sum(axis=-1) <= 1
    brain = np.where(head, 800.0, 60.0) + 120 * rng.random(shape)
    amplitude = np.where(truth, 25.0, 0.0)
    drift = rng.normal(0, 5, shape)
    noise = rng.normal(0, 10, shape + (volumes,))
    bold = (brain[..., None] + amplitude[..., None] * x[:, 0] / np.abs(x[:, 0]).max()
            + drift[..., None] * x[:, 1] + noise)
    return bold.astype(np.float32), truth


def voxel_glm(series, design):
    """columns.glm on a (time, voxels) view: returns the t and p of the task."""
    fit, tp = columns.glm(design, series, [1, 0, 0])
    return fit, tp


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size", type=int, nargs=3, default=[64, 64, 20], metavar=("X", "Y", "Z"))
    parser.add_argument("--volumes", type=int, default=120)
    args = parser.parse_args()
    shape = tuple(args.size)

    bold, truth = synthetic_bold(shape, args.volumes)
    affine = np.diag([3.0, 3.0, 3.5, 1.0])
    img = nib.Nifti1Image(bold, affine)
    img.header.set_xyzt_units("mm", "sec")
    img.header["pixdim"][4] = TR
    nib.save(img, "bold.nii.gz")
    print(f"wrote bold.nii.gz: {shape} x {args.volumes} volumes")

    loaded = nib.load("bold.nii.gz")
    data = np.asarray(loaded.dataobj, dtype=np.float32)  # (x, y, z, time)
    series = data.reshape(-1, data.shape[-1]).T  # (time, voxels): a view, copied once by columns
    design = design_matrix(data.shape[-1])
    fit, tp = voxel_glm(series, design)
    tmap = tp.t.reshape(shape)
    pmap = tp.p.reshape(shape)
    nib.save(nib.Nifti1Image(tmap, loaded.affine), "tmap.nii.gz")
    nib.save(nib.Nifti1Image(pmap, loaded.affine), "pmap.nii.gz")
    print(f"GLM of {series.shape[1]} voxels, dof {fit.dof}; wrote tmap.nii.gz, pmap.nii.gz")

    alpha = 0.05 / series.shape[1]  # Bonferroni over the voxels
    active = (pmap < alpha) & (tmap > 0)
    hits = np.count_nonzero(active & truth) / np.count_nonzero(truth)
    false = np.count_nonzero(active & ~truth) / np.count_nonzero(~truth)
    print(f"p < {alpha:.2g}: {hits:.1%} of the planted voxels, {false:.3%} of the others")

    z = int(np.argmax(truth.sum(axis=(0, 1))))
    mean = data[:, :, z].mean(axis=-1)
    shown = np.where(active[:, :, z], tmap[:, :, z], np.nan)
    fig, ax = plt.subplots(figsize=(6, 5.5))
    ax.imshow(mean.T, cmap="gray", origin="lower")
    overlay = ax.imshow(shown.T, cmap="autumn", origin="lower", vmin=0, vmax=np.nanmax(tmap))
    ax.contour(truth[:, :, z].T, levels=[0.5], colors="cyan", linewidths=0.8)
    ax.set_title(f"slice z = {z}: t of the task, p < {alpha:.1g} (cyan: planted)")
    ax.set_axis_off()
    fig.colorbar(overlay, ax=ax, label="t", shrink=0.8)
    fig.tight_layout()
    fig.savefig("tmap.png", dpi=100)
    print("wrote tmap.png")
    return 0 if hits >= 0.9 and false < 0.001 else 1


if __name__ == "__main__":
    sys.exit(main())
