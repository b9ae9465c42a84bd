#pragma once
// The signature check behind valid_signature, free of the interpreter: it
// receives the converted arguments and answers yes or no.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "module/stderr_writer.hpp"

namespace vorn::py {

// True when `pem`, an armored SSH signature, proves that the holder of the
// key on the public-key line `source` signed `message` under the module's
// signature namespace. A key line or signature that cannot be parsed writes
// its error's message as one line to standard error, through `hooks`; no
// answer when a signal handler raised meanwhile.
[[nodiscard]] std::optional<bool> check_signature(std::string_view source,
                                                  std::span<const std::uint8_t> message,
                                                  std::span<const std::uint8_t> pem,
                                                  InterpreterHooks& hooks);

}  // namespace vorn::py
