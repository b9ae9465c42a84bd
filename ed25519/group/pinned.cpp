/*
 * Recodes scalars into signed digits, sums the table entries they select, and compares the
 * resulting point with an encoding without decoding it.
 */
#include "ed25519/group/pinned.hpp"

#include "ed25519/group/pinned_loop.hpp"

namespace vorn::ed25519 {

PinnedDigits pinned_digits(const ScalarBytes& s) {
  const ScalarWords w = sc_words(s);
  PinnedDigits digits{};
  int carry = 0;
  for (int i = 0; i < PINNED_POSITIONS; ++i) {
    const int bit = PINNED_WINDOW * i, word = bit / 64, shift = bit % 64;
    std::uint64_t bits = w[static_cast<std::size_t>(word)] >> shift;
    // A window crossing a word boundary takes its high bits from the next word: i = 9 starts at
    // bit 63 and needs 6 bits of word 1.
    if (shift + PINNED_WINDOW > 64 && word < 3) bits |= w[static_cast<std::size_t>(word) + 1] << (64 - shift);
    int d = static_cast<int>(bits & (PINNED_PER_POSITION * 2 - 1)) + carry;
    // 0 to 128: above 64 it is taken as d - 128 and a carry.
    carry = d > PINNED_PER_POSITION;
    // For example, 100 becomes -28 with carry 1, while 64 stays, being the largest multiple the
    // tables hold.
    d -= carry * 2 * PINNED_PER_POSITION;
    digits[static_cast<std::size_t>(i)] = static_cast<std::int8_t>(d);
  }
  return digits;
}

AffineCachedPoint pinned_entry(const std::uint64_t* table, std::size_t index) {
  return pinned_loop::entry<Fe>(table, index);
}

[[gnu::flatten]] ProjectivePoint pinned_sum(const PinnedKey& key, const PinnedDigits& a, const PinnedDigits& b) {
  return pinned_loop::sum<Fe>(key, a, b);
}

bool pinned_encoding_matches(const ProjectivePoint& p, const std::array<std::uint8_t, 32>& r) {
  std::array<std::uint8_t, 32> y = r;
  y[31] &= 0x7f;
  // y >= p: compression never writes it.
  bool below_p = y[31] != 0x7f || y[0] < 0xed;
  // p is 0xed, thirty 0xff bytes, then 0x7f, so one smaller byte here puts y below p.
  for (int i = 1; i < 31 && !below_p; ++i) below_p = y[static_cast<std::size_t>(i)] != 0xff;
  if (!below_p) return false;
  if (!fe_equal(fe_mul(fe_from_bytes(y), p.Z), p.Y)) return false;
  // The product above ignores the sign of x; this comparison settles it.
  return ge_compress(p) == r;
}

}  // namespace vorn::ed25519
