// What every representation of GF(2^255 - 19) shares: the exponentiation
// chains (inversion, (p - 5) / 8, square roots) and the curve constants, as
// templates over the field type. A field type brings the overloaded fe_*
// functions (fe_mul, fe_sq, fe_sq_in_chain, fe_neg, fe_equal, fe_is_negative,
// ...) and a FieldTraits specialisation; radix 2^51 (field51.hpp), radix
// 2^25.5 (field25.hpp) and radix 2^64 (field64.hpp) do.
#pragma once

#include <array>
#include <cstddef>

namespace vorn::ed25519 {

// What the code generic over the field (points, decoding, the loops) needs
// besides the overloaded fe_* functions: its constants and byte decoding.
template <typename F>
struct FieldTraits;

namespace field_detail {
// Elementwise over N independent elements: the steps of the chains are
// interleaved, so their products overlap where one chain alone would wait.
template <typename F, std::size_t N>
using Fes = std::array<F, N>;

template <typename F, std::size_t N>
constexpr Fes<F, N> mul_each(const Fes<F, N>& a, const Fes<F, N>& b) {
  Fes<F, N> r{};
  for (std::size_t i = 0; i < N; ++i) r[i] = fe_mul(a[i], b[i]);
  return r;
}

template <typename F, std::size_t N>
constexpr Fes<F, N> sq_n_each(Fes<F, N> a, int n) {
  if constexpr (N == 2) {
    // Two named values, not an array indexed in the loop: GCC then keeps both
    // chains in registers instead of storing every square and loading it back.
    F x = a[0], y = a[1];
    for (int k = 0; k < n; ++k) {
      x = fe_sq_in_chain(x);
      y = fe_sq_in_chain(y);
    }
    return {x, y};
  } else {
    for (int k = 0; k < n; ++k)
      for (std::size_t i = 0; i < N; ++i) a[i] = fe_sq_in_chain(a[i]);
    return a;
  }
}

// a^(2^250 - 1) and a^11, the common start of inversion and square roots.
template <typename F, std::size_t N>
struct PowPrefix {
  Fes<F, N> pow_2_250_1;
  Fes<F, N> pow_11;
};
template <typename F, std::size_t N>
constexpr PowPrefix<F, N> pow_2_250_1(const Fes<F, N>& a) {
  const Fes<F, N> a2 = sq_n_each(a, 1);
  const Fes<F, N> a9 = mul_each(sq_n_each(a2, 2), a);
  const Fes<F, N> a11 = mul_each(a9, a2);
  const Fes<F, N> e5 = mul_each(sq_n_each(a11, 1), a9);          // 2^5 - 1
  const Fes<F, N> e10 = mul_each(sq_n_each(e5, 5), e5);          // 2^10 - 1
  const Fes<F, N> e20 = mul_each(sq_n_each(e10, 10), e10);       // 2^20 - 1
  const Fes<F, N> e40 = mul_each(sq_n_each(e20, 20), e20);       // 2^40 - 1
  const Fes<F, N> e50 = mul_each(sq_n_each(e40, 10), e10);       // 2^50 - 1
  const Fes<F, N> e100 = mul_each(sq_n_each(e50, 50), e50);      // 2^100 - 1
  const Fes<F, N> e200 = mul_each(sq_n_each(e100, 100), e100);
  const Fes<F, N> e250 = mul_each(sq_n_each(e200, 50), e50);
  return {e250, a11};
}

// a^(p - 2) = a^(2^255 - 21), so 0 maps to 0.
template <typename F>
constexpr F invert_by_powering(const F& a) {
  const auto pre = pow_2_250_1<F, 1>({a});
  return fe_mul(sq_n_each<F, 1>(pre.pow_2_250_1, 5)[0], pre.pow_11[0]);
}
}  // namespace field_detail

// a^((p - 5) / 8) = a^(2^252 - 3), for each of N elements.
template <typename F, std::size_t N>
constexpr std::array<F, N> fe_pow22523_each(const std::array<F, N>& a) {
  return field_detail::mul_each(field_detail::sq_n_each(field_detail::pow_2_250_1(a).pow_2_250_1, 2), a);
}

namespace field_detail {
// The curve's constants in any field, from the small integers 2, 121665 and
// 121666 given in it; each field's FieldTraits holds the results.
template <typename F>
struct CurveConstants {
  F d, d2, sqrt_m1;
};
template <typename F>
constexpr CurveConstants<F> curve_constants(const F& two, const F& n121665, const F& n121666) {
  // d = -121665 / 121666
  const F d = fe_mul(fe_neg(n121665), invert_by_powering(n121666));
  // sqrt(-1) = 2^((p - 1) / 4), as 2 is not a square mod p; (p - 1) / 4 = 2 (2^252 - 3) + 1.
  const F sqrt_m1 = fe_carry(fe_mul(fe_sq(fe_pow22523_each<F, 1>({two})[0]), two));
  return {d, fe_carry(fe_add(d, d)), sqrt_m1};
}
}  // namespace field_detail

template <typename F>
struct BasicSqrtRatio {
  bool is_square;
  F root;  // the non-negative root when is_square
};

// The root of u / v from the candidate x = u v^3 (u v^7)^((p - 5) / 8) and
// vx2 = v x^2, which is u or -u when u / v is a square; the non-negative one.
template <typename F>
constexpr BasicSqrtRatio<F> fe_sqrt_ratio_from_candidate(const F& u, const F& vx2, F x) {
  if (fe_equal(vx2, u)) {
    // x is a root
  } else if (fe_equal(vx2, fe_neg(u))) {
    x = fe_mul(x, FieldTraits<F>::SQRT_M1);
  } else {
    return {false, FieldTraits<F>::ZERO};
  }
  if (fe_is_negative(x)) x = fe_neg(x);
  return {true, x};
}

// Square roots of u_i / v_i for v_i != 0 (u = 0 counts as a square with
// root 0); for v_i = 0 reports a square only when u_i = 0. The N
// exponentiations run interleaved.
template <typename F, std::size_t N>
constexpr std::array<BasicSqrtRatio<F>, N> fe_sqrt_ratio_each(const std::array<F, N>& u, const std::array<F, N>& v) {
  std::array<F, N> v3{}, uv7{};
  for (std::size_t i = 0; i < N; ++i) {
    v3[i] = fe_mul(fe_sq(v[i]), v[i]);
    uv7[i] = fe_mul(u[i], fe_mul(fe_sq(v3[i]), v[i]));
  }
  const std::array<F, N> pow = fe_pow22523_each(uv7);
  std::array<BasicSqrtRatio<F>, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    const F x = fe_mul(fe_mul(u[i], v3[i]), pow[i]);
    out[i] = fe_sqrt_ratio_from_candidate(u[i], fe_mul(v[i], fe_sq(x)), x);
  }
  return out;
}

}  // namespace vorn::ed25519
