/*
 * Walks the bytes once, one character per pass: the lead byte fixes how many continuation bytes
 * follow and may narrow the range of the first. Empty input is accepted.
 */
#include "ssh/encoding/utf8.hpp"

namespace vorn::ssh {

bool is_utf8(std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const std::uint8_t b = bytes[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t extra;
    std::uint8_t lo = 0x80, hi = 0xBF;  // bounds of the first continuation byte
    // C0 and C1 are left out because they could only begin overlong forms.
    if (b >= 0xC2 && b <= 0xDF) {
      extra = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2;
      if (b == 0xE0) lo = 0xA0;       // overlong
      if (b == 0xED) hi = 0x9F;       // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3;
      if (b == 0xF0) lo = 0x90;       // overlong
      if (b == 0xF4) hi = 0x8F;       // above U+10FFFF
    } else {
      return false;
    }
    // n - i includes the lead byte, so extra = 2 needs at least 3; this bounds the reads below.
    if (n - i <= extra) return false;
    if (bytes[i + 1] < lo || bytes[i + 1] > hi) return false;
    for (std::size_t k = 2; k <= extra; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

}  // namespace vorn::ssh
