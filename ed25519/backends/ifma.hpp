// The AVX-512 IFMA backend. Its translation unit alone is compiled for that
// target, so this interface passes plain limbs: no inline function is shared
// between code built for different targets. Call only where
// cpu_runs_avx512_ifma() is true.
//
// Field elements are five limbs in radix 2^51 (as Fe), each below 2^52, in
// and out; a point is four of them, X, Y, Z, T in that order.
#pragma once

#include <cstdint>

#include "ed25519/scalar/scalar.hpp"

namespace vorn::ed25519::ifma {

// Window of the signed digits of a (odd multiples of P built per call).
inline constexpr int P_WINDOW = 5;

// The base tables hold every multiple of B and B' up to BASE_DIGIT_MAX, odd
// and even: digits of B and B' may be any value up to it in size, so that
// sc_digits_on_slots_two with window BASE_SLOT_WINDOW can move them onto bits
// where the other side adds anyway.
inline constexpr int BASE_SLOT_WINDOW = 8;
inline constexpr int BASE_DIGIT_MAX = 1 << (BASE_SLOT_WINDOW - 1);  // 128

using Limbs = std::uint64_t[5];
using PointLimbs = std::uint64_t[4][5];

// [a]P + [b]B from signed digits (sc_signed_digits: a with window P_WINDOW; b
// with every digit at most BASE_DIGIT_MAX in size, as window BASE_SLOT_WINDOW
// gives) and P in extended coordinates; the result is extended too.
void double_scalarmult_vartime(const Digit a_digits[256], const PointLimbs& p, const Digit b_digits[256],
                               PointLimbs& out);

// The two sides of the half-length check, run together in the two halves of
// each vector: lower = [a]P + [c]B and upper = -([b]Q + [d]B'), B' = [2^128]B,
// from signed digits (a and b with window P_WINDOW, c and d as below)
// and P, Q in extended coordinates. [a]P + [b]Q + [c]B + [d]B' is the neutral
// element exactly when the two are the same point. Both come out extended.
// The digits of c and d may be even: from -BASE_DIGIT_MAX to BASE_DIGIT_MAX - 1,
// as sc_digits_on_slots_two stores them (the loop reads every digit as a byte).
void split_sides_vartime(const Digit a_digits[256], const PointLimbs& p, const Digit b_digits[256],
                         const PointLimbs& q, const Digit c_digits[256], const Digit d_digits[256],
                         PointLimbs& lower, PointLimbs& upper);

// The two sums of the pinned key's check side by side (group/pinned.hpp):
// lower = the entries of the -A table for the digits a, upper = those of the
// B table for b, PINNED_POSITIONS digits each; both extended. Their sum is
// [a](-A) + [b]B.
void pinned_sides(const std::int8_t* a, const std::uint64_t* neg_a, const std::int8_t* b, const std::uint64_t* base,
                  PointLimbs& lower, PointLimbs& upper);

// For two pairs (u, v), side by side in the lanes: the candidate root
// x = u v^3 (u v^7)^((p - 5) / 8) of u / v and v x^2, which is u when x is a
// root, -u when x sqrt(-1) is, and neither when u / v is no square. Limbs
// below 2^52 in and out.
void sqrt_ratio_candidates(const Limbs (&u)[2], const Limbs (&v)[2], Limbs (&x)[2], Limbs (&vxx)[2]);

// For benchmarks and tests: n doublings, or n additions of q, one after the
// other from p, as the loop of two_sides chains them; extended in and out.
void chained_doublings(const PointLimbs& p, int n, PointLimbs& out);
void chained_additions(const PointLimbs& p, const PointLimbs& q, int n, PointLimbs& out);

// The building blocks, lane by lane, for tests: a^((p - 5) / 8), four products or squares,
// and point doubling and addition (q given in extended coordinates).
void pow22523_lanes(const PointLimbs& a, PointLimbs& out);
void mul_lanes(const PointLimbs& a, const PointLimbs& b, PointLimbs& out);
void square_lanes(const PointLimbs& a, PointLimbs& out);
void double_point(const PointLimbs& p, PointLimbs& out);
void add_point(const PointLimbs& p, const PointLimbs& q, bool subtract, PointLimbs& out);

}  // namespace vorn::ed25519::ifma
