// Tables of the pinned key, made at build time (gen/pinned_tables.py): for the
// one key a build trusts, R' = [k](-A) + [s]B is a sum of table entries with
// no doublings and no decoding. The library knows no key: the tables come in
// as data, from whoever built them (the module, for the key it pins; the tests,
// for theirs).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "ed25519/group/point.hpp"
#include "ed25519/scalar/scalar.hpp"

namespace vorn::ed25519 {

// Radix 2^7 signed digits of a scalar below 2^253, one per position: 37
// positions, digits from -63 to 64, so each position holds the multiples 1 to
// 64 of 2^(7 i) P, the last only 1 and 2 (bit 252 and a carry).
inline constexpr int PINNED_WINDOW = 7;
inline constexpr int PINNED_SCALAR_BITS = 253;
inline constexpr int PINNED_POSITIONS = (PINNED_SCALAR_BITS + PINNED_WINDOW - 1) / PINNED_WINDOW;
inline constexpr int PINNED_PER_POSITION = 1 << (PINNED_WINDOW - 1);
inline constexpr int PINNED_LAST_BITS = PINNED_SCALAR_BITS - PINNED_WINDOW * (PINNED_POSITIONS - 1);
static_assert(PINNED_LAST_BITS < PINNED_WINDOW, "the top digit must take no carry out");
inline constexpr int PINNED_LAST_COUNT = 1 << PINNED_LAST_BITS;
inline constexpr std::size_t PINNED_ENTRIES =
    std::size_t{PINNED_POSITIONS - 1} * PINNED_PER_POSITION + PINNED_LAST_COUNT;

// An entry: y + x, y - x and 2 d x y of the affine point, each below p as
// four 64-bit words, least significant first.
inline constexpr std::size_t PINNED_ENTRY_WORDS = 12;
inline constexpr std::size_t PINNED_TABLE_WORDS = PINNED_ENTRIES * PINNED_ENTRY_WORDS;

// The entry for digit magnitude m (1 <= m) at position i: [m 2^(7 i)]P.
constexpr std::size_t pinned_entry_index(int position, int magnitude) {
  return std::size_t(position) * PINNED_PER_POSITION + std::size_t(magnitude - 1);
}

// A key and its tables: -A's and B's, each PINNED_TABLE_WORDS words.
struct PinnedKey {
  std::array<std::uint8_t, 32> encoded;
  const std::uint64_t* neg_a;
  const std::uint64_t* base;
};

using PinnedDigits = std::array<std::int8_t, PINNED_POSITIONS>;

// The digits of a scalar below 2^253: s = sum digits[i] 2^(7 i).
[[nodiscard]] PinnedDigits pinned_digits(const ScalarBytes& s);

// An entry as the portable field's affine cached point.
[[nodiscard]] AffineCachedPoint pinned_entry(const std::uint64_t* table, std::size_t index);

// [a](-A) + [b]B from the tables on the portable field.
[[nodiscard]] ProjectivePoint pinned_sum(const PinnedKey& key, const PinnedDigits& a, const PinnedDigits& b);

// Whether the canonical encoding of `p` is `r`: y first, projectively (Y = y Z
// for the y that r writes), which refuses nearly every mismatch before the
// inversion; then the full encoding, which alone accepts.
[[nodiscard]] bool pinned_encoding_matches(const ProjectivePoint& p, const std::array<std::uint8_t, 32>& r);

}  // namespace vorn::ed25519
