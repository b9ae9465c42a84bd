// The radix-2^64 field against OpenSSL's BIGNUM modulo p: every pair of values
// where the carries are rare (near 0, p, 2p, 2^255 and 2^256, and limb patterns
// that carry through every limb), outputs fed back as inputs, and a million
// random pairs. Inputs are any 256-bit values, as the field allows.
#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <memory>
#include <random>

#include "ed25519/backends/backend.hpp"
#include "ed25519/field/field64.hpp"
#include "support.hpp"

namespace vorn::ed25519::test {
namespace {

using BnPtr = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
using CtxPtr = std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)>;

BnPtr bn_new() { return {BN_new(), BN_free}; }

Bytes32 bytes_of(const Fe64& a) {
  Bytes32 out{};
  for (int i = 0; i < 32; ++i) out[i] = static_cast<std::uint8_t>(a.v[i / 8] >> (8 * (i % 8)));
  return out;
}

std::string hex(const Fe64& a) { return to_hex(bytes_of(a)); }

// The operations checked, each against BIGNUM's result reduced below p.
enum class Op { Add, Sub, Mul, Square, Square2, Neg };
constexpr Op ALL_OPS[] = {Op::Add, Op::Sub, Op::Mul, Op::Square, Op::Square2, Op::Neg};
const char* op_name(Op op) {
  constexpr const char* names[] = {"add", "sub", "mul", "square", "2 square", "neg"};
  return names[static_cast<int>(op)];
}

Fe64 ours(Op op, const Fe64& a, const Fe64& b) {
  switch (op) {
    case Op::Add: return fe_add(a, b);
    case Op::Sub: return fe_sub(a, b);
    case Op::Mul: return fe_mul(a, b);
    case Op::Square: return fe_sq(a);
    case Op::Square2: return fe_sq2(a);
    case Op::Neg: return fe_neg(a);
  }
  return a;
}

class Reference {
 public:
  Reference() : ctx_(BN_CTX_new(), BN_CTX_free), p_(bn_new()), a_(bn_new()), b_(bn_new()), r_(bn_new()) {
    BN_set_bit(p_.get(), 255);
    BN_sub_word(p_.get(), 19);
  }

  Bytes32 expected(Op op, const Fe64& a, const Fe64& b) {
    const Bytes32 ab = bytes_of(a), bb = bytes_of(b);
    BN_lebin2bn(ab.data(), 32, a_.get());
    BN_lebin2bn(bb.data(), 32, b_.get());
    BIGNUM *r = r_.get(), *p = p_.get(), *x = a_.get(), *y = b_.get();
    BN_CTX* ctx = ctx_.get();
    switch (op) {
      case Op::Add: BN_mod_add(r, x, y, p, ctx); break;
      case Op::Sub: BN_mod_sub(r, x, y, p, ctx); break;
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
    }
    Bytes32 out{};
    BN_bn2lebinpad(r, out.data(), 32);
    return out;
  }

  // sum a.v[k] 2^(51 k) mod p, for loose limbs of any size.
  Bytes32 canonical(const Fe51& a) {
    BN_zero(r_.get());
    for (int k = 4; k >= 0; --k) {
      BN_lshift(r_.get(), r_.get(), 51);
      BN_set_word(a_.get(), a.v[k]);
      BN_add(r_.get(), r_.get(), a_.get());
    }
    BN_nnmod(r_.get(), r_.get(), p_.get(), ctx_.get());
    Bytes32 out{};
    BN_bn2lebinpad(r_.get(), out.data(), 32);
    return out;
  }

  Bytes32 canonical(const Fe64& a) {
    const Bytes32 ab = bytes_of(a);
    BN_lebin2bn(ab.data(), 32, a_.get());
    BN_nnmod(r_.get(), a_.get(), p_.get(), ctx_.get());
    Bytes32 out{};
    BN_bn2lebinpad(r_.get(), out.data(), 32);
    return out;
  }

 private:
  CtxPtr ctx_;
  BnPtr p_, a_, b_, r_;
};

constexpr std::uint64_t ONES = ~std::uint64_t{0};
constexpr std::uint64_t HIGH = std::uint64_t{1} << 63;
constexpr std::uint64_t P0 = ONES - 18;  // limb 0 of p; limbs 1, 2 are ONES, limb 3 is ONES >> 1

struct Named {
  const char* name;
  Fe64 value;
};

// Values where the carries and the final reductions are rare.
const std::vector<Named>& edge_values() {
  static const std::vector<Named> rows = {
      {"0", {{0, 0, 0, 0}}},
      {"1", {{1, 0, 0, 0}}},
      {"19", {{19, 0, 0, 0}}},
      {"38", {{38, 0, 0, 0}}},
      {"p - 1", {{P0 - 1, ONES, ONES, ONES >> 1}}},
      {"p", {{P0, ONES, ONES, ONES >> 1}}},
      {"p + 1", {{P0 + 1, ONES, ONES, ONES >> 1}}},
      {"p + 38", {{19, 0, 0, HIGH}}},
      {"2^255 - 1", {{ONES, ONES, ONES, ONES >> 1}}},
      {"2^255", {{0, 0, 0, HIGH}}},
      {"2^255 + 18", {{18, 0, 0, HIGH}}},
      {"2p - 1", {{ONES - 38, ONES, ONES, ONES}}},
      {"2p", {{ONES - 37, ONES, ONES, ONES}}},
      {"2p + 1", {{ONES - 36, ONES, ONES, ONES}}},
      {"2^256 - 38", {{ONES - 37, ONES, ONES, ONES}}},
      {"2^256 - 39", {{ONES - 38, ONES, ONES, ONES}}},
      {"2^256 - 2", {{ONES - 1, ONES, ONES, ONES}}},
      {"2^256 - 1", {{ONES, ONES, ONES, ONES}}},
      {"limb 0 all ones", {{ONES, 0, 0, 0}}},
      {"limb 1 all ones", {{0, ONES, 0, 0}}},
      {"limb 2 all ones", {{0, 0, ONES, 0}}},
      {"limb 3 all ones", {{0, 0, 0, ONES}}},
      {"limbs 1..3 all ones", {{0, ONES, ONES, ONES}}},
      {"limbs 1..3 all ones, limb 0 = 37", {{37, ONES, ONES, ONES}}},
      {"alternating limbs, ones first", {{ONES, 0, ONES, 0}}},
      {"alternating limbs, zeros first", {{0, ONES, 0, ONES}}},
      {"alternating bits 0101", {{0x5555555555555555, 0x5555555555555555, 0x5555555555555555, 0x5555555555555555}}},
      {"alternating bits 1010", {{0xaaaaaaaaaaaaaaaa, 0xaaaaaaaaaaaaaaaa, 0xaaaaaaaaaaaaaaaa, 0xaaaaaaaaaaaaaaaa}}},
      {"2^192", {{0, 0, 0, 1}}},
      {"2^64 - 38", {{ONES - 37, 0, 0, 0}}},
  };
  return rows;
}

// Compares one operation; counts mismatches and reports the first few.
struct Checker {
  Reference reference;
  int mismatches = 0;
  long checked = 0;

  Fe64 check(Op op, const Fe64& a, const Fe64& b, const std::string& where) {
    const Fe64 got = ours(op, a, b);
    ++checked;
    if (fe_to_bytes(got) != reference.expected(op, a, b) && ++mismatches <= 10)
      ADD_FAILURE() << op_name(op) << " of " << where << "\n a " << hex(a) << "\n b " << hex(b) << "\n got "
                    << hex(got) << "\n want " << to_hex(reference.expected(op, a, b));
    return got;
  }
};

class Field64 : public ::testing::Test {
 protected:
  void SetUp() override { VORN_ED25519_SKIP_UNLESS_RUNS(Backend::Adx); }
};

TEST_F(Field64, EdgePairsAndTheirOutputsFedBack) {
  Checker c;
  const auto& edges = edge_values();
  for (const Named& a : edges)
    for (const Named& b : edges) {
      const std::string where = std::string(a.name) + ", " + b.name;
      // Each output goes back in, against both inputs and itself.
      for (const Op op : ALL_OPS) {
        const Fe64 out = c.check(op, a.value, b.value, where);
        for (const Op next : ALL_OPS) {
          c.check(next, out, a.value, where + ", fed back with a");
          c.check(next, b.value, out, where + ", fed back with b");
          c.check(next, out, out, where + ", fed back twice");
        }
      }
    }
  EXPECT_EQ(c.mismatches, 0) << "of " << c.checked;
}

// Limbs drawn from the carry boundaries, or uniform; outputs fed back along a chain.
TEST_F(Field64, MillionRandomPairs) {
  std::mt19937_64 rng(0xadc5);
  constexpr std::uint64_t BOUNDARIES[] = {0, 1, 2, 18, 19, 37, 38, ONES - 38, ONES - 37, ONES - 1, ONES, HIGH,
                                          HIGH - 1, ONES >> 1};
  auto limb = [&](bool boundary) { return boundary ? BOUNDARIES[rng() % std::size(BOUNDARIES)] : rng(); };
  auto value = [&] {
    const int kind = static_cast<int>(rng() % 4);  // 0, 1: uniform; 2: boundaries; 3: mixed
    Fe64 f{};
    for (auto& w : f.v) w = limb(kind == 2 || (kind == 3 && rng() % 2 == 0));
    return f;
  };
  Checker c;
  Fe64 chain = value();
  for (int i = 0; i < 1'000'000; ++i) {
    const Fe64 a = value(), b = value();
    const Op op = ALL_OPS[i % std::size(ALL_OPS)];
    c.check(op, a, b, "random pair " + std::to_string(i));
    chain = c.check(op, chain, i % 2 ? a : b, "chain step " + std::to_string(i));
  }
  EXPECT_EQ(c.mismatches, 0) << "of " << c.checked;
}

TEST_F(Field64, EncodingComparisonAndSign) {
  Reference reference;
  for (const Named& a : edge_values()) {
    SCOPED_TRACE(a.name);
    const Bytes32 want = reference.canonical(a.value);
    EXPECT_EQ(fe_to_bytes(a.value), want);
    EXPECT_EQ(fe_is_negative(a.value), (want[0] & 1) != 0);
    EXPECT_EQ(fe_is_zero(a.value), want == Bytes32{});
    for (const Named& b : edge_values())
      EXPECT_EQ(fe_equal(a.value, b.value), want == reference.canonical(b.value)) << b.name;
    // Decoding keeps the low 255 bits and nothing else.
    Fe64 low = a.value;
    low.v[3] &= ~HIGH;
    EXPECT_EQ(hex(fe64_from_bytes(bytes_of(a.value))), hex(low));
  }
}

// The conversions at the backend's edges, both ways, on the same values.
TEST_F(Field64, RadixConversions) {
  Reference reference;
  for (const Named& a : edge_values()) {
    SCOPED_TRACE(a.name);
    const Fe f = fe_from_fe64(a.value);
    EXPECT_EQ(fe_to_bytes(f), reference.canonical(a.value));
    for (const std::uint64_t limb : f.v) EXPECT_LT(limb, (std::uint64_t{1} << 51) + (std::uint64_t{1} << 19));
    EXPECT_EQ(fe_to_bytes(fe64_from_fe(f)), reference.canonical(a.value));
  }
  // Radix 2^51 limbs at the bound of their loose form, and the largest a 64-bit limb takes.
  for (const std::uint64_t limb : {(std::uint64_t{1} << 54) - 1, (std::uint64_t{1} << 63) - 1}) {
    const Fe big{{limb, limb, limb, limb, limb}};
    EXPECT_EQ(fe_to_bytes(fe64_from_fe(big)), fe_to_bytes(big)) << limb;
    EXPECT_EQ(fe_to_bytes(fe64_from_fe(big)), reference.canonical(big)) << limb;
  }
  // Values t 2^256 + w whose fold t 38 + w reaches 2^256 (the words wrap and
  // fold once more) or stops one short, with limbs up to 2^63.
  const struct {
    const char* name;
    Fe51 value;
  } wrapping[] = {
      {"2^257 - 1, tight but for the top limb",
       {{0x7ffffffffffff, 0x7ffffffffffff, 0x7ffffffffffff, 0x7ffffffffffff, 0x1fffffffffffff}}},
      {"2^257 - 38: the fold is 2^256 exactly",
       {{0x4007ffffffffffda, 0x4007fffffffff7ff, 0x4007fffffffff7ff, 0x4007fffffffff7ff, 0x1ffffffffff7ff}}},
      {"1025 2^256 - 38 1024: the fold is 2^256 exactly",
       {{0x4007ffffffff6800, 0x4007fffffffff7ff, 0x4007fffffffff7ff, 0x4007fffffffff7ff, 0x400ffffffffff7ff}}},
      {"2048 2^256 - 38 2047: the fold is 2^256 exactly",
       {{0x4007fffffffed026, 0x4007fffffffff7ff, 0x4007fffffffff7ff, 0x4007fffffffff7ff, 0x7ffffffffffff7ff}}},
      {"2048 2^256 - 38 2047 - 1: the fold stops one short",
       {{0x4007fffffffed025, 0x4007fffffffff7ff, 0x4007fffffffff7ff, 0x4007fffffffff7ff, 0x7ffffffffffff7ff}}},
  };
  for (const auto& [name, value] : wrapping) EXPECT_EQ(fe_to_bytes(fe64_from_fe(value)), reference.canonical(value)) << name;
  // The curve constants converted at compile time.
  EXPECT_EQ(fe_to_bytes(FieldTraits<Fe64>::D), fe_to_bytes(FE_D));
  EXPECT_EQ(fe_to_bytes(FieldTraits<Fe64>::D2), fe_to_bytes(FE_D2));
  EXPECT_EQ(fe_to_bytes(FieldTraits<Fe64>::SQRT_M1), fe_to_bytes(FE_SQRT_M1));
}

}  // namespace
}  // namespace vorn::ed25519::test
