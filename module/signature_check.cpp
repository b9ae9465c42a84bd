#include "module/signature_check.hpp"

#include <string>

#include "module/build_constants.hpp"
#include "module/stderr_writer.hpp"
#include "ssh/key/public_key.hpp"
#include "ssh/sig/armor.hpp"
#include "ssh/sig/verify.hpp"

namespace vorn::py {

namespace {

void print_error(const ssh::SshError& error) { write_diagnostic_line(ssh::message(error)); }

}  // namespace

bool check_signature(std::string_view source, std::span<const std::uint8_t> message,
                     std::span<const std::uint8_t> pem) {
  const auto key = ssh::parse_openssh_public_key(source);
  if (!key) {
    print_error(key.error());
    return false;
  }
  const auto signature = ssh::decode_armored_signature(pem);
  if (!signature) {
    print_error(signature.error());
    return false;
  }
  const std::string_view signature_namespace(reinterpret_cast<const char*>(SIGNATURE_NAMESPACE.data()),
                                             SIGNATURE_NAMESPACE.size());
  // Verification failures are answers, not diagnostics: nothing is printed.
  return ssh::verify_ssh_signature(*key, signature_namespace, message, *signature).has_value();
}

}  // namespace vorn::py
