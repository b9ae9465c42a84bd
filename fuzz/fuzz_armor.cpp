// Any bytes given as an armored signature decode or fail with a one-line message.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "ssh/sig/armor.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto signature = vorn::ssh::decode_armored_signature(std::span(data, size));
  if (!signature) {
    const std::string line = vorn::ssh::message(signature.error());
    if (line.empty() || line.find_first_of("\r\n") != std::string::npos) std::abort();
  }
  return 0;
}
