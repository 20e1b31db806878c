"""The package as a user meets it: version, docstrings, type stubs."""
import ast
import inspect
import os
import re

import pytest

import mapbatcher as mb

MODULES = ["special", "stats", "linalg", "fft", "sort", "random", "fitting", "running", "columns"]
SOURCE = os.path.join(os.path.dirname(__file__), "..", "..")


def test_version_is_the_librarys():
    with open(os.path.join(SOURCE, "CMakeLists.txt")) as f:
        version = re.search(r"project\(mapbatcher VERSION (\S+)", f.read()).group(1)
    assert mb.__version__ == version == mb._core.version


@pytest.mark.parametrize("name", MODULES)
def test_every_public_function_has_a_docstring_and_a_stub(name):
    module = getattr(mb, name)
    assert module.__doc__ and len(module.__doc__) > 40
    stub_path = os.path.join(os.path.dirname(module.__file__), name + ".pyi")
    with open(stub_path) as f:
        stub = ast.parse(f.read())
    stubbed = {node.name for node in stub.body if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
    assert set(module.__all__) == stubbed, f"{name}.pyi and {name}.__all__ differ"
    for attr in module.__all__:
        obj = getattr(module, attr)
        if inspect.isfunction(obj):
            assert obj.__doc__ and len(obj.__doc__) > 30, f"{name}.{attr} has no docstring"
        elif inspect.isclass(obj) and not issubclass(obj, tuple):
            assert obj.__doc__, f"{name}.{attr} has no docstring"
            for member, value in vars(obj).items():
                if not member.startswith("_") and (inspect.isfunction(value) or isinstance(value, property)):
                    assert value.__doc__, f"{name}.{attr}.{member} has no docstring"
        elif inspect.isclass(obj):  # a named tuple: its fields are the routine's names
            assert obj._fields


def test_stubs_are_shipped_beside_the_modules():
    here = os.path.dirname(mb.__file__)
    assert os.path.exists(os.path.join(here, "py.typed"))
    assert os.path.exists(os.path.join(here, "__init__.pyi"))
