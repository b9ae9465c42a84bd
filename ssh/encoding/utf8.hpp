#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vorn::ssh {

// Well-formed UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
[[nodiscard]] bool is_utf8(std::span<const std::uint8_t> bytes);
[[nodiscard]] inline bool is_utf8(std::string_view text) {
  return is_utf8(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace vorn::ssh
