from typing import NamedTuple, overload

import numpy as np
from numpy.typing import ArrayLike, NDArray

class SVD(NamedTuple):
    u: NDArray[np.float32]
    w: NDArray[np.float32]
    v: NDArray[np.float32]

class Inverse(NamedTuple):
    inverse: NDArray[np.float32]
    no_convergence: bool

class Jacobi(NamedTuple):
    d: NDArray[np.float32]
    v: NDArray[np.float32]
    nrot: int

class GaussJ(NamedTuple):
    inverse: NDArray[np.float32]
    solutions: NDArray[np.float32] | None

def svdcmp(a: ArrayLike) -> SVD: ...
def svdcmp_no_convergence() -> bool: ...
def svbksb(u: ArrayLike, w: ArrayLike, v: ArrayLike, b: ArrayLike) -> NDArray[np.float32]: ...
def svdvar(v: ArrayLike, w: ArrayLike) -> NDArray[np.float32]: ...
def inverse(a: ArrayLike) -> Inverse: ...
def jacobi(a: ArrayLike) -> Jacobi: ...
def gaussj(a: ArrayLike, b: ArrayLike | None = ...) -> GaussJ: ...
def matrix_matrix_mult(a: ArrayLike, b: ArrayLike) -> NDArray[np.float32]: ...
