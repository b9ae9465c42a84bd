/*
 * Converts between 32-byte encodings and curve points. Decoding solves the curve equation for x
 * given y and lets the top bit choose between the two roots; compression divides out Z and packs
 * the sign of x into that same bit.
 */
#include "ed25519/point.hpp"

namespace vorn::ed25519 {

std::array<std::optional<Point>, 2> ge_decode_two(std::span<const std::uint8_t, 32> first,
                                                  std::span<const std::uint8_t, 32> second) {
  const std::span<const std::uint8_t, 32> bytes[2] = {first, second};
  std::array<Fe, 2> y{}, u{}, v{};
  for (int i = 0; i < 2; ++i) {
    y[i] = fe_from_bytes(bytes[i]);
    const Fe yy = fe_sq(y[i]);
    u[i] = fe_sub(yy, FE_ONE);
    // Never zero: -1 is a square modulo p and d is not, so d y^2 = -1 has no solution.
    v[i] = fe_add(fe_mul(FE_D, yy), FE_ONE);
  }
  const std::array<SqrtRatio, 2> roots = fe_sqrt_ratio_each(u, v);
  std::array<std::optional<Point>, 2> out;
  for (int i = 0; i < 2; ++i) {
    // A failed entry stays empty; the other is still decoded.
    if (!roots[i].is_square) continue;
    // Negating a zero x leaves it zero, so the sign bit is then simply ignored.
    const Fe x = (bytes[i][31] & 0x80) != 0 ? fe_neg(roots[i].root) : roots[i].root;
    out[i] = ge_from_affine(x, y[i]);
  }
  return out;
}

std::optional<Point> ge_decode(std::span<const std::uint8_t, 32> bytes) {
  const Fe y = fe_from_bytes(bytes);
  const Fe yy = fe_sq(y);
  const SqrtRatio root = fe_sqrt_ratio(fe_sub(yy, FE_ONE), fe_add(fe_mul(FE_D, yy), FE_ONE));
  if (!root.is_square) return std::nullopt;
  const Fe x = (bytes[31] & 0x80) != 0 ? fe_neg(root.root) : root.root;
  return ge_from_affine(x, y);
}

std::array<std::uint8_t, 32> ge_compress(const ProjectivePoint& p) {
  // The points compressed here are public (the R' of a verification).
  const Fe z_inv = fe_invert_vartime(p.Z);
  std::array<std::uint8_t, 32> out = fe_to_bytes(fe_mul(p.Y, z_inv));
  // y < p < 2^255 leaves bit 255 clear for the sign. The identity (0 : 1 : 1) encodes as 1
  // followed by 31 zero bytes.
  if (fe_is_negative(fe_mul(p.X, z_inv))) out[31] |= 0x80;
  return out;
}

}  // namespace vorn::ed25519
