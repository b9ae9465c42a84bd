// Variable-time [a]P + [b]B for public scalars.
#pragma once

#include "ed25519/group/point.hpp"
#include "ed25519/scalar/scalar.hpp"

namespace vorn::ed25519 {

// [a]P + [b]B for any point P and scalars a, b < 2^255 (in use both are below L).
// Time depends on a and b, so only for public values.
[[nodiscard]] ProjectivePoint ge_double_scalarmult_vartime(const ScalarBytes& a, const Point& p,
                                                           const ScalarBytes& b);

using SignedDigits = DigitString;

// Whether [a]P + [b]Q + [c]B + [d]B' is the neutral element, B' = [2^128]B,
// from signed digits (sc_signed_digits: a and b with window 5, c and d with
// BASE_WINDOW). Variable time.
[[nodiscard]] bool ge_split_sum_is_neutral(const SignedDigits& a, const Point& p, const SignedDigits& b,
                                           const Point& q, const SignedDigits& c, const SignedDigits& d);

enum class Backend : std::uint8_t;

// The same on a named backend (see backend.hpp), which must be available; the
// result may differ in representation, never in the point.
[[nodiscard]] ProjectivePoint double_scalarmult_on(Backend backend, const ScalarBytes& a, const Point& p,
                                                   const ScalarBytes& b);

}  // namespace vorn::ed25519
