// The variable-time loops behind scalarmult.hpp, generic over the field: the
// portable backend runs them on Fe (scalarmult.cpp), the x86-64-adx backend on
// Fe64 (adx.cpp), each with its own copy of the base tables.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "ed25519/group/base_table.hpp"
#include "ed25519/group/point.hpp"
#include "ed25519/scalar/scalar.hpp"

namespace vorn::ed25519::loop {

// Signed windows: 5 bits for P, whose odd multiples are built per call, and
// 8 bits for B, whose odd multiples are fixed and computed by the compiler.
inline constexpr int P_WINDOW = 5;
inline constexpr std::size_t P_MULTIPLES = std::size_t{1} << (P_WINDOW - 2);

template <typename F>
using BaseTable = std::array<BasicAffineCachedPoint<F>, BASE_MULTIPLES>;

template <typename F>
std::array<BasicCachedPoint<F>, P_MULTIPLES> odd_multiples(const BasicPoint<F>& p) {
  std::array<BasicCachedPoint<F>, P_MULTIPLES> odd;  // P, 3P, 5P, ...
  odd[0] = ge_to_cached(p);
  const BasicCachedPoint<F> two_p = ge_to_cached(ge_to_extended(ge_double(ge_to_projective(p))));
  BasicPoint<F> multiple = p;
  for (std::size_t i = 1; i < P_MULTIPLES; ++i) {
    multiple = ge_to_extended(ge_add(multiple, two_p));
    odd[i] = ge_to_cached(multiple);
  }
  return odd;
}

// t + e or t - e, out of line with the sign a value. Inlined once per digit
// stream and sign, the additions made the half-length loop 65 KB of code on
// the radix-2^64 field and 69 KB on radix 2^51, twice what the instruction
// cache holds; this way it is 32 KB and 40 KB, and ran faster on both.
template <typename F, typename Entry>
[[gnu::noinline, gnu::flatten]] void add_signed(BasicCompletedPoint<F>& t, const Entry& e, bool negate) {
  t = ge_add_signed(ge_to_extended(t), e, negate);
}

// t + [d]T for a digit d of a table of odd multiples.
template <typename F, typename Entry, std::size_t N>
[[gnu::always_inline]] inline void add_digit(BasicCompletedPoint<F>& t, int d, const std::array<Entry, N>& table) {
  if (d == 0) return;
  add_signed(t, table[(d < 0 ? -d : d) / 2], d < 0);
}

// [a]P + [b]B from signed digits (a with window P_WINDOW, b with BASE_WINDOW).
template <typename F>
BasicProjectivePoint<F> double_scalarmult(const DigitString& a, const BasicPoint<F>& p,
                                          const DigitString& b, const BaseTable<F>& base) {
  const auto p_odd = odd_multiples(p);

  int i = 255;
  while (i >= 0 && a[i] == 0 && b[i] == 0) --i;

  // One doubling per bit; T is computed only before an addition, which needs it.
  // The conversion stays inside each branch: hoisted, it would cost 4 products per bit.
  BasicProjectivePoint<F> r = GE_PROJECTIVE_IDENTITY_OF<F>;
  for (; i >= 0; --i) {
    BasicCompletedPoint<F> t = ge_double(r);
    add_digit(t, a[i], p_odd);
    add_digit(t, b[i], base);
    r = ge_to_projective(t);
  }
  return r;
}

// Whether [a]P + [b]Q + [c]B + [d]B' is the neutral element, B' = [2^128]B.
template <typename F>
bool split_sum_is_neutral(const DigitString& a, const BasicPoint<F>& p,
                          const DigitString& b, const BasicPoint<F>& q,
                          const DigitString& c, const DigitString& d,
                          const BaseTable<F>& base, const BaseTable<F>& base128) {
  const auto p_odd = odd_multiples(p);
  const auto q_odd = odd_multiples(q);

  int i = 255;
  while (i >= 0 && a[i] == 0 && b[i] == 0 && c[i] == 0 && d[i] == 0) --i;

  BasicProjectivePoint<F> r = GE_PROJECTIVE_IDENTITY_OF<F>;
  for (; i >= 0; --i) {
    BasicCompletedPoint<F> t = ge_double(r);
    add_digit(t, a[i], p_odd);
    add_digit(t, b[i], q_odd);
    add_digit(t, c[i], base);
    add_digit(t, d[i], base128);
    r = ge_to_projective(t);
  }
  // The neutral element is the one point with X = 0 and Y = Z.
  return fe_is_zero(r.X) && fe_equal(r.Y, r.Z);
}

}  // namespace vorn::ed25519::loop
