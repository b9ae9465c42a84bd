/*
 * Converts between 32-byte encodings and points: decoding solves the curve equation for x,
 * compression divides by Z.
 */
#include "ed25519/group/point.hpp"

namespace vorn::ed25519 {

std::array<std::optional<Point>, 2> ge_decode_two(std::span<const std::uint8_t, 32> first,
                                                  std::span<const std::uint8_t, 32> second) {
  // Each entry depends on its own root, so one failed decoding leaves the other result usable.
  return point_detail::decode_two<Fe>(first, second);
}

std::optional<Point> ge_decode(std::span<const std::uint8_t, 32> bytes) {
  const Fe y = fe_from_bytes(bytes);
  const Fe yy = fe_sq(y);
  const SqrtRatio root = fe_sqrt_ratio(fe_sub(yy, FE_ONE), fe_add(fe_mul(FE_D, yy), FE_ONE));
  if (!root.is_square) return std::nullopt;
  // For y = 1 the numerator is 0, so x is 0 under either sign bit.
  const Fe x = (bytes[31] & 0x80) != 0 ? fe_neg(root.root) : root.root;
  return ge_from_affine(x, y);
}

std::array<std::uint8_t, 32> ge_compress(const ProjectivePoint& p) {
  // The points compressed here are public (the R' of a verification).
  const Fe z_inv = fe_invert_vartime(p.Z);
  std::array<std::uint8_t, 32> out = fe_to_bytes(fe_mul(p.Y, z_inv));
  // y is below 2^255, so the top bit is still clear here.
  if (fe_is_negative(fe_mul(p.X, z_inv))) out[31] |= 0x80;
  return out;
}

}  // namespace vorn::ed25519
