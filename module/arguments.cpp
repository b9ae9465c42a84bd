/*
 * Turns a call's argument vector into one slot per parameter, then turns single slots into C++
 * views. Binding goes in a fixed order: positional values, then keywords, then a check for
 * required parameters that are still empty, and the first step that fails decides the error. The
 * views from the extractors point into the Python object, so they must not outlive it. Conversion
 * errors also get a note naming the parameter, while binding errors do not.
 */
#include "module/arguments.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "module/python_ref.hpp"

namespace vorn::py {
namespace {

const char* plural(std::size_t count, const char* one, const char* many) {
  // Zero takes the plural, as in "takes 0 positional arguments".
  return count == 1 ? one : many;
}

void raise_type_error(const std::string& message) {
  PyErr_SetString(PyExc_TypeError, message.c_str());
}

// The index of the parameter called `name`, compared byte for byte in UTF-8.
// A name without a UTF-8 form matches nothing.
std::optional<std::size_t> parameter_index(const ParameterSpec& spec, PyObject* name) {
  if (!PyUnicode_Check(name)) return std::nullopt;
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(name, &size);
  if (data == nullptr) {
    // A lone surrogate, for example, has no UTF-8 form. The encoding error is dropped so that the
    // caller can report an unexpected keyword instead.
    PyErr_Clear();
    return std::nullopt;
  }
  const std::string_view text(data, static_cast<std::size_t>(size));
  const auto found = std::ranges::find(spec.parameter_names, text);
  if (found == spec.parameter_names.end()) return std::nullopt;
  return static_cast<std::size_t>(found - spec.parameter_names.begin());
}

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'".
std::string quoted_list(std::span<const std::string_view> names) {
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // With three names, i = 1 adds ", " and i = 2 adds ", and "; with two names, i = 1 adds " and
    // ".
    if (i > 0) list += names.size() == 2 ? " and " : (i + 1 == names.size() ? ", and " : ", ");
    list.append("'").append(names[i]).append("'");
  }
  return list;
}

// Adds the note "while processing '<name>'" to the exception being raised.
// If the note cannot be added, the exception is raised without it.
void annotate_argument_error(const char* parameter_name) {
  // Takes the exception out of the thread state, because the calls below must not run with one
  // set. This function owns the reference until it is handed back at the end.
  PyObject* exception = PyErr_GetRaisedException();
  if (exception == nullptr) return;
  PyObject* note = PyUnicode_FromFormat("while processing '%s'", parameter_name);
  PyObject* method = note != nullptr ? PyUnicode_InternFromString("add_note") : nullptr;
  if (method != nullptr) {
    PyObject* call_arguments[] = {exception, note};
    // The count of 2 includes the exception itself, which is the object the method is called on.
    PyObject* result = PyObject_VectorcallMethod(method, call_arguments, 2, nullptr);
    Py_XDECREF(result);
  }
  Py_XDECREF(method);
  Py_XDECREF(note);
  // Drops any error from building or adding the note, so that the original exception is the one
  // restored.
  PyErr_Clear();
  PyErr_SetRaisedException(exception);
}

}  // namespace

bool bind_arguments(const ParameterSpec& spec, PyObject* const* arguments,
                    Py_ssize_t positional_count, PyObject* keyword_names,
                    std::span<PyObject*> slots) {
  const std::size_t parameter_count = spec.parameter_names.size();
  const auto positional = static_cast<std::size_t>(positional_count);
  // Built only for an error message: formatting it on every call showed in profiles.
  const auto display_name = [&spec] { return std::string(spec.function_name) + "()"; };

  // A null slot means "not given"; the duplicate and missing checks below both depend on it.
  std::ranges::fill(slots, nullptr);
  // Capped at the parameter count, so surplus positional arguments are not written past the slots
  // before they are rejected.
  std::copy_n(arguments, std::min(positional, parameter_count), slots.begin());

  if (positional > parameter_count) {
    raise_type_error(display_name() + " takes " + std::to_string(parameter_count) + " positional " +
                     plural(parameter_count, "argument", "arguments") + " but " +
                     std::to_string(positional) + " " + plural(positional, "was", "were") + " given");
    return false;
  }

  const Py_ssize_t keyword_count = keyword_names != nullptr ? PyTuple_GET_SIZE(keyword_names) : 0;
  for (Py_ssize_t k = 0; k < keyword_count; ++k) {
    PyObject* name = PyTuple_GET_ITEM(keyword_names, k);
    const std::optional<std::size_t> index = parameter_index(spec, name);
    if (!index) {
      // %U requires a str, so a name of another type is formatted through str() with %S.
      PyErr_Format(PyExc_TypeError,
                   PyUnicode_Check(name) ? "%s got an unexpected keyword argument '%U'"
                                         : "%s got an unexpected keyword argument '%S'",
                   display_name().c_str(), name);
      return false;
    }
    // The slot may have been filled by position or by an earlier keyword.
    if (slots[*index] != nullptr) {
      raise_type_error(display_name() + " got multiple values for argument '" +
                       std::string(spec.parameter_names[*index]) + "'");
      return false;
    }
    // Keyword values follow the positional ones in the same vector: after 2 positional arguments,
    // the first keyword's value is arguments[2].
    slots[*index] = arguments[positional_count + k];
  }

  std::vector<std::string_view> missing;
  // Required parameters come first in the list, and `required` must not exceed its length. All the
  // missing names are collected for a single message.
  for (std::size_t i = 0; i < spec.required; ++i) {
    if (slots[i] == nullptr) missing.push_back(spec.parameter_names[i]);
  }
  if (!missing.empty()) {
    raise_type_error(display_name() + " missing " + std::to_string(missing.size()) +
                     " required positional " + plural(missing.size(), "argument", "arguments") + ": " +
                     quoted_list(missing));
    return false;
  }
  return true;
}

std::optional<std::string_view> extract_text(PyObject* object, const char* parameter_name) {
  if (!PyUnicode_Check(object)) {
    raise_type_mismatch(object, "str");
    annotate_argument_error(parameter_name);
    return std::nullopt;
  }
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(object, &size);
  // The str cannot be encoded, so the interpreter's own exception stays set and only gains the
  // note.
  if (data == nullptr) {
    annotate_argument_error(parameter_name);
    return std::nullopt;
  }
  return std::string_view(data, static_cast<std::size_t>(size));
}

std::optional<std::span<const std::uint8_t>> extract_bytes(PyObject* object,
                                                           const char* parameter_name) {
  if (!PyBytes_Check(object)) {
    raise_type_mismatch(object, "bytes");
    annotate_argument_error(parameter_name);
    return std::nullopt;
  }
  const auto* data = reinterpret_cast<const std::uint8_t*>(PyBytes_AsString(object));
  // The explicit size keeps zero bytes inside the contents from ending the view early.
  return std::span(data, static_cast<std::size_t>(PyBytes_Size(object)));
}

void raise_type_mismatch(PyObject* object, const char* expected_type) {
  if (object == Py_None) {
    PyErr_Format(PyExc_TypeError, "'None' is not an instance of '%s'", expected_type);
    return;
  }
  const PyRef type_name{PyType_GetQualName(Py_TYPE(object))};
  // The failed name lookup has already set an exception, which then stands in for the TypeError.
  if (type_name == nullptr) return;
  PyErr_Format(PyExc_TypeError, "'%U' object is not an instance of '%s'", type_name.get(),
               expected_type);
}

}  // namespace vorn::py
