#include "ed25519/scalar/split.hpp"

#include <algorithm>
#include <bit>

#include "ed25519/field/bytes.hpp"
#include "ed25519/field/wide.hpp"

namespace vorn::ed25519 {
namespace {

using wide::u128;
using Words4 = std::array<std::uint64_t, 4>;
using Words8 = std::array<std::uint64_t, 8>;

// 8L, the exponent of the curve group, and the first integer above sqrt(8L).
constexpr Words4 EIGHT_L = {0xc09318d2e7ae9f68ULL, 0xa6f7cef517bce6b2ULL, 0, 0x8000000000000000ULL};
constexpr u128 ABOVE_SQRT_EIGHT_L = (u128{0xb504f333f9de6484ULL} << 64) | 0x597d89b3754abea0ULL;

int bit_length(const Words4& a) {
  for (int i = 3; i >= 0; --i)
    if (a[i] != 0) return 64 * i + static_cast<int>(std::bit_width(a[i]));  // g++ 12's bit_width is unsigned
  return 0;
}

bool at_least(const Words4& a, const Words4& b) {
  for (int i = 3; i >= 0; --i)
    if (a[i] != b[i]) return a[i] > b[i];
  return true;
}

bool below_u128(const Words4& a, u128 b) {
  return a[3] == 0 && a[2] == 0 && ((u128{a[1]} << 64) | a[0]) < b;
}

Words4 from_u128(u128 v) { return {static_cast<std::uint64_t>(v), static_cast<std::uint64_t>(v >> 64), 0, 0}; }
u128 low_u128(const Words4& a) { return (u128{a[1]} << 64) | a[0]; }

// a -= b modulo 2^256.
void subtract(Words4& a, const Words4& b) {
  std::uint64_t borrow = 0;
  for (int i = 0; i < 4; ++i) {
    const u128 d = u128{a[i]} - b[i] - borrow;
    a[i] = static_cast<std::uint64_t>(d);
    borrow = static_cast<std::uint64_t>(d >> 64) & 1;
  }
}

// a += b modulo 2^256.
void add(Words4& a, const Words4& b) {
  std::uint64_t carry = 0;
  for (int i = 0; i < 4; ++i) {
    const u128 t = u128{a[i]} + b[i] + carry;
    a[i] = static_cast<std::uint64_t>(t);
    carry = static_cast<std::uint64_t>(t >> 64);
  }
}

// q b modulo 2^256.
Words4 times(const Words4& b, std::uint64_t q) {
  Words4 out{};
  std::uint64_t carry = 0;
  for (int i = 0; i < 4; ++i) {
    const u128 t = u128{b[i]} * q + carry;
    out[i] = static_cast<std::uint64_t>(t);
    carry = static_cast<std::uint64_t>(t >> 64);
  }
  return out;
}

// u a - v b, for results in [0, 2^256): modulo 2^256 the products' high
// words do not matter.
Words4 combine(std::uint64_t u, const Words4& a, std::uint64_t v, const Words4& b) {
  Words4 r = times(a, u);
  subtract(r, times(b, v));
  return r;
}

// 64 bits of a starting at bit `shift` (0 <= shift < 256).
std::uint64_t bits_at(const Words4& a, int shift) {
  const int word = shift / 64, offset = shift % 64;
  std::uint64_t v = a[word] >> offset;
  if (offset != 0 && word + 1 < 4) v |= a[word + 1] << (64 - offset);
  return v;
}

// a 2^e, for results below 2^256.
Words4 shifted_left(const Words4& a, int e) {
  Words4 r{};
  const int words = e / 64, bits = e % 64;
  for (int i = 3; i >= words; --i) {
    r[i] = a[i - words] << bits;
    if (bits != 0 && i - words - 1 >= 0) r[i] |= a[i - words - 1] >> (64 - bits);
  }
  return r;
}

// Returns a / b and leaves a mod b in a, for b > 0.
//
// The quotient loop ends: every round takes guess divisor <= a away, with
// guess >= 1 and divisor >= b, so a falls by at least b while a >= b. It ends
// soon, too. With a 32 or more bits longer than b, divisor is b 2^e with its
// top bit 32 places below a's, the top 64 bits of divisor (read at a's top
// 64) lie in [2^31, 2^32), and the guess is short of the true quotient by a
// factor of at most 1 - 2^-30: about 30 bits of a go in each round. Within 32
// bits the guess is at most 5 short of the quotient, and then at most 1.
// guess divisor never exceeds a: divisor < (top_b + 1) 2^(top - 64) and
// guess (top_b + 1) <= top_a, the top 64 bits of a.
Words4 divide(Words4& a, const Words4& b) {
  Words4 q{};
  const int b_bits = bit_length(b);
  while (at_least(a, b)) {
    const int top = bit_length(a);
    if (top <= 64) {  // both fit in a word: exact
      add(q, Words4{a[0] / b[0], 0, 0, 0});
      a[0] %= b[0];
      break;
    }
    const int e = std::max(0, top - b_bits - 32);
    const Words4 divisor = shifted_left(b, e);
    const std::uint64_t top_a = bits_at(a, top - 64), top_b = bits_at(divisor, top - 64);
    const std::uint64_t guess = top_b == ~std::uint64_t{0} ? 1 : std::max<std::uint64_t>(1, top_a / (top_b + 1));
    subtract(a, times(divisor, guess));
    Words4 step{};
    step[e / 64] = guess << (e % 64);
    if (e % 64 != 0 && e / 64 + 1 < 4) step[e / 64 + 1] = guess >> (64 - e % 64);
    add(q, step);
  }
  return q;
}

Words8 product(const Words3& a, const Words4& b) {
  Words8 r{};
  for (int i = 0; i < 3; ++i) {
    std::uint64_t carry = 0;
    for (int j = 0; j < 4; ++j) {
      const u128 t = u128{a[i]} * b[j] + r[i + j] + carry;
      r[i + j] = static_cast<std::uint64_t>(t);
      carry = static_cast<std::uint64_t>(t >> 64);
    }
    r[i + 4] = carry;
  }
  return r;
}

// a += b; carries out of 512 bits cannot happen for the sums made here.
void add_to(Words8& a, const Words4& b) {
  std::uint64_t carry = 0;
  for (int i = 0; i < 8; ++i) {
    const u128 t = u128{a[i]} + (i < 4 ? b[i] : 0) + carry;
    a[i] = static_cast<std::uint64_t>(t);
    carry = static_cast<std::uint64_t>(t >> 64);
  }
}

int bit_length3(const Words3& a) {
  for (int i = 2; i >= 0; --i)
    if (a[i] != 0) return 64 * i + static_cast<int>(std::bit_width(a[i]));  // g++ 12's bit_width is unsigned
  return 0;
}

// The remainder sequence of the extended Euclidean algorithm on (8L, k) up to
// its first remainder below sqrt(8L): ra = r_i, rb = r_(i+1) and the
// magnitudes of their cofactors t, r_j = t_j k (mod 8L). The signs of t_j
// alternate; tb_negative is that of t_(i+1).
struct HalfWay {
  Words4 ra, rb;
  u128 ta, tb;
  bool tb_negative;
};

// Lehmer's steps: the quotients of Euclid on the top 64 bits of ra and rb
// (the same bits of both) are those of ra and rb themselves as long as the
// cofactor matrix keeps the remainders of the true numbers in range, so most
// steps cost one word division and the matrix is applied to the long numbers
// once per 30 or so bits. With ra = x0 2^sh + e0, rb = x1 2^sh + e1, e0 and
// e1 in [0, 2^sh), every row (u, v) of the matrix, u ra + v rb = x 2^sh + e,
// has u and v of opposite signs (the sign alternates from row to row) and
// e in (-|negative one| 2^sh, |positive one| 2^sh). So the next true remainder
// lies in (0, the current one) when
//   x2 >= |the negative coefficient of row 2| and
//   x1 - x2 >= |the positive coefficient of row 2 - row 1|,
// and the word quotient q is the true one (Jebelean's condition). The rows
// are kept as magnitudes: row 1 has u <= 0 <= v when `odd`, u >= 0 >= v
// otherwise. A step is taken only while the current remainder is known to be
// at least ABOVE_SQRT_EIGHT_L, (x1 - |its negative coefficient|) 2^sh being
// at least limit 2^sh; where that is in doubt, an exact step decides.
//
// Cofactor magnitudes stay below 2^64: in Euclid on the two top words X and
// Y, |v_(j+1)| x_j <= X and |u_(j+1)| x_j <= Y.
HalfWay half_way(const ScalarBytes& k) {
  HalfWay h{.ra = EIGHT_L, .rb = sc_words(k), .ta = 0, .tb = 1, .tb_negative = false};
  for (;;) {
    if (below_u128(h.rb, ABOVE_SQRT_EIGHT_L)) return h;
    if (h.ra[3] == 0 && h.ra[2] == 0) {
      // ra < 2^128 < 2 rb: q = 1, and then rb < 2^128 - ABOVE_SQRT_EIGHT_L.
      const Words4 next = combine(1, h.ra, 1, h.rb);
      h.ra = h.rb;
      h.rb = next;
      const u128 t_next = h.ta + h.tb;
      h.ta = h.tb;
      h.tb = t_next;
      h.tb_negative = !h.tb_negative;
      continue;
    }
    const int sh = bit_length(h.ra) - 64;  // >= 65
    std::uint64_t x0 = bits_at(h.ra, sh), x1 = bits_at(h.rb, sh);
    const std::uint64_t limit =
        sh >= 128 ? 1 : static_cast<std::uint64_t>((ABOVE_SQRT_EIGHT_L - 1) >> sh) + 1;
    std::uint64_t u0 = 1, v0 = 0, u1 = 0, v1 = 1;
    bool odd = true;
    int steps = 0;
    for (;;) {
      const std::uint64_t neg1 = odd ? u1 : v1;
      if (x1 < limit || x1 - limit < neg1) break;  // rb may be below the bound
      const std::uint64_t q = x0 / x1;
      const std::uint64_t x2 = x0 - q * x1;
      const std::uint64_t u2 = u0 + q * u1, v2 = v0 + q * v1;
      const std::uint64_t d = x1 - x2;
      // Row 2 has u >= 0 >= v when row 1 is odd.
      if (odd ? (x2 < v2 || d < u1 || d - u1 < u2) : (x2 < u2 || d < v1 || d - v1 < v2)) break;
      x0 = x1;
      x1 = x2;
      u0 = u1;
      u1 = u2;
      v0 = v1;
      v1 = v2;
      odd = !odd;
      ++steps;
    }
    if (steps == 0) {
      // A quotient of 32 bits or more, or rb near the bound: one exact step.
      // Its quotient is below 2^128, as t_(i+1) = t_(i-1) + q t_i is.
      Words4 rem = h.ra;
      const Words4 q = divide(rem, h.rb);
      h.ra = h.rb;
      h.rb = rem;
      const u128 t_next = h.ta + low_u128(q) * h.tb;
      h.ta = h.tb;
      h.tb = t_next;
      h.tb_negative = !h.tb_negative;
      continue;
    }
    // Row 0 is even when row 1 is odd: u0 ra - v0 rb.
    const Words4 ra = odd ? combine(u0, h.ra, v0, h.rb) : combine(v0, h.rb, u0, h.ra);
    const Words4 rb = odd ? combine(v1, h.rb, u1, h.ra) : combine(u1, h.ra, v1, h.rb);
    h.ra = ra;
    h.rb = rb;
    // Cofactors of ra and rb have opposite signs, so magnitudes add.
    const u128 ta = u0 * h.ta + v0 * h.tb, tb = u1 * h.ta + v1 * h.tb;
    h.ta = ta;
    h.tb = tb;
    h.tb_negative ^= (steps & 1) != 0;
  }
}

}  // namespace

ScalarBytes words_to_scalar(const Words3& w) {
  ScalarBytes b{};
  for (int i = 0; i < 3; ++i) store_le64(b.data() + 8 * i, w[i]);
  return b;
}

// Every remainder r_j satisfies r_j = t_j k (mod 8L), the signs of t_j
// alternate and |t_(j+1)| r_j + |t_j| r_(j+1) = 8L. Stopping at the first
// remainder below sqrt(8L) leaves (r_(i+1), t_(i+1)) with both parts below
// sqrt(8L) < 2^128 (and every t below 2^128 on the way). Consecutive t are
// coprime, so when t_(i+1) is even t_i is odd, and so is t_i - j t_(i+1) for
// every j: the pair (r_i - j r_(i+1), t_i - j t_(i+1)) is then balanced by j.
ScalarSplit split_scalar(const ScalarBytes& k) {
  const HalfWay h = half_way(k);
  if ((h.tb & 1) != 0)
    return {.c0 = {h.rb[0], h.rb[1], 0},
            .c1 = {static_cast<std::uint64_t>(h.tb), static_cast<std::uint64_t>(h.tb >> 64), 0},
            .c1_negative = h.tb_negative};

  // t_(i+1) even: c0(j) = ra - j rb falls and c1(j) = ta + j tb grows with j.
  // With j = (ra - ta) div (rb + tb) and rest the remainder, c0(j) = c1(j) +
  // rest, c0(j + 1) = c0(j) - rb, c1(j + 1) = c1(j) + tb: the larger half is
  // c0 at j and c1 at j + 1, whichever is smaller wins. ra >= sqrt(8L) > ta.
  const ScalarSplit refused{.c0 = {~std::uint64_t{0}, ~std::uint64_t{0}, ~std::uint64_t{0}},
                            .c1 = {~std::uint64_t{0}, ~std::uint64_t{0}, ~std::uint64_t{0}},
                            .c1_negative = !h.tb_negative};
  Words4 rest = h.ra;
  subtract(rest, from_u128(h.ta));
  Words4 d = from_u128(h.rb[0] | (u128{h.rb[1]} << 64));
  add(d, from_u128(h.tb));
  const Words4 j = divide(rest, d);
  // c1 >= 2j: over the bound either way.
  if (bit_length(j) > SPLIT_BITS) return refused;
  Words8 c1_wide = product({j[0], j[1], j[2]}, from_u128(h.tb));
  add_to(c1_wide, from_u128(h.ta));
  if (c1_wide[3] != 0 || c1_wide[4] != 0 || c1_wide[5] != 0 || c1_wide[6] != 0 || c1_wide[7] != 0 ||
      bit_length3({c1_wide[0], c1_wide[1], c1_wide[2]}) > SPLIT_BITS)
    return refused;
  Words4 c1 = {c1_wide[0], c1_wide[1], c1_wide[2], 0};
  Words4 c0 = c1;
  add(c0, rest);  // below 2^SPLIT_BITS + 2^129
  const Words4 rb = h.rb, tb = from_u128(h.tb);
  // c0(j + 1) = c0(j) - rb >= 0: were c0(j) < rb, j would be the next Euclid
  // quotient and (c0, c1) the next pair (r, t), with t rb + tb r = 8L; as r <
  // rb < sqrt(8L), t > sqrt(8L) - tb, and tb < rest = r - t would put r above
  // sqrt(8L).
  if (!at_least(tb, rest)) {  // tb < rest: c1(j + 1) < c0(j)
    subtract(c0, rb);
    add(c1, tb);
  }
  return {.c0 = {c0[0], c0[1], c0[2]}, .c1 = {c1[0], c1[1], c1[2]}, .c1_negative = !h.tb_negative};
}

bool split_is_sound(const ScalarBytes& k, const ScalarSplit& split) {
  if ((split.c1[0] & 1) == 0) return false;
  if (bit_length3(split.c0) > SPLIT_BITS || bit_length3(split.c1) > SPLIT_BITS) return false;
  // c0 = c1 k (mod 8L), i.e. X = |c1| k + (c1 < 0 ? c0 : 8L - c0) = 0 (mod 8L),
  // tested modulo 8 and modulo L (coprime). X < 2^(SPLIT_BITS + 253) + 2^256.
  Words8 x = product(split.c1, sc_words(k));
  Words4 c0 = {split.c0[0], split.c0[1], split.c0[2], 0};
  if (!split.c1_negative) {
    Words4 rest = EIGHT_L;
    subtract(rest, c0);  // c0 < 2^SPLIT_BITS < 8L
    c0 = rest;
  }
  add_to(x, c0);
  if ((x[0] & 7) != 0) return false;
  return sc_reduce512_words(x) == ScalarBytes{};
}

ScalarBytes split_scale(const ScalarSplit& split, const ScalarBytes& s) {
  return sc_reduce512_words(product(split.c1, sc_words(s)));
}

}  // namespace vorn::ed25519
