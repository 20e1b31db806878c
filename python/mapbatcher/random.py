"""Uniform and Gaussian random deviates from the library's one process-wide stream.

The stream (its shuffle table and gasdev's cached second deviate) is shared
by every caller in the process, whatever seed it passes; the seed holds the
congruential state and comes back with the deviates, to be passed to the next
call. A seed <= 0 restarts the stream, which is then a function of the seed
alone (0 and -1 give the same); the very first call in a process restarts
too, taking a positive seed as 1. Seeds beyond 2**31 - 2 in magnitude are
reduced modulo 2**31 - 1. Calls from several threads are serialised.
"""
from collections import namedtuple

from . import _core

__all__ = ["ran1", "gasdev", "Deviates"]

Deviates = namedtuple("Deviates", "values seed")

_LONG_MIN, _LONG_MAX = -(2**63), 2**63 - 1


def _args(seed, size):
    if not isinstance(seed, int) or isinstance(seed, bool):
        try:
            seed = int(seed.__index__())
        except AttributeError:
            raise TypeError(f"seed must be an integer, got {type(seed).__name__}") from None
    if not _LONG_MIN <= seed <= _LONG_MAX:
        raise ValueError("seed must fit in a signed 64-bit integer")
    count = 1 if size is None else int(size)
    if count < 0:
        raise ValueError("size must not be negative")
    return seed, count


def ran1(seed, size=None):
    """Uniform deviates in (0, 1), from 1/(2**31 - 1) to 1 - 2**-23; scaled in double.

    Returns Deviates(values, seed): one float32 value (size=None) or a
    float32 array of size values, and the seed to pass next."""
    seed, count = _args(seed, size)
    values, seed = _core.ran1(seed, count)
    return Deviates(values[0] if size is None else values, seed)


def gasdev(seed, size=None):
    """Standard normal deviates by the polar method on pairs of ran1 deviates.

    The second deviate of each pair is cached for the next call, which returns
    it without drawing and without looking at seed (a restart takes effect one
    call later). The logarithm and root are taken in double. Returns
    Deviates(values, seed) as ran1."""
    seed, count = _args(seed, size)
    values, seed = _core.gasdev(seed, count)
    return Deviates(values[0] if size is None else values, seed)
