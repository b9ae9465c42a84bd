// Any text given as a public-key line parses or fails with a one-line message.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ssh/key/public_key.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto key = vorn::ssh::parse_openssh_public_key(text);
  if (!key) {
    const std::string line = vorn::ssh::message(key.error());
    if (line.empty() || line.find_first_of("\r\n") != std::string::npos) std::abort();
  }
  return 0;
}
