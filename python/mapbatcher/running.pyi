from typing import Any, NamedTuple

import numpy as np
from numpy.typing import ArrayLike

class Regression(NamedTuple):
    intercept: Any
    slope: Any
    mean_y: Any

class Running:
    N: np.float32
    Sx: np.float32
    Sy: np.float32
    Vx: np.float32
    Vy: np.float32
    Cxy: np.float32
    def __init__(self) -> None: ...
    def reset(self) -> None: ...
    def pearsn_inc(self, x: ArrayLike, y: ArrayLike) -> Any: ...
    def regr_inc(self, x: ArrayLike, y: ArrayLike) -> Regression: ...
