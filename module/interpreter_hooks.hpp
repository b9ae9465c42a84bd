#pragma once
// The stderr writer's hooks for a thread that calls in from the interpreter.

#include <Python.h>

#include "module/stderr_writer.hpp"

namespace vorn::py {

class CallingThreadHooks final : public InterpreterHooks {
 public:
  void detach() override { state_ = PyEval_SaveThread(); }
  void attach() override { PyEval_RestoreThread(state_); }
  // Handlers run only on the main thread; elsewhere this answers true at once.
  [[nodiscard]] bool run_signal_handlers() override { return PyErr_CheckSignals() == 0; }

 private:
  PyThreadState* state_ = nullptr;
};

}  // namespace vorn::py
