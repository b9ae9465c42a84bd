/*
 * Picks a backend from build flags, CPUID, XCR0 and an environment variable, then routes each
 * group operation to it. Selection happens once; the _on functions take the backend as an argument
 * and do not check that it can run, falling through to the portable code when no compiled branch
 * matches. The IFMA branches convert points to radix-2^51 limbs on the way in and back to Fe on
 * the way out, while the radix-2^64 functions take and return portable points themselves.
 */
#include "ed25519/backends/backend.hpp"

#include <cstdlib>

#include "ed25519/backends/cpu_features.hpp"
#include "ed25519/group/base_table.hpp"
#include "ed25519/group/scalarmult.hpp"
#ifdef VORN_ED25519_IFMA
#include "ed25519/backends/ifma.hpp"
#endif
#ifdef VORN_ED25519_ADX
#include "ed25519/backends/adx.hpp"
#endif

namespace vorn::ed25519 {

// These are the spellings parse_backend_request accepts, so a printed name can be put in the
// environment variable to ask for that backend.
std::string_view backend_name(Backend backend) {
  switch (backend) {
    case Backend::Ifma:
      return "avx512-ifma";
    case Backend::Adx:
      return "x86-64-adx";
    case Backend::Portable:
      break;
  }
  return "portable";
}

bool backend_built(Backend backend) {
  switch (backend) {
    case Backend::Ifma:
#ifdef VORN_ED25519_IFMA
      return true;
#else
      return false;
#endif
    case Backend::Adx:
#ifdef VORN_ED25519_ADX
      return true;
#else
      return false;
#endif
    case Backend::Portable:
      break;
  }
  return true;
}

bool backend_available(Backend backend) {
  if (!backend_built(backend)) return false;
  // Each backend has its own cached probe, run on the first question about it; one shared static
  // would answer for whichever backend was asked about first.
  if (backend == Backend::Adx) {
    static const bool adx_runs = cpu_runs_bmi2_adx();
    return adx_runs;
  }
  if (backend == Backend::Portable) return true;
#ifdef VORN_ED25519_IFMA_EMULATED
  // choose_backend still consults CPUID, so on a CPU without AVX-512 the emulation is available by
  // name but is not selected.
  return true;  // the emulation runs anywhere
#endif
  static const bool ifma_runs = cpu_runs_avx512_ifma();
  return ifma_runs;
}

BackendRequest parse_backend_request(const char* value) {
  // getenv gives null for an unset variable, and a string_view must not be built from null.
  if (value == nullptr) return BackendRequest::Auto;
  const std::string_view v(value);
  if (v == "portable") return BackendRequest::Portable;
  if (v == "avx512-ifma") return BackendRequest::Ifma;
  if (v == "x86-64-adx") return BackendRequest::Adx;
  return BackendRequest::Auto;
}

Backend choose_backend(const CpuidWords& cpuid, const std::function<std::uint64_t()>& read_xcr0,
                       BackendRequest request) {
  // Auto and Ifma coincide while IFMA is the fastest backend.
  if (request == BackendRequest::Portable) return Backend::Portable;
  // The order of the tests matters: the feature check, which may execute xgetbv, is reached only
  // if the build has the backend and the request allows it.
  if (request != BackendRequest::Adx && backend_built(Backend::Ifma) && runs_avx512_ifma(cpuid, read_xcr0))
    return Backend::Ifma;
  // A request for IFMA also arrives here when IFMA cannot run: with BMI2 and ADX present it gets
  // Adx, without them Portable.
  if (backend_built(Backend::Adx) && runs_bmi2_adx(cpuid)) return Backend::Adx;
  return Backend::Portable;
}

Backend selected_backend() {
  static const Backend chosen =
      choose_backend(read_cpuid(), read_xcr0, parse_backend_request(std::getenv(BACKEND_VARIABLE)));
  return chosen;
}

#ifdef VORN_ED25519_IFMA
namespace {

// A struct around the array, because a function cannot return an array by value.
struct Limbs {
  ifma::PointLimbs v;
};

// The IFMA lanes hold radix-2^51 limbs, whatever the portable field is.
Limbs to_limbs(const Point& p) {
  Limbs limbs{};
  const Fe* coordinates[4] = {&p.X, &p.Y, &p.Z, &p.T};
  for (int c = 0; c < 4; ++c) {
    const Fe51 f = fe51_from_fe(*coordinates[c]);
    for (int k = 0; k < 5; ++k) limbs.v[c][k] = f.v[k];
  }
  return limbs;
}

// The limbs come from ifma.cpp after a carry, so they are below 2^52 but not necessarily fully
// reduced.
Fe to_fe(const std::uint64_t (&limbs)[5]) {
  Fe51 f{};
  for (int k = 0; k < 5; ++k) f.v[k] = limbs[k];
  return fe_from_fe51(f);
}

Point to_point(const ifma::PointLimbs& p) { return {to_fe(p[0]), to_fe(p[1]), to_fe(p[2]), to_fe(p[3])}; }

}  // namespace
#endif

std::array<std::optional<Point>, 2> ge_decode_two_in_lanes(std::span<const std::uint8_t, 32> first,
                                                           std::span<const std::uint8_t, 32> second) {
#ifdef VORN_ED25519_IFMA
  // y, u = y^2 - 1 and v = d y^2 + 1 as ge_decode makes them; the
  // exponentiations in the vector; then the root chosen as fe_sqrt_ratio_each chooses it.
  const std::span<const std::uint8_t, 32> bytes[2] = {first, second};
  Fe y[2], u[2];
  ifma::Limbs u_limbs[2], v_limbs[2], x_limbs[2], vxx_limbs[2];
  for (int i = 0; i < 2; ++i) {
    y[i] = fe_from_bytes(bytes[i]);
    const Fe yy = fe_sq(y[i]);
    u[i] = fe_sub(yy, FE_ONE);
    const Fe v = fe_add(fe_mul(FE_D, yy), FE_ONE);
    const Fe51 u51 = fe51_from_fe(u[i]), v51 = fe51_from_fe(v);
    for (int k = 0; k < 5; ++k) {
      u_limbs[i][k] = u51.v[k];
      v_limbs[i][k] = v51.v[k];
    }
  }
  // For each i this gives the candidate x = u v^3 (u v^7)^((p-5)/8) together with v x^2. If u/v is
  // a square, v x^2 is u or -u, and in the second case x still lacks a factor sqrt(-1); any other
  // value means there is no root.
  ifma::sqrt_ratio_candidates(u_limbs, v_limbs, x_limbs, vxx_limbs);
  std::array<std::optional<Point>, 2> out;
  for (int i = 0; i < 2; ++i) {
    const SqrtRatio root = fe_sqrt_ratio_from_candidate(u[i], to_fe(vxx_limbs[i]), to_fe(x_limbs[i]));
    // The slot stays empty and the loop goes on, so the other encoding is still decoded.
    if (!root.is_square) continue;
    // The root whose sign is bit 255; negating a zero x leaves it zero.
    out[i] = ge_from_affine((bytes[i][31] & 0x80) != 0 ? fe_neg(root.root) : root.root, y[i]);
  }
  return out;
#else
  return ge_decode_two(first, second);
#endif
}

DecodeRoute choose_decode_route(Backend backend, const CpuidWords& cpuid) {
  switch (backend) {
    // No CPUID test is needed: a machine that runs this backend has the instructions its decoding
    // uses.
    case Backend::Adx:
      return DecodeRoute::Radix64;
    case Backend::Ifma:
      // Every CPU with IFMA so far has BMI2 and ADX: on Zen 5 the radix-2^64
      // chains take both roots in 6.5k cycles, the IFMA lanes in 8.7k.
      return backend_built(Backend::Adx) && runs_bmi2_adx(cpuid) ? DecodeRoute::Radix64 : DecodeRoute::IfmaLanes;
    case Backend::Portable:
      break;
  }
  return DecodeRoute::Portable;
}

std::array<std::optional<Point>, 2> ge_decode_two_on(Backend backend, std::span<const std::uint8_t, 32> first,
                                                     std::span<const std::uint8_t, 32> second) {
  // Kept across calls, because CPUID is a slow, serializing instruction and this runs for every
  // pair decoded.
  static const CpuidWords cpuid = read_cpuid();
  switch (choose_decode_route(backend, cpuid)) {
    case DecodeRoute::Radix64:
#ifdef VORN_ED25519_ADX
      return adx::decode_two(first, second);
#else
      break;  // never chosen without the radix-2^64 backend
#endif
    case DecodeRoute::IfmaLanes:
      return ge_decode_two_in_lanes(first, second);
    case DecodeRoute::Portable:
      break;
  }
  return ge_decode_two(first, second);
}

ProjectivePoint double_scalarmult_on(Backend backend, const ScalarBytes& a, const Point& p, const ScalarBytes& b) {
#ifdef VORN_ED25519_ADX
  if (backend == Backend::Adx) return adx::double_scalarmult_vartime(a, p, b);
#endif
#ifdef VORN_ED25519_IFMA
  if (backend == Backend::Ifma) {
    const auto a_digits = sc_signed_digits(a, ifma::P_WINDOW);
    // The IFMA base table holds every multiple up to BASE_DIGIT_MAX, not just the odd ones, so its
    // digits are recoded with a window of its own.
    const auto b_digits = sc_signed_digits(b, ifma::BASE_SLOT_WINDOW);
    ifma::PointLimbs out{};
    ifma::double_scalarmult_vartime(a_digits.data(), to_limbs(p).v, b_digits.data(), out);
    return {to_fe(out[0]), to_fe(out[1]), to_fe(out[2])};
  }
#endif
  (void)backend;
  return ge_double_scalarmult_vartime(a, p, b);
}

ProjectivePoint pinned_sum_on(Backend backend, const PinnedKey& key, const PinnedDigits& a, const PinnedDigits& b) {
#ifdef VORN_ED25519_ADX
  if (backend == Backend::Adx) return adx::pinned_sum(key, a, b);
#endif
#ifdef VORN_ED25519_IFMA
  if (backend == Backend::Ifma) {
    // lower gathers the entries of neg_a chosen by a, upper those of base chosen by b. One
    // portable addition joins them, and it needs T of both points, which is why to_point converts
    // all four coordinates.
    ifma::PointLimbs lower{}, upper{};
    ifma::pinned_sides(a.data(), key.neg_a, b.data(), key.base, lower, upper);
    return ge_to_projective(ge_add(to_point(lower), ge_to_cached(to_point(upper))));
  }
#endif
  (void)backend;
  return pinned_sum(key, a, b);
}

bool split_sum_is_neutral_on(Backend backend, const SignedDigits& a, const Point& p, const SignedDigits& b,
                             const Point& q, const SignedDigits& c, const SignedDigits& d) {
#ifdef VORN_ED25519_ADX
  if (backend == Backend::Adx) return adx::split_sum_is_neutral(a, p, b, q, c, d);
#endif
#ifdef VORN_ED25519_IFMA
  if (backend == Backend::Ifma) {
    // upper comes back already negated, as -([b]Q + [d]B'), so the whole sum is neutral exactly
    // when the two halves are equal and no final point addition is needed.
    ifma::PointLimbs lower{}, upper{};
    ifma::split_sides_vartime(a.data(), to_limbs(p).v, b.data(), to_limbs(q).v, c.data(), d.data(), lower, upper);
    // The sum is lower - upper. Z is never zero on this curve, so the two are
    // the same point exactly when X1 Z2 = X2 Z1 and Y1 Z2 = Y2 Z1 (fe_equal
    // compares fully reduced values).
    const Fe x1 = to_fe(lower[0]), y1 = to_fe(lower[1]), z1 = to_fe(lower[2]);
    const Fe x2 = to_fe(upper[0]), y2 = to_fe(upper[1]), z2 = to_fe(upper[2]);
    // Cross-multiplying avoids two inversions. Both comparisons are needed: (0, 1) and (0, -1)
    // agree in x, yet only the first is the neutral element.
    return fe_equal(fe_mul(x1, z2), fe_mul(x2, z1)) && fe_equal(fe_mul(y1, z2), fe_mul(y2, z1));
  }
#endif
  (void)backend;
  return ge_split_sum_is_neutral(a, p, b, q, c, d);
}

}  // namespace vorn::ed25519
