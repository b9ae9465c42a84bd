// Arithmetic modulo p = 2^255 - 19 in radix 2^51, for targets with a 128-bit
// integer type (the products' column sums are 128 bits wide).
//
// A field element is five limbs, value = sum v[i] * 2^(51 i). Limbs are not
// kept fully reduced. Bounds used below:
//   tight: every limb < 2^51 + 2^19 (the output of fe_carry, fe_mul, fe_sq, fe_sub)
//   fe_add of tight elements: limbs < 2^52 + 2^20 for two, < 2^53 for three
//   fe_sub_loose(a, b): limbs < a's + 2^53
// fe_mul and fe_sq accept limbs < 2^54 (fe_sq2 < 2^53); fe_sub and fe_sub_loose
// accept a subtrahend with limbs < 2^53 - 76: at most a sum of two tight elements.
// Everything is constexpr so that constants and the base point table are
// computed by the compiler from the definitions of the curve.
#pragma once

#ifndef __SIZEOF_INT128__
#error "radix 2^51 needs unsigned __int128; field.hpp picks radix 2^25.5 without it"
#endif

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "ed25519/field/bytes.hpp"
#include "ed25519/field/field_common.hpp"

namespace vorn::ed25519 {

struct Fe51 {
  std::uint64_t v[5];
};

namespace field51_detail {
__extension__ typedef unsigned __int128 u128;
inline constexpr std::uint64_t MASK51 = (std::uint64_t{1} << 51) - 1;

// Carries 128-bit column sums into a tight element. Needs t0..t3 < 2^127 and
// t4 < 2^110.5, so that the carry out of t4 times 19 (2^255 = 19 mod p) fits in 64 bits.
constexpr Fe51 carry_wide(u128 t0, u128 t1, u128 t2, u128 t3, u128 t4) {
  t1 += static_cast<std::uint64_t>(t0 >> 51);
  t2 += static_cast<std::uint64_t>(t1 >> 51);
  t3 += static_cast<std::uint64_t>(t2 >> 51);
  t4 += static_cast<std::uint64_t>(t3 >> 51);
  const std::uint64_t r0 = (static_cast<std::uint64_t>(t0) & MASK51) + static_cast<std::uint64_t>(t4 >> 51) * 19;
  const std::uint64_t r1 = (static_cast<std::uint64_t>(t1) & MASK51) + (r0 >> 51);
  return Fe51{{r0 & MASK51, r1, static_cast<std::uint64_t>(t2) & MASK51, static_cast<std::uint64_t>(t3) & MASK51,
             static_cast<std::uint64_t>(t4) & MASK51}};
}
}  // namespace field51_detail

inline constexpr Fe51 FE51_ZERO{{0, 0, 0, 0, 0}};
inline constexpr Fe51 FE51_ONE{{1, 0, 0, 0, 0}};

constexpr Fe51 fe51_small(std::uint64_t n) { return Fe51{{n, 0, 0, 0, 0}}; }

// Limbs < 2^63 in, tight out.
constexpr Fe51 fe_carry(const Fe51& a) {
  using field51_detail::MASK51;
  Fe51 r = a;
  r.v[1] += r.v[0] >> 51;
  r.v[0] &= MASK51;
  r.v[2] += r.v[1] >> 51;
  r.v[1] &= MASK51;
  r.v[3] += r.v[2] >> 51;
  r.v[2] &= MASK51;
  r.v[4] += r.v[3] >> 51;
  r.v[3] &= MASK51;
  r.v[0] += (r.v[4] >> 51) * 19;  // < 2^51 + 19 * 2^13
  r.v[4] &= MASK51;
  return r;
}

// No carry: the result's limbs are the sums of the inputs' limbs.
constexpr Fe51 fe_add(const Fe51& a, const Fe51& b) {
  return Fe51{{a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3], a.v[4] + b.v[4]}};
}

namespace field51_detail {
// a + 4p - b keeps every limb positive for b limbs < 2^53 - 76.
constexpr Fe51 add_4p_minus(const Fe51& a, const Fe51& b) {
  constexpr std::uint64_t four_p0 = (std::uint64_t{1} << 53) - 76;
  constexpr std::uint64_t four_pi = (std::uint64_t{1} << 53) - 4;
  return Fe51{{a.v[0] + four_p0 - b.v[0], a.v[1] + four_pi - b.v[1], a.v[2] + four_pi - b.v[2],
             a.v[3] + four_pi - b.v[3], a.v[4] + four_pi - b.v[4]}};
}
}  // namespace field51_detail

// Tight out.
constexpr Fe51 fe_sub(const Fe51& a, const Fe51& b) { return fe_carry(field51_detail::add_4p_minus(a, b)); }

// No carry: limbs < a's + 2^53, so for a of at most one fe_add of tight elements
// the result is < 2^54, fit for fe_mul and fe_sq but not for another subtraction.
constexpr Fe51 fe_sub_loose(const Fe51& a, const Fe51& b) { return field51_detail::add_4p_minus(a, b); }

constexpr Fe51 fe_neg(const Fe51& a) { return fe_sub(FE51_ZERO, a); }

// Inputs < 2^54: b[i] * 19 < 2^59, columns < 2^115, and t4 (no factor 19) < 2^110.4.
constexpr Fe51 fe_mul(const Fe51& a, const Fe51& b) {
  using field51_detail::u128;
  const std::uint64_t a0 = a.v[0], a1 = a.v[1], a2 = a.v[2], a3 = a.v[3], a4 = a.v[4];
  const std::uint64_t b0 = b.v[0], b1 = b.v[1], b2 = b.v[2], b3 = b.v[3], b4 = b.v[4];
  const std::uint64_t b1_19 = b1 * 19, b2_19 = b2 * 19, b3_19 = b3 * 19, b4_19 = b4 * 19;
  const u128 t0 = u128{a0} * b0 + u128{a1} * b4_19 + u128{a2} * b3_19 + u128{a3} * b2_19 + u128{a4} * b1_19;
  const u128 t1 = u128{a0} * b1 + u128{a1} * b0 + u128{a2} * b4_19 + u128{a3} * b3_19 + u128{a4} * b2_19;
  const u128 t2 = u128{a0} * b2 + u128{a1} * b1 + u128{a2} * b0 + u128{a3} * b4_19 + u128{a4} * b3_19;
  const u128 t3 = u128{a0} * b3 + u128{a1} * b2 + u128{a2} * b1 + u128{a3} * b0 + u128{a4} * b4_19;
  const u128 t4 = u128{a0} * b4 + u128{a1} * b3 + u128{a2} * b2 + u128{a3} * b1 + u128{a4} * b0;
  return field51_detail::carry_wide(t0, t1, t2, t3, t4);
}

namespace field51_detail {
// Column sums of a^2, shifted left by `shift`: inputs < 2^54 for shift 0,
// < 2^53 for shift 1 (t4 < 2^108.4, doubled).
constexpr Fe51 square_times(const Fe51& a, int shift) {
  const std::uint64_t a0 = a.v[0], a1 = a.v[1], a2 = a.v[2], a3 = a.v[3], a4 = a.v[4];
  const std::uint64_t d0 = 2 * a0, d1 = 2 * a1, d2 = 2 * a2, d3 = 2 * a3;
  const std::uint64_t a3_19 = a3 * 19, a4_19 = a4 * 19;
  const u128 t0 = u128{a0} * a0 + u128{d1} * a4_19 + u128{d2} * a3_19;
  const u128 t1 = u128{d0} * a1 + u128{a3} * a3_19 + u128{d2} * a4_19;
  const u128 t2 = u128{d0} * a2 + u128{a1} * a1 + u128{d3} * a4_19;
  const u128 t3 = u128{d0} * a3 + u128{d1} * a2 + u128{a4} * a4_19;
  const u128 t4 = u128{d0} * a4 + u128{d1} * a3 + u128{a2} * a2;
  return carry_wide(t0 << shift, t1 << shift, t2 << shift, t3 << shift, t4 << shift);
}
}  // namespace field51_detail

constexpr Fe51 fe_sq(const Fe51& a) { return field51_detail::square_times(a, 0); }

// 2 a^2, used by point doubling; inputs < 2^53.
constexpr Fe51 fe_sq2(const Fe51& a) { return field51_detail::square_times(a, 1); }

// A squaring inside an exponentiation chain; the radix-2^64 field, whose
// fe_sq is out of line, inlines this one (field64.hpp).
constexpr Fe51 fe_sq_in_chain(const Fe51& a) { return fe_sq(a); }

// a^(2^n)
constexpr Fe51 fe_sq_n(Fe51 a, int n) {
  for (int i = 0; i < n; ++i) a = fe_sq(a);
  return a;
}

// The low 255 bits of four little-endian 64-bit words, or of 32 bytes; bit 255
// is ignored and values >= p are kept.
constexpr Fe51 fe51_from_words(const std::uint64_t* w) {
  using field51_detail::MASK51;
  return Fe51{{w[0] & MASK51, ((w[0] >> 51) | (w[1] << 13)) & MASK51, ((w[1] >> 38) | (w[2] << 26)) & MASK51,
             ((w[2] >> 25) | (w[3] << 39)) & MASK51, (w[3] >> 12) & MASK51}};
}

constexpr Fe51 fe51_from_bytes(std::span<const std::uint8_t, 32> s) {
  std::uint64_t w[4]{};
  for (int i = 0; i < 4; ++i)
    for (int j = 7; j >= 0; --j) w[i] = (w[i] << 8) | s[8 * i + j];
  return fe51_from_words(w);
}

// Canonical encoding: the value reduced below p, little-endian, bit 255 clear.
constexpr std::array<std::uint8_t, 32> fe_to_bytes(const Fe51& a) {
  using field51_detail::MASK51;
  // Two carries leave h < 2^255 + 19 < 2p.
  Fe51 h = fe_carry(fe_carry(a));
  // q = 1 exactly when h >= p, i.e. when h + 19 reaches 2^255.
  std::uint64_t q = (h.v[0] + 19) >> 51;
  for (int i = 1; i < 5; ++i) q = (h.v[i] + q) >> 51;
  h.v[0] += 19 * q;
  for (int i = 0; i < 4; ++i) {
    h.v[i + 1] += h.v[i] >> 51;
    h.v[i] &= MASK51;
  }
  h.v[4] &= MASK51;  // drops q * 2^255
  const std::uint64_t w[4] = {h.v[0] | (h.v[1] << 51), (h.v[1] >> 13) | (h.v[2] << 38),
                              (h.v[2] >> 26) | (h.v[3] << 25), (h.v[3] >> 39) | (h.v[4] << 12)};
  std::array<std::uint8_t, 32> out{};
  for (int i = 0; i < 4; ++i) store_le64(out.data() + 8 * i, w[i]);
  return out;
}

constexpr bool fe_equal(const Fe51& a, const Fe51& b) { return fe_to_bytes(a) == fe_to_bytes(b); }

constexpr bool fe_is_zero(const Fe51& a) { return fe_equal(a, FE51_ZERO); }

// "Negative" is the RFC 8032 sign: the least significant bit of the canonical value.
constexpr bool fe_is_negative(const Fe51& a) { return (fe_to_bytes(a)[0] & 1) != 0; }

// a^(p - 2) = a^(2^255 - 21), so 0 maps to 0.
constexpr Fe51 fe_invert(const Fe51& a) { return field_detail::invert_by_powering(a); }

constexpr Fe51 fe_pow22523(const Fe51& a) { return fe_pow22523_each<Fe51, 1>({a})[0]; }

inline constexpr field_detail::CurveConstants<Fe51> FE51_CURVE =
    field_detail::curve_constants(fe51_small(2), fe51_small(121665), fe51_small(121666));

template <>
struct FieldTraits<Fe51> {
  static constexpr Fe51 ZERO = FE51_ZERO;
  static constexpr Fe51 ONE = FE51_ONE;
  static constexpr Fe51 D = FE51_CURVE.d;
  static constexpr Fe51 D2 = FE51_CURVE.d2;
  static constexpr Fe51 SQRT_M1 = FE51_CURVE.sqrt_m1;
  static constexpr Fe51 from_bytes(std::span<const std::uint8_t, 32> s) { return fe51_from_bytes(s); }
  static constexpr Fe51 from_words(const std::uint64_t* w) { return fe51_from_words(w); }
};

}  // namespace vorn::ed25519
