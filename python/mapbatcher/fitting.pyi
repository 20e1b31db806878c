from typing import Callable, Literal, NamedTuple, Sequence

import numpy as np
from numpy.typing import ArrayLike, NDArray

class SVDFit(NamedTuple):
    params: NDArray[np.float32]
    u: NDArray[np.float32]
    v: NDArray[np.float32]
    w: NDArray[np.float32]
    chi_square: np.float32

class FGauss(NamedTuple):
    y: np.float32
    derivs: NDArray[np.float32]

class Step(NamedTuple):
    chi_square: np.float32
    lambda_: np.float32

def fpoly(x: float, n_terms: int) -> NDArray[np.float32]: ...
def fgauss(x: float, params: ArrayLike) -> FGauss: ...
def svdfit(x: ArrayLike, y: ArrayLike, sigma: ArrayLike | None = ...,
           basis: int | ArrayLike | Callable[[np.float32], Sequence[float] | ArrayLike] = ...) -> SVDFit: ...

class LevenbergMarquardt:
    def __init__(self, x: ArrayLike, y: ArrayLike, sigma: ArrayLike | None, params: ArrayLike,
                 mask: ArrayLike | None = ...,
                 model: Literal["gauss"] | Callable[[np.float32, NDArray[np.float32]], tuple[float, ArrayLike]] = ...) -> None: ...
    def step(self) -> Step: ...
    def finish(self) -> NDArray[np.float32]: ...
    def run(self, max_steps: int = ..., tol: float = ...) -> NDArray[np.float32]: ...
    @property
    def params(self) -> NDArray[np.float32]: ...
    @property
    def covariance(self) -> NDArray[np.float32]: ...
    @property
    def curvature(self) -> NDArray[np.float32]: ...
    @property
    def chi_square(self) -> np.float32: ...
    @property
    def lambda_(self) -> np.float32 | None: ...
    @property
    def open(self) -> bool: ...
