// The x86-64-adx backend: the portable backend's loops, point formulas and
// two-root decoding, run on the radix-2^64 field of field64.hpp (MULX, ADCX,
// ADOX). Points cross this interface in radix 2^51; the conversions cost a
// few dozen instructions per coordinate. Call only where cpu_runs_bmi2_adx()
// is true.
#pragma once

#include <array>
#include <optional>
#include <span>

#include "ed25519/group/pinned.hpp"
#include "ed25519/group/point.hpp"
#include "ed25519/group/scalarmult.hpp"
#include "ed25519/scalar/scalar.hpp"

namespace vorn::ed25519::adx {

// ge_double_scalarmult_vartime on this field.
[[nodiscard]] ProjectivePoint double_scalarmult_vartime(const ScalarBytes& a, const Point& p, const ScalarBytes& b);

// ge_split_sum_is_neutral on this field.
[[nodiscard]] bool split_sum_is_neutral(const SignedDigits& a, const Point& p, const SignedDigits& b, const Point& q,
                                        const SignedDigits& c, const SignedDigits& d);

// pinned_sum on this field.
[[nodiscard]] ProjectivePoint pinned_sum(const PinnedKey& key, const PinnedDigits& a, const PinnedDigits& b);

// ge_decode_two on this field.
[[nodiscard]] std::array<std::optional<Point>, 2> decode_two(std::span<const std::uint8_t, 32> first,
                                                             std::span<const std::uint8_t, 32> second);

}  // namespace vorn::ed25519::adx
