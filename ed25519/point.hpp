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

#include "ed25519/field.hpp"

namespace vorn::ed25519 {

struct Point {
  Fe X, Y, Z, T;
};
struct ProjectivePoint {
  Fe X, Y, Z;
};
struct CompletedPoint {
  Fe X, Y, Z, T;
};
struct CachedPoint {
  Fe YplusX, YminusX, Z, T2d;
};
struct AffineCachedPoint {
  Fe YplusX, YminusX, T2d;
};

inline constexpr ProjectivePoint GE_PROJECTIVE_IDENTITY{FE_ZERO, FE_ONE, FE_ONE};

constexpr Point ge_from_affine(const Fe& x, const Fe& y) { return Point{x, y, FE_ONE, fe_mul(x, y)}; }

constexpr ProjectivePoint ge_to_projective(const CompletedPoint& p) {
  return {fe_mul(p.X, p.T), fe_mul(p.Y, p.Z), fe_mul(p.Z, p.T)};
}

constexpr ProjectivePoint ge_to_projective(const Point& p) { return {p.X, p.Y, p.Z}; }

constexpr Point ge_to_extended(const CompletedPoint& p) {
  return {fe_mul(p.X, p.T), fe_mul(p.Y, p.Z), fe_mul(p.Z, p.T), fe_mul(p.X, p.Y)};
}

constexpr CachedPoint ge_to_cached(const Point& p) {
  return {fe_add(p.Y, p.X), fe_sub_loose(p.Y, p.X), p.Z, fe_mul(p.T, FE_D2)};
}

constexpr Point ge_neg(const Point& p) { return {fe_neg(p.X), p.Y, p.Z, fe_neg(p.T)}; }

// 2P: x = 2xy / (y^2 - x^2), y = (y^2 + x^2) / (2 - y^2 + x^2).
constexpr CompletedPoint ge_double(const ProjectivePoint& p) {
  const Fe xx = fe_sq(p.X);
  const Fe yy = fe_sq(p.Y);
  const Fe zz2 = fe_sq2(p.Z);
  const Fe sum = fe_add(xx, yy);        // Y of the result, < 2^52 + 2^20
  const Fe diff = fe_sub(yy, xx);       // Z of the result, tight as T subtracts it
  return {fe_sub_loose(fe_sq(fe_add(p.X, p.Y)), sum), sum, diff, fe_sub_loose(zz2, diff)};
}

namespace point_detail {
// The shared body of P + Q and P - Q: with Q negated, Y+X and Y-X swap and
// 2dT changes sign, which swaps the roles of D + C and D - C.
constexpr CompletedPoint add_body(const Point& p, const Fe& q_yplusx, const Fe& q_yminusx, const Fe& q_t2d,
                                  const Fe& d, bool negate) {
  const Fe a = fe_mul(fe_sub_loose(p.Y, p.X), negate ? q_yplusx : q_yminusx);
  const Fe b = fe_mul(fe_add(p.Y, p.X), negate ? q_yminusx : q_yplusx);
  const Fe c = fe_mul(p.T, q_t2d);
  // d is a sum of two tight elements, so D + C and D - C stay below 2^54 for fe_mul.
  return {fe_sub_loose(b, a), fe_add(b, a), negate ? fe_sub_loose(d, c) : fe_add(d, c),
          negate ? fe_add(d, c) : fe_sub_loose(d, c)};
}
}  // namespace point_detail

constexpr CompletedPoint ge_add(const Point& p, const CachedPoint& q) {
  const Fe zz = fe_mul(p.Z, q.Z);
  return point_detail::add_body(p, q.YplusX, q.YminusX, q.T2d, fe_add(zz, zz), false);
}

constexpr CompletedPoint ge_sub(const Point& p, const CachedPoint& q) {
  const Fe zz = fe_mul(p.Z, q.Z);
  return point_detail::add_body(p, q.YplusX, q.YminusX, q.T2d, fe_add(zz, zz), true);
}

constexpr CompletedPoint ge_add(const Point& p, const AffineCachedPoint& q) {
  return point_detail::add_body(p, q.YplusX, q.YminusX, q.T2d, fe_add(p.Z, p.Z), false);
}

constexpr CompletedPoint ge_sub(const Point& p, const AffineCachedPoint& q) {
  return point_detail::add_body(p, q.YplusX, q.YminusX, q.T2d, fe_add(p.Z, p.Z), true);
}

// The base point B = (x, 4/5) with x non-negative.
inline constexpr Point GE_BASE = [] {
  const Fe y = fe_mul(fe_small(4), fe_invert(fe_small(5)));
  const Fe yy = fe_sq(y);
  const Fe x = fe_sqrt_ratio(fe_sub(yy, FE_ONE), fe_add(fe_mul(FE_D, yy), FE_ONE)).root;
  return ge_from_affine(x, y);
}();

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
