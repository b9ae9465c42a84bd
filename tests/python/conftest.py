import ctypes
import importlib.util
import os
import pathlib

import pytest

import vorn_delta

ROOT = pathlib.Path(__file__).resolve().parents[2]

# ./dev wheel runs the suite against the module installed from the wheel: one from the build
# tree on the path would pass for it unseen.
_expected = os.environ.get("VORN_DELTA_EXPECT_MODULE_IN")
if _expected and pathlib.Path(vorn_delta.__file__).parent != pathlib.Path(_expected):
    raise RuntimeError(f"imported {vorn_delta.__file__}, not the module installed in {_expected}")


@pytest.fixture(scope="session")
def trusted_text():
    """The committed trusted key line, exactly as its bytes are on disk."""
    return (ROOT / "keys" / "trusted_key.pub").read_bytes().decode("utf-8")


@pytest.fixture
def fresh_module():
    """A module object of its own, made and executed by the import machinery,
    for tests that change or re-run it."""
    spec = importlib.util.find_spec("vorn_delta")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    assert module is not vorn_delta
    return module


@pytest.fixture(scope="session")
def module_definition():
    get_def = ctypes.pythonapi.PyModule_GetDef
    get_def.argtypes = [ctypes.py_object]
    get_def.restype = ctypes.c_void_p
    return get_def(vorn_delta)


@pytest.fixture(scope="session")
def exec_step(module_definition):
    """Runs the module definition's execution step on a module object again
    (the import machinery runs it only once per object)."""
    exec_def = ctypes.pythonapi.PyModule_ExecDef
    exec_def.argtypes = [ctypes.py_object, ctypes.c_void_p]
    exec_def.restype = ctypes.c_int

    def run(module):
        assert exec_def(module, module_definition) == 0

    return run
