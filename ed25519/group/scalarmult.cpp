/*
 * Runs the generic loops on the portable field with the compile-time base tables.
 */
#include "ed25519/group/scalarmult.hpp"

#include "ed25519/group/base_table.hpp"
#include "ed25519/group/scalarmult_loop.hpp"

namespace vorn::ed25519 {

// Flattened: the field operations are inlined into the loop.
[[gnu::flatten]] ProjectivePoint ge_double_scalarmult_vartime(const ScalarBytes& a, const Point& p,
                                                              const ScalarBytes& b) {
  // Each window must match its table: a 5-bit window gives odd digits up to 15, and 15 / 2 = 7 is
  // the last of P's 8 multiples.
  return loop::double_scalarmult(sc_signed_digits(a, loop::P_WINDOW), p, sc_signed_digits(b, BASE_WINDOW),
                                 BASE_ODD_MULTIPLES);
}

[[gnu::flatten]] bool ge_split_sum_is_neutral(const SignedDigits& a, const Point& p, const SignedDigits& b,
                                              const Point& q, const SignedDigits& c, const SignedDigits& d) {
  // The table order matters: c selects from the multiples of B, d from those of [2^128]B.
  return loop::split_sum_is_neutral(a, p, b, q, c, d, BASE_ODD_MULTIPLES, BASE128_ODD_MULTIPLES);
}

}  // namespace vorn::ed25519
