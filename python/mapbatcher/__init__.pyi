from . import columns as columns, fft as fft, fitting as fitting, linalg as linalg, random as random, running as running
from . import sort as sort, special as special, stats as stats

__version__: str

class NumericsError(RuntimeError): ...
