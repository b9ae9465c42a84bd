#pragma once
// The boundary around every entry point the interpreter calls: nothing thrown
// inside module/ crosses it. A body ends with a result, with a Python exception
// it has raised (signalled by nullptr or -1), or by throwing; whatever it
// throws becomes the exception vorn_delta.InternalFailure.

#include <Python.h>

#include <exception>
#include <new>
#include <string_view>
#include <type_traits>

namespace vorn::py {

// Writes a diagnostic for the failure to standard error, then raises
// vorn_delta.InternalFailure with `message` as its single argument. An
// exception already pending becomes its __context__.
void raise_internal_failure(std::string_view message) noexcept;

// Running out of memory is not turned into an exception: the process stops.
[[noreturn]] void stop_out_of_memory() noexcept;

// Runs `body` (returning a new reference, or 0 for the execution step) with
// the interpreter lock already held by the caller, which it relies on.
template <typename Body>
auto run_entry_point(Body&& body) noexcept -> std::invoke_result_t<Body&> {
  using Result = std::invoke_result_t<Body&>;
  static_assert(std::is_same_v<Result, PyObject*> || std::is_same_v<Result, int>);
  try {
    return body();
  } catch (const std::bad_alloc&) {
    stop_out_of_memory();
  } catch (const std::exception& failure) {
    raise_internal_failure(failure.what());
  } catch (...) {
    raise_internal_failure("unidentified C++ exception");
  }
  if constexpr (std::is_same_v<Result, int>) {
    return -1;
  } else {
    return nullptr;
  }
}

}  // namespace vorn::py
