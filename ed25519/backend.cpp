/*
 * Sends the double-scalar multiplication to the vector code or to the portable loops. Availability
 * is probed once and the selection is built on it; the multiplication takes the backend as an
 * argument and does not check it, so callers pass one that backend_available accepts. The
 * neutral-element check runs the portable loops whichever backend is named.
 */
#include "ed25519/backend.hpp"

#include "ed25519/base_table.hpp"
#include "ed25519/cpu_features.hpp"
#include "ed25519/scalarmult.hpp"
#ifdef VORN_ED25519_IFMA
#include "ed25519/ifma.hpp"
#endif

namespace vorn::ed25519 {

std::string_view backend_name(Backend backend) { return backend == Backend::Ifma ? "avx512-ifma" : "portable"; }

bool backend_available(Backend backend) {
  if (backend == Backend::Portable) return true;
#ifdef VORN_ED25519_IFMA
  static const bool runs = cpu_runs_avx512_ifma();
  return runs;
#else
  return false;
#endif
}

Backend selected_backend() {
  static const Backend chosen = backend_available(Backend::Ifma) ? Backend::Ifma : Backend::Portable;
  return chosen;
}

ProjectivePoint double_scalarmult_on(Backend backend, const ScalarBytes& a, const Point& p, const ScalarBytes& b) {
#ifdef VORN_ED25519_IFMA
  if (backend == Backend::Ifma) {
    // Each window width has to match the table its digits index: P_WINDOW for the multiples of p,
    // BASE_WINDOW for those of the base point.
    const auto a_digits = sc_signed_digits(a, ifma::P_WINDOW);
    const auto b_digits = sc_signed_digits(b, BASE_WINDOW);
    ifma::PointLimbs in{}, out{};
    const Fe* coordinates[4] = {&p.X, &p.Y, &p.Z, &p.T};
    for (int c = 0; c < 4; ++c)
      for (int k = 0; k < 5; ++k) in[c][k] = coordinates[c]->v[k];
    ifma::double_scalarmult_vartime(a_digits.data(), in, b_digits.data(), out);
    // out[3], the T coordinate, is dropped: the result is projective and keeps X, Y and Z.
    ProjectivePoint r{};
    for (int k = 0; k < 5; ++k) {
      r.X.v[k] = out[0][k];
      r.Y.v[k] = out[1][k];
      r.Z.v[k] = out[2][k];
    }
    return r;
  }
#endif
  (void)backend;
  return ge_double_scalarmult_vartime(a, p, b);
}

bool split_sum_is_neutral_on(Backend backend, const SignedDigits& a, const Point& p, const SignedDigits& b,
                             const Point& q, const SignedDigits& c, const SignedDigits& d) {
  (void)backend;
  return ge_split_sum_is_neutral(a, p, b, q, c, d);
}

}  // namespace vorn::ed25519
