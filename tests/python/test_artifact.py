"""The built shared object and the type stub installed beside it."""

import ast
import importlib.machinery
import inspect
import pathlib
import shutil
import subprocess

import pytest

import vorn_delta

MODULE_FILE = pathlib.Path(vorn_delta.__file__)


def test_file_name_carries_the_extension_suffix():
    assert MODULE_FILE.name == "vorn_delta" + importlib.machinery.EXTENSION_SUFFIXES[0]


@pytest.mark.skipif(shutil.which("nm") is None, reason="needs binutils")
def test_only_dynamic_export_is_the_entry_point():
    listing = subprocess.run(
        ["nm", "-D", "--defined-only", MODULE_FILE], capture_output=True, text=True, check=True
    ).stdout
    assert [line.split()[-1] for line in listing.splitlines()] == ["PyInit_vorn_delta"]


@pytest.mark.skipif(shutil.which("readelf") is None, reason="needs binutils")
def test_soname():
    dynamic = subprocess.run(
        ["readelf", "-d", MODULE_FILE], capture_output=True, text=True, check=True
    ).stdout
    sonames = [line.split("[")[1].rstrip("]") for line in dynamic.splitlines() if "(SONAME)" in line]
    assert sonames == ["libvorn_delta.so"]


def test_stub_beside_the_module_matches_it():
    stub = ast.parse(MODULE_FILE.with_name("vorn_delta.pyi").read_text())
    functions = {node.name: node for node in stub.body if isinstance(node, ast.FunctionDef)}
    (all_assignment,) = [node for node in stub.body if isinstance(node, ast.Assign)]
    assert ast.literal_eval(all_assignment.value) == vorn_delta.__all__
    assert list(functions) == vorn_delta.__all__
    for name, node in functions.items():
        runtime = list(inspect.signature(getattr(vorn_delta, name)).parameters)
        assert [argument.arg for argument in node.args.args] == runtime
        assert ast.unparse(node.returns) == "bool"
