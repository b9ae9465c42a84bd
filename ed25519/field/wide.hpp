// 128-bit integers for the scalar, split and inversion code, which multiply
// 64-bit words. Where the compiler has a 128-bit type, u128 and i128 are that
// type, so 64-bit builds compile to what they always did; elsewhere (i686,
// armhf) they are PortableU128 and PortableI128, two words each, with the
// products made of 32x32->64-bit ones. Both pairs are defined on every
// target, so the tests compare the portable one with the builtin one where
// that exists.
#pragma once

#include <cstdint>

namespace vorn::ed25519::wide {

struct PortableU128;
struct PortableI128;

namespace wide_detail {
using u64 = std::uint64_t;

// The full product of two 64-bit words, from four 32x32->64-bit products.
struct Product {
  u64 lo, hi;
};
constexpr Product mul_64x64(u64 a, u64 b) {
  const u64 a0 = a & 0xffffffffU, a1 = a >> 32, b0 = b & 0xffffffffU, b1 = b >> 32;
  const u64 p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  // Below 3 (2^32 - 1) + 2^32: no carry is lost.
  const u64 mid = (p00 >> 32) + (p01 & 0xffffffffU) + (p10 & 0xffffffffU);
  return {(mid << 32) | (p00 & 0xffffffffU), p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32)};
}
}  // namespace wide_detail

// Unsigned arithmetic modulo 2^128 on a pair of words; shifts take 0..127.
struct PortableU128 {
  std::uint64_t lo = 0, hi = 0;

  constexpr PortableU128() = default;
  constexpr PortableU128(std::uint64_t low) : lo(low) {}  // NOLINT: converts as the builtin type does
  constexpr PortableU128(std::uint64_t low, std::uint64_t high) : lo(low), hi(high) {}

  explicit constexpr operator std::uint64_t() const { return lo; }

  friend constexpr PortableU128 operator+(PortableU128 a, PortableU128 b) {
    const std::uint64_t low = a.lo + b.lo;
    return {low, a.hi + b.hi + (low < a.lo ? 1U : 0U)};
  }
  friend constexpr PortableU128 operator-(PortableU128 a, PortableU128 b) {
    return {a.lo - b.lo, a.hi - b.hi - (a.lo < b.lo ? 1U : 0U)};
  }
  friend constexpr PortableU128 operator*(PortableU128 a, PortableU128 b) {
    const wide_detail::Product low = wide_detail::mul_64x64(a.lo, b.lo);
    return {low.lo, low.hi + a.lo * b.hi + a.hi * b.lo};
  }
  friend constexpr PortableU128 operator<<(PortableU128 a, int n) {
    if (n == 0) return a;
    if (n >= 64) return {0, a.lo << (n - 64)};
    return {a.lo << n, (a.hi << n) | (a.lo >> (64 - n))};
  }
  friend constexpr PortableU128 operator>>(PortableU128 a, int n) {
    if (n == 0) return a;
    if (n >= 64) return {a.hi >> (n - 64), 0};
    return {(a.lo >> n) | (a.hi << (64 - n)), a.hi >> n};
  }
  friend constexpr PortableU128 operator&(PortableU128 a, PortableU128 b) { return {a.lo & b.lo, a.hi & b.hi}; }
  friend constexpr PortableU128 operator|(PortableU128 a, PortableU128 b) { return {a.lo | b.lo, a.hi | b.hi}; }
  friend constexpr bool operator==(PortableU128 a, PortableU128 b) { return a.lo == b.lo && a.hi == b.hi; }
  friend constexpr bool operator<(PortableU128 a, PortableU128 b) {
    return a.hi != b.hi ? a.hi < b.hi : a.lo < b.lo;
  }
  constexpr PortableU128& operator+=(PortableU128 b) { return *this = *this + b; }
  constexpr PortableU128& operator>>=(int n) { return *this = *this >> n; }
};

// Two's complement modulo 2^128: the low 128 bits of sums and products are
// those of the unsigned pair; only the right shift and the widening differ.
struct PortableI128 {
  PortableU128 bits;

  constexpr PortableI128() = default;
  constexpr PortableI128(std::int64_t v)  // NOLINT: converts as the builtin type does
      : bits(static_cast<std::uint64_t>(v), v < 0 ? ~std::uint64_t{0} : 0) {}

  explicit constexpr operator std::int64_t() const { return static_cast<std::int64_t>(bits.lo); }
  explicit constexpr operator std::uint64_t() const { return bits.lo; }

  friend constexpr PortableI128 operator+(PortableI128 a, PortableI128 b) { return from_bits(a.bits + b.bits); }
  friend constexpr PortableI128 operator*(PortableI128 a, PortableI128 b) { return from_bits(a.bits * b.bits); }
  // Arithmetic: the sign fills from the left, as GCC and Clang shift the builtin type.
  friend constexpr PortableI128 operator>>(PortableI128 a, int n) {
    const std::uint64_t fill = static_cast<std::int64_t>(a.bits.hi) < 0 ? ~std::uint64_t{0} : 0;
    PortableU128 r = a.bits >> n;
    if (n >= 64) {
      r.hi = fill;
      if (n > 64) r.lo |= fill << (128 - n);
    } else if (n > 0) {
      r.hi |= fill << (64 - n);
    }
    return from_bits(r);
  }
  friend constexpr bool operator==(PortableI128 a, PortableI128 b) { return a.bits == b.bits; }
  constexpr PortableI128& operator+=(PortableI128 b) { return *this = *this + b; }
  constexpr PortableI128& operator>>=(int n) { return *this = *this >> n; }

  static constexpr PortableI128 from_bits(PortableU128 b) {
    PortableI128 r;
    r.bits = b;
    return r;
  }
};

#ifdef __SIZEOF_INT128__
__extension__ typedef unsigned __int128 u128;
__extension__ typedef __int128 i128;
#else
using u128 = PortableU128;
using i128 = PortableI128;
#endif

}  // namespace vorn::ed25519::wide
