// The pinned key's tables and the check that runs on them: every entry against
// our point arithmetic, the digits against the scalar, and the verdicts against
// OpenSSL and against the check every other key takes, on each backend.
#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ed25519/group/pinned.hpp"
#include "ed25519/group/point.hpp"
#include "pinned_test_keys.hpp"
#include "support.hpp"

namespace vorn::ed25519::test {
namespace {

using Signature = std::array<std::uint8_t, 64>;

// Whether an entry is (y + x, y - x, 2 d x y) of P, each below p.
bool entry_is(const std::uint64_t* table, std::size_t index, const Point& p) {
  const AffineCachedPoint e = pinned_entry(table, index);
  const std::uint64_t* w = table + index * PINNED_ENTRY_WORDS;
  for (int c = 0; c < 3; ++c) {
    std::array<std::uint8_t, 32> bytes{};
    for (int i = 0; i < 32; ++i) bytes[i] = static_cast<std::uint8_t>(w[4 * c + i / 8] >> (8 * (i % 8)));
    const Fe f = c == 0 ? e.YplusX : c == 1 ? e.YminusX : e.T2d;
    if (fe_to_bytes(f) != bytes) return false;  // not reduced below p
  }
  return fe_equal(fe_mul(e.YplusX, p.Z), fe_add(p.Y, p.X)) && fe_equal(fe_mul(e.YminusX, p.Z), fe_sub(p.Y, p.X)) &&
         fe_equal(fe_mul(e.T2d, p.Z), fe_mul(p.T, FE_D2));
}

// Every entry of a table of P, walked with our own additions and doublings.
void expect_table_of(const std::uint64_t* table, Point p, const std::string& what) {
  int wrong = 0;
  for (int i = 0; i < PINNED_POSITIONS && wrong < 5; ++i) {
    const int count = i + 1 < PINNED_POSITIONS ? PINNED_PER_POSITION : PINNED_LAST_COUNT;
    const CachedPoint step = ge_to_cached(p);
    Point multiple = p;
    for (int m = 1; m <= count; ++m) {
      if (!entry_is(table, pinned_entry_index(i, m), multiple)) {
        ADD_FAILURE() << what << ": entry " << m << " of position " << i << " is not [" << m << " 2^(7 " << i
                      << ")]P";
        ++wrong;
      }
      multiple = ge_to_extended(ge_add(multiple, step));
    }
    for (int d = 0; d < PINNED_WINDOW; ++d) p = ge_to_extended(ge_double(ge_to_projective(p)));
  }
}

TEST(PinnedTables, EveryEntryIsItsMultiple) {
  ASSERT_EQ(PINNED_TEST_KEYS_COUNT, 5u);
  for (std::size_t n = 0; n < PINNED_TEST_KEYS_COUNT; ++n) {
    const PinnedKey& key = *PINNED_TEST_KEYS[n];
    const std::optional<Point> a = ge_decode(key.encoded);
    ASSERT_TRUE(a) << to_hex(key.encoded);
    expect_table_of(key.neg_a, ge_neg(*a), "-A of " + to_hex(key.encoded));
    expect_table_of(key.base, GE_BASE, "B of " + to_hex(key.encoded));
  }
}

TEST(PinnedTables, KeysAreTheOnesNamed) {
  EXPECT_EQ(PINNED_TEST_KEYS[SIGNER]->encoded, openssl_sign(PINNED_SIGNER_SEED, Bytes{}).public_key);
  // A point of order 8 away from the signer's key.
  const auto& torsion = torsion_points();
  const auto t = std::find_if(torsion.begin(), torsion.end(), [](const Bytes32& p) {
    return point_add(PINNED_TEST_KEYS[SIGNER]->encoded, p) == PINNED_TEST_KEYS[SIGNER_PLUS_TORSION]->encoded;
  });
  ASSERT_NE(t, torsion.end());
  const Bytes32 twice = point_add(*t, *t);
  EXPECT_NE(point_add(twice, twice), torsion[0]);
  EXPECT_EQ(to_hex(PINNED_TEST_KEYS[NEUTRAL]->encoded), "01" + std::string(62, '0'));
  EXPECT_EQ(to_hex(PINNED_TEST_KEYS[NEUTRAL_Y_PLUS_P]->encoded), "ee" + std::string(60, 'f') + "7f");
  // The default key of keys/trusted_key.pub.
  EXPECT_EQ(to_hex(PINNED_TEST_KEYS[TRUSTED]->encoded),
            "967e1b47adcd277ed727d3ef9a7b77f6a59e7199bc591b5f6f124c81683316cf");
}

// s = sum digits[i] 2^(7 i), on OpenSSL's big numbers.
void expect_digits_rebuild(const ScalarBytes& s) {
  const PinnedDigits digits = pinned_digits(s);
  std::unique_ptr<BIGNUM, decltype(&BN_free)> sum(BN_new(), BN_free), term(BN_new(), BN_free),
      want(BN_lebin2bn(s.data(), 32, nullptr), BN_free);
  BN_zero(sum.get());
  for (int i = PINNED_POSITIONS - 1; i >= 0; --i) {
    const int d = digits[static_cast<std::size_t>(i)];
    ASSERT_LE(d, i + 1 < PINNED_POSITIONS ? PINNED_PER_POSITION : PINNED_LAST_COUNT) << to_hex(s) << " at " << i;
    ASSERT_GE(d, i + 1 < PINNED_POSITIONS ? 1 - PINNED_PER_POSITION : 0) << to_hex(s) << " at " << i;
    BN_lshift(sum.get(), sum.get(), PINNED_WINDOW);
    BN_set_word(term.get(), static_cast<BN_ULONG>(d < 0 ? -d : d));
    if (d < 0) BN_sub(sum.get(), sum.get(), term.get()); else BN_add(sum.get(), sum.get(), term.get());
  }
  EXPECT_EQ(BN_cmp(sum.get(), want.get()), 0) << to_hex(s);
}

TEST(PinnedDigits, RebuildTheScalar) {
  std::vector<ScalarBytes> cases;
  ScalarBytes l_minus_one = ORDER_BYTES;
  l_minus_one[0] -= 1;
  cases.push_back(ScalarBytes{});
  cases.push_back(l_minus_one);
  ScalarBytes top{};  // 2^253 - 1
  top.fill(0xff);
  top[31] = 0x1f;
  cases.push_back(top);
  for (int bit = 0; bit < 253; ++bit) {
    ScalarBytes one{};
    one[static_cast<std::size_t>(bit / 8)] = static_cast<std::uint8_t>(1u << (bit % 8));
    cases.push_back(one);
  }
  // Every window 64 (the largest digit kept) or 65 (the smallest that carries),
  // and runs of ones carried through.
  for (const int v : {63, 64, 65, 127}) {
    ScalarBytes s{};
    for (int i = 0; i + 1 < PINNED_POSITIONS; ++i)
      for (int b = 0; b < PINNED_WINDOW; ++b)
        if ((v >> b) & 1) s[static_cast<std::size_t>((7 * i + b) / 8)] |= static_cast<std::uint8_t>(1u << ((7 * i + b) % 8));
    cases.push_back(s);
  }
  std::mt19937_64 rng(7);
  for (int i = 0; i < 2000; ++i) {
    std::array<std::uint8_t, 64> wide{};
    for (auto& b : wide) b = static_cast<std::uint8_t>(rng());
    cases.push_back(sc_reduce512(wide));
  }
  for (const ScalarBytes& s : cases) expect_digits_rebuild(s);
}

// One case: a key, a message and a signature.
struct Case {
  const char* kind;
  Bytes message;
  Signature signature;
};

Signature with_r_s(const Bytes32& r, const ScalarBytes& s) {
  Signature sig{};
  std::copy(r.begin(), r.end(), sig.begin());
  std::copy(s.begin(), s.end(), sig.begin() + 32);
  return sig;
}

Bytes32 r_of(const Signature& sig) {
  Bytes32 r{};
  std::copy_n(sig.begin(), 32, r.begin());
  return r;
}

class Pinned : public EachBackend {
 protected:
  // OpenSSL, the pinned check and today's check must all agree, the pinned
  // check run exactly where s < L.
  void expect_agree(const PinnedKey& key, const Case& c) {
    const bool expected = openssl_verify(key.encoded, c.message, c.signature);
    CheckPath today_path = CheckPath::None, pinned_path = CheckPath::None;
    const bool today = verify(key.encoded, c.message, c.signature, &today_path);
    const auto sig = decode_ed25519_signature(c.signature);
    ASSERT_TRUE(sig);
    const bool pinned = verify_ed25519_encoded_on(backend(), key.encoded, c.message, *sig, &pinned_path, &key);
    ++cases_;
    verified_ += expected;
    EXPECT_EQ(pinned_path, today_path == CheckPath::None ? CheckPath::None : CheckPath::Pinned) << c.kind;
    if (pinned != expected || today != expected) {
      ADD_FAILURE() << c.kind << ": OpenSSL " << expected << ", pinned " << pinned << ", today's " << today
                    << "\n key " << to_hex(key.encoded) << "\n sig " << to_hex(c.signature) << "\n msg "
                    << to_hex(c.message);
      ++mismatches_;
    }
  }
  std::uint64_t cases_ = 0, verified_ = 0;
  int mismatches_ = 0;
};
VORN_ED25519_EACH_BACKEND(Pinned);

std::uint64_t case_count() {
  const char* env = std::getenv("VORN_DELTA_LONG");
  return env != nullptr && std::string_view(env) == "1" ? 10'000'000 : 6'000;
}

// Every edge of s and R, around a valid signature (R, s) of `message`.
std::vector<Case> edges_of(const Signature& valid, const Bytes& message, std::mt19937_64& rng) {
  std::vector<Case> out;
  const Bytes32 r = r_of(valid);
  ScalarBytes l = ORDER_BYTES, l_minus_one = ORDER_BYTES, l_plus_one = ORDER_BYTES, all_ones{};
  l_minus_one[0] -= 1;
  l_plus_one[0] += 1;
  all_ones.fill(0xff);
  all_ones[31] = 0x7f;
  for (const auto& [kind, s] : {std::pair{"s = L - 1", l_minus_one}, {"s = L", l}, {"s = L + 1", l_plus_one},
                                {"s = 2^255 - 1", all_ones}})
    out.push_back({kind, message, with_r_s(r, s)});
  ScalarBytes s{};
  std::copy(valid.begin() + 32, valid.end(), s.begin());
  out.push_back({"s + L", message, with_r_s(r, scalar_add_order(s))});
  Signature high = valid;
  high[63] |= 0x80;
  out.push_back({"s bit 255 set", message, high});
  for (const Bytes32& t : small_order_encodings()) out.push_back({"R of small order", message, with_r_s(t, s)});
  for (std::size_t i = 1; i < torsion_points().size(); ++i)
    out.push_back({"R one torsion point away", message, with_r_s(point_add(r, torsion_points()[i]), s)});
  Bytes32 other_x = r;
  other_x[31] ^= 0x80;
  out.push_back({"R with the other x", message, with_r_s(other_x, s)});
  Bytes32 not_on_curve{};
  not_on_curve[0] = 2;  // y = 2 has no x
  out.push_back({"R not on the curve", message, with_r_s(not_on_curve, s)});
  Bytes32 random_r{};
  for (auto& b : random_r) b = static_cast<std::uint8_t>(rng());
  out.push_back({"random R", message, with_r_s(random_r, s)});
  Signature flipped = valid;
  flipped[rng() % 64] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
  out.push_back({"flipped signature bit", message, flipped});
  Bytes other_message = message;
  other_message.push_back(0);
  out.push_back({"other message", other_message, valid});
  return out;
}

Bytes random_message(std::mt19937_64& rng) {
  Bytes m(rng() % 4 == 0 ? rng() % 300 : rng() % 80);
  for (auto& b : m) b = static_cast<std::uint8_t>(rng());
  return m;
}

ScalarBytes random_scalar(std::mt19937_64& rng) {
  std::array<std::uint8_t, 64> wide{};
  for (auto& b : wide) b = static_cast<std::uint8_t>(rng());
  return sc_reduce512(wide);
}

// Signed by OpenSSL with the pinned key, then every edge of s and R.
TEST_P(Pinned, AgreesWithOpensslAndTodaysCheck) {
  const PinnedKey& key = *PINNED_TEST_KEYS[SIGNER];
  const std::uint64_t total = case_count();
  std::mt19937_64 rng(0x39);
  std::uint64_t valid = 0;
  for (std::uint64_t i = 0; i < total && mismatches_ < 10; ++i) {
    Case c{"valid", random_message(rng), {}};
    c.signature = openssl_sign(PINNED_SIGNER_SEED, c.message).signature;
    expect_agree(key, c);
    ++valid;
    // The edges on every 16th signature: they cost as much as a signature each.
    if (i % 16 == 0)
      for (const Case& e : edges_of(c.signature, c.message, rng)) expect_agree(key, e);
    if (total > 1'000'000 && (i + 1) % 1'000'000 == 0)
      std::fprintf(stderr, "pinned differential (%s): %llu signatures\n", std::string(backend_name(backend())).c_str(),
                   static_cast<unsigned long long>(i + 1));
  }
  std::printf("  %llu cases, %llu verify, %llu signatures, on the %s backend\n",
              static_cast<unsigned long long>(cases_), static_cast<unsigned long long>(verified_),
              static_cast<unsigned long long>(valid), std::string(backend_name(backend())).c_str());
  EXPECT_GE(verified_, valid);
}

// The other test keys: a small-order part, the neutral element (as y = 1 and
// as y + p) and the trusted key, whose private half no one has. Where the
// discrete logarithm a is known, R = [r]B + T and s = r + k a verify exactly
// when T = -[k]T_A; the neutral key verifies (R, s) for R = [s]B, and refuses
// the same R with the other x.
TEST_P(Pinned, AgreesOnEveryTestKey) {
  std::mt19937_64 rng(0x3939);
  ScalarBytes signer_a{};  // the clamped secret scalar of the seed
  {
    const Bytes32 seed = PINNED_SIGNER_SEED;
    const Bytes hash = [&] {
      Bytes out(64);
      std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
      unsigned int n = 0;
      EVP_DigestInit_ex(ctx.get(), EVP_sha512(), nullptr);
      EVP_DigestUpdate(ctx.get(), seed.data(), seed.size());
      EVP_DigestFinal_ex(ctx.get(), out.data(), &n);
      return out;
    }();
    std::copy_n(hash.begin(), 32, signer_a.begin());
    signer_a[0] &= 248;
    signer_a[31] = static_cast<std::uint8_t>((signer_a[31] & 127) | 64);
    signer_a = sc_reduce256(signer_a);
  }
  ASSERT_EQ(scalar_mul_base(signer_a), PINNED_TEST_KEYS[SIGNER]->encoded);
  const ScalarBytes zero{};
  const std::pair<PinnedTestKey, const ScalarBytes*> keys[] = {
      {SIGNER_PLUS_TORSION, &signer_a}, {NEUTRAL, &zero}, {NEUTRAL_Y_PLUS_P, &zero}, {TRUSTED, nullptr}};
  for (const auto& [which, a] : keys) {
    const PinnedKey& key = *PINNED_TEST_KEYS[which];
    for (int i = 0; i < 150 && mismatches_ < 10; ++i) {
      Case c{"R = [r]B + T, s = r + k a", random_message(rng), {}};
      const ScalarBytes r = random_scalar(rng);
      const Bytes32 big_r = point_add(scalar_mul_base(r), torsion_points()[rng() % 8]);
      const ScalarBytes s = a != nullptr ? scalar_mul_add(challenge(big_r, key.encoded, c.message), *a, r) : r;
      c.signature = with_r_s(big_r, s);
      expect_agree(key, c);
      for (const Case& e : edges_of(c.signature, c.message, rng)) expect_agree(key, e);
    }
  }
  // The neutral key: [s]B verifies, its other x and its y + p form do not.
  for (const PinnedTestKey which : {NEUTRAL, NEUTRAL_Y_PLUS_P}) {
    const PinnedKey& key = *PINNED_TEST_KEYS[which];
    for (int i = 0; i < 50; ++i) {
      const Bytes message = random_message(rng);
      const ScalarBytes s = i == 0 ? ScalarBytes{} : random_scalar(rng);
      const Bytes32 r = scalar_mul_base(s);
      expect_agree(key, {"R = [s]B", message, with_r_s(r, s)});
      for (const Case& e : edges_of(with_r_s(r, s), message, rng)) expect_agree(key, e);
    }
    const Bytes32 identity = torsion_points()[0];
    Bytes32 sign_bit = identity, y_plus_p{};
    sign_bit[31] |= 0x80;
    y_plus_p.fill(0xff);
    y_plus_p[0] = 0xee;
    y_plus_p[31] = 0x7f;
    expect_agree(key, {"s = 0, R neutral", {}, with_r_s(identity, ScalarBytes{})});
    expect_agree(key, {"s = 0, R neutral with the sign bit", {}, with_r_s(sign_bit, ScalarBytes{})});
    expect_agree(key, {"s = 0, R neutral as y + p", {}, with_r_s(y_plus_p, ScalarBytes{})});
  }
  EXPECT_GT(verified_, 0u);
  EXPECT_LT(verified_, cases_);
}

// Keys next to the pinned one run today's check: one bit off, and the same
// point written otherwise (the neutral element as y = 1 against y + p).
TEST_P(Pinned, OnlyThePinnedBytesTakeTheTables) {
  const PinnedKey& key = *PINNED_TEST_KEYS[SIGNER];
  const Bytes message = {1, 2, 3};
  const auto sig = decode_ed25519_signature(openssl_sign(PINNED_SIGNER_SEED, message).signature);
  ASSERT_TRUE(sig);
  CheckPath path = CheckPath::None;
  EXPECT_TRUE(verify_ed25519_encoded_on(backend(), key.encoded, message, *sig, &path, &key));
  EXPECT_EQ(path, CheckPath::Pinned);
  for (int bit = 0; bit < 256; ++bit) {
    Bytes32 other = key.encoded;
    other[static_cast<std::size_t>(bit / 8)] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    EXPECT_FALSE(verify_ed25519_encoded_on(backend(), other, message, *sig, &path, &key)) << bit;
    EXPECT_NE(path, CheckPath::Pinned) << bit;
  }
  EXPECT_FALSE(verify_ed25519_encoded_on(backend(), PINNED_TEST_KEYS[NEUTRAL]->encoded, message, *sig, &path,
                                         PINNED_TEST_KEYS[NEUTRAL_Y_PLUS_P]));
  EXPECT_NE(path, CheckPath::Pinned);
}

}  // namespace
}  // namespace vorn::ed25519::test
