// The half-length check: the split of k against the textbook algorithm on
// OpenSSL's big numbers, its guard, and verdicts against the full-length path (the
// encoding of [s]B - [k]A compared with R) on the inputs where a split or a
// partial decoding of R could go wrong.
#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>

#include "ed25519/backends/backend.hpp"
#include "ed25519/backends/ifma.hpp"
#include "ed25519/group/base_table.hpp"
#include "ed25519/group/point.hpp"
#include "ed25519/group/scalarmult.hpp"
#include "ed25519/scalar/split.hpp"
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

// m 2^e, for m < 256 and results below 2^256.
ScalarBytes shifted(int m, int e) {
  ScalarBytes p{};
  const unsigned wide = static_cast<unsigned>(m) << (e % 8);
  p[e / 8] = static_cast<std::uint8_t>(wide);
  if (e / 8 + 1 < 32) p[e / 8 + 1] = static_cast<std::uint8_t>(wide >> 8);
  return p;
}

// Challenges that reach the edges of the split: zero, tiny, L - 1, powers of
// two and small multiples of them (long runs of zero bits make quotients of
// 32 bits and more), halves whose half-way cofactor is even (balanced against
// the one before), one whose odd split needs more than SPLIT_BITS bits, and
// remainders right at the bound.
const ScalarBytes EVEN_COFACTOR = from_be_hex("07fa846b92edcf451a1afe878b33e968617959ce3f1f65a8de5271007814e8a2");
const ScalarBytes EVEN_COFACTOR_BALANCED = from_be_hex("08c20745abf0ca69536e816b402d5ebbc61251908c07985b796bfa0002f6f33d");
const ScalarBytes TOO_LONG = from_be_hex("0dacdcac376918830ba0bd8c65dbd2e7a62118901e0b2db5de7971033f3c7098");
// Remainder sequences that pass the bound closely, made as r t^-1 mod 8L: the
// first remainder below sqrt(8L) is r = ceil(sqrt(8L)) - 1000, - 1, - 1000
// with a cofactor t of 120 to 124 bits; in the last one a remainder is
// ceil(sqrt(8L)) itself, still above the bound.
const ScalarBytes NEAR_THE_BOUND[] = {
    from_be_hex("084209b7dc5d8103c9bdcd721c8e59fa565bd89a276f24b8b7f28f05712b1230"),
    from_be_hex("05554cb4537ed6c3f81d971be428f2a4d1a8f2d1cf3835f3b2b47c6114e23727"),
    from_be_hex("06e70a8a933b99b9538273950568147ab30cae4f846e195fa01617b9b017dcb0"),
    from_be_hex("0f3ef6bd9b66d0b2d1deee9689b175ed834da7a1eadee7958cbe04f167dcc700")};

// k between sqrt(8L) and 2^128 with 8L mod k above sqrt(8L) too: the first
// step (a quotient of 2^127 or so, taken exactly) leaves two remainders below
// 2^128 and above the bound, where the next quotient is 1 and the step is
// taken without a division. Random k meet such a pair only where a run of
// Lehmer steps stops just above the bound: none of 200,000 did. The cofactor
// after it is odd for the first, even (balanced) for the second.
const ScalarBytes BOTH_BELOW_2_128[] = {
    from_be_hex("00000000000000000000000000000000f6c718d4f9881e75b59245fdf7e8c650"),
    from_be_hex("00000000000000000000000000000000f5f603a37e69827be96922fdf66131e6")};

// Two remainders in a row above the bound whose top 64 bits are all ones (a
// quotient of 1, then one of 2^64 or more): k = ceil(s 8L / T) for T =
// ceil(8L / 2^168) and some s. A Lehmer step cannot take the 1, so the exact
// step divides by a number whose top word, read at the dividend's top, is all
// ones: there the quotient guess is 1 without a division.
const ScalarBytes TOP_WORDS_ALL_ONES[] = {
    from_be_hex("05dbe3a906922fa4b9a9c4f44838adf2e34539964b824bd902e3a2b177c42fcc"),
    from_be_hex("0e28af65f4298618189af4e3aea13417bf6bfcae10413d8dbbf42f232a05a691")};

// An even half-way cofactor where balancing ties: the remainder of (ra - ta)
// by (rb + tb) is tb itself, so j and j + 1 give the same larger half (here
// ra = ta + tb, j = 0). The split takes the smaller j. Made from a prime ta
// near 0.9 2^127 with 8L a square modulo it: tb = sqrt(8L) + m ta, even and
// near 2^127, rb = (8L - tb^2) / ta - tb, k = ra / ta (mod 8L).
const ScalarBytes BALANCING_TIES[] = {
    from_be_hex("0885ef9cc5a03f6b0bf9d63cd0aee735d530196b38168bc4c8041f987e074437"),
    from_be_hex("09d6453238c90a81e02d3d890b26cf393b53563cd5cf0ed4b14ab6ddb4c8def5")};

std::vector<ScalarBytes> edge_challenges() {
  std::vector<ScalarBytes> out = {ScalarBytes{}, EVEN_COFACTOR, EVEN_COFACTOR_BALANCED, minus_one(ORDER_BYTES)};
  out.insert(out.end(), std::begin(BOTH_BELOW_2_128), std::end(BOTH_BELOW_2_128));
  out.insert(out.end(), std::begin(TOP_WORDS_ALL_ONES), std::end(TOP_WORDS_ALL_ONES));
  out.insert(out.end(), std::begin(BALANCING_TIES), std::end(BALANCING_TIES));
  for (const int small : {1, 2, 3, 7, 8, 255}) out.push_back(ScalarBytes{static_cast<std::uint8_t>(small)});
  for (const int bit : {64, 127, 128, 129, 200, 251, 252}) {
    out.push_back(shifted(1, bit));
    out.push_back(minus_one(shifted(1, bit)));
  }
  for (const auto& [m, e] : {std::pair{7, 224}, {3, 192}, {3, 248}, {3, 250}, {5, 160}, {9, 200}, {15, 240}, {3, 128}})
    out.push_back(shifted(m, e));
  out.insert(out.end(), std::begin(NEAR_THE_BOUND), std::end(NEAR_THE_BOUND));
  return out;
}

// L - 1 has the short pair (8, -8) with c1 even, so every pair with c1 odd is
// about 2^251 long: the guard refuses it and it takes the full-length path.
// 2^200, 2^251, 2^252 and the integers just below them have an even half-way
// cofactor and need a balancing multiple j between 2^72 and 2^125; balanced,
// their odd splits fit in 128 bits.
const std::vector<std::string> REFUSED_EDGE_CHALLENGES = {to_hex(minus_one(ORDER_BYTES))};

// The split the textbook way, on OpenSSL's big numbers: Euclid on (8L, k)
// until the first remainder below sqrt(8L), its cofactor taken when odd;
// otherwise the pair before, minus j times that one, for the j >= 0 that makes
// the larger half smallest (the first such j). Empty when that split is longer
// than SPLIT_BITS.
std::optional<ScalarSplit> reference_split(const ScalarBytes& k) {
  BN_CTX* ctx = BN_CTX_new();
  auto fresh = [] { return BnPtr(BN_new(), BN_free); };
  BnPtr ra = bn_from_le(ORDER_BYTES), rb = bn_from_le(k), ta = fresh(), tb = fresh(), bound = fresh();
  BN_lshift(ra.get(), ra.get(), 3);
  BN_zero(ta.get());
  BN_one(tb.get());
  {
    // floor(sqrt(8L)), checked: bound^2 < 8L < (bound + 1)^2.
    BIGNUM* raw = nullptr;
    BN_hex2bn(&raw, "b504f333f9de6484597d89b3754abe9f");
    bound.reset(raw);
    const BnPtr square = fresh(), next = fresh();
    BN_sqr(square.get(), bound.get(), ctx);
    BN_copy(next.get(), bound.get());
    BN_add_word(next.get(), 1);
    BN_sqr(next.get(), next.get(), ctx);
    if (BN_cmp(square.get(), ra.get()) >= 0 || BN_cmp(next.get(), ra.get()) <= 0) ADD_FAILURE() << "not floor(sqrt(8L))";
  }
  bool tb_negative = false;
  while (BN_cmp(rb.get(), bound.get()) > 0) {
    const BnPtr q = fresh(), rem = fresh(), t = fresh();
    BN_div(q.get(), rem.get(), ra.get(), rb.get(), ctx);
    BN_mul(t.get(), q.get(), tb.get(), ctx);
    BN_add(t.get(), t.get(), ta.get());
    ra = std::move(rb);
    rb = BnPtr(BN_dup(rem.get()), BN_free);
    ta = std::move(tb);
    tb = BnPtr(BN_dup(t.get()), BN_free);
    tb_negative = !tb_negative;
  }
  BnPtr c0 = fresh(), c1 = fresh();
  bool negative = tb_negative;
  if (BN_is_odd(tb.get())) {
    c0.reset(BN_dup(rb.get()));
    c1.reset(BN_dup(tb.get()));
  } else {
    // j near (ra - ta) / (rb + tb), where the halves cross.
    const BnPtr num = fresh(), den = fresh(), centre = fresh(), rem = fresh();
    BN_sub(num.get(), ra.get(), ta.get());
    BN_add(den.get(), rb.get(), tb.get());
    BN_div(centre.get(), rem.get(), num.get(), den.get(), ctx);
    BnPtr best_max(nullptr, BN_free);
    for (int d = -1; d <= 1; ++d) {
      const BnPtr j = fresh(), a = fresh(), b = fresh();
      BN_copy(j.get(), centre.get());
      if (d < 0) BN_sub_word(j.get(), 1); else BN_add_word(j.get(), static_cast<BN_ULONG>(d));
      if (BN_is_negative(j.get())) continue;
      BN_mul(a.get(), j.get(), rb.get(), ctx);
      BN_sub(a.get(), ra.get(), a.get());  // c0 = ra - j rb
      if (BN_is_negative(a.get())) continue;
      BN_mul(b.get(), j.get(), tb.get(), ctx);
      BN_add(b.get(), b.get(), ta.get());  // |c1| = ta + j tb
      const BIGNUM* larger = BN_cmp(a.get(), b.get()) >= 0 ? a.get() : b.get();
      if (best_max && BN_cmp(larger, best_max.get()) >= 0) continue;
      best_max.reset(BN_dup(larger));
      c0.reset(BN_dup(a.get()));
      c1.reset(BN_dup(b.get()));
    }
    negative = !tb_negative;
  }
  BN_CTX_free(ctx);
  if (BN_num_bits(c0.get()) > SPLIT_BITS || BN_num_bits(c1.get()) > SPLIT_BITS) return std::nullopt;
  auto words = [](const BIGNUM* x) {
    std::array<std::uint8_t, 24> b{};
    BN_bn2lebinpad(x, b.data(), static_cast<int>(b.size()));
    Words3 w{};
    for (int i = 0; i < 24; ++i) w[i / 8] |= std::uint64_t{b[i]} << (8 * (i % 8));
    return w;
  };
  return ScalarSplit{.c0 = words(c0.get()), .c1 = words(c1.get()), .c1_negative = negative};
}

// Every split is the textbook one, and the guard accepts exactly the right
// ones. Some challenges have no short odd split at all (see
// REFUSED_EDGE_CHALLENGES): their shortest pair has c1 even and is so short
// that every odd one is over the bound. About 2 in a million random k are
// such (91 in 50 million measured), none of the 20,000 here; they verify
// through the full-length check.
TEST(Split, IsTheTextbookSplitAndTheGuardAcceptsExactlyTheRightOnes) {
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
    const std::optional<ScalarSplit> want = reference_split(k);
    EXPECT_EQ(want.has_value(), split_is_sound(k, split)) << to_hex(k);
    if (want) {
      EXPECT_TRUE(split.c0 == want->c0 && split.c1 == want->c1 && split.c1_negative == want->c1_negative)
          << to_hex(k);
    }
    if (!split_is_sound(k, split)) {
      refused.push_back(to_hex(k));
      EXPECT_LT(i, edges) << "a random challenge took the full-length path: " << to_hex(k);
      continue;
    }
    over_128 += std::max(bit_length(split.c0), bit_length(split.c1)) > 128;
  }
  EXPECT_EQ(refused, REFUSED_EDGE_CHALLENGES);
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
  // Each row fails one part of the guard; `congruent` says whether c0 = c1 k
  // (mod 8L) all the same, so that rows meant to fail only the parity or a
  // bound fail nothing else.
  struct Row {
    const char* what;
    ScalarBytes k;
    ScalarSplit split;
    bool congruent;
  };
  std::vector<Row> rows;
  ScalarSplit s = good;
  s.c0[0] ^= 1;
  rows.push_back({"c0 off by one", k, s, false});
  s = good;
  s.c1_negative = !s.c1_negative;
  rows.push_back({"sign of c1 flipped", k, s, false});
  s = good;
  s.c0[0] += 8;
  rows.push_back({"c0 + 8: congruent modulo 8, not modulo L", k, s, false});
  rows.push_back({"congruent modulo L, not modulo 8", k,
                  ScalarSplit{.c0 = {0x4cf4387e5edd2a5aULL, 0x251136f45338d9ebULL, 0},
                              .c1 = {0x55fda444e29f40cbULL, 0x0f7835c08a5cd54cULL, 0},
                              .c1_negative = false},
                  false});
  // The half-way pair of this k: congruent modulo 8L and short, but c1 is even.
  rows.push_back({"even c1", k,
                  ScalarSplit{.c0 = {0x99e870fcbdba54b4ULL, 0x4a226de8a671b3d6ULL, 0},
                              .c1 = {0xabfb4889c53e8196ULL, 0x1ef06b8114b9aa98ULL, 0},
                              .c1_negative = false},
                  true});
  s = good;
  s.c0[2] |= std::uint64_t{1} << (SPLIT_BITS - 128);
  rows.push_back({"c0 over the bound, off the congruence too", k, s, false});
  s = good;
  s.c1[2] |= std::uint64_t{1} << (SPLIT_BITS - 128);
  rows.push_back({"c1 over the bound, off the congruence too", k, s, false});
  // k = 2^140 + 1 = 1 k: odd, congruent, c0 alone too long.
  ScalarBytes two_140_plus_1 = shifted(1, 140);
  two_140_plus_1[0] = 1;
  rows.push_back({"congruent and odd, c0 over the bound", two_140_plus_1,
                  ScalarSplit{.c0 = {1, 0, std::uint64_t{1} << 12}, .c1 = {1, 0, 0}, .c1_negative = false}, true});
  // 48 = (2^140 + 1) k (mod 8L): odd, congruent, c1 alone too long.
  rows.push_back({"congruent and odd, c1 over the bound",
                  from_be_hex("0e90208396a2cc72e931a7be613d23f77d8632d333f3cb31d0b92a210d03b818"),
                  ScalarSplit{.c0 = {48, 0, 0}, .c1 = {1, 0, std::uint64_t{1} << 12}, .c1_negative = false}, true});
  rows.push_back({"zero", k, ScalarSplit{}, true});
  for (const Row& row : rows) {
    EXPECT_EQ(congruent_mod_8l(row.k, row.split), row.congruent) << row.what;
    EXPECT_FALSE(split_is_sound(row.k, row.split)) << row.what;
  }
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
          CheckPath path = CheckPath::None, fallback_path = CheckPath::None;
          ASSERT_EQ(verify_split_on(backend(), a, sig, k, split, &path), want)
              << "k " << to_hex(k) << " s " << to_hex(s) << " R " << to_hex(r);
          ASSERT_EQ(verify_split_on(backend(), a, sig, k, refused, &fallback_path), want)
              << "fallback: k " << to_hex(k) << " s " << to_hex(s) << " R " << to_hex(r);
          ASSERT_EQ(path, split_is_sound(k, split) ? CheckPath::HalfLength : CheckPath::FullLength) << to_hex(k);
          ASSERT_EQ(fallback_path, CheckPath::FullLength) << to_hex(k);
        }
      }
  std::printf("  %d cases, %d verify\n", cases, accepted);
  EXPECT_GT(accepted, 100);
}

// [s]B + [k]P by plain double-and-add over the bits: no digits, no tables.
Bytes32 plain_sum(const ScalarBytes& k, const Point& p, const ScalarBytes& s) {
  const CachedPoint p_cached = ge_to_cached(p), base_cached = ge_to_cached(GE_BASE);
  Point acc{FE_ZERO, FE_ONE, FE_ONE, FE_ZERO};
  for (int bit = 255; bit >= 0; --bit) {
    acc = ge_to_extended(ge_double(ge_to_projective(acc)));
    if ((k[bit / 8] >> (bit % 8)) & 1) acc = ge_to_extended(ge_add(acc, p_cached));
    if ((s[bit / 8] >> (bit % 8)) & 1) acc = ge_to_extended(ge_add(acc, base_cached));
  }
  return ge_compress(ge_to_projective(acc));
}

// Valid signatures whose scalars hold a window that ends one bit past the bits
// the recoding read (window_past_the_word_read): as k and s of the full-length
// check, as c1 s mod L (with c0 = c1 = 1 neither side has a slot for the base
// digits to move to, so lo and hi land where the plain recoding puts them),
// and as c0 and c1. R is made without any recoding.
TEST_P(SplitVerdicts, WindowsEndingPastTheWordRead) {
  std::mt19937_64 rng(30);
  const Point a = *ge_decode(scalar_mul_base(random_scalar(rng)));
  const ScalarSplit ones{.c0 = {1, 0, 0}, .c1 = {1, 0, 0}, .c1_negative = false};
  const ScalarSplit refused{};  // c1 even
  struct Case {
    std::string what;
    ScalarBytes k;
    ScalarSplit split;
    ScalarBytes s;
  };
  std::vector<Case> cases;
  for (const int width : {5, 8, BASE_WINDOW})
    for (const int at : {0, 64 - width, 100, 128, 180 - width})  // every one below L
      for (const bool carry : {false, true}) {
        const ScalarBytes e = window_past_the_word_read(at, width, carry);
        const std::string name = to_hex(e);
        cases.push_back({"s " + name + ", c0 = c1 = 1", ScalarBytes{1}, ones, e});
        cases.push_back({"k and s " + name + ", full length", e, refused, e});
        const ScalarWords w = sc_words(e);
        if (w[3] != 0 || w[2] >= std::uint64_t{1} << (SPLIT_BITS - 128)) continue;
        const Words3 half = {w[0], w[1], w[2]};
        cases.push_back({"c0 " + name + ", c1 = 1", e, {half, {1, 0, 0}, false}, random_scalar(rng)});
        if ((w[0] & 1) != 0) cases.push_back({"c0 = c1 = " + name + ", k = 1", ScalarBytes{1}, {half, half, false},
                                              random_scalar(rng)});
      }
  for (const Case& c : cases) {
    Ed25519Sig sig{};
    sig.s = c.s;
    sig.R = plain_sum(c.k, ge_neg(a), c.s);
    CheckPath path = CheckPath::None;
    EXPECT_TRUE(verify_split_on(backend(), a, sig, c.k, c.split, &path)) << c.what;
    EXPECT_EQ(path, split_is_sound(c.k, c.split) ? CheckPath::HalfLength : CheckPath::FullLength) << c.what;
    EXPECT_EQ(path == CheckPath::FullLength, c.what.ends_with("full length")) << c.what;
  }
}

// Every odd multiple of B and B' = [2^128]B that a base digit can take
// (each base table entry of the backend) against [-m]B or [-m 2^128]B from the
// other string: they cancel, and the next multiple does not.
TEST_P(SplitVerdicts, EveryBaseMultipleCancelsItsNegative) {
  const int largest = backend() == Backend::Ifma ? ifma::BASE_DIGIT_MAX - 1 : (1 << (BASE_WINDOW - 1)) - 1;
  ScalarBytes two_to_128{};
  two_to_128[16] = 1;
  const SignedDigits none{};
  for (int m = 1; m <= largest; m += 2)
    for (const bool upper : {false, true}) {
      const ScalarBytes mb{static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(m >> 8)};
      const ScalarBytes multiple = upper ? scalar_mul_add(mb, two_to_128, {}) : mb;
      const SignedDigits negated = sc_signed_digits(scalar_mul_add(multiple, minus_one(ORDER_BYTES), {}), 5);
      for (const int digit : {m, m + 2}) {
        if (digit > largest) continue;
        SignedDigits single{};
        single[0] = static_cast<Digit>(digit);
        const bool neutral = split_sum_is_neutral_on(backend(), negated, GE_BASE, none, GE_BASE, upper ? none : single,
                                                     upper ? single : none);
        ASSERT_EQ(neutral, digit == m) << (upper ? "B' " : "B ") << m << " against digit " << digit;
      }
    }
}

VORN_ED25519_EACH_BACKEND(SplitVerdicts);

}  // namespace
}  // namespace vorn::ed25519::test
