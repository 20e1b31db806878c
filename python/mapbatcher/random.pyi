from typing import Any, NamedTuple, overload

import numpy as np
from numpy.typing import NDArray

class Deviates(NamedTuple):
    values: Any  # np.float32 for size=None, else NDArray[np.float32]
    seed: int

def ran1(seed: int, size: int | None = ...) -> Deviates: ...
def gasdev(seed: int, size: int | None = ...) -> Deviates: ...
