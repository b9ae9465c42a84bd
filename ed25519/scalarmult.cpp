#include "ed25519/scalarmult.hpp"

#include "ed25519/base_table.hpp"

namespace vorn::ed25519 {
namespace {

// Signed windows: 5 bits for P, whose odd multiples are built per call, and
// 8 bits for B, whose odd multiples are fixed and computed by the compiler.
constexpr int P_WINDOW = 5;
constexpr std::size_t P_MULTIPLES = std::size_t{1} << (P_WINDOW - 2);

std::array<CachedPoint, P_MULTIPLES> odd_multiples(const Point& p) {
  std::array<CachedPoint, P_MULTIPLES> odd;  // P, 3P, 5P, ...
  odd[0] = ge_to_cached(p);
  const CachedPoint two_p = ge_to_cached(ge_to_extended(ge_double(ge_to_projective(p))));
  Point multiple = p;
  for (std::size_t i = 1; i < P_MULTIPLES; ++i) {
    multiple = ge_to_extended(ge_add(multiple, two_p));
    odd[i] = ge_to_cached(multiple);
  }
  return odd;
}

// t + [d]T for a digit d of a table of odd multiples.
template <typename Entry, std::size_t N>
void add_digit(CompletedPoint& t, int d, const std::array<Entry, N>& table) {
  if (d == 0) return;
  const Point e = ge_to_extended(t);
  t = d > 0 ? ge_add(e, table[d / 2]) : ge_sub(e, table[-d / 2]);
}

}  // namespace

// Flattened: the field operations are inlined into the loop.
[[gnu::flatten]] ProjectivePoint ge_double_scalarmult_vartime(const ScalarBytes& a, const Point& p,
                                                              const ScalarBytes& b) {
  const auto a_digits = sc_signed_digits(a, P_WINDOW);
  const auto b_digits = sc_signed_digits(b, BASE_WINDOW);

  const std::array<CachedPoint, P_MULTIPLES> p_odd = odd_multiples(p);

  int i = 255;
  while (i >= 0 && a_digits[i] == 0 && b_digits[i] == 0) --i;

  // One doubling per bit; T is computed only before an addition, which needs it.
  // The conversion stays inside each branch: hoisted, it would cost 4 products per bit.
  ProjectivePoint r = GE_PROJECTIVE_IDENTITY;
  for (; i >= 0; --i) {
    CompletedPoint t = ge_double(r);
    add_digit(t, a_digits[i], p_odd);
    add_digit(t, b_digits[i], BASE_ODD_MULTIPLES);
    r = ge_to_projective(t);
  }
  return r;
}

[[gnu::flatten]] bool ge_split_sum_is_neutral(const SignedDigits& a, const Point& p, const SignedDigits& b,
                                              const Point& q, const SignedDigits& c, const SignedDigits& d) {
  const std::array<CachedPoint, P_MULTIPLES> p_odd = odd_multiples(p);
  const std::array<CachedPoint, P_MULTIPLES> q_odd = odd_multiples(q);

  int i = 255;
  while (i >= 0 && a[i] == 0 && b[i] == 0 && c[i] == 0 && d[i] == 0) --i;

  ProjectivePoint r = GE_PROJECTIVE_IDENTITY;
  for (; i >= 0; --i) {
    CompletedPoint t = ge_double(r);
    add_digit(t, a[i], p_odd);
    add_digit(t, b[i], q_odd);
    add_digit(t, c[i], BASE_ODD_MULTIPLES);
    add_digit(t, d[i], BASE128_ODD_MULTIPLES);
    r = ge_to_projective(t);
  }
  // The neutral element is the one point with X = 0 and Y = Z.
  return fe_is_zero(r.X) && fe_equal(r.Y, r.Z);
}

}  // namespace vorn::ed25519
