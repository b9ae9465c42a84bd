// Arithmetic modulo p = 2^255 - 19 in radix 2^64, for x86-64 with BMI2 and ADX.
//
// A field element is four 64-bit limbs, value = sum v[i] * 2^(64 i), and may be
// any value below 2^256: every operation accepts any such input and returns
// such a value congruent to the exact result. There is no headroom, so each
// addition and subtraction carries across the limbs; in exchange there are no
// limb bounds to track. Values are made canonical (below p) only when encoded,
// compared or sign-tested. Reduction uses 2^256 = 38 (mod p).
//
// Multiplication and squaring are inline asm: MULX leaves the flags alone,
// so the low halves of the products are summed on one carry chain (ADCX, CF)
// while the high halves are summed on another (ADOX, OF). The assembler needs
// no target flag for them, but they fault without BMI2 and ADX: call these
// only where cpu_runs_bmi2_adx() is true (the x86-64-adx backend).
//
// The last carry of each operation is rare (a wrap of limb 0 when 38 times a
// small number is added, about 2^-58 of the time for spread-out values) and
// runs on a branch. That makes the time depend on the values, which is fine
// here: this field serves verification only, where every input is public.
#pragma once

#include <immintrin.h>  // _addcarry_u64 and _subborrow_u64 (clang declares them only through this one)

#include <array>
#include <cstdint>
#include <span>

#include "ed25519/field/field.hpp"

namespace vorn::ed25519 {

struct Fe64 {
  std::uint64_t v[4];
};

inline constexpr Fe64 FE64_ZERO{{0, 0, 0, 0}};
inline constexpr Fe64 FE64_ONE{{1, 0, 0, 0}};

namespace field64_detail {
using u64 = std::uint64_t;
using carry_word = unsigned long long;  // what _addcarry_u64 writes

// r + 38 c for c <= 38, where r0 + 38 c has wrapped (r holds limb 0 after the
// wrap): the carry moves on through the limbs; if it leaves limb 3 (r was
// within 38 c of 2^256) it is worth 38 once more, and limb 0, now below 38 c,
// takes that without a carry. By value, so that the hot path keeps its limbs
// in registers.
[[gnu::cold, gnu::noinline]] inline Fe64 carry_past_limb0(Fe64 r) {
  if (++r.v[1] == 0 && ++r.v[2] == 0 && ++r.v[3] == 0) r.v[0] += 38;
  return r;
}

// r - 38 where r0 - 38 has wrapped: the borrow moves on; if it leaves limb 3
// (r was below 38) 2^256 was added, so 38 more comes off, from a limb 0 that
// is now at least 2^64 - 38.
[[gnu::cold, gnu::noinline]] inline Fe64 borrow_past_limb0(Fe64 r) {
  if (r.v[1]-- == 0 && r.v[2]-- == 0 && r.v[3]-- == 0) r.v[0] -= 38;
  return r;
}

// z0..z3 + 38 t for the top word t <= 38 of a reduced product (variable time).
[[gnu::always_inline]] inline Fe64 fold_top(u64 z0, u64 z1, u64 z2, u64 z3, u64 t) {
  const u64 fold = 38 * t;
  z0 += fold;
  if (z0 < fold) [[unlikely]]
    return carry_past_limb0(Fe64{{z0, z1, z2, z3}});
  return Fe64{{z0, z1, z2, z3}};
}
}  // namespace field64_detail

// a + b: a carry out of limb 3 is worth 38.
[[gnu::always_inline]] inline Fe64 fe_add(const Fe64& a, const Fe64& b) {
  using namespace field64_detail;
  carry_word r0, r1, r2, r3;
  unsigned char c = _addcarry_u64(0, a.v[0], b.v[0], &r0);
  c = _addcarry_u64(c, a.v[1], b.v[1], &r1);
  c = _addcarry_u64(c, a.v[2], b.v[2], &r2);
  c = _addcarry_u64(c, a.v[3], b.v[3], &r3);
  const u64 fold = -static_cast<u64>(c) & 38;  // no branch: c is 1 about half the time
  const Fe64 s{{r0 + fold, r1, r2, r3}};
  if (s.v[0] < fold) [[unlikely]]
    return carry_past_limb0(s);
  return s;
}

// a - b: a borrow out of limb 3 added 2^256, which is 38 too much.
[[gnu::always_inline]] inline Fe64 fe_sub(const Fe64& a, const Fe64& b) {
  using namespace field64_detail;
  carry_word r0, r1, r2, r3;
  unsigned char c = _subborrow_u64(0, a.v[0], b.v[0], &r0);
  c = _subborrow_u64(c, a.v[1], b.v[1], &r1);
  c = _subborrow_u64(c, a.v[2], b.v[2], &r2);
  c = _subborrow_u64(c, a.v[3], b.v[3], &r3);
  const u64 fold = -static_cast<u64>(c) & 38;
  const Fe64 s{{r0 - fold, r1, r2, r3}};
  if (r0 < fold) [[unlikely]]
    return borrow_past_limb0(s);
  return s;
}

// Every subtraction carries here: the loose form of radix 2^51 is the same operation.
[[gnu::always_inline]] inline Fe64 fe_sub_loose(const Fe64& a, const Fe64& b) { return fe_sub(a, b); }

[[gnu::always_inline]] inline Fe64 fe_neg(const Fe64& a) { return fe_sub(FE64_ZERO, a); }

// The 512-bit value z0..z7 reduced to 256 bits plus a top word: rdx = 38, then
// z0..z3 += 38 z4..z7 with the low halves on CF and the high halves on OF.
// 38 (2^256 - 1) + 2^256 - 1 < 39 * 2^256, so the top word, left in z4, is at
// most 38. Needs lo and hi as scratch; z7 is named by the caller.
#define VORN_FE64_REDUCE_TO_TOP(Z7)  \
  "movl $38, %%edx\n\t"              \
  "xorl %k[lo], %k[lo]\n\t"          \
  "mulxq %[z4], %[lo], %[hi]\n\t"    \
  "adcxq %[lo], %[z0]\n\t"           \
  "adoxq %[hi], %[z1]\n\t"           \
  "mulxq %[z5], %[lo], %[hi]\n\t"    \
  "adcxq %[lo], %[z1]\n\t"           \
  "adoxq %[hi], %[z2]\n\t"           \
  "mulxq %[z6], %[lo], %[hi]\n\t"    \
  "adcxq %[lo], %[z2]\n\t"           \
  "adoxq %[hi], %[z3]\n\t"           \
  "mulxq " Z7 ", %[lo], %[z4]\n\t"   \
  "adcxq %[lo], %[z3]\n\t"           \
  "movl $0, %k[hi]\n\t"              \
  "adoxq %[hi], %[z4]\n\t"           \
  "adcxq %[hi], %[z4]\n\t"

// The limbs of fe_mul's factors. Optimised, each limb is a memory operand of
// its own, addressed off the stack or a shared base register. Unoptimised,
// each such operand may take a register for its address, eight on top of the
// ten results, more than x86-64 has; then the limbs are read through the two
// addresses, and a's register serves as z7 once its last limb is read. Under
// AddressSanitizer clang runs out of registers even for two array operands when
// the factors are thread-local, so that form declares its reads with a memory
// clobber; its speed does not matter. Optimised, the addresses cost a lea per
// operand and a register: the x86-64-adx verify ran about 2% slower that way.
// ThreadSanitizer at -O3 leaves too few registers for the eight operands as
// well (clang 19), so it takes the same form.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VORN_FE64_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VORN_FE64_SANITIZED 1
#endif
#if defined(__OPTIMIZE__) && !defined(VORN_FE64_SANITIZED)
#define VORN_FE64_A(I, OFFSET) "%[a" #I "]"
#define VORN_FE64_B(I, OFFSET) "%[b" #I "]"
#else
#define VORN_FE64_ADDRESSES 1
#define VORN_FE64_A(I, OFFSET) OFFSET "(%[z7])"
#define VORN_FE64_B(I, OFFSET) OFFSET "(%[b])"
#endif

// One row i >= 1 of the schoolbook product: Z0..Z3, TOP += a_i * b, where TOP
// is cleared here (the xor also clears CF and OF) after a_i is read, so TOP may
// hold a's address until then. The sum of the rows so far fits its words, so
// the last carry into TOP never leaves it.
#define VORN_FE64_ROW(A_I, Z0, Z1, Z2, Z3, TOP)  \
  "movq " A_I ", %%rdx\n\t"                      \
  "xorl %k" TOP ", %k" TOP "\n\t"                \
  "mulxq " VORN_FE64_B(0, "") ", %[lo], %[hi]\n\t"   \
  "adcxq %[lo], %" Z0 "\n\t"                     \
  "adoxq %[hi], %" Z1 "\n\t"                     \
  "mulxq " VORN_FE64_B(1, "8") ", %[lo], %[hi]\n\t"  \
  "adcxq %[lo], %" Z1 "\n\t"                     \
  "adoxq %[hi], %" Z2 "\n\t"                     \
  "mulxq " VORN_FE64_B(2, "16") ", %[lo], %[hi]\n\t" \
  "adcxq %[lo], %" Z2 "\n\t"                     \
  "adoxq %[hi], %" Z3 "\n\t"                     \
  "mulxq " VORN_FE64_B(3, "24") ", %[lo], %[hi]\n\t" \
  "adcxq %[lo], %" Z3 "\n\t"                     \
  "adoxq %[hi], %" TOP "\n\t"                    \
  "adcq $0, %" TOP "\n\t"

#define VORN_FE64_MUL                                                 \
  /* Row 0 on one chain: nothing to add to yet. */                    \
  "movq " VORN_FE64_A(0, "") ", %%rdx\n\t"                             \
  "mulxq " VORN_FE64_B(0, "") ", %[z0], %[z1]\n\t"                     \
  "mulxq " VORN_FE64_B(1, "8") ", %[lo], %[z2]\n\t"                    \
  "addq %[lo], %[z1]\n\t"                                             \
  "mulxq " VORN_FE64_B(2, "16") ", %[lo], %[z3]\n\t"                   \
  "adcq %[lo], %[z2]\n\t"                                             \
  "mulxq " VORN_FE64_B(3, "24") ", %[lo], %[z4]\n\t"                   \
  "adcq %[lo], %[z3]\n\t"                                             \
  "adcq $0, %[z4]\n\t"                                                \
  VORN_FE64_ROW(VORN_FE64_A(1, "8"), "[z1]", "[z2]", "[z3]", "[z4]", "[z5]")  \
  VORN_FE64_ROW(VORN_FE64_A(2, "16"), "[z2]", "[z3]", "[z4]", "[z5]", "[z6]") \
  VORN_FE64_ROW(VORN_FE64_A(3, "24"), "[z3]", "[z4]", "[z5]", "[z6]", "[z7]") \
  VORN_FE64_REDUCE_TO_TOP("%[z7]")

[[gnu::always_inline]] inline Fe64 fe_mul(const Fe64& a, const Fe64& b) {
  std::uint64_t z0, z1, z2, z3, z4, z5, z6, lo, hi;
#ifdef VORN_FE64_ADDRESSES
  std::uint64_t z7 = reinterpret_cast<std::uintptr_t>(a.v);
  __asm__(VORN_FE64_MUL
          : [z0] "=&r"(z0), [z1] "=&r"(z1), [z2] "=&r"(z2), [z3] "=&r"(z3), [z4] "=&r"(z4), [z5] "=&r"(z5),
            [z6] "=&r"(z6), [z7] "+&r"(z7), [lo] "=&r"(lo), [hi] "=&r"(hi)
          : [b] "r"(b.v)
          : "rdx", "cc", "memory");
#else
  std::uint64_t z7;
  __asm__(VORN_FE64_MUL
          : [z0] "=&r"(z0), [z1] "=&r"(z1), [z2] "=&r"(z2), [z3] "=&r"(z3), [z4] "=&r"(z4), [z5] "=&r"(z5),
            [z6] "=&r"(z6), [z7] "=&r"(z7), [lo] "=&r"(lo), [hi] "=&r"(hi)
          : [a0] "m"(a.v[0]), [a1] "m"(a.v[1]), [a2] "m"(a.v[2]), [a3] "m"(a.v[3]), [b0] "m"(b.v[0]),
            [b1] "m"(b.v[1]), [b2] "m"(b.v[2]), [b3] "m"(b.v[3])
          : "rdx", "cc");
#endif
  return field64_detail::fold_top(z0, z1, z2, z3, z4);
}

namespace field64_detail {
// The products a_i a_j, i < j, once, doubled on CF while the squares a_i^2
// are added on OF: six multiplications fewer than fe_mul. The limbs come in
// registers, not memory operands, which made a chain of squares store each
// result and load it back (two chains of 254 squares in a scratch loop: 7.8k
// ticks before, 5.65k after). a0 and a3 start in z0 and z7, which are written
// only after their last use.
[[gnu::always_inline]] inline Fe64 sq_inline(const Fe64& a) {
  std::uint64_t z0 = a.v[0], z1, z2, z3, z4, z5, z6, z7 = a.v[3], lo, hi;
  const std::uint64_t a1 = a.v[1], a2 = a.v[2];
  __asm__(
      // a0 a1, a0 a2, a0 a3 into z1..z4
      "movq %[z0], %%rdx\n\t"
      "mulxq %[a1], %[z1], %[z2]\n\t"
      "mulxq %[a2], %[lo], %[z3]\n\t"
      "addq %[lo], %[z2]\n\t"
      "mulxq %[z7], %[lo], %[z4]\n\t"
      "adcq %[lo], %[z3]\n\t"
      "adcq $0, %[z4]\n\t"
      // a1 a2, a1 a3 into z3..z5
      "movq %[a1], %%rdx\n\t"
      "xorl %k[z5], %k[z5]\n\t"
      "mulxq %[a2], %[lo], %[hi]\n\t"
      "adcxq %[lo], %[z3]\n\t"
      "adoxq %[hi], %[z4]\n\t"
      "mulxq %[z7], %[lo], %[hi]\n\t"
      "adcxq %[lo], %[z4]\n\t"
      "adoxq %[hi], %[z5]\n\t"
      "adcq $0, %[z5]\n\t"
      // a2 a3 into z5, z6
      "movq %[a2], %%rdx\n\t"
      "mulxq %[z7], %[lo], %[z6]\n\t"
      "addq %[lo], %[z5]\n\t"
      "adcq $0, %[z6]\n\t"
      // 2 (z1..z6) + the squares; the sum is a^2 < 2^512, so nothing leaves z7.
      "movq %[z0], %%rdx\n\t"
      "xorl %k[lo], %k[lo]\n\t"
      "mulxq %%rdx, %[z0], %[hi]\n\t"
      "adcxq %[z1], %[z1]\n\t"
      "adoxq %[hi], %[z1]\n\t"
      "movq %[a1], %%rdx\n\t"
      "mulxq %%rdx, %[lo], %[hi]\n\t"
      "adcxq %[z2], %[z2]\n\t"
      "adoxq %[lo], %[z2]\n\t"
      "adcxq %[z3], %[z3]\n\t"
      "adoxq %[hi], %[z3]\n\t"
      "movq %[a2], %%rdx\n\t"
      "mulxq %%rdx, %[lo], %[hi]\n\t"
      "adcxq %[z4], %[z4]\n\t"
      "adoxq %[lo], %[z4]\n\t"
      "adcxq %[z5], %[z5]\n\t"
      "adoxq %[hi], %[z5]\n\t"
      "movq %[z7], %%rdx\n\t"
      "mulxq %%rdx, %[lo], %[z7]\n\t"
      "adcxq %[z6], %[z6]\n\t"
      "adoxq %[lo], %[z6]\n\t"
      "movl $0, %k[hi]\n\t"
      "adcxq %[hi], %[z7]\n\t"
      "adoxq %[hi], %[z7]\n\t"
      VORN_FE64_REDUCE_TO_TOP("%[z7]")
      : [z0] "+&r"(z0), [z1] "=&r"(z1), [z2] "=&r"(z2), [z3] "=&r"(z3), [z4] "=&r"(z4), [z5] "=&r"(z5),
        [z6] "=&r"(z6), [z7] "+&r"(z7), [lo] "=&r"(lo), [hi] "=&r"(hi)
      : [a1] "r"(a1), [a2] "r"(a2)
      : "rdx", "cc");
  return fold_top(z0, z1, z2, z3, z4);
}
}  // namespace field64_detail

#undef VORN_FE64_MUL
#undef VORN_FE64_ROW
#undef VORN_FE64_A
#undef VORN_FE64_B
#undef VORN_FE64_ADDRESSES
#undef VORN_FE64_SANITIZED
#undef VORN_FE64_REDUCE_TO_TOP

// a^2, inlined like fe_mul, now that its limbs come in registers: the
// half-length loop took 28.2k-29.0k cycles at each of 16 paddings of adx.cpp
// (0 to 120 bytes), against 29.7k with one shared out-of-line squaring, which
// the doubling's four squares each paid a call for. (With every step of the
// loops inlined, additions too, the same sweep once gave 29k to 39k.)
[[gnu::always_inline]] inline Fe64 fe_sq(const Fe64& a) { return field64_detail::sq_inline(a); }

// 2 a^2, for point doubling.
[[gnu::always_inline]] inline Fe64 fe_sq2(const Fe64& a) {
  const Fe64 s = fe_sq(a);
  return fe_add(s, s);
}

// The squaring of the exponentiation chains: the same one here.
[[gnu::always_inline]] inline Fe64 fe_sq_in_chain(const Fe64& a) { return fe_sq(a); }

inline Fe64 fe_sq_n(Fe64 a, int n) {
  for (int i = 0; i < n; ++i) a = fe_sq_in_chain(a);
  return a;
}

namespace field64_detail {
__extension__ typedef unsigned __int128 u128;

// The value below p: first bit 255 folds in as 19, leaving v < 2^255 + 19 < 2p;
// then v - p = v + 19 - 2^255 when v + 19 reaches 2^255.
constexpr Fe64 canonical(const Fe64& a) {
  constexpr u64 TOP_BIT = u64{1} << 63;
  u64 v[4];
  u128 t = (a.v[3] >> 63) * 19;
  for (int i = 0; i < 4; ++i) {
    t += i < 3 ? a.v[i] : a.v[i] & ~TOP_BIT;
    v[i] = static_cast<u64>(t);
    t >>= 64;
  }
  u64 s[4];
  t = 19;
  for (int i = 0; i < 4; ++i) {
    t += v[i];
    s[i] = static_cast<u64>(t);
    t >>= 64;
  }
  if ((s[3] & TOP_BIT) != 0) return Fe64{{s[0], s[1], s[2], s[3] & ~TOP_BIT}};
  return Fe64{{v[0], v[1], v[2], v[3]}};
}
}  // namespace field64_detail

// The low 255 bits, little-endian; bit 255 is ignored and values >= p are kept.
constexpr Fe64 fe64_from_bytes(std::span<const std::uint8_t, 32> s) {
  Fe64 r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 7; j >= 0; --j) r.v[i] = (r.v[i] << 8) | s[8 * i + j];
  r.v[3] &= ~(std::uint64_t{1} << 63);
  return r;
}

// Canonical encoding: the value reduced below p, little-endian, bit 255 clear.
constexpr std::array<std::uint8_t, 32> fe_to_bytes(const Fe64& a) {
  const Fe64 c = field64_detail::canonical(a);
  std::array<std::uint8_t, 32> out{};
  for (int i = 0; i < 4; ++i) store_le64(out.data() + 8 * i, c.v[i]);
  return out;
}

constexpr bool fe_equal(const Fe64& a, const Fe64& b) {
  const Fe64 x = field64_detail::canonical(a), y = field64_detail::canonical(b);
  return x.v[0] == y.v[0] && x.v[1] == y.v[1] && x.v[2] == y.v[2] && x.v[3] == y.v[3];
}

constexpr bool fe_is_zero(const Fe64& a) { return fe_equal(a, FE64_ZERO); }

// The RFC 8032 sign: the least significant bit of the canonical value.
constexpr bool fe_is_negative(const Fe64& a) { return (field64_detail::canonical(a).v[0] & 1) != 0; }

// The same value from radix 2^51: limbs below 2^63, so that each 128-bit column
// sum fits; what passes 2^256 (a few bits) folds back as 38 per unit. Used for
// the constants and tables (at compile time) and at the backend's edges.
constexpr Fe64 fe64_from_fe(const Fe51& a) {
  using field64_detail::u128;
  using field64_detail::u64;
  u64 w[4];
  u128 t = 0;
  int bit = 0;  // position of limb k within the current word, may run past 64
  int k = 0;
  for (int i = 0; i < 4; ++i) {
    // Every limb that starts in word i, and what earlier words carried in.
    while (k < 5 && 51 * k < 64 * (i + 1)) {
      bit = 51 * k - 64 * i;
      t += u128{a.v[k]} << bit;
      ++k;
    }
    w[i] = static_cast<u64>(t);
    t >>= 64;
  }
  // t < 2^12: limb 4 starts at bit 204 and is below 2^63.
  u128 s = static_cast<u64>(t) * 38;
  for (int i = 0; i < 4; ++i) {
    s += w[i];
    w[i] = static_cast<u64>(s);
    s >>= 64;
  }
  w[0] += static_cast<u64>(s) * 38;  // s is 1 only when w wrapped to below 38 * 2^12
  return Fe64{{w[0], w[1], w[2], w[3]}};
}

// Back to radix 2^51, tight.
constexpr Fe51 fe_from_fe64(const Fe64& a) {
  using field51_detail::MASK51;
  const std::uint64_t* w = a.v;
  return fe_carry(Fe51{{w[0] & MASK51, ((w[0] >> 51) | (w[1] << 13)) & MASK51, ((w[1] >> 38) | (w[2] << 26)) & MASK51,
                        ((w[2] >> 25) | (w[3] << 39)) & MASK51, w[3] >> 12}});
}

template <>
struct FieldTraits<Fe64> {
  static constexpr Fe64 ZERO = FE64_ZERO;
  static constexpr Fe64 ONE = FE64_ONE;
  static constexpr Fe64 D = fe64_from_fe(FieldTraits<Fe51>::D);
  static constexpr Fe64 D2 = fe64_from_fe(FieldTraits<Fe51>::D2);
  static constexpr Fe64 SQRT_M1 = fe64_from_fe(FieldTraits<Fe51>::SQRT_M1);
  static constexpr Fe64 from_bytes(std::span<const std::uint8_t, 32> s) { return fe64_from_bytes(s); }
  // Words below 2^255 (the pinned tables' are below p), taken as they are.
  static constexpr Fe64 from_words(const std::uint64_t* w) { return Fe64{{w[0], w[1], w[2], w[3]}}; }
};

}  // namespace vorn::ed25519
