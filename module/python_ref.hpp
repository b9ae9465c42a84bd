#pragma once
// An owned (strong) reference to a Python object, released when it goes out
// of scope, so every exit path of a function drops what it holds.

#include <Python.h>

#include <memory>

namespace vorn::py {

struct DecRef {
  void operator()(PyObject* object) const noexcept { Py_DECREF(object); }
};

using PyRef = std::unique_ptr<PyObject, DecRef>;

}  // namespace vorn::py
