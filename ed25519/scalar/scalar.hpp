// Scalars modulo the group order L = 2^252 + 27742317777372353535851937790883648493,
// held as 32 little-endian bytes.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace vorn::ed25519 {

using ScalarBytes = std::array<std::uint8_t, 32>;
using ScalarWords = std::array<std::uint64_t, 4>;  // the same, little-endian 64-bit words

// Signed digits, one per bit: 16 bits, as the base strings' window of 10
// gives digits up to 511 in size.
using Digit = std::int16_t;
using DigitString = std::array<Digit, 256>;

// A 512-bit little-endian integer modulo L.
[[nodiscard]] ScalarBytes sc_reduce512(std::span<const std::uint8_t, 64> x);

// The same from eight little-endian 64-bit words.
[[nodiscard]] ScalarBytes sc_reduce512_words(const std::array<std::uint64_t, 8>& x);

// Whether s < L, as a signature's s must be.
[[nodiscard]] bool sc_is_canonical(const ScalarBytes& s);

// A 256-bit little-endian integer modulo L.
[[nodiscard]] ScalarBytes sc_reduce256(std::span<const std::uint8_t, 32> x);

// Signed window digits of s < 2^255 with window `width` (2 to 10):
// s = sum digits[i] 2^i, every digit zero or odd with |digit| < 2^(width-1),
// and any two nonzero digits at least `width` positions apart.
[[nodiscard]] DigitString sc_signed_digits(const ScalarBytes& s, int width);

[[nodiscard]] ScalarWords sc_words(const ScalarBytes& s);

// What sc_signed_digits gives for `value` and `width`, every digit negated
// when `negate` is set.
struct DigitsRequest {
  ScalarWords value;
  int width;
  bool negate;
};

// Four requests at once, recoded side by side: the split check's four strings
// take a little over half the time of four sc_signed_digits calls.
[[nodiscard]] std::array<DigitString, 4> sc_signed_digits_four(const std::array<DigitsRequest, 4>& requests);

// Where the nonzero digits of a string are: bit i of word i / 64 for digit i.
using DigitPositions = std::array<std::uint64_t, 4>;

// Two requests side by side, with the positions of each string's digits.
[[nodiscard]] std::array<DigitString, 2> sc_signed_digits_two(
    const std::array<DigitsRequest, 2>& requests, std::array<DigitPositions, 2>& positions);

// Digits of two requests, side by side, each for a table of every multiple
// up to 2^(width-1), odd and even, moved onto its `slots` where they fit:
// each digit goes to the lowest slot among the `width` positions up to the
// lowest bit the digits so far leave uncovered, if there is one, and to that
// bit otherwise. value = sum digits[i] 2^i (negated with `negate`) and
// 0 < |digit| <= 2^(width-1) where nonzero; a digit moved down may sit closer
// than `width` to the one before. With no slots this is sc_signed_digits.
[[nodiscard]] std::array<DigitString, 2> sc_digits_on_slots_two(
    const std::array<DigitsRequest, 2>& requests, const std::array<DigitPositions, 2>& slots);

}  // namespace vorn::ed25519
