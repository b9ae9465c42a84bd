#include "module/boundary.hpp"

#include <mutex>
#include <string>

#include "module/interpreter_hooks.hpp"
#include "module/stderr_writer.hpp"

namespace vorn::py {
namespace {

constexpr const char* INTERNAL_FAILURE_NAME = "vorn_delta.InternalFailure";
constexpr const char* INTERNAL_FAILURE_DOC =
    "An unexpected condition inside vorn_delta, such as a diagnostic line that\n"
    "could not be written. It derives from BaseException so that handlers of\n"
    "Exception do not mistake it for an answer about the arguments.";

// The class is made once per process and kept for its lifetime.
PyObject* internal_failure_class() noexcept {
#ifdef VORN_DELTA_RACY_ONCE
  // Deliberately unsynchronised, only to show that ./dev tsan reports such a race.
  static PyObject* failure_class = nullptr;
  if (failure_class == nullptr) {
    failure_class = PyErr_NewExceptionWithDoc(INTERNAL_FAILURE_NAME, INTERNAL_FAILURE_DOC,
                                              PyExc_BaseException, nullptr);
  }
  return failure_class;
#else
  static std::once_flag once;
  static PyObject* failure_class = nullptr;
  // Creating a class can run Python code, which may hand the interpreter lock
  // to another thread; a thread waiting here must not hold the lock meanwhile.
  PyThreadState* thread = PyEval_SaveThread();
  std::call_once(once, [&thread] {
    PyEval_RestoreThread(thread);
    failure_class = PyErr_NewExceptionWithDoc(INTERNAL_FAILURE_NAME, INTERNAL_FAILURE_DOC,
                                              PyExc_BaseException, nullptr);
    if (failure_class == nullptr) {
      Py_FatalError("vorn_delta: cannot create the InternalFailure exception class");
    }
    thread = PyEval_SaveThread();
  });
  PyEval_RestoreThread(thread);
  return failure_class;
#endif
}

}  // namespace

void raise_internal_failure(std::string_view message) noexcept {
  // Signal handlers may run while the line is written: none with an exception set.
  PyObject* pending = PyErr_GetRaisedException();
  try {
    CallingThreadHooks hooks;
    (void)write_diagnostic_line("vorn_delta: internal failure: " + std::string(message), hooks);
  } catch (...) {
    // Standard error itself may be what failed; the exception still carries the message.
  }
  // A handler's exception takes the place of the pending one, which becomes its context.
  if (PyObject* from_handler = PyErr_GetRaisedException(); from_handler != nullptr) {
    if (pending != nullptr) PyException_SetContext(from_handler, pending);  // steals pending
    pending = from_handler;
  }
  PyObject* failure_class = internal_failure_class();
  PyObject* text =
      PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace");
  if (text == nullptr) {
    Py_XDECREF(pending);
    return;
  }
  PyErr_SetObject(failure_class, text);
  Py_DECREF(text);
  if (pending != nullptr) {
    PyObject* raised = PyErr_GetRaisedException();
    PyException_SetContext(raised, pending);  // steals pending
    PyErr_SetRaisedException(raised);
  }
}

void stop_out_of_memory() noexcept { Py_FatalError("vorn_delta: out of memory"); }

}  // namespace vorn::py
