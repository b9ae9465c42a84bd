// The module definition handed to the interpreter, and the execution step
// that creates the two functions on each module object made from it.

#include <string>

#include "module/arguments.hpp"
#include "module/boundary.hpp"
#include "module/entry_points.hpp"
#include "module/internal_failure.hpp"
#include "module/python_ref.hpp"

namespace vorn::py {
namespace {

template <typename Function>
PyCFunction as_method(Function function) {
  // The interpreter calls through PyCFunction and dispatches on ml_flags.
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

// METH_FASTCALL | METH_KEYWORDS without METH_STATIC, so that each function's
// __self__ is the module. Each ml_doc is only a text signature, which makes
// __doc__ None and lets inspect.signature read the parameters.
PyMethodDef valid_signature_definition = {
    "valid_signature",
    as_method(valid_signature),
    METH_FASTCALL | METH_KEYWORDS,
    "valid_signature(source, message, pem)\n--\n\n",
};

PyMethodDef valid_key_definition = {
    "valid_key",
    as_method(valid_key),
    METH_FASTCALL | METH_KEYWORDS,
    "valid_key(source)\n--\n\n",
};

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(module_exec)},
    // No mutable module state; the one shared object is created under a once-flag.
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
    {0, nullptr},
};

PyModuleDef module_definition = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "vorn_delta",
    .m_doc = "",
    .m_size = 0,
    .m_methods = nullptr,
    .m_slots = module_slots,
    .m_traverse = nullptr,
    .m_clear = nullptr,
    .m_free = nullptr,
};

// Describes the exception being raised as "TypeName: text" and clears it.
std::string describe_raised_exception() {
  const PyRef exception{PyErr_GetRaisedException()};
  if (exception == nullptr) return "no exception was set";
  std::string description = "<unprintable exception>";
  const PyRef type_name{PyType_GetQualName(Py_TYPE(exception.get()))};
  const PyRef text{PyObject_Str(exception.get())};
  const char* type_utf8 = type_name != nullptr ? PyUnicode_AsUTF8(type_name.get()) : nullptr;
  const char* text_utf8 = text != nullptr ? PyUnicode_AsUTF8(text.get()) : nullptr;
  if (type_utf8 != nullptr && text_utf8 != nullptr) {
    description = std::string(type_utf8) + ": " + text_utf8;
  }
  PyErr_Clear();
  return description;
}

// The module's __all__ list, created empty when the module has none.
// nullptr with an exception set on failure.
PyRef all_list(PyObject* module) {
  PyRef all{PyObject_GetAttrString(module, "__all__")};
  if (all == nullptr) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return nullptr;
    PyErr_Clear();
    all.reset(PyList_New(0));
    if (all == nullptr || PyObject_SetAttrString(module, "__all__", all.get()) < 0) return nullptr;
    return all;
  }
  if (!PyList_Check(all.get())) {
    raise_type_mismatch(all.get(), "list");
    return nullptr;
  }
  return all;
}

// Creates the function for `definition`, bound to `module`, appends its name
// to __all__ and sets it as a module attribute. false with an exception set
// on failure; a failed append throws InternalFailure.
bool register_function(PyObject* module, PyMethodDef* definition) {
  const PyRef module_name{PyModule_GetNameObject(module)};
  if (module_name == nullptr) return false;
  const PyRef function{PyCMethod_New(definition, module, module_name.get(), nullptr)};
  if (function == nullptr) return false;

  const PyRef name{PyObject_GetAttrString(function.get(), "__name__")};
  if (name == nullptr) return false;
  if (!PyUnicode_Check(name.get())) {
    raise_type_mismatch(name.get(), "str");
    return false;
  }

  const PyRef all = all_list(module);
  if (all == nullptr) return false;
  if (PyList_Append(all.get(), name.get()) < 0) {
    throw InternalFailure("could not append __name__ to __all__: " + describe_raised_exception());
  }
  return PyObject_SetAttr(module, name.get(), function.get()) == 0;
}

}  // namespace

int module_exec(PyObject* module) noexcept {
  return run_entry_point([module]() -> int {
    if (module == nullptr) {
      if (!PyErr_Occurred()) {
        PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
      }
      return -1;
    }
    if (!PyModule_Check(module)) {
      raise_type_mismatch(module, "module");
      return -1;
    }
    if (!register_function(module, &valid_signature_definition)) return -1;
    if (!register_function(module, &valid_key_definition)) return -1;
    return 0;
  });
}

}  // namespace vorn::py

PyMODINIT_FUNC PyInit_vorn_delta(void) { return PyModuleDef_Init(&vorn::py::module_definition); }
