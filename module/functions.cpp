// The bodies of valid_signature and valid_key: bind and convert the
// arguments, then hand them to a check that knows nothing of the interpreter.

#include <array>
#include <string_view>

#include "module/arguments.hpp"
#include "module/boundary.hpp"
#include "module/entry_points.hpp"
#include "module/interpreter_hooks.hpp"
#include "module/signature_check.hpp"
#include "module/trusted_key.hpp"

namespace vorn::py {
namespace {

constexpr std::array<std::string_view, 3> VALID_SIGNATURE_NAMES = {"source", "message", "pem"};
constexpr ParameterSpec VALID_SIGNATURE_PARAMETERS = {"valid_signature", VALID_SIGNATURE_NAMES, 3};

constexpr std::array<std::string_view, 1> VALID_KEY_NAMES = {"source"};
constexpr ParameterSpec VALID_KEY_PARAMETERS = {"valid_key", VALID_KEY_NAMES, 1};

}  // namespace

PyObject* valid_signature(PyObject* /*self*/, PyObject* const* arguments,
                          Py_ssize_t positional_count, PyObject* keyword_names) noexcept {
  return run_entry_point([&]() -> PyObject* {
    std::array<PyObject*, 3> bound{};
    if (!bind_arguments(VALID_SIGNATURE_PARAMETERS, arguments, positional_count, keyword_names,
                        bound)) {
      return nullptr;
    }
    const auto source = extract_text(bound[0], "source");
    if (!source) return nullptr;
    const auto message = extract_bytes(bound[1], "message");
    if (!message) return nullptr;
    const auto pem = extract_bytes(bound[2], "pem");
    if (!pem) return nullptr;
    CallingThreadHooks hooks;
    const auto answer = check_signature(*source, *message, *pem, hooks);
    if (!answer) return nullptr;  // a signal handler's exception
    return PyBool_FromLong(*answer);
  });
}

PyObject* valid_key(PyObject* /*self*/, PyObject* const* arguments, Py_ssize_t positional_count,
                    PyObject* keyword_names) noexcept {
  return run_entry_point([&]() -> PyObject* {
    std::array<PyObject*, 1> bound{};
    if (!bind_arguments(VALID_KEY_PARAMETERS, arguments, positional_count, keyword_names, bound)) {
      return nullptr;
    }
    const auto source = extract_text(bound[0], "source");
    if (!source) return nullptr;
    return PyBool_FromLong(matches_trusted_key(*source));
  });
}

}  // namespace vorn::py
