#pragma once
// Everything the interpreter calls. PyInit_vorn_delta is the shared object's
// only export; the rest are reached through the module definition.

#include <Python.h>

PyMODINIT_FUNC PyInit_vorn_delta(void);

namespace vorn::py {

// The Py_mod_exec slot: creates valid_signature and valid_key on `module` and
// appends their names to its __all__. 0 on success, -1 with an exception set.
int module_exec(PyObject* module) noexcept;

// valid_signature(source, message, pem) and valid_key(source), in the
// METH_FASTCALL | METH_KEYWORDS convention. `self` is the module, unused.
PyObject* valid_signature(PyObject* self, PyObject* const* arguments, Py_ssize_t positional_count,
                          PyObject* keyword_names) noexcept;
PyObject* valid_key(PyObject* self, PyObject* const* arguments, Py_ssize_t positional_count,
                    PyObject* keyword_names) noexcept;

}  // namespace vorn::py
