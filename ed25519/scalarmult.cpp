#include "ed25519/scalarmult.hpp"

namespace vorn::ed25519 {
namespace {

// Signed windows: 5 bits for P, whose odd multiples are built per call, and
// 8 bits for B, whose odd multiples are fixed and computed by the compiler.
constexpr int P_WINDOW = 5;
constexpr int B_WINDOW = 8;
constexpr std::size_t P_MULTIPLES = std::size_t{1} << (P_WINDOW - 2);
constexpr std::size_t B_MULTIPLES = std::size_t{1} << (B_WINDOW - 2);

// B, 3B, 5B, ..., (2 B_MULTIPLES - 1) B in affine cached form; one inversion
// serves all entries (each 1/Z_i is a product of the inverse of all Z and the other Z).
constexpr std::array<AffineCachedPoint, B_MULTIPLES> BASE_ODD_MULTIPLES = [] {
  std::array<Point, B_MULTIPLES> odd{};
  odd[0] = GE_BASE;
  const CachedPoint two_b = ge_to_cached(ge_to_extended(ge_double(ge_to_projective(GE_BASE))));
  for (std::size_t i = 1; i < B_MULTIPLES; ++i) odd[i] = ge_to_extended(ge_add(odd[i - 1], two_b));

  std::array<Fe, B_MULTIPLES> prefix{};  // prefix[i] = Z_0 ... Z_i
  prefix[0] = odd[0].Z;
  for (std::size_t i = 1; i < B_MULTIPLES; ++i) prefix[i] = fe_mul(prefix[i - 1], odd[i].Z);
  Fe inv = fe_invert(prefix[B_MULTIPLES - 1]);  // 1 / (Z_0 ... Z_i) as i goes down

  std::array<AffineCachedPoint, B_MULTIPLES> table{};
  for (std::size_t i = B_MULTIPLES; i-- > 0;) {
    const Fe z_inv = i > 0 ? fe_mul(inv, prefix[i - 1]) : inv;
    inv = fe_mul(inv, odd[i].Z);
    const Fe x = fe_mul(odd[i].X, z_inv);
    const Fe y = fe_mul(odd[i].Y, z_inv);
    table[i] = {fe_carry(fe_add(y, x)), fe_sub(y, x), fe_mul(fe_mul(x, y), FE_D2)};
  }
  return table;
}();

}  // namespace

// Flattened: the field operations are inlined into the loop.
[[gnu::flatten]] ProjectivePoint ge_double_scalarmult_vartime(const ScalarBytes& a, const Point& p,
                                                              const ScalarBytes& b) {
  const auto a_digits = sc_signed_digits(a, P_WINDOW);
  const auto b_digits = sc_signed_digits(b, B_WINDOW);

  std::array<CachedPoint, P_MULTIPLES> p_odd;  // P, 3P, 5P, ...
  p_odd[0] = ge_to_cached(p);
  const CachedPoint two_p = ge_to_cached(ge_to_extended(ge_double(ge_to_projective(p))));
  Point multiple = p;
  for (std::size_t i = 1; i < P_MULTIPLES; ++i) {
    multiple = ge_to_extended(ge_add(multiple, two_p));
    p_odd[i] = ge_to_cached(multiple);
  }

  int i = 255;
  while (i >= 0 && a_digits[i] == 0 && b_digits[i] == 0) --i;

  // One doubling per bit; T is computed only before an addition, which needs it.
  // The conversion stays inside each branch: hoisted, it would cost 4 products per bit.
  ProjectivePoint r = GE_PROJECTIVE_IDENTITY;
  for (; i >= 0; --i) {
    CompletedPoint t = ge_double(r);
    if (const int d = a_digits[i]; d != 0) {
      const Point e = ge_to_extended(t);
      t = d > 0 ? ge_add(e, p_odd[d / 2]) : ge_sub(e, p_odd[-d / 2]);
    }
    if (const int d = b_digits[i]; d != 0) {
      const Point e = ge_to_extended(t);
      t = d > 0 ? ge_add(e, BASE_ODD_MULTIPLES[d / 2]) : ge_sub(e, BASE_ODD_MULTIPLES[-d / 2]);
    }
    r = ge_to_projective(t);
  }
  return r;
}

}  // namespace vorn::ed25519
