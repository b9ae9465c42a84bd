// The sum of the pinned key's table entries, generic over the field: the
// portable backend runs it on Fe (pinned.cpp), the x86-64-adx backend on Fe64
// (adx.cpp).
#pragma once

#include "ed25519/group/pinned.hpp"

namespace vorn::ed25519::pinned_loop {

template <typename F>
[[gnu::always_inline]] inline BasicAffineCachedPoint<F> entry(const std::uint64_t* table, std::size_t index) {
  const std::uint64_t* w = table + index * PINNED_ENTRY_WORDS;
  return {FieldTraits<F>::from_words(w), FieldTraits<F>::from_words(w + 4), FieldTraits<F>::from_words(w + 8)};
}

template <typename F>
[[gnu::always_inline]] inline void add_digit(BasicPoint<F>& r, int digit, int position, const std::uint64_t* table) {
  if (digit == 0) return;
  const int magnitude = digit < 0 ? -digit : digit;
  r = ge_to_extended(ge_add_signed(r, entry<F>(table, pinned_entry_index(position, magnitude)), digit < 0));
}

// [a](-A) + [b]B: one addition per nonzero digit, none of them doublings.
template <typename F>
BasicProjectivePoint<F> sum(const PinnedKey& key, const PinnedDigits& a, const PinnedDigits& b) {
  BasicPoint<F> r{FieldTraits<F>::ZERO, FieldTraits<F>::ONE, FieldTraits<F>::ONE, FieldTraits<F>::ZERO};
  for (int i = 0; i < PINNED_POSITIONS; ++i) {
    add_digit(r, a[i], i, key.neg_a);
    add_digit(r, b[i], i, key.base);
  }
  return ge_to_projective(r);
}

}  // namespace vorn::ed25519::pinned_loop
