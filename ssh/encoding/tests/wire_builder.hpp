/*
 * Appending calls grow one byte vector and return the Wire itself, so a message is written as a
 * single chain in field order. Encoding only reads the finished bytes, so a Wire can be encoded
 * and then extended further.
 */
#pragma once
// Test helper: writes SSH wire data and encodes it as Base64.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::ssh::testing {

class Wire {
 public:
  Wire& u8(std::uint8_t v) { bytes_.push_back(v); return *this; }
  Wire& u32(std::uint32_t v) {
    // Most significant byte first, the order SSH uses for integers: 7 becomes 00 00 00 07.
    for (int shift = 24; shift >= 0; shift -= 8) bytes_.push_back(static_cast<std::uint8_t>(v >> shift));
    return *this;
  }
  Wire& raw(std::string_view s) { bytes_.insert(bytes_.end(), s.begin(), s.end()); return *this; }
  Wire& raw(const std::vector<std::uint8_t>& b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); return *this; }
  Wire& string(std::string_view s) { return u32(static_cast<std::uint32_t>(s.size())).raw(s); }
  Wire& string(const std::vector<std::uint8_t>& b) { return u32(static_cast<std::uint32_t>(b.size())).raw(b); }
  Wire& string(const Wire& nested) { return string(nested.bytes()); }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::string base64() const;

 private:
  std::vector<std::uint8_t> bytes_;
};

inline std::string base64_encode(const std::vector<std::uint8_t>& in) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
    // Three bytes make 24 bits, cut from the top into four 6-bit indexes: 01 02 03 gives 0, 16, 8,
    // 3, so "AQID".
    for (int s = 18; s >= 0; s -= 6) out += alphabet[(v >> s) & 63];
  }
  if (const std::size_t left = in.size() - i; left != 0) {
    std::uint32_t v = std::uint32_t{in[i]} << 16;
    if (left == 2) v |= std::uint32_t{in[i + 1]} << 8;
    // Missing low bytes count as zero bits and '=' fills the group to four characters: 01 gives
    // "AQ==", 01 02 gives "AQI=".
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += left == 2 ? alphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

inline std::string Wire::base64() const { return base64_encode(bytes_); }

}  // namespace vorn::ssh::testing
