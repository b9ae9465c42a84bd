#include "module/signature_check.hpp"

#include <string>

#include "module/build_constants.hpp"
#include "module/pinned_key.hpp"
#include "module/stderr_writer.hpp"
#include "ssh/key/public_key.hpp"
#include "ssh/sig/armor.hpp"
#include "ssh/sig/verify.hpp"

namespace vorn::py {

namespace {

// False, or no answer when a signal handler raised while the line was written.
std::optional<bool> print_error(const ssh::SshError& error, InterpreterHooks& hooks) {
  if (write_diagnostic_line(ssh::message(error), hooks) == LineEnd::Interrupted) return std::nullopt;
  return false;
}

}  // namespace

std::optional<bool> check_signature(std::string_view source, std::span<const std::uint8_t> message,
                                    std::span<const std::uint8_t> pem, InterpreterHooks& hooks) {
  const auto key = ssh::parse_openssh_public_key(source);
  if (!key) return print_error(key.error(), hooks);
  const auto signature = ssh::decode_armored_signature(pem);
  if (!signature) return print_error(signature.error(), hooks);
  const std::string_view signature_namespace(reinterpret_cast<const char*>(SIGNATURE_NAMESPACE.data()),
                                             SIGNATURE_NAMESPACE.size());
  // Verification failures are answers, not diagnostics: nothing is printed.
  return ssh::verify_ssh_signature(*key, signature_namespace, message, *signature, PINNED_KEYS[0]).has_value();
}

}  // namespace vorn::py
