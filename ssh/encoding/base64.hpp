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

inline constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of an alphabet character, or -1.
constexpr std::array<std::int8_t, 256> kValues = [] {
  std::array<std::int8_t, 256> t{};
  t.fill(-1);
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(ALPHABET[i])] = static_cast<std::int8_t>(i);
  return t;
}();

// Bit set in a table entry of a character outside the alphabet; the 24 data
// bits of a group sit below it, so one test covers all four characters.
inline constexpr std::uint32_t kNotInAlphabet = 1u << 31;

// For the character at position `place` of a group: its value already shifted
// into the group's 24 bits, or kNotInAlphabet.
template <int place>
constexpr std::array<std::uint32_t, 256> kPlaced = [] {
  std::array<std::uint32_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    t[c] = kValues[c] < 0 ? kNotInAlphabet : static_cast<std::uint32_t>(kValues[c]) << (18 - 6 * place);
  }
  return t;
}();

// A group that is not the last one: four alphabet characters, no padding.
// Four table loads and three ORs, with one test for the whole group.
[[nodiscard]] inline bool decode_inner_group(const char* in, std::uint8_t* out) {
  const std::uint32_t v = kPlaced<0>[static_cast<unsigned char>(in[0])] | kPlaced<1>[static_cast<unsigned char>(in[1])] |
                          kPlaced<2>[static_cast<unsigned char>(in[2])] | kPlaced<3>[static_cast<unsigned char>(in[3])];
  out[0] = static_cast<std::uint8_t>(v >> 16);
  out[1] = static_cast<std::uint8_t>(v >> 8);
  out[2] = static_cast<std::uint8_t>(v);
  return (v & kNotInAlphabet) == 0;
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
// caller's source decodes the others, which keeps line handling out.
class GroupReader {
 public:
  GroupReader(FinalGroup final_group, std::size_t groups)
      : final_(final_group), inner_left_(groups - 1), remaining_(3 * (groups - 1) + final_group.length) {}

  // Decoded bytes not yet handed out.
  [[nodiscard]] std::size_t remaining() const { return remaining_; }

  // `source.decode_groups(out, count)` decodes the next `count` inner groups
  // into `out`, three bytes each, and answers false when one of them is not
  // four alphabet characters. Whole groups go straight into `destination`;
  // only a group that is needed in part passes through this reader.
  template <class Source>
  [[nodiscard]] std::expected<void, Base64Error> read(std::span<std::uint8_t> destination, Source& source) {
    // Once everything is handed out, even a zero-length read fails.
    if (remaining_ == 0) return std::unexpected(Base64Error::BadLength);
    std::uint8_t* out = destination.data();
    std::size_t left = destination.size();
    left -= take_from_group(out, left);
    if (left != 0) {
      if (const std::size_t whole = std::min(left / 3, inner_left_); whole != 0) {
        if (!source.decode_groups(out, whole)) return std::unexpected(Base64Error::BadEncoding);
        inner_left_ -= whole;
        out += 3 * whole;
        left -= 3 * whole;
      }
      if (left != 0) {
        if (inner_left_ != 0) {
          if (!source.decode_groups(group_.data(), 1)) return std::unexpected(Base64Error::BadEncoding);
          --inner_left_;
          length_ = 3;
        } else if (!final_taken_) {
          group_ = final_.bytes;
          length_ = final_.length;
          final_taken_ = true;
        } else {
          return std::unexpected(Base64Error::BadLength);
        }
        used_ = 0;
        // Short only when the final group has fewer bytes than asked for.
        if (take_from_group(out, left) != left) return std::unexpected(Base64Error::BadLength);
      }
    }
    remaining_ -= destination.size();
    return {};
  }

 private:
  // Up to `wanted` bytes of the current group into `out`, advancing `out`.
  std::size_t take_from_group(std::uint8_t*& out, std::size_t wanted) {
    const std::size_t take = std::min<std::size_t>(length_ - used_, wanted);
    for (std::size_t i = 0; i < take; ++i) *out++ = group_[used_ + i];
    used_ = static_cast<std::uint8_t>(used_ + take);
    return take;
  }

  FinalGroup final_;
  std::size_t inner_left_;       // inner groups not yet decoded
  bool final_taken_ = false;
  std::array<std::uint8_t, 3> group_{};
  std::uint8_t length_ = 0;      // decoded bytes in group_
  std::uint8_t used_ = 0;        // of which handed out
  std::size_t remaining_;
};

}  // namespace vorn::ssh::base64
