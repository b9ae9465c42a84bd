// Variable-time inversion modulo p by the Bernstein-Yang division steps,
// batched 62 at a time: each batch works on the low 64 bits of f and g alone
// and yields a 2x2 matrix, applied to the full numbers afterwards. About a
// third of the cost of raising to p - 2, and fit only for public values.
#include "ed25519/field/bytes.hpp"
#include "ed25519/field/field.hpp"
#include "ed25519/field/wide.hpp"

namespace vorn::ed25519 {
namespace {

using wide::i128;

constexpr int BITS = 62;
constexpr std::int64_t M62 = (std::int64_t{1} << BITS) - 1;

// Numbers as five signed-62 limbs: limbs 0..3 in [0, 2^62), limb 4 signed.
struct S62 {
  std::int64_t v[5];
};

// p = 2^255 - 19
constexpr S62 P = {{M62 - 18, M62, M62, M62, 127}};
// p^-1 mod 2^62, by Newton's iteration (each step doubles the correct low bits).
constexpr std::uint64_t P_INV62 = [] {
  const std::uint64_t p0 = static_cast<std::uint64_t>(P.v[0]);
  std::uint64_t x = p0;  // correct to 3 bits for odd p0
  for (int i = 0; i < 6; ++i) x *= 2 - p0 * x;
  return x & static_cast<std::uint64_t>(M62);
}();

// (u f + v g) / 2^i and (q f + r g) / 2^i are the values after the steps.
struct Matrix {
  std::int64_t u, v, q, r;
};

// 62 division steps on the low bits of f (odd) and g; delta carries over between batches.
Matrix divsteps(std::int64_t& delta, std::uint64_t f, std::uint64_t g) {
  std::int64_t u = 1, v = 0, q = 0, r = 1;
  int left = BITS;
  for (;;) {
    // Runs of zero bits of g halve g only: take them all at once.
    const int zeros = std::min(__builtin_ctzll(g | (std::uint64_t{1} << left)), left);
    g >>= zeros;
    u *= std::int64_t{1} << zeros;
    v *= std::int64_t{1} << zeros;
    delta += zeros;
    left -= zeros;
    if (left == 0) break;
    // g is odd
    if (delta > 0) {
      delta = -delta;
      const std::uint64_t old_f = f;
      f = g;
      g = -old_f;
      const std::int64_t old_u = u, old_v = v;
      u = q;
      v = r;
      q = -old_u;
      r = -old_v;
    }
    g += f;
    q += u;
    r += v;
    g >>= 1;
    u *= 2;
    v *= 2;
    delta += 1;
    left -= 1;
    if (left == 0) break;
  }
  return {u, v, q, r};
}

// (f, g) <- (u f + v g, q f + r g) / 2^62, exact by construction of the matrix.
void update_fg(S62& f, S62& g, const Matrix& m) {
  i128 cf = i128{m.u} * f.v[0] + i128{m.v} * g.v[0];
  i128 cg = i128{m.q} * f.v[0] + i128{m.r} * g.v[0];
  cf >>= BITS;
  cg >>= BITS;
  for (int i = 1; i < 5; ++i) {
    cf += i128{m.u} * f.v[i] + i128{m.v} * g.v[i];
    cg += i128{m.q} * f.v[i] + i128{m.r} * g.v[i];
    f.v[i - 1] = static_cast<std::int64_t>(cf) & M62;
    g.v[i - 1] = static_cast<std::int64_t>(cg) & M62;
    cf >>= BITS;
    cg >>= BITS;
  }
  f.v[4] = static_cast<std::int64_t>(cf);
  g.v[4] = static_cast<std::int64_t>(cg);
}

// (d, e) <- (u d + v e, q d + r e) / 2^62 mod p, with multiples of p added so
// that the division is exact. Adding p times u or v for a negative d or e keeps
// both in (-2p, p) (d and e start there and the matrix entries sum to at most 2^62).
void update_de(S62& d, S62& e, const Matrix& m) {
  const std::int64_t sd = d.v[4] >> 63, se = e.v[4] >> 63;  // 0 or -1
  std::int64_t md = (m.u & sd) + (m.v & se);
  std::int64_t me = (m.q & sd) + (m.r & se);
  i128 cd = i128{m.u} * d.v[0] + i128{m.v} * e.v[0];
  i128 ce = i128{m.q} * d.v[0] + i128{m.r} * e.v[0];
  // Choose md, me so that the low 62 bits of cd + md p and ce + me p vanish.
  md -= static_cast<std::int64_t>((P_INV62 * static_cast<std::uint64_t>(cd) + static_cast<std::uint64_t>(md)) &
                                  static_cast<std::uint64_t>(M62));
  me -= static_cast<std::int64_t>((P_INV62 * static_cast<std::uint64_t>(ce) + static_cast<std::uint64_t>(me)) &
                                  static_cast<std::uint64_t>(M62));
  cd += i128{P.v[0]} * md;
  ce += i128{P.v[0]} * me;
  cd >>= BITS;
  ce >>= BITS;
  for (int i = 1; i < 5; ++i) {
    cd += i128{m.u} * d.v[i] + i128{m.v} * e.v[i] + i128{P.v[i]} * md;
    ce += i128{m.q} * d.v[i] + i128{m.r} * e.v[i] + i128{P.v[i]} * me;
    d.v[i - 1] = static_cast<std::int64_t>(cd) & M62;
    e.v[i - 1] = static_cast<std::int64_t>(ce) & M62;
    cd >>= BITS;
    ce >>= BITS;
  }
  d.v[4] = static_cast<std::int64_t>(cd);
  e.v[4] = static_cast<std::int64_t>(ce);
}

bool is_zero(const S62& a) { return (a.v[0] | a.v[1] | a.v[2] | a.v[3] | a.v[4]) == 0; }

// a + b limb by limb, then carried back into signed-62 form.
S62 add_normalised(const S62& a, const S62& b, std::int64_t b_times) {
  S62 r{};
  std::int64_t carry = 0;
  for (int i = 0; i < 5; ++i) {
    const std::int64_t t = a.v[i] + b_times * b.v[i] + carry;
    if (i < 4) {
      r.v[i] = t & M62;
      carry = t >> BITS;
    } else {
      r.v[i] = t;
    }
  }
  return r;
}

S62 negate(const S62& a) {
  const S62 zero{};
  return add_normalised(zero, a, -1);
}

}  // namespace

Fe fe_invert_vartime(const Fe& a) {
  const std::array<std::uint8_t, 32> bytes = fe_to_bytes(a);
  std::uint64_t w[4]{};
  for (int i = 0; i < 4; ++i) w[i] = load_le64(bytes.data() + 8 * i);
  const auto m62 = static_cast<std::uint64_t>(M62);
  S62 g = {{static_cast<std::int64_t>(w[0] & m62), static_cast<std::int64_t>(((w[0] >> 62) | (w[1] << 2)) & m62),
            static_cast<std::int64_t>(((w[1] >> 60) | (w[2] << 4)) & m62),
            static_cast<std::int64_t>(((w[2] >> 58) | (w[3] << 6)) & m62), static_cast<std::int64_t>(w[3] >> 56)}};
  if (is_zero(g)) return FE_ZERO;

  // Invariants: f = d a and g = e a (mod p); f stays odd; the steps end with g = 0 and f = +-1.
  // Bernstein and Yang bound the division steps from delta = 1 by floor(49 b / 34),
  // b = log2(f^2 + 4 g^2); here f = p and g < p give b < 512.4, so 738 steps, 12
  // batches, always reach g = 0 (Wuille's hull computation for 255-bit inputs: 722,
  // still 12). Random inputs need 9 batches and about 3 in 100,000 need a 10th (the
  // field tests have rows that do), so the loop runs until g = 0 and is never capped.
  S62 f = P, d{}, e{{1, 0, 0, 0, 0}};
  std::int64_t delta = 1;
  while (!is_zero(g)) {
    const Matrix m = divsteps(delta, static_cast<std::uint64_t>(f.v[0]), static_cast<std::uint64_t>(g.v[0]));
    update_fg(f, g, m);
    update_de(d, e, m);
  }
  // f is 1 or -1: the inverse is d or -d, brought into [0, p).
  if (f.v[4] < 0) d = negate(d);
  while (d.v[4] < 0) d = add_normalised(d, P, 1);
  for (;;) {
    const S62 reduced = add_normalised(d, P, -1);
    if (reduced.v[4] < 0) break;
    d = reduced;
  }
  // Signed-62 to 64-bit words, then into the field through its byte decoding
  // (the value is below p, so nothing is lost at bit 255).
  const std::uint64_t x[4] = {static_cast<std::uint64_t>(d.v[0]) | (static_cast<std::uint64_t>(d.v[1]) << 62),
                              (static_cast<std::uint64_t>(d.v[1]) >> 2) | (static_cast<std::uint64_t>(d.v[2]) << 60),
                              (static_cast<std::uint64_t>(d.v[2]) >> 4) | (static_cast<std::uint64_t>(d.v[3]) << 58),
                              (static_cast<std::uint64_t>(d.v[3]) >> 6) | (static_cast<std::uint64_t>(d.v[4]) << 56)};
  std::array<std::uint8_t, 32> inverse{};
  for (int i = 0; i < 4; ++i) store_le64(inverse.data() + 8 * i, x[i]);
  return fe_from_bytes(inverse);
}

}  // namespace vorn::ed25519
