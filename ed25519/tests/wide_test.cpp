// The two-word 128-bit integers of wide.hpp (what 32-bit targets use for the
// scalar, split and inversion arithmetic) against OpenSSL's BIGNUM, on every
// target: words at the carry and borrow edges, and random ones.
#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "ed25519/field/wide.hpp"

namespace vorn::ed25519::test {
namespace {

using wide::PortableI128;
using wide::PortableU128;
using BnPtr = std::unique_ptr<BIGNUM, decltype(&BN_free)>;

BnPtr bn_new() { return {BN_new(), BN_free}; }

// Arithmetic modulo 2^128 in BIGNUM: values are kept in [0, 2^128).
class Mod128 {
 public:
  Mod128() : ctx_(BN_CTX_new(), BN_CTX_free), modulus_(bn_new()) { BN_set_bit(modulus_.get(), 128); }

  BnPtr of(std::uint64_t lo, std::uint64_t hi) {
    BnPtr r = bn_new();
    BN_set_word(r.get(), 0);
    for (int i = 0; i < 64; ++i) {
      if (((hi >> i) & 1) != 0) BN_set_bit(r.get(), 64 + i);
      if (((lo >> i) & 1) != 0) BN_set_bit(r.get(), i);
    }
    return r;
  }
  BnPtr of(const PortableU128& a) { return of(a.lo, a.hi); }

  // The value of a two's complement word pair, negative where the top bit is set.
  BnPtr signed_of(const PortableI128& a) {
    BnPtr r = of(a.bits);
    if (BN_is_bit_set(r.get(), 127)) BN_sub(r.get(), r.get(), modulus_.get());
    return r;
  }

  BnPtr reduced(BnPtr r) {
    BN_nnmod(r.get(), r.get(), modulus_.get(), ctx_.get());
    return r;
  }
  BnPtr add(const BnPtr& a, const BnPtr& b) {
    BnPtr r = bn_new();
    BN_add(r.get(), a.get(), b.get());
    return reduced(std::move(r));
  }
  BnPtr sub(const BnPtr& a, const BnPtr& b) {
    BnPtr r = bn_new();
    BN_sub(r.get(), a.get(), b.get());
    return reduced(std::move(r));
  }
  BnPtr mul(const BnPtr& a, const BnPtr& b) {
    BnPtr r = bn_new();
    BN_mul(r.get(), a.get(), b.get(), ctx_.get());
    return reduced(std::move(r));
  }
  // floor(a / 2^n), also for negative a (BN_rshift would round towards zero).
  BnPtr floor_shift(const BnPtr& a, int n) {
    BnPtr power = bn_new(), low = bn_new(), r = bn_new();
    BN_set_word(power.get(), 0);
    BN_set_bit(power.get(), n);
    BN_nnmod(low.get(), a.get(), power.get(), ctx_.get());
    BN_sub(r.get(), a.get(), low.get());
    BN_rshift(r.get(), r.get(), n);  // exact: the low bits are gone
    return r;
  }
  BnPtr shift_left(const BnPtr& a, int n) {
    BnPtr r = bn_new();
    BN_lshift(r.get(), a.get(), n);
    return reduced(std::move(r));
  }

 private:
  std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx_;
  BnPtr modulus_;
};

bool same(const BnPtr& a, const BnPtr& b) { return BN_cmp(a.get(), b.get()) == 0; }

// Words where carries and borrows between the halves and out of the top
// happen or just fail to happen, and the halves of the 32x32 products.
std::vector<std::uint64_t> edge_words() {
  return {0,
          1,
          2,
          0xffffffffULL,
          0x100000000ULL,
          0x1ffffffffULL,
          0x7fffffffffffffffULL,
          0x8000000000000000ULL,
          0x8000000000000001ULL,
          0xfffffffe00000001ULL,
          0xffffffff00000000ULL,
          0xfffffffffffffffeULL,
          0xffffffffffffffffULL};
}

std::vector<PortableU128> inputs() {
  std::vector<PortableU128> out;
  for (const std::uint64_t hi : edge_words())
    for (const std::uint64_t lo : edge_words()) out.emplace_back(lo, hi);
  std::mt19937_64 rng(128);
  for (int i = 0; i < 400; ++i) out.emplace_back(rng(), rng() >> (rng() % 64));
  return out;
}

TEST(Wide, UnsignedAgreesWithBignum) {
  Mod128 m;
  const std::vector<PortableU128> values = inputs();
  for (const PortableU128& a : values) {
    const BnPtr ra = m.of(a);
    for (const int n : {0, 1, 31, 32, 51, 63, 64, 65, 100, 127}) {
      EXPECT_TRUE(same(m.of(a << n), m.shift_left(ra, n))) << a.hi << ":" << a.lo << " << " << n;
      EXPECT_TRUE(same(m.of(a >> n), m.floor_shift(ra, n))) << a.hi << ":" << a.lo << " >> " << n;
    }
    for (std::size_t j = 0; j < values.size(); j += 7) {
      const PortableU128& b = values[j];
      const BnPtr rb = m.of(b);
      const std::string name = std::to_string(a.hi) + ":" + std::to_string(a.lo) + " and " +
                               std::to_string(b.hi) + ":" + std::to_string(b.lo);
      EXPECT_TRUE(same(m.of(a + b), m.add(ra, rb))) << name;
      EXPECT_TRUE(same(m.of(a - b), m.sub(ra, rb))) << name;
      EXPECT_TRUE(same(m.of(a * b), m.mul(ra, rb))) << name;
      EXPECT_EQ(a < b, BN_cmp(ra.get(), rb.get()) < 0) << name;
      EXPECT_EQ(a == b, BN_cmp(ra.get(), rb.get()) == 0) << name;
    }
  }
}

// The full 64x64 product is what the scalar code leans on: every pair of edge
// words, and random ones.
TEST(Wide, FullProductOfWords) {
  Mod128 m;
  std::vector<std::uint64_t> words = edge_words();
  std::mt19937_64 rng(64);
  for (int i = 0; i < 2000; ++i) words.push_back(rng());
  for (const std::uint64_t a : words)
    for (std::size_t j = 0; j < words.size(); j += 13) {
      const std::uint64_t b = words[j];
      EXPECT_TRUE(same(m.of(PortableU128{a} * PortableU128{b}), m.mul(m.of(a, 0), m.of(b, 0)))) << a << " * " << b;
    }
}

// Signed products and arithmetic shifts as invert.cpp makes them: words of
// either sign, sums of products, then shifted right by 62.
TEST(Wide, SignedAgreesWithBignum) {
  Mod128 m;
  std::vector<std::int64_t> words;
  for (const std::uint64_t w : edge_words()) words.push_back(static_cast<std::int64_t>(w));
  std::mt19937_64 rng(62);
  for (int i = 0; i < 300; ++i) words.push_back(static_cast<std::int64_t>(rng()) >> (rng() % 63));
  const auto value = [&](std::int64_t v) { return m.signed_of(PortableI128{v}); };
  for (const std::int64_t a : words)
    for (const std::int64_t b : words) {
      const PortableI128 product = PortableI128{a} * b;
      const BnPtr expected = m.mul(value(a), value(b));
      EXPECT_TRUE(same(m.of(product.bits), expected)) << a << " * " << b;
      const PortableI128 sum = product + PortableI128{a} * a;
      const BnPtr sum_signed = m.signed_of(sum);
      for (const int n : {1, 62, 63, 64, 65, 127})
        EXPECT_TRUE(same(m.signed_of(sum >> n), m.floor_shift(sum_signed, n))) << a << ", " << b << " >> " << n;
      EXPECT_EQ(static_cast<std::int64_t>(product), static_cast<std::int64_t>(product.bits.lo));
    }
}

#ifdef __SIZEOF_INT128__
// Where the builtin type exists the code runs on it; both must agree bit for bit.
TEST(Wide, PortableMatchesBuiltin) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 100000; ++i) {
    const std::uint64_t w[4] = {rng(), rng() >> (rng() % 64), rng(), rng() >> (rng() % 64)};
    const wide::u128 a = (wide::u128{w[1]} << 64) | w[0], b = (wide::u128{w[3]} << 64) | w[2];
    const PortableU128 pa{w[0], w[1]}, pb{w[2], w[3]};
    const auto check = [&](const PortableU128& got, wide::u128 want) {
      EXPECT_EQ(got.lo, static_cast<std::uint64_t>(want));
      EXPECT_EQ(got.hi, static_cast<std::uint64_t>(want >> 64));
    };
    check(pa * pb, a * b);
    check(pa + pb, a + b);
    check(pa - pb, a - b);
    const int n = static_cast<int>(rng() % 128);
    check(pa >> n, a >> n);
    check(pa << n, a << n);
    const auto sa = static_cast<std::int64_t>(w[0]), sb = static_cast<std::int64_t>(w[2]);
    const wide::i128 s = (wide::i128{sa} * sb + wide::i128{sb} * sb) >> n;
    const PortableI128 ps = (PortableI128{sa} * sb + PortableI128{sb} * sb) >> n;
    EXPECT_EQ(ps.bits.lo, static_cast<std::uint64_t>(s));
    EXPECT_EQ(ps.bits.hi, static_cast<std::uint64_t>(s >> 64));
  }
}
#endif

}  // namespace
}  // namespace vorn::ed25519::test
