// Arithmetic modulo p = 2^255 - 19 in radix 2^25.5, for targets without a
// 128-bit integer (i686, armhf): every product is 32x32->64 bits.
//
// A field element is ten limbs of alternately 26 and 25 bits, value =
// sum v[i] * 2^ceil(25.5 i), limb i starting at bit 0, 26, 51, 77, 102, 128,
// ... The product of limbs i and j lands at bit ceil(25.5 i) + ceil(25.5 j),
// one place above limb i + j when both are odd, so those products are
// doubled; past limb 9 they wrap around times 19 (2^255 = 19 mod p). The
// multiplications take 19 b[j] and 2 a[i] (and in squaring 38 a[j]) from
// 32-bit limbs computed once, which is what bounds the inputs.
//
// Bounds used below ("tight" as in radix 2^51):
//   tight: even limbs at most 2^26, odd limbs < 2^25 + 2^12 (the output of
//          fe_carry, fe_mul, fe_sq, fe_sq2, fe_sub and fe_sub_loose: a
//          product leaves every limb within its width but limb 2, which its
//          last carry may take to 2^26 exactly; fe_carry, fe_sub and
//          fe_sub_loose leave limbs 1 and 5 up to 2^12 past 2^25)
//   fe_add of tight elements: limbs below two or three times those
// fe_mul, fe_sq and fe_sq2 accept sums of up to three tight elements: 19 times
// an even limb (at most 3 * 2^26) and 38 times an odd one stay below 2^32, and
// the column sums below 2^62.2 (2^63.2 doubled for fe_sq2). fe_sub and
// fe_sub_loose accept sums of up to three tight elements on either side;
// fe_carry accepts limbs < 2^31.
//
// Unlike radix 2^51, fe_sub_loose carries. The point formulas multiply
// differences whose minuend is a sum of two tight elements; without the carry
// such a difference (a + 4p - b) reaches six tight elements, and 19 times
// its limbs would not fit in 32 bits. With it, every operand the formulas give
// fe_mul is at most a sum of three tight elements.
// Everything is constexpr, as in radix 2^51.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "ed25519/field/bytes.hpp"
#include "ed25519/field/field_common.hpp"

namespace vorn::ed25519 {

struct Fe25 {
  std::uint32_t v[10];
};

inline constexpr Fe25 FE25_ZERO{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr Fe25 FE25_ONE{{1, 0, 0, 0, 0, 0, 0, 0, 0, 0}};

// n < 2^26
constexpr Fe25 fe25_small(std::uint32_t n) { return Fe25{{n, 0, 0, 0, 0, 0, 0, 0, 0, 0}}; }

namespace field25_detail {
using u32 = std::uint32_t;
using u64 = std::uint64_t;

constexpr int width(int i) { return i % 2 == 0 ? 26 : 25; }
constexpr int position(int i) { return 25 * i + (i + 1) / 2; }  // ceil(25.5 i)

// The one multiplication of the field: 32x32->64 bits, never 64x64.
[[gnu::always_inline]] constexpr u64 m(u32 a, u32 b) { return u64{a} * b; }

// Moves what lies above limb i's width into limb i + 1 (limb 9: into limb 0,
// times 19).
[[gnu::always_inline]] constexpr void carry_at(u32 (&h)[10], int i) {
  const u32 c = h[i] >> width(i);
  h[i] &= (u32{1} << width(i)) - 1;
  if (i == 9)
    h[0] += c * 19;
  else
    h[i + 1] += c;
}

// Carries ten limbs below 2^31 (fe_carry, fe_sub) into a tight element: two
// chains side by side, from limb 0 and from limb 4, so that each step has an
// independent neighbour; limb 9 wraps to limb 0 and limb 0 carries once more.
// The last carries into limbs 1 and 5 stay below 2^12.
[[gnu::always_inline]] constexpr Fe25 carry_all(u32 (&h)[10]) {
  carry_at(h, 0);
  carry_at(h, 4);
  carry_at(h, 1);
  carry_at(h, 5);
  carry_at(h, 2);
  carry_at(h, 6);
  carry_at(h, 3);
  carry_at(h, 7);
  carry_at(h, 4);
  carry_at(h, 8);
  carry_at(h, 9);
  carry_at(h, 0);
  Fe25 r{};
  for (int i = 0; i < 10; ++i) r.v[i] = h[i];
  return r;
}

// A product's column sums are carried in column order, one column behind the
// sums: the products of column k + 1 are written before column k's carry, so
// that the chain runs beside them instead of after the last one (on i686 a
// product took 36.4 ns with the two chains of carry_all after its columns,
// 34.0 this way). settle<K> keeps limb K's width and passes the rest on to
// column K + 1.
template <int K>
[[gnu::always_inline]] constexpr u32 settle(u64 column, u64& next) {
  next += column >> width(K);
  return static_cast<u32>(column) & ((u32{1} << width(K)) - 1);
}

// Then column 9 wraps to limb 0 times 19 (below 2^42.4 with limb 0), which
// passes its carry (below 2^16.4) to limb 1, and limb 1 its own (0 or 1) to
// limb 2: every limb ends within its width but limb 2, which may reach 2^26.
[[gnu::always_inline]] constexpr void wrap_last(Fe25& r, u64 column9) {
  r.v[9] = static_cast<u32>(column9) & ((u32{1} << 25) - 1);
  const u64 low = u64{r.v[0]} + (column9 >> 25) * 19;
  r.v[0] = static_cast<u32>(low) & ((u32{1} << 26) - 1);
  r.v[1] += static_cast<u32>(low >> 26);
  r.v[2] += r.v[1] >> 25;
  r.v[1] &= (u32{1} << 25) - 1;
}
}  // namespace field25_detail

// Limbs < 2^31 in, tight out.
constexpr Fe25 fe_carry(const Fe25& a) {
  std::uint32_t h[10];
  for (int i = 0; i < 10; ++i) h[i] = a.v[i];
  return field25_detail::carry_all(h);
}

// No carry: the result's limbs are the sums of the inputs' limbs.
constexpr Fe25 fe_add(const Fe25& a, const Fe25& b) {
  Fe25 r{};
  for (int i = 0; i < 10; ++i) r.v[i] = a.v[i] + b.v[i];
  return r;
}

// a + 4p - b, carried: every limb of 4p (2^28 - 76, then 2^27 - 4 and 2^28 - 4
// alternating) is above those of three tight elements.
constexpr Fe25 fe_sub(const Fe25& a, const Fe25& b) {
  std::uint32_t h[10];
  for (int i = 0; i < 10; ++i) {
    const std::uint32_t four_p = i == 0 ? (std::uint32_t{1} << 28) - 76 : (std::uint32_t{4} << field25_detail::width(i)) - 4;
    h[i] = a.v[i] + four_p - b.v[i];
  }
  return field25_detail::carry_all(h);
}

// The same as fe_sub here (see the top of this file).
constexpr Fe25 fe_sub_loose(const Fe25& a, const Fe25& b) { return fe_sub(a, b); }

constexpr Fe25 fe_neg(const Fe25& a) { return fe_sub(FE25_ZERO, a); }

// Inputs of up to three tight elements: b[j] * 19 < 2^31.9, a[i] * 2 < 2^28.6,
// columns < 2^62.2.
//
// Products and squares are out of line (the exponentiation chains keep an
// inlined square, fe_sq_in_chain): inlined, each is about 2 KB of i686 code,
// and the loops ran at 0.57 or 0.62 of libsodium's verify from one build to
// the next as unrelated code moved them; out of line, 0.557-0.559 at every
// padding of scalarmult.cpp tried (16 to 104 bytes).
[[gnu::noinline]] constexpr Fe25 fe_mul(const Fe25& a, const Fe25& b) {
  using field25_detail::m;
  using field25_detail::u32;
  using field25_detail::u64;
  const u32 a0 = a.v[0], a1 = a.v[1], a2 = a.v[2], a3 = a.v[3], a4 = a.v[4];
  const u32 a5 = a.v[5], a6 = a.v[6], a7 = a.v[7], a8 = a.v[8], a9 = a.v[9];
  const u32 b0 = b.v[0], b1 = b.v[1], b2 = b.v[2], b3 = b.v[3], b4 = b.v[4];
  const u32 b5 = b.v[5], b6 = b.v[6], b7 = b.v[7], b8 = b.v[8], b9 = b.v[9];
  // Odd limbs of a meet odd limbs of b one place up: doubled.
  const u32 a1_2 = 2 * a1, a3_2 = 2 * a3, a5_2 = 2 * a5, a7_2 = 2 * a7, a9_2 = 2 * a9;
  const u32 b1_19 = 19 * b1, b2_19 = 19 * b2, b3_19 = 19 * b3, b4_19 = 19 * b4, b5_19 = 19 * b5;
  const u32 b6_19 = 19 * b6, b7_19 = 19 * b7, b8_19 = 19 * b8, b9_19 = 19 * b9;
  using field25_detail::settle;
  Fe25 r{};
  u64 h0 = m(a0, b0) + m(a1_2, b9_19) + m(a2, b8_19) + m(a3_2, b7_19) + m(a4, b6_19) + m(a5_2, b5_19) + m(a6, b4_19) +
      m(a7_2, b3_19) + m(a8, b2_19) + m(a9_2, b1_19);
  u64 h1 = m(a0, b1) + m(a1, b0) + m(a2, b9_19) + m(a3, b8_19) + m(a4, b7_19) + m(a5, b6_19) + m(a6, b5_19) +
      m(a7, b4_19) + m(a8, b3_19) + m(a9, b2_19);
  r.v[0] = settle<0>(h0, h1);
  u64 h2 = m(a0, b2) + m(a1_2, b1) + m(a2, b0) + m(a3_2, b9_19) + m(a4, b8_19) + m(a5_2, b7_19) + m(a6, b6_19) +
      m(a7_2, b5_19) + m(a8, b4_19) + m(a9_2, b3_19);
  r.v[1] = settle<1>(h1, h2);
  u64 h3 = m(a0, b3) + m(a1, b2) + m(a2, b1) + m(a3, b0) + m(a4, b9_19) + m(a5, b8_19) + m(a6, b7_19) + m(a7, b6_19) +
      m(a8, b5_19) + m(a9, b4_19);
  r.v[2] = settle<2>(h2, h3);
  u64 h4 = m(a0, b4) + m(a1_2, b3) + m(a2, b2) + m(a3_2, b1) + m(a4, b0) + m(a5_2, b9_19) + m(a6, b8_19) +
      m(a7_2, b7_19) + m(a8, b6_19) + m(a9_2, b5_19);
  r.v[3] = settle<3>(h3, h4);
  u64 h5 = m(a0, b5) + m(a1, b4) + m(a2, b3) + m(a3, b2) + m(a4, b1) + m(a5, b0) + m(a6, b9_19) + m(a7, b8_19) +
      m(a8, b7_19) + m(a9, b6_19);
  r.v[4] = settle<4>(h4, h5);
  u64 h6 = m(a0, b6) + m(a1_2, b5) + m(a2, b4) + m(a3_2, b3) + m(a4, b2) + m(a5_2, b1) + m(a6, b0) + m(a7_2, b9_19) +
      m(a8, b8_19) + m(a9_2, b7_19);
  r.v[5] = settle<5>(h5, h6);
  u64 h7 = m(a0, b7) + m(a1, b6) + m(a2, b5) + m(a3, b4) + m(a4, b3) + m(a5, b2) + m(a6, b1) + m(a7, b0) +
      m(a8, b9_19) + m(a9, b8_19);
  r.v[6] = settle<6>(h6, h7);
  u64 h8 = m(a0, b8) + m(a1_2, b7) + m(a2, b6) + m(a3_2, b5) + m(a4, b4) + m(a5_2, b3) + m(a6, b2) + m(a7_2, b1) +
      m(a8, b0) + m(a9_2, b9_19);
  r.v[7] = settle<7>(h7, h8);
  u64 h9 = m(a0, b9) + m(a1, b8) + m(a2, b7) + m(a3, b6) + m(a4, b5) + m(a5, b4) + m(a6, b3) + m(a7, b2) + m(a8, b1) +
      m(a9, b0);
  r.v[8] = settle<8>(h8, h9);
  field25_detail::wrap_last(r, h9);
  return r;
}

namespace field25_detail {
// Column sums of a^2, shifted left by `shift` (0 or 1): each cross product
// once, doubled through a[i] * 2; inputs of up to three tight elements.
[[gnu::always_inline]] constexpr Fe25 square_times(const Fe25& a, int shift) {
  const u32 a0 = a.v[0], a1 = a.v[1], a2 = a.v[2], a3 = a.v[3], a4 = a.v[4];
  const u32 a5 = a.v[5], a6 = a.v[6], a7 = a.v[7], a8 = a.v[8], a9 = a.v[9];
  const u32 a0_2 = 2 * a0, a1_2 = 2 * a1, a2_2 = 2 * a2, a3_2 = 2 * a3, a4_2 = 2 * a4;
  const u32 a5_2 = 2 * a5, a6_2 = 2 * a6, a7_2 = 2 * a7;
  // Wrapped products: 19 for an even limb, 38 for an odd one (doubled as it
  // meets odd limbs one place up, and where it meets even ones, as a cross
  // product counted once).
  const u32 a6_19 = 19 * a6, a8_19 = 19 * a8;
  const u32 a5_38 = 38 * a5, a7_38 = 38 * a7, a9_38 = 38 * a9;
  Fe25 r{};
  u64 h0 = (m(a0, a0) + m(a1_2, a9_38) + m(a2_2, a8_19) + m(a3_2, a7_38) + m(a4_2, a6_19) + m(a5, a5_38)) << shift;
  u64 h1 = (m(a0_2, a1) + m(a2, a9_38) + m(a3_2, a8_19) + m(a4, a7_38) + m(a5_2, a6_19)) << shift;
  r.v[0] = settle<0>(h0, h1);
  u64 h2 = (m(a0_2, a2) + m(a1, a1_2) + m(a3_2, a9_38) + m(a4_2, a8_19) + m(a5_2, a7_38) + m(a6, a6_19)) << shift;
  r.v[1] = settle<1>(h1, h2);
  u64 h3 = (m(a0_2, a3) + m(a1_2, a2) + m(a4, a9_38) + m(a5_2, a8_19) + m(a6, a7_38)) << shift;
  r.v[2] = settle<2>(h2, h3);
  u64 h4 = (m(a0_2, a4) + m(a1_2, a3_2) + m(a2, a2) + m(a5_2, a9_38) + m(a6_2, a8_19) + m(a7, a7_38)) << shift;
  r.v[3] = settle<3>(h3, h4);
  u64 h5 = (m(a0_2, a5) + m(a1_2, a4) + m(a2_2, a3) + m(a6, a9_38) + m(a7_2, a8_19)) << shift;
  r.v[4] = settle<4>(h4, h5);
  u64 h6 = (m(a0_2, a6) + m(a1_2, a5_2) + m(a2_2, a4) + m(a3, a3_2) + m(a7_2, a9_38) + m(a8, a8_19)) << shift;
  r.v[5] = settle<5>(h5, h6);
  u64 h7 = (m(a0_2, a7) + m(a1_2, a6) + m(a2_2, a5) + m(a3_2, a4) + m(a8, a9_38)) << shift;
  r.v[6] = settle<6>(h6, h7);
  u64 h8 = (m(a0_2, a8) + m(a1_2, a7_2) + m(a2_2, a6) + m(a3_2, a5_2) + m(a4, a4) + m(a9, a9_38)) << shift;
  r.v[7] = settle<7>(h7, h8);
  u64 h9 = (m(a0_2, a9) + m(a1_2, a8) + m(a2_2, a7) + m(a3_2, a6) + m(a4_2, a5)) << shift;
  r.v[8] = settle<8>(h8, h9);
  wrap_last(r, h9);
  return r;
}
}  // namespace field25_detail

[[gnu::noinline]] constexpr Fe25 fe_sq(const Fe25& a) { return field25_detail::square_times(a, 0); }

// 2 a^2, used by point doubling.
[[gnu::noinline]] constexpr Fe25 fe_sq2(const Fe25& a) { return field25_detail::square_times(a, 1); }

// Inlined: the chains are a few squares of code run hundreds of times.
constexpr Fe25 fe_sq_in_chain(const Fe25& a) { return field25_detail::square_times(a, 0); }

// a^(2^n)
constexpr Fe25 fe_sq_n(Fe25 a, int n) {
  for (int i = 0; i < n; ++i) a = fe_sq(a);
  return a;
}

// The low 255 bits of four little-endian 64-bit words, or of 32 bytes; bit 255
// is ignored and values >= p are kept.
constexpr Fe25 fe25_from_words(const std::uint64_t* w) {
  using namespace field25_detail;
  Fe25 r{};
  for (int i = 0; i < 10; ++i) {
    const int word = position(i) / 64, shift = position(i) % 64;
    u64 bits = w[word] >> shift;
    if (shift + width(i) > 64) bits |= w[word + 1] << (64 - shift);
    r.v[i] = static_cast<u32>(bits) & ((u32{1} << width(i)) - 1);  // limb 9 stops below bit 255
  }
  return r;
}

constexpr Fe25 fe25_from_bytes(std::span<const std::uint8_t, 32> s) {
  std::uint64_t w[4]{};
  for (int i = 0; i < 4; ++i) w[i] = load_le64(s.data() + 8 * i);
  return fe25_from_words(w);
}

// Canonical encoding: the value reduced below p, little-endian, bit 255 clear.
constexpr std::array<std::uint8_t, 32> fe_to_bytes(const Fe25& a) {
  using namespace field25_detail;
  // Two carries leave every limb within its width but limbs 1 and 5, which
  // may reach 2^25 exactly: h < 2^255 + 2^129 < 2p.
  Fe25 h = fe_carry(fe_carry(a));
  // q = 1 exactly when h >= p, i.e. when h + 19 reaches 2^255; the carries
  // are taken whole, so limbs at 2^25 pass theirs on.
  u32 q = (h.v[0] + 19) >> 26;
  for (int i = 1; i < 10; ++i) q = (h.v[i] + q) >> width(i);
  h.v[0] += 19 * q;
  for (int i = 0; i < 9; ++i) {
    h.v[i + 1] += h.v[i] >> width(i);
    h.v[i] &= (u32{1} << width(i)) - 1;
  }
  h.v[9] &= (u32{1} << 25) - 1;  // drops q * 2^255
  u64 w[4]{};
  for (int i = 0; i < 10; ++i) {
    const int word = position(i) / 64, shift = position(i) % 64;
    w[word] |= u64{h.v[i]} << shift;
    if (shift + width(i) > 64) w[word + 1] |= u64{h.v[i]} >> (64 - shift);
  }
  std::array<std::uint8_t, 32> out{};
  for (int i = 0; i < 4; ++i) store_le64(out.data() + 8 * i, w[i]);
  return out;
}

constexpr bool fe_equal(const Fe25& a, const Fe25& b) { return fe_to_bytes(a) == fe_to_bytes(b); }

constexpr bool fe_is_zero(const Fe25& a) { return fe_equal(a, FE25_ZERO); }

// "Negative" is the RFC 8032 sign: the least significant bit of the canonical value.
constexpr bool fe_is_negative(const Fe25& a) { return (fe_to_bytes(a)[0] & 1) != 0; }

// a^(p - 2) = a^(2^255 - 21), so 0 maps to 0.
constexpr Fe25 fe_invert(const Fe25& a) { return field_detail::invert_by_powering(a); }

constexpr Fe25 fe_pow22523(const Fe25& a) { return fe_pow22523_each<Fe25, 1>({a})[0]; }

inline constexpr field_detail::CurveConstants<Fe25> FE25_CURVE =
    field_detail::curve_constants(fe25_small(2), fe25_small(121665), fe25_small(121666));

template <>
struct FieldTraits<Fe25> {
  static constexpr Fe25 ZERO = FE25_ZERO;
  static constexpr Fe25 ONE = FE25_ONE;
  static constexpr Fe25 D = FE25_CURVE.d;
  static constexpr Fe25 D2 = FE25_CURVE.d2;
  static constexpr Fe25 SQRT_M1 = FE25_CURVE.sqrt_m1;
  static constexpr Fe25 from_bytes(std::span<const std::uint8_t, 32> s) { return fe25_from_bytes(s); }
  static constexpr Fe25 from_words(const std::uint64_t* w) { return fe25_from_words(w); }
};

}  // namespace vorn::ed25519
