"""The golden tables of tests/numerics/golden/*.inc, read from Python.

The tables are C++ source: Pinned entries {"call", 0x...u} (floats, or the
bits of a double), Row entries {"case", count, 0x...ull digest, {words}}
(results longer than 64 words kept as their digest) and, in linalg.inc, named
vectors of {"case", {words}}. The inputs of each grid are rebuilt here from
the same integer streams as the grid headers; the expected bits come from the
tables alone.
"""
import os
import re

import numpy as np

GOLDEN = os.environ.get(
    "MAPBATCHER_GOLDEN_DIR",
    os.path.join(os.path.dirname(__file__), "..", "numerics", "golden"))

_PINNED = re.compile(r'\{"((?:[^"\\]|\\.)*)", 0x([0-9a-f]+)u(?:ll)?\}')
_ROW = re.compile(r'\{"([^"]*)", (\d+), 0x([0-9a-f]+)ull, \{([^}]*)\}\}')
_SECTION = re.compile(r"inline const std::vector<Pinned> (\w+) = \{(.*?)\n\};", re.S)
_VECTOR = re.compile(r'\{"([^"]*)", \{([^}]*)\}\}')


def _read(name):
    with open(os.path.join(GOLDEN, name)) as f:
        return f.read()


def _words(text):
    return [int(w, 16) for w in re.findall(r"0x([0-9a-f]+)u", text)]


def pinned(name):
    """[(call, bits)] of a Pinned table, in order."""
    return [(m.group(1), int(m.group(2), 16)) for m in _PINNED.finditer(_read(name))]


def rows(name):
    """[(case, count, digest, words)] of a Row table, in order."""
    return [(m.group(1), int(m.group(2)), int(m.group(3), 16), _words(m.group(4)))
            for m in _ROW.finditer(_read(name))]


def sections(name):
    """{section: [(case, words)]} of linalg.inc."""
    return {m.group(1): [(v.group(1), _words(v.group(2))) for v in _VECTOR.finditer(m.group(2))]
            for m in _SECTION.finditer(_read(name))}


def canonical(values):
    """uint32 bits of float32 values, every NaN as 0x7fc00000 (as rows.h)."""
    a = np.ascontiguousarray(values, dtype=np.float32).reshape(-1)
    bits = a.view(np.uint32).copy()
    bits[np.isnan(a)] = 0x7FC00000
    return bits


def digest(words):
    """FNV-1a over the words' bytes, low byte first (rows.h)."""
    h = 0xCBF29CE484222325
    prime, mask = 0x100000001B3, (1 << 64) - 1
    for w in np.asarray(words, dtype=np.uint32).view(np.uint8).tolist():
        h = ((h ^ w) * prime) & mask
    return h


def row_mismatch(row, got):
    """'' when got (uint32 words) is the row's result, else what differs."""
    name, count, dig, words = row
    got = np.asarray(got, dtype=np.uint32)
    if got.size != count:
        return f"{name}: {got.size} results, pinned {count}"
    for k, w in enumerate(words):
        if int(got[k]) != w:
            return f"{name}: result {k} is {int(got[k]):#010x}, pinned {w:#010x}"
    if digest(got) != dig:
        return f"{name}: digest differs"
    return ""


def same_float(got, want_bits):
    """Equal float32 bits, any NaN matching any NaN (golden.h)."""
    want_nan = (want_bits & 0x7F800000) == 0x7F800000 and (want_bits & 0x007FFFFF) != 0
    g = np.float32(got)
    if want_nan:
        return bool(np.isnan(g))
    return int(np.array(g, dtype=np.float32).view(np.uint32)) == want_bits


def same_double(got, want_bits):
    want_nan = (want_bits & 0x7FF0000000000000) == 0x7FF0000000000000 and (want_bits & 0xFFFFFFFFFFFFF) != 0
    g = np.float64(got)
    if want_nan:
        return bool(np.isnan(g))
    return int(np.array(g, dtype=np.float64).view(np.uint64)) == want_bits


# ---- the integer streams of the grids ----

M64 = (1 << 64) - 1


def mix(seed, k):
    """The counter-based 64-bit stream of fft_grid.h and sort_grid.h, for arrays of k."""
    k = np.asarray(k, dtype=np.uint64)
    with np.errstate(over="ignore"):
        z = np.uint64(seed & M64) * np.uint64(0x9E3779B97F4A7C15) + (k + np.uint64(1)) * np.uint64(0xBF58476D1CE4E5B9)
        z = (z ^ (z >> np.uint64(31))) * np.uint64(0x94D049BB133111EB)
        return z ^ (z >> np.uint64(29))


def noise(seed, count):
    """fft_grid.h's floats in [-1, 1) with 24 significant bits."""
    z = mix(seed, np.arange(count, dtype=np.uint64))
    return ((z >> np.uint64(40)).astype(np.int64) - (1 << 23)).astype(np.float32) * np.float32(2.0**-23)


class Lcg:
    """linalg_grid.h's floats on a grid of 2**-12 in [-1, 1)."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self):
        self.state = (self.state * 1664525 + 1013904223) & 0xFFFFFFFF
        return np.float32((self.state >> 19) - 4096) / np.float32(4096.0)


def lcg_sample(n, lo, hi, seed):
    """sampletests_grid.h's sample(): n floats in [lo, hi), 0-based here."""
    lo, hi = np.float32(lo), np.float32(hi)
    out = []
    for _ in range(n):
        seed = (seed * 1664525 + 1013904223) & 0xFFFFFFFF
        out.append(lo + (hi - lo) * np.float32(seed >> 8) * np.float32(2.0**-24))
    return np.array(out, dtype=np.float32)
