#pragma once
// Standard-alphabet Base64 (with "=" padding) decoded one 4-character group at a time,
// so bodies can be read on demand without first copying them out.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>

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

// Hands out the decoded bytes of a Base64 text in order, decoding each group only
// when a byte of it is first needed. The final group was decoded up front; the
// caller supplies the characters of the others, which keeps line handling out.
class GroupReader {
 public:
  GroupReader(FinalGroup final_group, std::size_t groups)
      : final_(final_group), groups_(groups), remaining_(3 * (groups - 1) + final_group.length) {}

  // Decoded bytes not yet handed out.
  [[nodiscard]] std::size_t remaining() const { return remaining_; }

  // `next_characters(chars)` fills in the next inner group's four characters.
  template <class NextCharacters>
  [[nodiscard]] std::expected<void, Base64Error> read(std::span<std::uint8_t> destination,
                                                      NextCharacters&& next_characters) {
    // Once everything is handed out, even a zero-length read fails.
    if (remaining_ == 0) return std::unexpected(Base64Error::BadLength);
    std::size_t written = 0;
    while (written < destination.size()) {
      if (used_ == length_) {
        if (next_group_ == groups_) return std::unexpected(Base64Error::BadLength);
        if (next_group_ + 1 == groups_) {
          group_ = final_.bytes;
          length_ = final_.length;
        } else {
          std::array<char, 4> characters{};
          next_characters(characters);
          if (!decode_inner_group(characters, group_)) return std::unexpected(Base64Error::BadEncoding);
          length_ = 3;
        }
        used_ = 0;
        ++next_group_;
      }
      const std::size_t take = std::min<std::size_t>(length_ - used_, destination.size() - written);
      std::memcpy(destination.data() + written, group_.data() + used_, take);
      used_ = static_cast<std::uint8_t>(used_ + take);
      written += take;
    }
    remaining_ -= destination.size();
    return {};
  }

 private:
  FinalGroup final_;
  std::size_t groups_;           // 4-character groups, the final one included
  std::size_t next_group_ = 0;
  std::array<std::uint8_t, 3> group_{};
  std::uint8_t length_ = 0;      // decoded bytes in group_
  std::uint8_t used_ = 0;        // of which handed out
  std::size_t remaining_;
};

}  // namespace vorn::ssh::base64
