// Arithmetic modulo p = 2^255 - 19 in radix 2^51.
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

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "ed25519/bytes.hpp"

namespace vorn::ed25519 {

struct Fe {
  std::uint64_t v[5];
};

namespace field_detail {
__extension__ typedef unsigned __int128 u128;
inline constexpr std::uint64_t MASK51 = (std::uint64_t{1} << 51) - 1;

// Carries 128-bit column sums into a tight element. Needs t0..t3 < 2^127 and
// t4 < 2^110.5, so that the carry out of t4 times 19 (2^255 = 19 mod p) fits in 64 bits.
constexpr Fe carry_wide(u128 t0, u128 t1, u128 t2, u128 t3, u128 t4) {
  t1 += static_cast<std::uint64_t>(t0 >> 51);
  t2 += static_cast<std::uint64_t>(t1 >> 51);
  t3 += static_cast<std::uint64_t>(t2 >> 51);
  t4 += static_cast<std::uint64_t>(t3 >> 51);
  const std::uint64_t r0 = (static_cast<std::uint64_t>(t0) & MASK51) + static_cast<std::uint64_t>(t4 >> 51) * 19;
  const std::uint64_t r1 = (static_cast<std::uint64_t>(t1) & MASK51) + (r0 >> 51);
  return Fe{{r0 & MASK51, r1, static_cast<std::uint64_t>(t2) & MASK51, static_cast<std::uint64_t>(t3) & MASK51,
             static_cast<std::uint64_t>(t4) & MASK51}};
}
}  // namespace field_detail

inline constexpr Fe FE_ZERO{{0, 0, 0, 0, 0}};
inline constexpr Fe FE_ONE{{1, 0, 0, 0, 0}};

constexpr Fe fe_small(std::uint64_t n) { return Fe{{n, 0, 0, 0, 0}}; }

// Limbs < 2^63 in, tight out.
constexpr Fe fe_carry(const Fe& a) {
  using field_detail::MASK51;
  Fe r = a;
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
constexpr Fe fe_add(const Fe& a, const Fe& b) {
  return Fe{{a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3], a.v[4] + b.v[4]}};
}

namespace field_detail {
// a + 4p - b keeps every limb positive for b limbs < 2^53 - 76.
constexpr Fe add_4p_minus(const Fe& a, const Fe& b) {
  constexpr std::uint64_t four_p0 = (std::uint64_t{1} << 53) - 76;
  constexpr std::uint64_t four_pi = (std::uint64_t{1} << 53) - 4;
  return Fe{{a.v[0] + four_p0 - b.v[0], a.v[1] + four_pi - b.v[1], a.v[2] + four_pi - b.v[2],
             a.v[3] + four_pi - b.v[3], a.v[4] + four_pi - b.v[4]}};
}
}  // namespace field_detail

// Tight out.
constexpr Fe fe_sub(const Fe& a, const Fe& b) { return fe_carry(field_detail::add_4p_minus(a, b)); }

// No carry: limbs < a's + 2^53, so for a of at most one fe_add of tight elements
// the result is < 2^54, fit for fe_mul and fe_sq but not for another subtraction.
constexpr Fe fe_sub_loose(const Fe& a, const Fe& b) { return field_detail::add_4p_minus(a, b); }

constexpr Fe fe_neg(const Fe& a) { return fe_sub(FE_ZERO, a); }

// Inputs < 2^54: b[i] * 19 < 2^59, columns < 2^115, and t4 (no factor 19) < 2^110.4.
constexpr Fe fe_mul(const Fe& a, const Fe& b) {
  using field_detail::u128;
  const std::uint64_t a0 = a.v[0], a1 = a.v[1], a2 = a.v[2], a3 = a.v[3], a4 = a.v[4];
  const std::uint64_t b0 = b.v[0], b1 = b.v[1], b2 = b.v[2], b3 = b.v[3], b4 = b.v[4];
  const std::uint64_t b1_19 = b1 * 19, b2_19 = b2 * 19, b3_19 = b3 * 19, b4_19 = b4 * 19;
  const u128 t0 = u128{a0} * b0 + u128{a1} * b4_19 + u128{a2} * b3_19 + u128{a3} * b2_19 + u128{a4} * b1_19;
  const u128 t1 = u128{a0} * b1 + u128{a1} * b0 + u128{a2} * b4_19 + u128{a3} * b3_19 + u128{a4} * b2_19;
  const u128 t2 = u128{a0} * b2 + u128{a1} * b1 + u128{a2} * b0 + u128{a3} * b4_19 + u128{a4} * b3_19;
  const u128 t3 = u128{a0} * b3 + u128{a1} * b2 + u128{a2} * b1 + u128{a3} * b0 + u128{a4} * b4_19;
  const u128 t4 = u128{a0} * b4 + u128{a1} * b3 + u128{a2} * b2 + u128{a3} * b1 + u128{a4} * b0;
  return field_detail::carry_wide(t0, t1, t2, t3, t4);
}

namespace field_detail {
// Column sums of a^2, shifted left by `shift`: inputs < 2^54 for shift 0,
// < 2^53 for shift 1 (t4 < 2^108.4, doubled).
constexpr Fe square_times(const Fe& a, int shift) {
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
}  // namespace field_detail

constexpr Fe fe_sq(const Fe& a) { return field_detail::square_times(a, 0); }

// 2 a^2, used by point doubling; inputs < 2^53.
constexpr Fe fe_sq2(const Fe& a) { return field_detail::square_times(a, 1); }

// A squaring inside an exponentiation chain; the radix-2^64 field, whose
// fe_sq is out of line, inlines this one (field64.hpp).
constexpr Fe fe_sq_in_chain(const Fe& a) { return fe_sq(a); }

// a^(2^n)
constexpr Fe fe_sq_n(Fe a, int n) {
  for (int i = 0; i < n; ++i) a = fe_sq(a);
  return a;
}

// The low 255 bits, little-endian; bit 255 is ignored and values >= p are kept.
constexpr Fe fe_from_bytes(std::span<const std::uint8_t, 32> s) {
  std::uint64_t w[4]{};
  for (int i = 0; i < 4; ++i)
    for (int j = 7; j >= 0; --j) w[i] = (w[i] << 8) | s[8 * i + j];
  using field_detail::MASK51;
  return Fe{{w[0] & MASK51, ((w[0] >> 51) | (w[1] << 13)) & MASK51, ((w[1] >> 38) | (w[2] << 26)) & MASK51,
             ((w[2] >> 25) | (w[3] << 39)) & MASK51, (w[3] >> 12) & MASK51}};
}

// Canonical encoding: the value reduced below p, little-endian, bit 255 clear.
constexpr std::array<std::uint8_t, 32> fe_to_bytes(const Fe& a) {
  using field_detail::MASK51;
  // Two carries leave h < 2^255 + 19 < 2p.
  Fe h = fe_carry(fe_carry(a));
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

constexpr bool fe_equal(const Fe& a, const Fe& b) { return fe_to_bytes(a) == fe_to_bytes(b); }

constexpr bool fe_is_zero(const Fe& a) { return fe_equal(a, FE_ZERO); }

// "Negative" is the RFC 8032 sign: the least significant bit of the canonical value.
constexpr bool fe_is_negative(const Fe& a) { return (fe_to_bytes(a)[0] & 1) != 0; }

namespace field_detail {
// Elementwise over N independent elements: the steps of the chains are
// interleaved, so their products overlap where one chain alone would wait.
// Generic over the field type (Fe here, Fe64 in field64.hpp).
template <typename F, std::size_t N>
using Fes = std::array<F, N>;

template <typename F, std::size_t N>
constexpr Fes<F, N> mul_each(const Fes<F, N>& a, const Fes<F, N>& b) {
  Fes<F, N> r{};
  for (std::size_t i = 0; i < N; ++i) r[i] = fe_mul(a[i], b[i]);
  return r;
}

template <typename F, std::size_t N>
constexpr Fes<F, N> sq_n_each(Fes<F, N> a, int n) {
  if constexpr (N == 2) {
    // Two named values, not an array indexed in the loop: GCC then keeps both
    // chains in registers instead of storing every square and loading it back.
    F x = a[0], y = a[1];
    for (int k = 0; k < n; ++k) {
      x = fe_sq_in_chain(x);
      y = fe_sq_in_chain(y);
    }
    return {x, y};
  } else {
    for (int k = 0; k < n; ++k)
      for (std::size_t i = 0; i < N; ++i) a[i] = fe_sq_in_chain(a[i]);
    return a;
  }
}

// a^(2^250 - 1) and a^11, the common start of inversion and square roots.
template <typename F, std::size_t N>
struct PowPrefix {
  Fes<F, N> pow_2_250_1;
  Fes<F, N> pow_11;
};
template <typename F, std::size_t N>
constexpr PowPrefix<F, N> pow_2_250_1(const Fes<F, N>& a) {
  const Fes<F, N> a2 = sq_n_each(a, 1);
  const Fes<F, N> a9 = mul_each(sq_n_each(a2, 2), a);
  const Fes<F, N> a11 = mul_each(a9, a2);
  const Fes<F, N> e5 = mul_each(sq_n_each(a11, 1), a9);          // 2^5 - 1
  const Fes<F, N> e10 = mul_each(sq_n_each(e5, 5), e5);          // 2^10 - 1
  const Fes<F, N> e20 = mul_each(sq_n_each(e10, 10), e10);       // 2^20 - 1
  const Fes<F, N> e40 = mul_each(sq_n_each(e20, 20), e20);       // 2^40 - 1
  const Fes<F, N> e50 = mul_each(sq_n_each(e40, 10), e10);       // 2^50 - 1
  const Fes<F, N> e100 = mul_each(sq_n_each(e50, 50), e50);      // 2^100 - 1
  const Fes<F, N> e200 = mul_each(sq_n_each(e100, 100), e100);
  const Fes<F, N> e250 = mul_each(sq_n_each(e200, 50), e50);
  return {e250, a11};
}
}  // namespace field_detail

// a^(p - 2) = a^(2^255 - 21), so 0 maps to 0.
constexpr Fe fe_invert(const Fe& a) {
  const auto pre = field_detail::pow_2_250_1<Fe, 1>({a});
  return fe_mul(fe_sq_n(pre.pow_2_250_1[0], 5), pre.pow_11[0]);
}

// The same value in variable time, for public values only (invert.cpp).
[[nodiscard]] Fe fe_invert_vartime(const Fe& a);

// a^((p - 5) / 8) = a^(2^252 - 3), for each of N elements.
template <typename F, std::size_t N>
constexpr std::array<F, N> fe_pow22523_each(const std::array<F, N>& a) {
  return field_detail::mul_each(field_detail::sq_n_each(field_detail::pow_2_250_1(a).pow_2_250_1, 2), a);
}

constexpr Fe fe_pow22523(const Fe& a) { return fe_pow22523_each<Fe, 1>({a})[0]; }

// sqrt(-1) = 2^((p - 1) / 4), as 2 is not a square mod p; (p - 1) / 4 = 2 (2^252 - 3) + 1.
inline constexpr Fe FE_SQRT_M1 = fe_carry(fe_mul(fe_sq(fe_pow22523(fe_small(2))), fe_small(2)));

// d = -121665 / 121666
inline constexpr Fe FE_D = fe_mul(fe_neg(fe_small(121665)), fe_invert(fe_small(121666)));
inline constexpr Fe FE_D2 = fe_carry(fe_add(FE_D, FE_D));

// What the code generic over the field (points, decoding, the loops) needs
// besides the overloaded fe_* functions: its constants and byte decoding.
template <typename F>
struct FieldTraits;

template <>
struct FieldTraits<Fe> {
  static constexpr Fe ZERO = FE_ZERO;
  static constexpr Fe ONE = FE_ONE;
  static constexpr Fe D = FE_D;
  static constexpr Fe D2 = FE_D2;
  static constexpr Fe SQRT_M1 = FE_SQRT_M1;
  static constexpr Fe from_bytes(std::span<const std::uint8_t, 32> s) { return fe_from_bytes(s); }
};

template <typename F>
struct BasicSqrtRatio {
  bool is_square;
  F root;  // the non-negative root when is_square
};
using SqrtRatio = BasicSqrtRatio<Fe>;

// The root of u / v from the candidate x = u v^3 (u v^7)^((p - 5) / 8) and
// vx2 = v x^2, which is u or -u when u / v is a square; the non-negative one.
template <typename F>
constexpr BasicSqrtRatio<F> fe_sqrt_ratio_from_candidate(const F& u, const F& vx2, F x) {
  if (fe_equal(vx2, u)) {
    // x is a root
  } else if (fe_equal(vx2, fe_neg(u))) {
    x = fe_mul(x, FieldTraits<F>::SQRT_M1);
  } else {
    return {false, FieldTraits<F>::ZERO};
  }
  if (fe_is_negative(x)) x = fe_neg(x);
  return {true, x};
}

// Square roots of u_i / v_i for v_i != 0 (u = 0 counts as a square with
// root 0); for v_i = 0 reports a square only when u_i = 0. The N
// exponentiations run interleaved.
template <typename F, std::size_t N>
constexpr std::array<BasicSqrtRatio<F>, N> fe_sqrt_ratio_each(const std::array<F, N>& u, const std::array<F, N>& v) {
  std::array<F, N> v3{}, uv7{};
  for (std::size_t i = 0; i < N; ++i) {
    v3[i] = fe_mul(fe_sq(v[i]), v[i]);
    uv7[i] = fe_mul(u[i], fe_mul(fe_sq(v3[i]), v[i]));
  }
  const std::array<F, N> pow = fe_pow22523_each(uv7);
  std::array<BasicSqrtRatio<F>, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    const F x = fe_mul(fe_mul(u[i], v3[i]), pow[i]);
    out[i] = fe_sqrt_ratio_from_candidate(u[i], fe_mul(v[i], fe_sq(x)), x);
  }
  return out;
}

constexpr SqrtRatio fe_sqrt_ratio(const Fe& u, const Fe& v) { return fe_sqrt_ratio_each<Fe, 1>({u}, {v})[0]; }

}  // namespace vorn::ed25519
