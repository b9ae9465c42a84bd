// The whole signature check below the interpreter: key line, armor and message
// are cut from the input at the first two occurrences of a separator line.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "ssh/key/public_key.hpp"
#include "ssh/sig/armor.hpp"
#include "ssh/sig/verify.hpp"

namespace {
constexpr std::string_view kSeparator = "\n#--#\n";
// The namespace of the ssh-keygen fixtures that seed the corpus, so seeds reach verification.
constexpr std::string_view kNamespace = "file";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto first = input.find(kSeparator);
  if (first == std::string_view::npos) return 0;
  const auto second = input.find(kSeparator, first + kSeparator.size());
  if (second == std::string_view::npos) return 0;
  const std::string_view source = input.substr(0, first);
  const std::string_view pem = input.substr(first + kSeparator.size(), second - first - kSeparator.size());
  const std::string_view message = input.substr(second + kSeparator.size());
  const auto bytes = [](std::string_view s) {
    return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };

  auto key = vorn::ssh::parse_openssh_public_key(source);
  if (!key) {
    (void)vorn::ssh::message(key.error());
    return 0;
  }
  auto signature = vorn::ssh::decode_armored_signature(bytes(pem));
  if (!signature) {
    (void)vorn::ssh::message(signature.error());
    return 0;
  }
  (void)vorn::ssh::verify_ssh_signature(*key, kNamespace, bytes(message), *signature);
  return 0;
}
