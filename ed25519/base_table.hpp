// B, 3B, 5B, ..., 127B and the same multiples of [2^128]B in affine cached
// form, computed by the compiler; both backends read their tables from here.
#pragma once

#include <array>
#include <cstddef>

#include "ed25519/point.hpp"

namespace vorn::ed25519 {

// Odd multiples of B for signed digits of an 8-bit window.
inline constexpr int BASE_WINDOW = 8;
inline constexpr std::size_t BASE_MULTIPLES = std::size_t{1} << (BASE_WINDOW - 2);

namespace base_table_detail {
// P, 3P, ..., 127P in affine cached form. One inversion serves all entries
// (each 1/Z_i is a product of the inverse of all Z and the other Z).
constexpr std::array<AffineCachedPoint, BASE_MULTIPLES> odd_multiples(const Point& p) {
  std::array<Point, BASE_MULTIPLES> odd{};
  odd[0] = p;
  const CachedPoint two_p = ge_to_cached(ge_to_extended(ge_double(ge_to_projective(p))));
  for (std::size_t i = 1; i < BASE_MULTIPLES; ++i) odd[i] = ge_to_extended(ge_add(odd[i - 1], two_p));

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
}

constexpr Point times_two_to_128(const Point& p) {
  ProjectivePoint r = ge_to_projective(p);
  for (int i = 0; i < 127; ++i) r = ge_to_projective(ge_double(r));
  return ge_to_extended(ge_double(r));
}
}  // namespace base_table_detail

inline constexpr std::array<AffineCachedPoint, BASE_MULTIPLES> BASE_ODD_MULTIPLES =
    base_table_detail::odd_multiples(GE_BASE);

// The same for B' = [2^128]B: with it a scalar below L splits into two
// halves of 128 bits that share their doublings, [lo]B + [hi]B'.
inline constexpr std::array<AffineCachedPoint, BASE_MULTIPLES> BASE128_ODD_MULTIPLES =
    base_table_detail::odd_multiples(base_table_detail::times_two_to_128(GE_BASE));

}  // namespace vorn::ed25519
