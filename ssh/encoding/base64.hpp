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

// Hands out the decoded bytes of a Base64 text in order. The final group was
// decoded up front; the caller's source decodes the others, which keeps line
// handling out. Short reads (lengths, names) are served from groups decoded
// ahead, up to the first group that is not four alphabet characters: that one
// fails only the read that reaches it, as it would decoded on demand.
class GroupReader {
 public:
  static constexpr std::size_t LOOKAHEAD_GROUPS = 64;

  GroupReader(FinalGroup final_group, std::size_t groups)
      : final_(final_group), inner_left_(groups - 1), remaining_(3 * (groups - 1) + final_group.length) {}

  // Decoded bytes not yet handed out.
  [[nodiscard]] std::size_t remaining() const { return remaining_; }

  // The source has `decode_groups(out, count)`, which decodes the next `count`
  // inner groups into `out`, three bytes each, and answers false when one of
  // them is not four alphabet characters, and `mark()` and `rewind(mark)` to
  // go back to where it was. A read as long as the look-ahead or longer takes
  // its whole groups straight into `destination`.
  template <class Source>
  [[nodiscard]] std::expected<void, Base64Error> read(std::span<std::uint8_t> destination, Source& source) {
    // Once everything is handed out, even a zero-length read fails.
    if (remaining_ == 0) return std::unexpected(Base64Error::BadLength);
    std::uint8_t* out = destination.data();
    std::size_t left = destination.size();
    while (true) {
      left -= take_buffered(out, left);
      if (left == 0) break;
      if (inner_left_ == 0) {
        if (final_taken_) return std::unexpected(Base64Error::BadLength);
        std::copy_n(final_.bytes.begin(), final_.length, buffer_.begin());
        length_ = final_.length;
        used_ = 0;
        final_taken_ = true;
        continue;
      }
      if (left >= buffer_.size()) {
        const std::size_t whole = std::min(left / 3, inner_left_);
        if (!source.decode_groups(out, whole)) return std::unexpected(Base64Error::BadEncoding);
        inner_left_ -= whole;
        out += 3 * whole;
        left -= 3 * whole;
        continue;
      }
      const std::size_t good = decode_leading_good(source, std::min(LOOKAHEAD_GROUPS, inner_left_));
      if (good == 0) return std::unexpected(Base64Error::BadEncoding);
      inner_left_ -= good;
      length_ = 3 * good;
      used_ = 0;
    }
    remaining_ -= destination.size();
    return {};
  }

 private:
  // Up to `wanted` buffered bytes into `out`, advancing `out`.
  std::size_t take_buffered(std::uint8_t*& out, std::size_t wanted) {
    const std::size_t take = std::min(length_ - used_, wanted);
    out = std::copy_n(buffer_.data() + used_, take, out);
    used_ += take;
    return take;
  }

  // Decodes up to `count` groups into the buffer and answers how many lead
  // before the first bad one; the source is left just before that one.
  template <class Source>
  std::size_t decode_leading_good(Source& source, std::size_t count) {
    const auto start = source.mark();
    if (source.decode_groups(buffer_.data(), count)) return count;
    source.rewind(start);
    std::size_t good = 0;
    for (; good < count; ++good) {
      const auto before = source.mark();
      if (!source.decode_groups(buffer_.data() + 3 * good, 1)) {
        source.rewind(before);
        break;
      }
    }
    return good;
  }

  FinalGroup final_;
  std::size_t inner_left_;  // inner groups not yet decoded
  bool final_taken_ = false;
  std::array<std::uint8_t, 3 * LOOKAHEAD_GROUPS> buffer_{};
  std::size_t length_ = 0;  // decoded bytes in buffer_
  std::size_t used_ = 0;    // of which handed out
  std::size_t remaining_;
};

}  // namespace vorn::ssh::base64
