// B, 3B, 5B, ..., 511B and the same multiples of [2^128]B in affine cached
// form, computed by the compiler, for the portable and x86-64-adx loops; the
// IFMA backend builds its table of every multiple up to 128 with the same
// affine_multiples.
#pragma once

#include <array>
#include <cstddef>

#include "ed25519/group/point.hpp"

namespace vorn::ed25519 {

// Odd multiples of B for signed digits of a 10-bit window.
inline constexpr int BASE_WINDOW = 10;
inline constexpr std::size_t BASE_MULTIPLES = std::size_t{1} << (BASE_WINDOW - 2);

namespace base_table_detail {
// P, 3P, 5P, ... (odd) or P, 2P, 3P, ... (every multiple), N of them, in
// affine cached form. One inversion serves all entries (each 1/Z_i is a
// product of the inverse of all Z and the other Z).
template <std::size_t N>
constexpr std::array<AffineCachedPoint, N> affine_multiples(const Point& p, bool odd) {
  std::array<Point, N> multiple{};
  multiple[0] = p;
  const CachedPoint step = ge_to_cached(odd ? ge_to_extended(ge_double(ge_to_projective(p))) : p);
  for (std::size_t i = 1; i < N; ++i) multiple[i] = ge_to_extended(ge_add(multiple[i - 1], step));

  std::array<Fe, N> prefix{};  // prefix[i] = Z_0 ... Z_i
  prefix[0] = multiple[0].Z;
  for (std::size_t i = 1; i < N; ++i) prefix[i] = fe_mul(prefix[i - 1], multiple[i].Z);
  Fe inv = fe_invert(prefix[N - 1]);  // 1 / (Z_0 ... Z_i) as i goes down

  std::array<AffineCachedPoint, N> table{};
  for (std::size_t i = N; i-- > 0;) {
    const Fe z_inv = i > 0 ? fe_mul(inv, prefix[i - 1]) : inv;
    inv = fe_mul(inv, multiple[i].Z);
    const Fe x = fe_mul(multiple[i].X, z_inv);
    const Fe y = fe_mul(multiple[i].Y, z_inv);
    table[i] = {fe_carry(fe_add(y, x)), fe_sub(y, x), fe_mul(fe_mul(x, y), FE_D2)};
  }
  return table;
}

constexpr std::array<AffineCachedPoint, BASE_MULTIPLES> odd_multiples(const Point& p) {
  return affine_multiples<BASE_MULTIPLES>(p, true);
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
