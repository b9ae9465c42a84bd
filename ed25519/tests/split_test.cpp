// The half-length check: the split of k against an independent big-number
// reference, its guard, and verdicts against the full-length path (the
// encoding of [s]B - [k]A compared with R) on the inputs where a split or a
// partial decoding of R could go wrong.
#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <algorithm>
#include <memory>
#include <random>

#include "ed25519/backend.hpp"
#include "ed25519/point.hpp"
#include "ed25519/scalarmult.hpp"
#include "ed25519/split.hpp"
#include "support.hpp"

namespace vorn::ed25519::test {
namespace {

using BnPtr = std::unique_ptr<BIGNUM, decltype(&BN_free)>;

BnPtr bn_from_le(std::span<const std::uint8_t> bytes) { return {BN_lebin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr), BN_free}; }

BnPtr bn_from_words(const Words3& w) {
  std::array<std::uint8_t, 24> b{};
  for (int i = 0; i < 24; ++i) b[i] = static_cast<std::uint8_t>(w[i / 8] >> (8 * (i % 8)));
  return bn_from_le(b);
}

// c0 - c1 k is a multiple of 8L, with OpenSSL's arithmetic.
bool congruent_mod_8l(const ScalarBytes& k, const ScalarSplit& split) {
  BN_CTX* ctx = BN_CTX_new();
  const BnPtr n = bn_from_le(ORDER_BYTES);
  BN_lshift(n.get(), n.get(), 3);
  const BnPtr c1 = bn_from_words(split.c1), c0 = bn_from_words(split.c0), kk = bn_from_le(k);
  BN_set_negative(c1.get(), split.c1_negative ? 1 : 0);
  const BnPtr diff(BN_new(), BN_free);
  BN_mul(diff.get(), c1.get(), kk.get(), ctx);
  BN_sub(diff.get(), c0.get(), diff.get());
  const BnPtr rem(BN_new(), BN_free);
  BN_nnmod(rem.get(), diff.get(), n.get(), ctx);
  BN_CTX_free(ctx);
  return BN_is_zero(rem.get()) != 0;
}

int bit_length(const Words3& w) {
  for (int i = 2; i >= 0; --i)
    if (w[i] != 0) return 64 * i + (64 - __builtin_clzll(w[i]));
  return 0;
}

ScalarBytes from_be_hex(std::string_view hex) {
  Bytes32 be = from_hex32(hex);
  ScalarBytes le{};
  for (int i = 0; i < 32; ++i) le[i] = be[31 - i];
  return le;
}

ScalarBytes random_scalar(std::mt19937_64& rng) {
  std::array<std::uint8_t, 64> wide{};
  for (auto& byte : wide) byte = static_cast<std::uint8_t>(rng());
  return sc_reduce512(wide);
}

ScalarBytes minus_one(ScalarBytes x) {
  for (auto& byte : x)
    if (byte-- != 0) break;
  return x;
}

// Challenges that reach the edges of the split: zero, tiny, L - 1, powers of
// two, halves whose half-way cofactor is even (balanced against the one
// before), and one whose odd split needs more than SPLIT_BITS bits.
const ScalarBytes EVEN_COFACTOR = from_be_hex("07fa846b92edcf451a1afe878b33e968617959ce3f1f65a8de5271007814e8a2");
const ScalarBytes EVEN_COFACTOR_BALANCED = from_be_hex("08c20745abf0ca69536e816b402d5ebbc61251908c07985b796bfa0002f6f33d");
const ScalarBytes TOO_LONG = from_be_hex("0dacdcac376918830ba0bd8c65dbd2e7a62118901e0b2db5de7971033f3c7098");

std::vector<ScalarBytes> edge_challenges() {
  std::vector<ScalarBytes> out = {ScalarBytes{}, EVEN_COFACTOR, EVEN_COFACTOR_BALANCED, minus_one(ORDER_BYTES)};
  for (const int small : {1, 2, 3, 7, 8, 255}) out.push_back(ScalarBytes{static_cast<std::uint8_t>(small)});
  for (const int bit : {64, 127, 128, 129, 200, 251, 252}) {
    ScalarBytes p{};
    p[bit / 8] = static_cast<std::uint8_t>(1u << (bit % 8));
    out.push_back(p);
    out.push_back(minus_one(p));
  }
  return out;
}

// Some challenges have no short odd split at all: k = L - 1 has the short
// even pair (8, -8), so every pair with c1 odd is about 2^251 long. A hash
// lands on such a k with negligible odds. Those
// must be refused by the guard; every split it accepts must be right.
TEST(Split, CongruentOddAndShortWhereverTheGuardAcceptsIt) {
  std::mt19937_64 rng(16);
  std::vector<ScalarBytes> challenges = edge_challenges();
  const std::size_t edges = challenges.size();
  for (int i = 0; i < 20000; ++i) challenges.push_back(random_scalar(rng));
  int over_128 = 0;
  std::vector<std::string> refused;
  for (std::size_t i = 0; i < challenges.size(); ++i) {
    const ScalarBytes& k = challenges[i];
    const ScalarSplit split = split_scalar(k);
    const bool odd = (split.c1[0] & 1) == 1;
    const bool short_enough = bit_length(split.c0) <= SPLIT_BITS && bit_length(split.c1) <= SPLIT_BITS;
    const bool congruent = congruent_mod_8l(k, split);
    EXPECT_EQ(split_is_sound(k, split), odd && short_enough && congruent) << to_hex(k);
    if (!split_is_sound(k, split)) {
      refused.push_back(to_hex(k));
      EXPECT_LT(i, edges) << "a random challenge took the full-length path: " << to_hex(k);
      continue;
    }
    over_128 += std::max(bit_length(split.c0), bit_length(split.c1)) > 128;
  }
  // Refused here: L - 1, 2^200, 2^251 and 2^252 and the integers just below
  // the powers of two; all have a short pair with c1 even.
  EXPECT_EQ(refused.size(), 7u);
  EXPECT_NE(std::find(refused.begin(), refused.end(), to_hex(minus_one(ORDER_BYTES))), refused.end());
  std::printf("  %zu challenges, %d with a half over 128 bits, %zu refused\n", challenges.size(), over_128,
              refused.size());
}

TEST(Split, TheBalancedEvenCaseStaysShort) {
  // The cofactor at the half-way point is even for these; the odd pair made
  // from the one before still fits in 129 bits.
  for (const ScalarBytes& k : {EVEN_COFACTOR, EVEN_COFACTOR_BALANCED}) {
    const ScalarSplit split = split_scalar(k);
    EXPECT_LE(std::max(bit_length(split.c0), bit_length(split.c1)), 129);
    EXPECT_TRUE(split_is_sound(k, split));
  }
}

TEST(Split, GuardRefusesWhatWouldChangeTheVerdict) {
  const ScalarBytes k = EVEN_COFACTOR;
  const ScalarSplit good = split_scalar(k);
  ASSERT_TRUE(split_is_sound(k, good));
  struct Row {
    const char* what;
    ScalarSplit split;
  };
  std::vector<Row> rows;
  ScalarSplit s = good;
  s.c0[0] ^= 1;
  rows.push_back({"c0 off by one", s});
  s = good;
  s.c1_negative = !s.c1_negative;
  rows.push_back({"sign of c1 flipped", s});
  // The half-way pair of this k: congruent modulo 8L and short, but c1 is even.
  rows.push_back({"even c1", ScalarSplit{.c0 = {0x99e870fcbdba54b4ULL, 0x4a226de8a671b3d6ULL, 0},
                                         .c1 = {0xabfb4889c53e8196ULL, 0x1ef06b8114b9aa98ULL, 0},
                                         .c1_negative = false}});
  s = good;
  s.c0[2] |= std::uint64_t{1} << (SPLIT_BITS - 128);
  rows.push_back({"c0 over the bound", s});
  s = good;
  s.c1[2] |= std::uint64_t{1} << (SPLIT_BITS - 128);
  rows.push_back({"c1 over the bound", s});
  rows.push_back({"zero", ScalarSplit{}});
  for (const Row& row : rows) EXPECT_FALSE(split_is_sound(k, row.split)) << row.what;
  EXPECT_FALSE(split_is_sound(TOO_LONG, split_scalar(TOO_LONG))) << "a challenge whose odd split is too long";
}

// The full-length check, portable, as the reference.
bool reference(const Point& a, const Bytes32& r, const ScalarBytes& s, const ScalarBytes& k) {
  return ge_compress(ge_double_scalarmult_vartime(k, ge_neg(a), s)) == r;
}

class SplitVerdicts : public EachBackend {};

// Keys and commitments with every small-order component, non-canonical R,
// edge s and edge k, each against the full-length reference; every row also
// with a split refused by the guard, which must give the same verdict.
TEST_P(SplitVerdicts, AgreeWithTheFullLengthCheck) {
  std::mt19937_64 rng(8);
  const auto& torsion = torsion_points();
  const Point base_key = *ge_decode(scalar_mul_base(random_scalar(rng)));
  std::vector<Point> keys;
  for (const Bytes32& t : torsion) {
    keys.push_back(*ge_decode(t));                                               // small order (neutral first)
    keys.push_back(*ge_decode(point_add(ge_compress(ge_to_projective(base_key)), t)));  // mixed order
  }
  std::vector<ScalarBytes> ks = edge_challenges();
  ks.push_back(TOO_LONG);
  for (int i = 0; i < 4; ++i) ks.push_back(random_scalar(rng));
  const std::vector<ScalarBytes> s_values = {ScalarBytes{}, ScalarBytes{1}, minus_one(ORDER_BYTES), random_scalar(rng)};

  int cases = 0, accepted = 0;
  for (const Point& a : keys)
    for (const ScalarBytes& k : ks)
      for (const ScalarBytes& s : s_values) {
        // The commitment that verifies, the same plus each torsion point, and
        // the same bytes with y + p or a stray sign bit where those exist.
        const Bytes32 valid = ge_compress(ge_double_scalarmult_vartime(k, ge_neg(a), s));
        std::vector<Bytes32> rs;
        for (const Bytes32& t : torsion) rs.push_back(point_add(valid, t));
        for (const Bytes32& t : small_order_encodings()) rs.push_back(t);
        Bytes32 flipped = valid;
        flipped[31] ^= 0x80;
        rs.push_back(flipped);
        for (const Bytes32& r : rs) {
          Ed25519Sig sig{};
          sig.R = r;
          sig.s = s;
          const bool want = reference(a, r, s, k);
          const ScalarSplit split = split_scalar(k);
          ScalarSplit refused = split;
          refused.c1[0] ^= 1;
          ++cases;
          accepted += want;
          ASSERT_EQ(verify_split_on(backend(), a, sig, k, split), want)
              << "k " << to_hex(k) << " s " << to_hex(s) << " R " << to_hex(r);
          ASSERT_EQ(verify_split_on(backend(), a, sig, k, refused), want)
              << "fallback: k " << to_hex(k) << " s " << to_hex(s) << " R " << to_hex(r);
        }
      }
  std::printf("  %d cases, %d verify\n", cases, accepted);
  EXPECT_GT(accepted, 100);
}

VORN_ED25519_EACH_BACKEND(SplitVerdicts);

}  // namespace
}  // namespace vorn::ed25519::test
