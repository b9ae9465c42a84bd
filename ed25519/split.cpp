#include "ed25519/split.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace vorn::ed25519 {
namespace {

__extension__ typedef unsigned __int128 u128;
using Words4 = std::array<std::uint64_t, 4>;
using Words8 = std::array<std::uint64_t, 8>;

// 8L, the exponent of the curve group, and the first integer above sqrt(8L).
constexpr Words4 EIGHT_L = {0xc09318d2e7ae9f68ULL, 0xa6f7cef517bce6b2ULL, 0, 0x8000000000000000ULL};
constexpr Words4 ABOVE_SQRT_EIGHT_L = {0x597d89b3754abea0ULL, 0xb504f333f9de6484ULL, 0, 0};

int bit_length(const Words4& a) {
  for (int i = 3; i >= 0; --i)
    if (a[i] != 0) return 64 * i + std::bit_width(a[i]);
  return 0;
}

bool at_least(const Words4& a, const Words4& b) {
  for (int i = 3; i >= 0; --i)
    if (a[i] != b[i]) return a[i] > b[i];
  return true;
}

// a -= b, for a >= b.
void subtract(Words4& a, const Words4& b) {
  std::uint64_t borrow = 0;
  for (int i = 0; i < 4; ++i) {
    const u128 d = u128{a[i]} - b[i] - borrow;
    a[i] = static_cast<std::uint64_t>(d);
    borrow = static_cast<std::uint64_t>(d >> 64) & 1;
  }
}

// q b, or nothing when it does not fit in 256 bits.
bool times(const Words4& b, std::uint64_t q, Words4& out) {
  std::uint64_t carry = 0;
  for (int i = 0; i < 4; ++i) {
    const u128 t = u128{b[i]} * q + carry;
    out[i] = static_cast<std::uint64_t>(t);
    carry = static_cast<std::uint64_t>(t >> 64);
  }
  return carry == 0;
}

// 64 bits of a starting at bit `shift` (shift >= 0).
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

Words3 from_u128(u128 v) { return {static_cast<std::uint64_t>(v), static_cast<std::uint64_t>(v >> 64), 0}; }

long double approximate(const Words4& a) {
  long double v = 0;
  for (int i = 3; i >= 0; --i) v = v * 18446744073709551616.0L + static_cast<long double>(a[i]);
  return v;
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

Words4 to_words(const ScalarBytes& s) {
  Words4 w{};
  for (int i = 0; i < 32; ++i) w[i / 8] |= std::uint64_t{s[i]} << (8 * (i % 8));
  return w;
}

std::array<std::uint8_t, 64> to_bytes(const Words8& w) {
  std::array<std::uint8_t, 64> b{};
  for (int i = 0; i < 64; ++i) b[i] = static_cast<std::uint8_t>(w[i / 8] >> (8 * (i % 8)));
  return b;
}

int bit_length3(const Words3& a) {
  for (int i = 2; i >= 0; --i)
    if (a[i] != 0) return 64 * i + std::bit_width(a[i]);
  return 0;
}

}  // namespace

ScalarBytes words_to_scalar(const Words3& w) {
  ScalarBytes b{};
  for (int i = 0; i < 24; ++i) b[i] = static_cast<std::uint8_t>(w[i / 8] >> (8 * (i % 8)));
  return b;
}

// The extended Euclidean algorithm on (8L, k), stopped half way. Every
// remainder r_i satisfies r_i = t_i k (mod 8L), the signs of t_i alternate and
// |t_(i+1)| r_i <= 8L. Stopping at the first remainder below sqrt(8L) leaves
// (r_(i+1), t_(i+1)) with both parts below sqrt(8L) < 2^128. Consecutive t are
// coprime, so when t_(i+1) is even t_i is odd, and so is t_i - j t_(i+1) for
// every j: the pair (r_i - j r_(i+1), t_i - j t_(i+1)) is then balanced by j.
ScalarSplit split_scalar(const ScalarBytes& k) {
  Words4 ra = EIGHT_L, rb = to_words(k);
  u128 ta = 0, tb = 1;          // |t_i|, |t_(i+1)|
  bool tb_negative = false;     // t_i has the other sign (or is zero)
  while (at_least(rb, ABOVE_SQRT_EIGHT_L)) {
    // ra mod rb, the quotient accumulated in q. Each round subtracts a
    // multiple of rb 2^e, e chosen so that its top 32 bits lie in ra's top 64:
    // the 64-bit estimate of the quotient never overshoots and takes about 31
    // bits off ra.
    u128 q = 0;
    while (at_least(ra, rb)) {
      const int top = bit_length(ra);
      const int e = std::max(0, top - bit_length(rb) - 32);
      const Words4 divisor = shifted_left(rb, e);
      const std::uint64_t top_a = bits_at(ra, top - 64), top_b = bits_at(divisor, top - 64);
      std::uint64_t guess = top_b == ~std::uint64_t{0} ? 1 : top_a / (top_b + 1);
      if (guess == 0) guess = 1;
      Words4 m{};
      (void)times(divisor, guess, m);  // guess divisor <= ra by construction
      subtract(ra, m);
      q += u128{guess} << e;
    }
    std::swap(ra, rb);
    const u128 t_next = ta + q * tb;
    ta = tb;
    tb = t_next;
    tb_negative = !tb_negative;
  }

  if ((tb & 1) != 0) return {.c0 = {rb[0], rb[1], 0}, .c1 = from_u128(tb), .c1_negative = tb_negative};

  // t_i odd: balance r_i - j r_(i+1) against |t_i| + j |t_(i+1)|. The estimate
  // of j may be off by one either way; the best of the three nearby is kept.
  const long double estimate = (approximate(ra) - static_cast<long double>(ta)) /
                               (approximate(rb) + static_cast<long double>(tb));
  ScalarSplit best{.c0 = {~std::uint64_t{0}, ~std::uint64_t{0}, ~std::uint64_t{0}},
                   .c1 = {~std::uint64_t{0}, ~std::uint64_t{0}, ~std::uint64_t{0}},
                   .c1_negative = !tb_negative};
  if (!(estimate < 0x1p62L)) return best;  // far too large either way: refused by the guard
  const auto centre = static_cast<std::uint64_t>(std::max(estimate, 0.0L));
  int best_bits = 1000;
  for (std::uint64_t j = centre == 0 ? 0 : centre - 1; j <= centre + 1; ++j) {
    Words4 m{};
    if (!times(rb, j, m) || !at_least(ra, m)) continue;
    Words4 c0 = ra;
    subtract(c0, m);
    const Words4 tb_words = {static_cast<std::uint64_t>(tb), static_cast<std::uint64_t>(tb >> 64), 0, 0};
    Words4 c1_words{};
    if (!times(tb_words, j, c1_words)) continue;
    Words8 c1_sum{};
    for (int i = 0; i < 4; ++i) c1_sum[i] = c1_words[i];
    add_to(c1_sum, Words4{static_cast<std::uint64_t>(ta), static_cast<std::uint64_t>(ta >> 64), 0, 0});
    if (c0[3] != 0 || c1_sum[3] != 0) continue;
    const Words3 c0_3 = {c0[0], c0[1], c0[2]}, c1_3 = {c1_sum[0], c1_sum[1], c1_sum[2]};
    const int bits = std::max(bit_length3(c0_3), bit_length3(c1_3));
    if (bits < best_bits) {
      best_bits = bits;
      best.c0 = c0_3;
      best.c1 = c1_3;
    }
  }
  return best;
}

bool split_is_sound(const ScalarBytes& k, const ScalarSplit& split) {
  if ((split.c1[0] & 1) == 0) return false;
  if (bit_length3(split.c0) > SPLIT_BITS || bit_length3(split.c1) > SPLIT_BITS) return false;
  // c0 = c1 k (mod 8L), i.e. X = |c1| k + (c1 < 0 ? c0 : 8L - c0) = 0 (mod 8L),
  // tested modulo 8 and modulo L (coprime). X < 2^(SPLIT_BITS + 253) + 2^256.
  Words8 x = product(split.c1, to_words(k));
  Words4 c0 = {split.c0[0], split.c0[1], split.c0[2], 0};
  if (!split.c1_negative) {
    Words4 rest = EIGHT_L;
    subtract(rest, c0);  // c0 < 2^SPLIT_BITS < 8L
    c0 = rest;
  }
  add_to(x, c0);
  if ((x[0] & 7) != 0) return false;
  return sc_reduce512(to_bytes(x)) == ScalarBytes{};
}

ScalarBytes split_scale(const ScalarSplit& split, const ScalarBytes& s) {
  return sc_reduce512(to_bytes(product(split.c1, to_words(s))));
}

}  // namespace vorn::ed25519
