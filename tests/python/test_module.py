"""The module object, its two functions, and the execution step that makes them."""

import ctypes
import inspect
import pathlib
import sys
import sysconfig
import types

import pytest

import vorn_delta

NAMES = ["valid_signature", "valid_key"]
SIGNATURES = {"valid_signature": "(source, message, pem)", "valid_key": "(source)"}


def test_module_surface():
    assert vorn_delta.__name__ == "vorn_delta"
    assert vorn_delta.__doc__ == ""
    assert vorn_delta.__all__ == NAMES
    assert sorted(name for name in dir(vorn_delta) if not name.startswith("_")) == sorted(NAMES)


@pytest.mark.parametrize("name", NAMES)
def test_function_introspection(name):
    function = getattr(vorn_delta, name)
    assert function.__name__ == function.__qualname__ == name
    assert function.__doc__ is None
    assert function.__self__ is vorn_delta
    assert function.__module__ == "vorn_delta"
    signature = inspect.signature(function)
    assert str(signature) == SIGNATURES[name]
    assert {p.kind for p in signature.parameters.values()} == {
        inspect.Parameter.POSITIONAL_OR_KEYWORD
    }


@pytest.mark.skipif(not getattr(sys, "_is_gil_enabled", lambda: False)(), reason="needs a build with the GIL")
def test_interpreters_with_their_own_gil_refuse_the_import():
    # The internal-failure class is one object per process, which such interpreters must not share.
    interpreters = pytest.importorskip("concurrent.interpreters")
    interpreter = interpreters.create()
    try:
        with pytest.raises(interpreters.ExecutionFailed,
                           match="ImportError: module vorn_delta does not support loading in subinterpreters"):
            interpreter.exec(f"import sys; sys.path.insert(0, {str(pathlib.Path(vorn_delta.__file__).parent)!r})\n"
                             "import vorn_delta")
    finally:
        interpreter.close()


def test_each_module_object_gets_its_own_functions(fresh_module):
    assert fresh_module.__all__ == NAMES
    for name in NAMES:
        function = getattr(fresh_module, name)
        assert function is not getattr(vorn_delta, name)
        assert function.__self__ is fresh_module


def test_exec_step_again_rebinds_and_extends_all(fresh_module, exec_step):
    before = {name: getattr(fresh_module, name) for name in NAMES}
    exec_step(fresh_module)
    assert fresh_module.__all__ == NAMES + NAMES
    for name in NAMES:
        assert getattr(fresh_module, name) is not before[name]
        assert getattr(fresh_module, name).__self__ is fresh_module


def test_exec_step_creates_missing_all(fresh_module, exec_step):
    del fresh_module.__all__
    exec_step(fresh_module)
    assert fresh_module.__all__ == NAMES


def test_exec_step_appends_to_list_subclass(fresh_module, exec_step):
    class Names(list):
        pass

    fresh_module.__all__ = Names(["other"])
    exec_step(fresh_module)
    assert type(fresh_module.__all__) is Names
    assert fresh_module.__all__ == ["other", *NAMES]


@pytest.mark.parametrize(
    "value, message",
    [
        (("valid_key",), "'tuple' object is not an instance of 'list'"),
        (None, "'None' is not an instance of 'list'"),
    ],
)
def test_exec_step_refuses_all_that_is_not_a_list(fresh_module, exec_step, value, message):
    before = fresh_module.valid_signature
    fresh_module.__all__ = value
    with pytest.raises(TypeError) as raised:
        exec_step(fresh_module)
    assert str(raised.value) == message
    assert fresh_module.valid_signature is before


def test_functions_take_the_module_name_at_exec_time(fresh_module, exec_step):
    fresh_module.__name__ = "renamed"
    exec_step(fresh_module)
    assert fresh_module.valid_key.__module__ == "renamed"


def test_exec_step_on_nameless_module_fails(fresh_module, exec_step):
    del fresh_module.__name__
    with pytest.raises(SystemError):
        exec_step(fresh_module)
    assert fresh_module.__all__ == NAMES


def test_exec_step_on_module_subclass(exec_step):
    class Plugin(types.ModuleType):
        pass

    module = Plugin("elsewhere")
    exec_step(module)
    assert module.__all__ == NAMES
    assert module.valid_key.__self__ is module
    assert module.valid_key.__module__ == "elsewhere"


class MissingNames(AttributeError):
    pass


class AllRaisesLookupError(types.ModuleType):
    @property
    def __all__(self):
        raise LookupError("no names here")


class AllMissingReadOnly(types.ModuleType):
    @property
    def __all__(self):
        raise MissingNames("__all__")


class AllMissingRecorded(types.ModuleType):
    @property
    def __all__(self):
        raise MissingNames("__all__")

    @__all__.setter
    def __all__(self, value):
        self.__dict__.setdefault("stored", []).append(value)


def test_exec_step_passes_on_other_errors_reading_all(fresh_module, exec_step):
    fresh_module.__class__ = AllRaisesLookupError
    with pytest.raises(LookupError, match="^no names here$"):
        exec_step(fresh_module)


def test_exec_step_passes_on_failure_to_store_new_all(fresh_module, exec_step):
    fresh_module.__class__ = AllMissingReadOnly
    with pytest.raises(AttributeError) as raised:
        exec_step(fresh_module)
    assert type(raised.value) is AttributeError
    assert "setter" in str(raised.value)


def test_exec_step_stores_new_all_after_attribute_error_subclass(fresh_module, exec_step):
    fresh_module.__class__ = AllMissingRecorded
    exec_step(fresh_module)
    # Each registration reads __all__ afresh, so each stores a list of its own.
    assert fresh_module.stored == [["valid_signature"], ["valid_key"]]


# The object header that opens PyModuleDef_Base: a free-threaded build's is larger
# (owning thread, flags, lock, GC bits, local and shared counts).
if sysconfig.get_config_var("Py_GIL_DISABLED"):
    OBJECT_HEADER = [
        ("ob_tid", ctypes.c_size_t),
        ("ob_flags", ctypes.c_uint16),
        ("ob_mutex", ctypes.c_uint8),
        ("ob_gc_bits", ctypes.c_uint8),
        ("ob_ref_local", ctypes.c_uint32),
        ("ob_ref_shared", ctypes.c_ssize_t),
        ("ob_type", ctypes.c_void_p),
    ]
else:
    OBJECT_HEADER = [("ob_refcnt", ctypes.c_ssize_t), ("ob_type", ctypes.c_void_p)]


class ObjectHeader(ctypes.Structure):
    _fields_ = OBJECT_HEADER


class ModuleDefHead(ctypes.Structure):
    # PyModuleDef: PyModuleDef_Base (object header, m_init, m_index, m_copy),
    # then the fields the interpreter reads.
    _fields_ = [
        ("ob_base", ObjectHeader),
        ("m_init", ctypes.c_void_p),
        ("m_index", ctypes.c_ssize_t),
        ("m_copy", ctypes.c_void_p),
        ("m_name", ctypes.c_char_p),
        ("m_doc", ctypes.c_char_p),
        ("m_size", ctypes.c_ssize_t),
        ("m_methods", ctypes.c_void_p),
        ("m_slots", ctypes.c_void_p),
    ]


class ModuleSlot(ctypes.Structure):
    _fields_ = [("slot", ctypes.c_int), ("value", ctypes.c_void_p)]


Py_mod_exec, Py_mod_gil = 2, 4


@pytest.fixture(scope="module")
def definition(module_definition):
    # A header of the wrong size would read the fields from the wrong offsets, or crash.
    assert ctypes.sizeof(ObjectHeader) == object.__basicsize__
    head = ModuleDefHead.from_address(module_definition)
    assert head.m_name == b"vorn_delta", "PyModuleDef layout differs on this interpreter"
    slots = {}
    address = head.m_slots
    while (entry := ModuleSlot.from_address(address)).slot != 0:
        slots[entry.slot] = entry.value
        address += ctypes.sizeof(ModuleSlot)
    return head, slots


def test_definition_fields(definition):
    head, slots = definition
    assert (head.m_doc, head.m_size, head.m_methods) == (b"", 0, None)
    assert set(slots) == {Py_mod_exec, Py_mod_gil}
    assert slots[Py_mod_gil] == 1  # Py_MOD_GIL_NOT_USED


@pytest.mark.parametrize(
    "target, message",
    [
        (None, "'None' is not an instance of 'module'"),
        (1, "'int' object is not an instance of 'module'"),
        ({}, "'dict' object is not an instance of 'module'"),
    ],
)
def test_exec_slot_refuses_objects_that_are_not_modules(definition, target, message):
    module_exec = ctypes.PYFUNCTYPE(ctypes.c_int, ctypes.py_object)(definition[1][Py_mod_exec])
    with pytest.raises(TypeError) as raised:
        module_exec(target)
    assert str(raised.value) == message


def test_exec_slot_given_null_without_exception(definition):
    module_exec = ctypes.PYFUNCTYPE(ctypes.c_int, ctypes.c_void_p)(definition[1][Py_mod_exec])
    with pytest.raises(SystemError, match="^attempted to fetch exception but none was set$"):
        module_exec(None)
