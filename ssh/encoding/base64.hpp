#pragma once
// Standard-alphabet Base64 (with "=" padding) decoded one 4-character group at a time,
// so bodies can be read on demand without first copying them out.

#include <array>
#include <cstdint>
#include <optional>

#include "ssh/encoding/error.hpp"

namespace vorn::ssh::base64 {

// Value of an alphabet character, or -1.
constexpr std::array<std::int8_t, 256> kValues = [] {
  std::array<std::int8_t, 256> t{};
  t.fill(-1);
  constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  return t;
}();

// A group that is not the last one: four alphabet characters, no padding.
[[nodiscard]] inline bool decode_inner_group(const std::array<char, 4>& in, std::array<std::uint8_t, 3>& out) {
  std::uint32_t v = 0;
  for (char c : in) {
    const auto d = kValues[static_cast<unsigned char>(c)];
    if (d < 0) return false;
    v = (v << 6) | static_cast<std::uint32_t>(d);
  }
  out = {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  return true;
}

struct FinalGroup {
  std::array<std::uint8_t, 3> bytes{};
  std::uint8_t length = 0;  // 1, 2 or 3
};

// The last group: "=" only as its last one or two characters, and canonical
// (the bits that carry no data are zero, so re-encoding gives the same text).
[[nodiscard]] inline std::expected<FinalGroup, Base64Error> decode_final_group(const std::array<char, 4>& in) {
  const int padding = in[3] != '=' ? 0 : (in[2] != '=' ? 1 : 2);
  std::uint32_t v = 0;
  for (int i = 0; i < 4 - padding; ++i) {
    const auto d = kValues[static_cast<unsigned char>(in[i])];
    if (d < 0) return std::unexpected(Base64Error::BadEncoding);
    v = (v << 6) | static_cast<std::uint32_t>(d);
  }
  if (padding == 1 && (v & 0x3) != 0) return std::unexpected(Base64Error::BadEncoding);
  if (padding == 2 && (v & 0xF) != 0) return std::unexpected(Base64Error::BadEncoding);
  v <<= 6 * padding;
  FinalGroup g;
  g.bytes = {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  g.length = static_cast<std::uint8_t>(3 - padding);
  return g;
}

}  // namespace vorn::ssh::base64
