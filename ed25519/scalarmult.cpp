#include "ed25519/scalarmult.hpp"

#include "ed25519/base_table.hpp"

namespace vorn::ed25519 {
namespace {

// Signed windows: 5 bits for P, whose odd multiples are built per call, and
// 8 bits for B, whose odd multiples are fixed and computed by the compiler.
constexpr int P_WINDOW = 5;
constexpr std::size_t P_MULTIPLES = std::size_t{1} << (P_WINDOW - 2);

}  // namespace

// Flattened: the field operations are inlined into the loop.
[[gnu::flatten]] ProjectivePoint ge_double_scalarmult_vartime(const ScalarBytes& a, const Point& p,
                                                              const ScalarBytes& b) {
  const auto a_digits = sc_signed_digits(a, P_WINDOW);
  const auto b_digits = sc_signed_digits(b, BASE_WINDOW);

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
