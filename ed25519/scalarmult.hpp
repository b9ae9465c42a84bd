// Variable-time [a]P + [b]B for public scalars.
#pragma once

#include "ed25519/point.hpp"
#include "ed25519/scalar.hpp"

namespace vorn::ed25519 {

// [a]P + [b]B for any point P and scalars a, b < 2^255 (in use both are below L).
// Time depends on a and b, so only for public values.
[[nodiscard]] ProjectivePoint ge_double_scalarmult_vartime(const ScalarBytes& a, const Point& p,
                                                           const ScalarBytes& b);

enum class Backend : std::uint8_t;

// The same on a named backend (see backend.hpp), which must be available; the
// result may differ in representation, never in the point.
[[nodiscard]] ProjectivePoint double_scalarmult_on(Backend backend, const ScalarBytes& a, const Point& p,
                                                   const ScalarBytes& b);

}  // namespace vorn::ed25519
