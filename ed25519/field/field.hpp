// The portable backend's field, Fe: radix 2^51 (field51.hpp) where the
// compiler has unsigned __int128, radix 2^25.5 (field25.hpp) where it has not
// (i686, armhf) or where the build asks for it (the CMake option
// VORN_DELTA_ED25519_RADIX_25_5 defines VORN_ED25519_RADIX_25_5 for the library
// and everything built on it). Radix 2^25.5 is always compiled in, so that its
// tests run in every build.
//
// The x86-64 backends keep radix 2^51 whatever Fe is (the IFMA lanes hold its
// limbs, and the radix-2^64 constants come from it); fe51_from_fe and
// fe_from_fe51 convert at their edges, for nothing where Fe is Fe51.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <type_traits>

#include "ed25519/field/field25.hpp"
#include "ed25519/field/field_common.hpp"
#ifdef __SIZEOF_INT128__
#include "ed25519/field/field51.hpp"
#endif

namespace vorn::ed25519 {

#if !defined(__SIZEOF_INT128__) || defined(VORN_ED25519_RADIX_25_5)
using Fe = Fe25;
constexpr Fe fe_small(std::uint64_t n) { return fe25_small(static_cast<std::uint32_t>(n)); }  // n < 2^26
#else
using Fe = Fe51;
constexpr Fe fe_small(std::uint64_t n) { return fe51_small(n); }  // n < 2^51
#endif

// For the tests and the benchmark, which say which field they measured.
inline constexpr bool FE_IS_RADIX_25_5 = std::is_same_v<Fe, Fe25>;

inline constexpr Fe FE_ZERO = FieldTraits<Fe>::ZERO;
inline constexpr Fe FE_ONE = FieldTraits<Fe>::ONE;
inline constexpr Fe FE_D = FieldTraits<Fe>::D;
inline constexpr Fe FE_D2 = FieldTraits<Fe>::D2;
inline constexpr Fe FE_SQRT_M1 = FieldTraits<Fe>::SQRT_M1;

// The low 255 bits, little-endian; bit 255 is ignored and values >= p are kept.
constexpr Fe fe_from_bytes(std::span<const std::uint8_t, 32> s) { return FieldTraits<Fe>::from_bytes(s); }

// fe_invert in variable time, for public values only (invert.cpp).
[[nodiscard]] Fe fe_invert_vartime(const Fe& a);

using SqrtRatio = BasicSqrtRatio<Fe>;

constexpr SqrtRatio fe_sqrt_ratio(const Fe& u, const Fe& v) { return fe_sqrt_ratio_each<Fe, 1>({u}, {v})[0]; }

#ifdef __SIZEOF_INT128__
// Radix 2^25.5 and radix 2^51 place limbs 2i and 2i + 1 of the one at bits 51 i
// and 51 i + 26, where limb i of the other starts: the two convert limb pair by limb.
constexpr Fe51 fe51_from_fe25(const Fe25& a) {
  Fe51 r{};
  for (int i = 0; i < 5; ++i) r.v[i] = a.v[2 * i] + (std::uint64_t{a.v[2 * i + 1]} << 26);
  return fe_carry(r);  // limbs < 2^58 in, tight out
}

// Carried in radix 2^51 (limbs below 2^51 + 2^19), then split: limbs below
// 2^26 and at most 2^25, tight in radix 2^25.5.
constexpr Fe25 fe25_from_fe51(const Fe51& a) {
  const Fe51 t = fe_carry(a);
  Fe25 r{};
  for (int i = 0; i < 5; ++i) {
    r.v[2 * i] = static_cast<std::uint32_t>(t.v[i] & ((std::uint64_t{1} << 26) - 1));
    r.v[2 * i + 1] = static_cast<std::uint32_t>(t.v[i] >> 26);
  }
  return r;
}

constexpr Fe51 fe51_from_fe(const Fe51& a) { return a; }
constexpr Fe51 fe51_from_fe(const Fe25& a) { return fe51_from_fe25(a); }
#ifdef VORN_ED25519_RADIX_25_5
constexpr Fe fe_from_fe51(const Fe51& a) { return fe25_from_fe51(a); }
#else
constexpr Fe fe_from_fe51(const Fe51& a) { return a; }
#endif
#endif

}  // namespace vorn::ed25519
