#!/usr/bin/python3
"""The power spectrum of a sampled signal with mapbatcher.fft.realft, as a PNG.

A signal of two sines (50 Hz and 120 Hz) in Gaussian noise, sampled at 1 kHz,
is transformed in place with realft; the power of each frequency comes from
the packed half spectrum. The two strongest peaks are printed and the
spectrum is drawn with matplotlib's headless Agg backend.

    PYTHONPATH=build/dev/python /usr/bin/python3 examples/python/spectrum.py [--n 4096] [--out spectrum.png]

Exits 1 if the planted frequencies are not the two strongest peaks.
"""
import argparse
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import mapbatcher as mb  # noqa: E402

RATE = 1000.0  # samples per second
PLANTED = (50.0, 120.0)  # Hz


def power_spectrum(signal):
    """One-sided power |H_k|^2 / n^2 for k = 0..n/2, from realft's packed layout."""
    n = signal.size
    packed = mb.fft.realft(np.array(signal, dtype=np.float32))  # in place on our copy
    power = np.empty(n // 2 + 1)
    power[0] = packed[0] ** 2  # H_0
    power[-1] = packed[1] ** 2  # H_{n/2}
    power[1:-1] = 2 * (packed[2::2].astype(np.float64) ** 2 + packed[3::2].astype(np.float64) ** 2)
    return power / n**2


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--n", type=int, default=4096, help="samples, a power of two")
    parser.add_argument("--out", default="spectrum.png")
    args = parser.parse_args()

    t = np.arange(args.n) / RATE
    rng = np.random.default_rng(1)
    signal = (0.7 * np.sin(2 * np.pi * PLANTED[0] * t) + np.sin(2 * np.pi * PLANTED[1] * t)
              + 1.5 * rng.normal(size=args.n)).astype(np.float32)

    power = power_spectrum(signal)
    freqs = np.arange(power.size) * RATE / args.n
    peaks = np.sort(freqs[np.argsort(power)[-2:]])
    print("strongest peaks (Hz):", ", ".join(f"{f:.1f}" for f in peaks))

    fig, (top, bottom) = plt.subplots(2, 1, figsize=(8, 6))
    top.plot(t[:200] * 1000, signal[:200], lw=0.8)
    top.set(xlabel="time (ms)", ylabel="signal", title="0.7 sin(2π 50 t) + sin(2π 120 t) + noise")
    bottom.semilogy(freqs, power, lw=0.8)
    for f in PLANTED:
        bottom.axvline(f, color="tab:red", ls=":", lw=1)
    bottom.set(xlabel="frequency (Hz)", ylabel="power", title=f"power spectrum by realft ({args.n} points)")
    fig.tight_layout()
    fig.savefig(args.out, dpi=100)
    print("wrote", args.out)

    resolution = RATE / args.n
    found = all(abs(p - f) <= resolution for p, f in zip(peaks, PLANTED))
    return 0 if found else 1


if __name__ == "__main__":
    sys.exit(main())
