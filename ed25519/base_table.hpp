// B, 3B, 5B, ..., 127B in affine cached form, computed by the compiler; both
// backends read their tables from this one.
#pragma once

#include <array>
#include <cstddef>

#include "ed25519/point.hpp"

namespace vorn::ed25519 {

// Odd multiples of B for signed digits of an 8-bit window.
inline constexpr int BASE_WINDOW = 8;
inline constexpr std::size_t BASE_MULTIPLES = std::size_t{1} << (BASE_WINDOW - 2);

// One inversion serves all entries (each 1/Z_i is a product of the inverse of all Z and the other Z).
inline constexpr std::array<AffineCachedPoint, BASE_MULTIPLES> BASE_ODD_MULTIPLES = [] {
  std::array<Point, BASE_MULTIPLES> odd{};
  odd[0] = GE_BASE;
  const CachedPoint two_b = ge_to_cached(ge_to_extended(ge_double(ge_to_projective(GE_BASE))));
  for (std::size_t i = 1; i < BASE_MULTIPLES; ++i) odd[i] = ge_to_extended(ge_add(odd[i - 1], two_b));

  std::array<Fe, BASE_MULTIPLES> prefix{};  // prefix[i] = Z_0 ... Z_i
  prefix[0] = odd[0].Z;
  for (std::size_t i = 1; i < BASE_MULTIPLES; ++i) prefix[i] = fe_mul(prefix[i - 1], odd[i].Z);
  Fe inv = fe_invert(prefix[BASE_MULTIPLES - 1]);  // 1 / (Z_0 ... Z_i) as i goes down

  std::array<AffineCachedPoint, BASE_MULTIPLES> table{};
  for (std::size_t i = BASE_MULTIPLES; i-- > 0;) {
    const Fe z_inv = i > 0 ? fe_mul(inv, prefix[i - 1]) : inv;
    inv = fe_mul(inv, odd[i].Z);
    const Fe x = fe_mul(odd[i].X, z_inv);
    const Fe y = fe_mul(odd[i].Y, z_inv);
    table[i] = {fe_carry(fe_add(y, x)), fe_sub(y, x), fe_mul(fe_mul(x, y), FE_D2)};
  }
  return table;
}();

}  // namespace vorn::ed25519
