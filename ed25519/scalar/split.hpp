// Half-length scalars for the verification equation.
//
// The check [s]B - [k]A = R is the same as Q = R + [k]A - [s]B = 0. With
// c0 = c1 k (mod 8L), c1 odd and 0 < |c1| < L:
//   [c1]Q = [c1]R + [c0]A - [c1 s mod L]B,
// because every curve point is killed by 8L (the group has order 8L) and B by
// L. And [c1]Q = 0 exactly when Q = 0: c1 is odd and not a multiple of the
// prime L, so it is prime to 8L and multiplying by it permutes the group.
// A split modulo L alone would be wrong for keys with a small-order part.
// Taking c0 and c1 of about 128 bits halves the doublings.
#pragma once

#include <array>
#include <cstdint>

#include "ed25519/scalar/scalar.hpp"

namespace vorn::ed25519 {

// c0 and |c1| are below 2^SPLIT_BITS when the split is used; above, the
// full-length check runs instead. The lattice bound is about 2^127.5; an odd
// c1 can need a little more, and about 2 in a million random k have no odd
// split below 2^SPLIT_BITS at all.
inline constexpr int SPLIT_BITS = 136;

using Words3 = std::array<std::uint64_t, 3>;  // little-endian 64-bit words

struct ScalarSplit {
  Words3 c0;          // c0 >= 0
  Words3 c1;          // |c1|
  bool c1_negative;
};

// c0 = c1 k (mod 8L) with c1 odd and both small, for k < L. A split whose
// halves came out too large is returned as it is and refused by split_is_sound.
[[nodiscard]] ScalarSplit split_scalar(const ScalarBytes& k);

// The guard run before a split is used: the congruence modulo 8L, c1 odd,
// and both halves below 2^SPLIT_BITS.
[[nodiscard]] bool split_is_sound(const ScalarBytes& k, const ScalarSplit& split);

// |c1| s mod L, for s < L.
[[nodiscard]] ScalarBytes split_scale(const ScalarSplit& split, const ScalarBytes& s);

[[nodiscard]] ScalarBytes words_to_scalar(const Words3& w);

}  // namespace vorn::ed25519
