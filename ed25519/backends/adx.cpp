/*
 * Runs the shared loop templates on Fe64 by converting at both ends: points go from Fe to radix
 * 2^64, the loop stays in that field throughout, and the result returns by the reverse path. The
 * base tables are converted at compile time, so a call converts only its own points and result.
 */
#include "ed25519/backends/adx.hpp"

#include "ed25519/field/field64.hpp"
#include "ed25519/group/base_table.hpp"
#include "ed25519/group/pinned_loop.hpp"
#include "ed25519/group/scalarmult_loop.hpp"

namespace vorn::ed25519::adx {
namespace {

using Point64 = BasicPoint<Fe64>;

// From the portable field, by way of radix 2^51 (for nothing where Fe is radix 2^51).
constexpr Fe64 to_radix64(const Fe& f) { return fe64_from_fe(fe51_from_fe(f)); }
constexpr Fe to_portable(const Fe64& f) { return fe_from_fe51(fe_from_fe64(f)); }

constexpr BasicAffineCachedPoint<Fe64> to_radix64(const AffineCachedPoint& e) {
  return {to_radix64(e.YplusX), to_radix64(e.YminusX), to_radix64(e.T2d)};
}

// The base tables of base_table.hpp, converted by the compiler.
constexpr loop::BaseTable<Fe64> to_radix64(const loop::BaseTable<Fe>& table) {
  // Entry i stays entry i, so digits recoded for the portable table select the same multiple here.
  loop::BaseTable<Fe64> out{};
  for (std::size_t i = 0; i < table.size(); ++i) out[i] = to_radix64(table[i]);
  return out;
}
constexpr loop::BaseTable<Fe64> BASE_ODD_MULTIPLES_64 = to_radix64(BASE_ODD_MULTIPLES);
constexpr loop::BaseTable<Fe64> BASE128_ODD_MULTIPLES_64 = to_radix64(BASE128_ODD_MULTIPLES);

Point64 to_radix64(const Point& p) { return {to_radix64(p.X), to_radix64(p.Y), to_radix64(p.Z), to_radix64(p.T)}; }

Point to_portable(const Point64& p) { return {to_portable(p.X), to_portable(p.Y), to_portable(p.Z), to_portable(p.T)}; }

}  // namespace

// Flattened, as in scalarmult.cpp: the field operations are inlined into the loops.
[[gnu::flatten]] ProjectivePoint double_scalarmult_vartime(const ScalarBytes& a, const Point& p,
                                                           const ScalarBytes& b) {
  // The two window widths decide which multiples the digits name, so each must match its table:
  // loop::P_WINDOW the one made from p, BASE_WINDOW the constant BASE_ODD_MULTIPLES_64.
  const BasicProjectivePoint<Fe64> r =
      loop::double_scalarmult(sc_signed_digits(a, loop::P_WINDOW), to_radix64(p), sc_signed_digits(b, BASE_WINDOW),
                              BASE_ODD_MULTIPLES_64);
  return {to_portable(r.X), to_portable(r.Y), to_portable(r.Z)};
}

[[gnu::flatten]] bool split_sum_is_neutral(const SignedDigits& a, const Point& p, const SignedDigits& b, const Point& q,
                                           const SignedDigits& c, const SignedDigits& d) {
  // c is read against the multiples of B and d against those of B' = [2^128]B; exchanging the last
  // two tables would compute a different sum.
  return loop::split_sum_is_neutral(a, to_radix64(p), b, to_radix64(q), c, d, BASE_ODD_MULTIPLES_64,
                                    BASE128_ODD_MULTIPLES_64);
}

[[gnu::flatten]] ProjectivePoint pinned_sum(const PinnedKey& key, const PinnedDigits& a, const PinnedDigits& b) {
  // The key is passed on unconverted, unlike the points above; only the sum has to come back to
  // the portable field.
  const BasicProjectivePoint<Fe64> r = pinned_loop::sum<Fe64>(key, a, b);
  return {to_portable(r.X), to_portable(r.Y), to_portable(r.Z)};
}

[[gnu::flatten]] std::array<std::optional<Point>, 2> decode_two(std::span<const std::uint8_t, 32> first,
                                                                std::span<const std::uint8_t, 32> second) {
  const auto decoded = point_detail::decode_two<Fe64>(first, second);
  // Both slots start empty and each is filled only if its own encoding decoded, so a bad first
  // encoding does not discard the second point.
  std::array<std::optional<Point>, 2> out;
  for (int i = 0; i < 2; ++i)
    if (decoded[i]) out[i] = to_portable(*decoded[i]);
  return out;
}

}  // namespace vorn::ed25519::adx
