// The radix-2^25.5 field (field25.hpp), the one 32-bit targets run, against
// OpenSSL's BIGNUM modulo p, in every build whatever the portable backend's
// field is: values where the rare carries happen, every pair of them with the
// outputs fed back, chains that keep the inputs at their documented bounds,
// and a million random pairs. Every result must also be tight.
//
// The rare carries, and the rows that reach them (RareCarriesAreReached
// checks that they do):
//   - a product whose last carry, from limb 1, leaves limb 2 at 2^26: "2^255 -
//     1" squared and doubled, times "19", and "p + 18" squared by fe_mul;
//   - a subtraction whose last carries leave limb 1 at 2^25: "19" - "0";
//   - the encoding's q = 1 (the carried value is p or above): "p", "p + 1",
//     "p + 18", "2^255 - 1", "2p + 1";
//   - a carry that ripples through every limb above it and wraps around, in
//     the encoding's two carries: "p + 2^26, limb 1 at 2^25" and "p + 2^128,
//     limb 5 at 2^25";
//   - the encoding's second carry leaving limb 5 at exactly 2^25, which its q
//     must pass on: "limb 5 at 2^25 after two carries";
//   - the subtraction's 4p offset against the largest subtrahend: "three
//     tight maxima" as b of sub, sub_loose and neg.
#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <array>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "ed25519/field/field.hpp"
#include "support.hpp"

namespace vorn::ed25519::test {
namespace {

using BnPtr = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
using CtxPtr = std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)>;

BnPtr bn_new() { return {BN_new(), BN_free}; }

constexpr int position(int i) { return 25 * i + (i + 1) / 2; }

constexpr std::uint32_t EVEN_MAX = 1U << 26;                    // largest tight even limb
constexpr std::uint32_t ODD_MAX = (1U << 25) + (1U << 12) - 1;  // largest tight odd limb

bool is_tight(const Fe25& a) {
  for (int i = 0; i < 10; ++i)
    if (a.v[i] > (i % 2 == 0 ? EVEN_MAX : ODD_MAX)) return false;
  return true;
}

std::string limbs(const Fe25& a) {
  std::string s;
  for (int i = 0; i < 10; ++i) s += (i ? " " : "") + std::to_string(a.v[i]);
  return s;
}

enum class Op { Add, Sub, SubLoose, Mul, Square, Square2, Neg, Carry };
constexpr Op ALL_OPS[] = {Op::Add, Op::Sub, Op::SubLoose, Op::Mul, Op::Square, Op::Square2, Op::Neg, Op::Carry};
const char* op_name(Op op) {
  constexpr const char* names[] = {"add", "sub", "sub_loose", "mul", "square", "2 square", "neg", "carry"};
  return names[static_cast<int>(op)];
}

Fe25 ours(Op op, const Fe25& a, const Fe25& b) {
  switch (op) {
    case Op::Add: return fe_add(a, b);
    case Op::Sub: return fe_sub(a, b);
    case Op::SubLoose: return fe_sub_loose(a, b);
    case Op::Mul: return fe_mul(a, b);
    case Op::Square: return fe_sq(a);
    case Op::Square2: return fe_sq2(a);
    case Op::Neg: return fe_neg(a);
    case Op::Carry: return fe_carry(a);
  }
  return a;
}

class Reference {
 public:
  Reference() : ctx_(BN_CTX_new(), BN_CTX_free), p_(bn_new()), a_(bn_new()), b_(bn_new()), r_(bn_new()) {
    BN_set_bit(p_.get(), 255);
    BN_sub_word(p_.get(), 19);
  }

  // sum a.v[i] 2^ceil(25.5 i) mod p, limbs of any size.
  Bytes32 canonical(const Fe25& a) {
    value_of(a, a_.get());
    BN_nnmod(r_.get(), a_.get(), p_.get(), ctx_.get());
    return bytes(r_.get());
  }

  bool at_least_p(const Fe25& a) {
    value_of(a, a_.get());
    return BN_cmp(a_.get(), p_.get()) >= 0;
  }

  Bytes32 expected(Op op, const Fe25& a, const Fe25& b) {
    value_of(a, a_.get());
    value_of(b, b_.get());
    BIGNUM *r = r_.get(), *p = p_.get(), *x = a_.get(), *y = b_.get();
    BN_CTX* ctx = ctx_.get();
    switch (op) {
      case Op::Add: BN_mod_add(r, x, y, p, ctx); break;
      case Op::Sub:
      case Op::SubLoose: BN_mod_sub(r, x, y, p, ctx); break;
      case Op::Mul: BN_mod_mul(r, x, y, p, ctx); break;
      case Op::Square: BN_mod_sqr(r, x, p, ctx); break;
      case Op::Square2:
        BN_mod_sqr(r, x, p, ctx);
        BN_mod_add(r, r, r, p, ctx);
        break;
      case Op::Neg:
        BN_zero(y);
        BN_mod_sub(r, y, x, p, ctx);
        break;
      case Op::Carry: BN_nnmod(r, x, p, ctx); break;
    }
    return bytes(r);
  }

 private:
  // The exact integer, added up byte by byte (limbs of any size reach bit 262 at most).
  static void value_of(const Fe25& a, BIGNUM* out) {
    std::array<std::uint8_t, 40> le{};
    for (int i = 0; i < 10; ++i) {
      std::uint64_t carry = std::uint64_t{a.v[i]} << (position(i) % 8);
      for (int k = position(i) / 8; carry != 0; ++k) {
        carry += le[k];
        le[k] = static_cast<std::uint8_t>(carry);
        carry >>= 8;
      }
    }
    BN_lebin2bn(le.data(), static_cast<int>(le.size()), out);
  }
  static Bytes32 bytes(const BIGNUM* r) {
    Bytes32 out{};
    BN_bn2lebinpad(r, out.data(), 32);
    return out;
  }

  CtxPtr ctx_;
  BnPtr p_, a_, b_, r_;
};

// A value and how many tight elements its limbs may add up to (the bound
// the operations state their inputs in).
struct Named {
  std::string name;
  Fe25 value;
  int tights;
};

Fe25 with_limbs(std::uint32_t even, std::uint32_t odd) {
  Fe25 f{};
  for (int i = 0; i < 10; ++i) f.v[i] = i % 2 == 0 ? even : odd;
  return f;
}

Fe25 p_plus(std::uint32_t k) {
  Fe25 f = with_limbs((1U << 26) - 1, (1U << 25) - 1);
  f.v[0] = (1U << 26) - 19 + k;
  return f;
}

const std::vector<Named>& edge_values() {
  static const std::vector<Named> rows = [] {
    std::vector<Named> r = {
        {"0", FE25_ZERO, 1},
        {"1", FE25_ONE, 1},
        {"19", fe25_small(19), 1},
        {"p - 1", p_plus(0), 1},
        {"p", p_plus(0), 1},
        {"p + 1", p_plus(1), 1},
        {"p + 18", p_plus(18), 1},
        {"2^255 - 1", with_limbs((1U << 26) - 1, (1U << 25) - 1), 1},
        {"tight maximum", with_limbs(EVEN_MAX, ODD_MAX), 1},
        {"two tight maxima", with_limbs(2 * EVEN_MAX, 2 * ODD_MAX), 2},
        {"three tight maxima", with_limbs(3 * EVEN_MAX, 3 * ODD_MAX), 3},
        {"odd limbs at their maximum", with_limbs(0, ODD_MAX), 1},
        {"even limbs at their maximum", with_limbs(EVEN_MAX, 0), 1},
        {"alternating bits", with_limbs(0x2aaaaaa, 0x1555555), 1},
        {"2^255 - 19 + 2^230 (limb 9 alone)", FE25_ZERO, 1},
        {"2p - 1", with_limbs(2 * ((1U << 26) - 1), 2 * ((1U << 25) - 1)), 2},
        {"2p + 1", with_limbs(2 * ((1U << 26) - 1), 2 * ((1U << 25) - 1)), 2},
        {"p + 2^26, limb 1 at 2^25", p_plus(0), 1},
        {"p + 2^128, limb 5 at 2^25", p_plus(0), 1},
        {"2^52 - 1", with_limbs(0, 0), 1},
        {"limb 5 at 2^25 after two carries",
         {{(1U << 26) - 1, (1U << 25) - 1, (1U << 26) - 1, (1U << 25) - 1, (1U << 26) - 1, (1U << 25) - 1,
           (1U << 26) - 2, 1, 1U << 26, 1U << 25}},
         2},
    };
    r[3].value.v[0] -= 1;                      // p - 1
    r[14].value.v[9] = 1;                      // 2^230
    r[15].value.v[0] = 2 * ((1U << 26) - 19) - 1;  // 2p - 1
    r[16].value.v[0] = 2 * ((1U << 26) - 19) + 1;  // 2p + 1
    r[17].value.v[1] = 1U << 25;
    r[18].value.v[5] = 1U << 25;
    r[19].value.v[0] = (1U << 26) - 1;  // 2^52 - 1
    r[19].value.v[1] = (1U << 25) - 1;
    // Each limb alone at its tight maximum, the rest zero.
    for (int i = 0; i < 10; ++i) {
      Fe25 f{};
      f.v[i] = i % 2 == 0 ? EVEN_MAX : ODD_MAX;
      r.push_back({"limb " + std::to_string(i) + " alone at its maximum", f, 1});
    }
    return r;
  }();
  return rows;
}

// Which operations take which inputs: the sums of up to three tight elements
// on every side; fe_carry limbs below 2^31; fe_add anything that fits.
bool accepts(Op op, int a_tights, int b_tights) {
  switch (op) {
    case Op::Add: return true;
    case Op::Carry: return a_tights <= 3;
    case Op::Square:
    case Op::Square2:
    case Op::Neg: return a_tights <= 3;
    default: return a_tights <= 3 && b_tights <= 3;
  }
}

int output_tights(Op op, int a_tights, int b_tights) { return op == Op::Add ? a_tights + b_tights : 1; }

struct Checker {
  Reference reference;
  int mismatches = 0;
  long checked = 0;

  // `where` and `index` name the case, formatted only when it fails.
  Fe25 check(Op op, const Fe25& a, const Fe25& b, const std::string& where, long index = -1) {
    const Fe25 got = ours(op, a, b);
    ++checked;
    const Bytes32 want = reference.expected(op, a, b);
    const bool value_ok = reference.canonical(got) == want;
    // Everything but fe_add ends tight.
    const bool bound_ok = op == Op::Add || is_tight(got);
    // The encoding reduces whatever limbs it is given.
    const bool encoding_ok = fe_to_bytes(got) == want;
    if ((!value_ok || !bound_ok || !encoding_ok) && ++mismatches <= 10)
      ADD_FAILURE() << op_name(op) << " of " << where << (index >= 0 ? " " + std::to_string(index) : "") << (value_ok ? "" : ": wrong value")
                    << (bound_ok ? "" : ": not tight") << (encoding_ok ? "" : ": wrong encoding") << "\n a "
                    << limbs(a) << "\n b " << limbs(b) << "\n got " << limbs(got) << "\n want " << to_hex(want);
    return got;
  }
};

TEST(Field25, EdgePairsAndTheirOutputsFedBack) {
  Checker c;
  const auto& edges = edge_values();
  for (const Named& a : edges)
    for (const Named& b : edges) {
      const std::string where = a.name + ", " + b.name;
      for (const Op op : ALL_OPS) {
        if (!accepts(op, a.tights, b.tights)) continue;
        const Fe25 out = c.check(op, a.value, b.value, where);
        const int out_tights = output_tights(op, a.tights, b.tights);
        // Each output goes back in, against both inputs and itself, where
        // the bounds allow it.
        for (const Op next : ALL_OPS) {
          if (accepts(next, out_tights, a.tights)) c.check(next, out, a.value, where + ", fed back with a");
          if (accepts(next, b.tights, out_tights)) c.check(next, b.value, out, where + ", fed back with b");
          if (accepts(next, out_tights, out_tights)) c.check(next, out, out, where + ", fed back twice");
        }
      }
    }
  EXPECT_EQ(c.mismatches, 0) << "of " << c.checked;
}

// fe_carry at its input bound, and the encoding of what it leaves.
TEST(Field25, CarryFromLimbsAt2To31) {
  Checker c;
  const Fe25 top = with_limbs((1U << 31) - 1, (1U << 31) - 1);
  const Fe25 once = c.check(Op::Carry, top, top, "limbs at 2^31 - 1");
  c.check(Op::Carry, once, once, "limbs at 2^31 - 1, carried twice");
  EXPECT_EQ(c.mismatches, 0);
}

// Random limbs: tight, at the boundaries, or sums of two or three tight ones;
// a chain feeds each output into the next operation, with additions placed
// so that every input stays within three tight elements.
TEST(Field25, MillionRandomPairs) {
  std::mt19937_64 rng(0x2555);
  constexpr std::uint32_t EVEN_EDGES[] = {0, 1, 18, 19, (1U << 26) - 20, (1U << 26) - 19, (1U << 26) - 2, EVEN_MAX};
  constexpr std::uint32_t ODD_EDGES[] = {0, 1, (1U << 25) - 2, (1U << 25) - 1, 1U << 25, ODD_MAX - 1, ODD_MAX};
  auto tight = [&] {
    const int kind = static_cast<int>(rng() % 4);  // 0, 1: uniform; 2: boundaries; 3: mixed
    Fe25 f{};
    for (int i = 0; i < 10; ++i) {
      const bool edge = kind == 2 || (kind == 3 && rng() % 2 == 0);
      if (i % 2 == 0)
        f.v[i] = edge ? EVEN_EDGES[rng() % std::size(EVEN_EDGES)] : static_cast<std::uint32_t>(rng() % (EVEN_MAX + 1));
      else
        f.v[i] = edge ? ODD_EDGES[rng() % std::size(ODD_EDGES)] : static_cast<std::uint32_t>(rng() % (ODD_MAX + 1));
    }
    return f;
  };
  auto value = [&](int& tights) {
    tights = 1 + static_cast<int>(rng() % 3);
    Fe25 f = tight();
    for (int k = 1; k < tights; ++k) f = fe_add(f, tight());
    return f;
  };
  // The chain's operations in turn: no two additions in a row, and each
  // addition's other operand tight, so the chain stays within two tight elements.
  constexpr Op CHAIN[] = {Op::Mul, Op::Add, Op::Square, Op::Sub, Op::Add, Op::Square2, Op::SubLoose,
                          Op::Add, Op::Neg, Op::Mul,    Op::Add, Op::Carry, Op::Sub, Op::Add};
  Checker c;
  Fe25 chain = tight();
  for (int i = 0; i < 1'000'000; ++i) {
    int ta = 0, tb = 0;
    const Fe25 a = value(ta), b = value(tb);
    const Op op = ALL_OPS[i % std::size(ALL_OPS)];
    c.check(op, a, b, "random pair", i);
    const Op step = CHAIN[i % std::size(CHAIN)];
    chain = c.check(step, chain, step == Op::Add ? tight() : b, "chain step", i);
  }
  EXPECT_EQ(c.mismatches, 0) << "of " << c.checked;
}

const Fe25& row(const std::string& name) {
  for (const Named& n : edge_values())
    if (n.name == name) return n.value;
  throw std::invalid_argument("no row " + name);
}

// The rows named at the top reach the carries they are there for, so that the
// pair test above runs those carries.
TEST(Field25, RareCarriesAreReached) {
  // A product's last carry, out of limb 1 into limb 2 at its full width.
  const Fe25 top = row("2^255 - 1");
  EXPECT_EQ(fe_sq(top).v[2], 1U << 26);
  EXPECT_EQ(fe_sq2(top).v[2], 1U << 26);
  EXPECT_EQ(fe_mul(row("19"), top).v[2], 1U << 26);
  EXPECT_EQ(fe_mul(row("p + 18"), row("p + 18")).v[2], 1U << 26);
  // The subtraction's last carry leaving limb 1 at 2^25.
  EXPECT_GE(fe_sub(row("19"), row("0")).v[1], 1U << 25);
  EXPECT_EQ(fe_carry(fe_carry(row("limb 5 at 2^25 after two carries"))).v[5], 1U << 25);
  // p + 2^26 and p + 2^128 come down to 2^26 and 2^128 only by a carry through
  // every limb above the one at 2^25, around limb 9 and on.
  const auto limbs_after_two_carries = [](const Fe25& f) {
    const Fe25 c = fe_carry(fe_carry(f));
    return std::vector<std::uint32_t>(std::begin(c.v), std::end(c.v));
  };
  EXPECT_EQ(limbs_after_two_carries(row("p + 2^26, limb 1 at 2^25")),
            (std::vector<std::uint32_t>{0, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(limbs_after_two_carries(row("p + 2^128, limb 5 at 2^25")),
            (std::vector<std::uint32_t>{0, 0, 0, 0, 0, 1, 0, 0, 0, 0}));
  // q = 1: what the encoding's two carries leave is still p or above.
  Reference reference;
  for (const char* name : {"p", "p + 1", "p + 18", "2^255 - 1", "2p + 1"})
    EXPECT_TRUE(reference.at_least_p(fe_carry(fe_carry(row(name))))) << name;
}

TEST(Field25, EncodingDecodingComparisonAndSign) {
  Reference reference;
  const auto& edges = edge_values();
  for (const Named& a : edges) {
    SCOPED_TRACE(a.name);
    const Bytes32 want = reference.canonical(a.value);
    EXPECT_EQ(fe_to_bytes(a.value), want);
    EXPECT_EQ(fe_is_negative(a.value), (want[0] & 1) != 0);
    EXPECT_EQ(fe_is_zero(a.value), want == Bytes32{});
    for (const Named& b : edges) EXPECT_EQ(fe_equal(a.value, b.value), want == reference.canonical(b.value)) << b.name;
  }
  // Decoding keeps the low 255 bits, values >= p included, and limbs come out tight.
  std::mt19937_64 rng(255);
  for (int i = 0; i < 2000; ++i) {
    Bytes32 s{};
    for (auto& byte : s) byte = static_cast<std::uint8_t>(rng());
    if (i < 4) s.fill(i < 2 ? 0xff : 0);
    if (i % 2 == 1) s[31] ^= 0x80;
    Bytes32 low = s;
    low[31] &= 0x7f;
    const Fe25 f = fe25_from_bytes(s);
    EXPECT_TRUE(is_tight(f)) << to_hex(s);
    EXPECT_EQ(reference.canonical(f), reference.canonical(fe25_from_bytes(low))) << to_hex(s);
    // Below p the encoding gives the bytes back.
    if (fe_to_bytes(f) != low) {
      EXPECT_NE(reference.canonical(f), low) << to_hex(s);
    }
  }
}

// The exponentiations and constants, which the point code takes from FieldTraits.
TEST(Field25, InversionRootsAndConstants) {
  Reference reference;
  for (const Named& a : edge_values()) {
    if (a.tights > 1) continue;
    SCOPED_TRACE(a.name);
    const Bytes32 value = reference.canonical(a.value);
    const Fe25 inverse = fe_invert(a.value);
    EXPECT_EQ(fe_to_bytes(fe_mul(inverse, a.value)), value == Bytes32{} ? Bytes32{} : fe_to_bytes(FE25_ONE));
    const BasicSqrtRatio<Fe25> root = fe_sqrt_ratio_each<Fe25, 1>({a.value}, {FE25_ONE})[0];
    if (root.is_square) {
      EXPECT_EQ(fe_to_bytes(fe_sq(root.root)), value);
      EXPECT_FALSE(fe_is_negative(root.root));
    } else {
      // Then -a (sqrt(-1) a's root) is a square: p = 5 mod 8.
      EXPECT_TRUE((fe_sqrt_ratio_each<Fe25, 1>({fe_mul(a.value, FieldTraits<Fe25>::SQRT_M1)}, {FE25_ONE})[0].is_square));
    }
  }
  EXPECT_EQ(fe_to_bytes(fe_sq(FieldTraits<Fe25>::SQRT_M1)), fe_to_bytes(fe_neg(FE25_ONE)));
  // d = -121665 / 121666, as RFC 8032 gives it.
  EXPECT_EQ(to_hex(fe_to_bytes(FieldTraits<Fe25>::D)),
            "a3785913ca4deb75abd841414d0a700098e879777940c78c73fe6f2bee6c0352");
  EXPECT_EQ(fe_to_bytes(FieldTraits<Fe25>::D2), fe_to_bytes(fe_add(FieldTraits<Fe25>::D, FieldTraits<Fe25>::D)));
  EXPECT_TRUE(is_tight(FieldTraits<Fe25>::D) && is_tight(FieldTraits<Fe25>::D2) &&
              is_tight(FieldTraits<Fe25>::SQRT_M1));
}

#ifdef __SIZEOF_INT128__
// Where both fields build, the conversions at the x86-64 backends' edges
// keep the value, and each field's operations agree with the other's.
TEST(Field25, AgreesWithRadix51) {
  Reference reference;
  std::mt19937_64 rng(51);
  for (const Named& a : edge_values()) {
    if (a.tights > 3) continue;
    SCOPED_TRACE(a.name);
    const Fe51 wide = fe51_from_fe25(a.value);
    EXPECT_EQ(fe_to_bytes(wide), reference.canonical(a.value));
    const Fe25 back = fe25_from_fe51(wide);
    EXPECT_TRUE(is_tight(back)) << limbs(back);
    EXPECT_EQ(fe_to_bytes(back), reference.canonical(a.value));
  }
  // fe25_from_fe51 takes what fe_carry takes, limbs below 2^63 (the IFMA lanes hand over
  // loose limbs): at that bound only the carry keeps the value.
  constexpr std::uint64_t TOP = (std::uint64_t{1} << 63) - 1, MASK51 = (std::uint64_t{1} << 51) - 1;
  const Fe51 at_bound[] = {
      {{TOP, TOP, TOP, TOP, TOP}},
      {{TOP, 0, 0, 0, 0}},
      {{0, 0, 0, 0, TOP}},
      {{MASK51 + (1 << 19), MASK51 + (1 << 19), MASK51 + (1 << 19), MASK51 + (1 << 19), MASK51 + (1 << 19)}},
  };
  for (const Fe51& wide : at_bound) {
    const Fe25 narrow = fe25_from_fe51(wide);
    EXPECT_TRUE(is_tight(narrow)) << limbs(narrow);
    EXPECT_EQ(fe_to_bytes(narrow), fe_to_bytes(wide)) << limbs(narrow);
  }
  for (int i = 0; i < 10000; ++i) {
    Bytes32 s{}, t{};
    for (auto& byte : s) byte = static_cast<std::uint8_t>(rng());
    for (auto& byte : t) byte = static_cast<std::uint8_t>(rng());
    const Fe25 a = fe25_from_bytes(s), b = fe25_from_bytes(t);
    const Fe51 a51 = fe51_from_bytes(s), b51 = fe51_from_bytes(t);
    EXPECT_EQ(fe_to_bytes(fe_mul(fe_add(a, b), fe_sub_loose(a, b))), fe_to_bytes(fe_mul(fe_add(a51, b51), fe_sub_loose(a51, b51))));
    EXPECT_EQ(fe_to_bytes(fe_sq2(fe_add(a, b))), fe_to_bytes(fe_sq2(fe_add(a51, b51))));
  }
  EXPECT_EQ(fe_to_bytes(FieldTraits<Fe25>::D), fe_to_bytes(FieldTraits<Fe51>::D));
  EXPECT_EQ(fe_to_bytes(FieldTraits<Fe25>::SQRT_M1), fe_to_bytes(FieldTraits<Fe51>::SQRT_M1));
}
#endif

}  // namespace
}  // namespace vorn::ed25519::test
