// Points of edwards25519, -x^2 + y^2 = 1 + d x^2 y^2 over GF(2^255 - 19).
//
// Forms (coordinates tight unless noted):
//   Point            extended (X : Y : Z : T), x = X/Z, y = Y/Z, x y = T/Z
//   ProjectivePoint  (X : Y : Z), enough for doubling
//   CompletedPoint   ((X : Z), (Y : T)), x = X/Z, y = Y/T; the result of one
//                    addition or doubling before the final multiplications;
//                    coordinates below 2^54, fit only for fe_mul
//   CachedPoint      (Y + X, Y - X, Z, 2 d T), the addend form of a point;
//                    Y + X and Y - X below 2^54, fit only for fe_mul
//   AffineCachedPoint the same with Z = 1, for precomputed tables
// The addition and doubling formulas are the a = -1 ones of Hisil, Wong,
// Carter and Dawson (2008), as in RFC 8032 section 5.1.4.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "ed25519/field/field.hpp"

namespace vorn::ed25519 {

// Generic over the field type F (Fe51, Fe25, or Fe64 of field64.hpp) through
// the overloaded fe_* functions and FieldTraits<F>. The bounds above are those
// of radix 2^51. In radix 2^25.5 fe_sub_loose carries, so the coordinates of
// completed and cached points are at most sums of three tight elements (D + C
// in the addition), what its fe_mul accepts; in radix 2^64 every element is fit
// for every operation.
template <typename F>
struct BasicPoint {
  F X, Y, Z, T;
};
template <typename F>
struct BasicProjectivePoint {
  F X, Y, Z;
};
template <typename F>
struct BasicCompletedPoint {
  F X, Y, Z, T;
};
template <typename F>
struct BasicCachedPoint {
  F YplusX, YminusX, Z, T2d;
};
template <typename F>
struct BasicAffineCachedPoint {
  F YplusX, YminusX, T2d;
};

using Point = BasicPoint<Fe>;
using ProjectivePoint = BasicProjectivePoint<Fe>;
using CompletedPoint = BasicCompletedPoint<Fe>;
using CachedPoint = BasicCachedPoint<Fe>;
using AffineCachedPoint = BasicAffineCachedPoint<Fe>;

template <typename F>
inline constexpr BasicProjectivePoint<F> GE_PROJECTIVE_IDENTITY_OF{FieldTraits<F>::ZERO, FieldTraits<F>::ONE,
                                                                   FieldTraits<F>::ONE};
inline constexpr ProjectivePoint GE_PROJECTIVE_IDENTITY = GE_PROJECTIVE_IDENTITY_OF<Fe>;

template <typename F>
constexpr BasicPoint<F> ge_from_affine(const F& x, const F& y) {
  return {x, y, FieldTraits<F>::ONE, fe_mul(x, y)};
}

template <typename F>
constexpr BasicProjectivePoint<F> ge_to_projective(const BasicCompletedPoint<F>& p) {
  return {fe_mul(p.X, p.T), fe_mul(p.Y, p.Z), fe_mul(p.Z, p.T)};
}

template <typename F>
constexpr BasicProjectivePoint<F> ge_to_projective(const BasicPoint<F>& p) {
  return {p.X, p.Y, p.Z};
}

template <typename F>
constexpr BasicPoint<F> ge_to_extended(const BasicCompletedPoint<F>& p) {
  return {fe_mul(p.X, p.T), fe_mul(p.Y, p.Z), fe_mul(p.Z, p.T), fe_mul(p.X, p.Y)};
}

template <typename F>
constexpr BasicCachedPoint<F> ge_to_cached(const BasicPoint<F>& p) {
  return {fe_add(p.Y, p.X), fe_sub_loose(p.Y, p.X), p.Z, fe_mul(p.T, FieldTraits<F>::D2)};
}

template <typename F>
constexpr BasicPoint<F> ge_neg(const BasicPoint<F>& p) {
  return {fe_neg(p.X), p.Y, p.Z, fe_neg(p.T)};
}

// 2P: x = 2xy / (y^2 - x^2), y = (y^2 + x^2) / (2 - y^2 + x^2).
template <typename F>
constexpr BasicCompletedPoint<F> ge_double(const BasicProjectivePoint<F>& p) {
  const F xx = fe_sq(p.X);
  const F yy = fe_sq(p.Y);
  const F zz2 = fe_sq2(p.Z);
  const F sum = fe_add(xx, yy);        // Y of the result, < 2^52 + 2^20
  const F diff = fe_sub(yy, xx);       // Z of the result, tight as T subtracts it
  return {fe_sub_loose(fe_sq(fe_add(p.X, p.Y)), sum), sum, diff, fe_sub_loose(zz2, diff)};
}

namespace point_detail {
// The shared body of P + Q and P - Q: with Q negated, Y+X and Y-X swap and
// 2dT changes sign, which swaps the roles of D + C and D - C.
template <typename F>
constexpr BasicCompletedPoint<F> add_body(const BasicPoint<F>& p, const F& q_yplusx, const F& q_yminusx,
                                          const F& q_t2d, const F& d, bool negate) {
  const F a = fe_mul(fe_sub_loose(p.Y, p.X), negate ? q_yplusx : q_yminusx);
  const F b = fe_mul(fe_add(p.Y, p.X), negate ? q_yminusx : q_yplusx);
  const F c = fe_mul(p.T, q_t2d);
  // d is a sum of two tight elements, so D + C and D - C stay below 2^54 for fe_mul.
  // Both are needed either way; negate only picks their places, by index: a
  // branch on a digit's sign would be mispredicted half the time.
  const F sum_diff[2] = {fe_add(d, c), fe_sub_loose(d, c)};
  return {fe_sub_loose(b, a), fe_add(b, a), sum_diff[negate], sum_diff[!negate]};
}
}  // namespace point_detail

// P + Q, or P - Q where negate is set, with negate known only at run time.
template <typename F>
constexpr BasicCompletedPoint<F> ge_add_signed(const BasicPoint<F>& p, const BasicCachedPoint<F>& q, bool negate) {
  const F zz = fe_mul(p.Z, q.Z);
  return point_detail::add_body(p, q.YplusX, q.YminusX, q.T2d, fe_add(zz, zz), negate);
}

template <typename F>
constexpr BasicCompletedPoint<F> ge_add_signed(const BasicPoint<F>& p, const BasicAffineCachedPoint<F>& q,
                                               bool negate) {
  return point_detail::add_body(p, q.YplusX, q.YminusX, q.T2d, fe_add(p.Z, p.Z), negate);
}

template <typename F, typename Q>
constexpr BasicCompletedPoint<F> ge_add(const BasicPoint<F>& p, const Q& q) {
  return ge_add_signed(p, q, false);
}

template <typename F, typename Q>
constexpr BasicCompletedPoint<F> ge_sub(const BasicPoint<F>& p, const Q& q) {
  return ge_add_signed(p, q, true);
}

// The base point B = (x, 4/5) with x non-negative.
inline constexpr Point GE_BASE = [] {
  const Fe y = fe_mul(fe_small(4), fe_invert(fe_small(5)));
  const Fe yy = fe_sq(y);
  const Fe x = fe_sqrt_ratio(fe_sub(yy, FE_ONE), fe_add(fe_mul(FE_D, yy), FE_ONE)).root;
  return ge_from_affine(x, y);
}();

namespace point_detail {
// ge_decode_two on any field: both square roots computed side by side.
template <typename F>
std::array<std::optional<BasicPoint<F>>, 2> decode_two(std::span<const std::uint8_t, 32> first,
                                                       std::span<const std::uint8_t, 32> second) {
  using Traits = FieldTraits<F>;
  const std::span<const std::uint8_t, 32> bytes[2] = {first, second};
  std::array<F, 2> y{}, u{}, v{};
  for (int i = 0; i < 2; ++i) {
    y[i] = Traits::from_bytes(bytes[i]);
    const F yy = fe_sq(y[i]);
    u[i] = fe_sub(yy, Traits::ONE);
    v[i] = fe_add(fe_mul(Traits::D, yy), Traits::ONE);
  }
  const std::array<BasicSqrtRatio<F>, 2> roots = fe_sqrt_ratio_each(u, v);
  std::array<std::optional<BasicPoint<F>>, 2> out;
  for (int i = 0; i < 2; ++i) {
    if (!roots[i].is_square) continue;
    // Negating a zero x leaves it zero, so the sign bit is then simply ignored.
    const F x = (bytes[i][31] & 0x80) != 0 ? fe_neg(roots[i].root) : roots[i].root;
    out[i] = ge_from_affine(x, y[i]);
  }
  return out;
}
}  // namespace point_detail

// Decodes 32 bytes: y from the low 255 bits (values >= p stand for y - p),
// x the root of (y^2 - 1) / (d y^2 + 1) whose sign is bit 255; x = 0 with
// bit 255 set is taken as x = 0. Fails only when no such x exists.
[[nodiscard]] std::optional<Point> ge_decode(std::span<const std::uint8_t, 32> bytes);

// ge_decode of two encodings, their square roots computed side by side.
[[nodiscard]] std::array<std::optional<Point>, 2> ge_decode_two(std::span<const std::uint8_t, 32> first,
                                                               std::span<const std::uint8_t, 32> second);

// Canonical encoding: y below p, the sign of x in bit 255.
[[nodiscard]] std::array<std::uint8_t, 32> ge_compress(const ProjectivePoint& p);

}  // namespace vorn::ed25519
