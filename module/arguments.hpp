#pragma once
// Argument binding and conversion shared by both functions. Every function
// here that can fail returns false or an empty optional with a Python
// exception raised.

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vorn::py {

// The parameters of one function. Each may be passed by position or keyword;
// there are no defaults and no variadic parameters.
struct ParameterSpec {
  std::string_view function_name;
  std::span<const std::string_view> parameter_names;
  std::size_t required;
};

// Fills `slots` (one per parameter) with borrowed references from the
// METH_FASTCALL | METH_KEYWORDS argument vector, or raises TypeError with the
// interpreter's usual wording for the first problem found.
[[nodiscard]] bool bind_arguments(const ParameterSpec& spec, PyObject* const* arguments,
                                  Py_ssize_t positional_count, PyObject* keyword_names,
                                  std::span<PyObject*> slots);

// A view of the UTF-8 form of a str (or str subclass) argument, kept alive by
// the object itself; embedded NUL characters stay as 0x00 bytes.
[[nodiscard]] std::optional<std::string_view> extract_text(PyObject* object,
                                                           const char* parameter_name);

// A view of the contents of a bytes (or bytes subclass) argument.
[[nodiscard]] std::optional<std::span<const std::uint8_t>> extract_bytes(
    PyObject* object, const char* parameter_name);

// Raises TypeError "'<qualified type name>' object is not an instance of
// '<expected>'", or "'None' is not an instance of '<expected>'".
void raise_type_mismatch(PyObject* object, const char* expected_type);

}  // namespace vorn::py
