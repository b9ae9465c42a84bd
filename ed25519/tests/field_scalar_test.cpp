// Field and scalar arithmetic against results computed with Python integers
// (gen_field_scalar_vectors.py), plus the derived curve constants.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

#include "ed25519/field/field.hpp"
#include "ed25519/group/point.hpp"
#include "ed25519/scalar/scalar.hpp"
#include "support.hpp"

namespace vorn::ed25519::test {
namespace {

std::string fe_hex(const Fe& a) { return to_hex(fe_to_bytes(a)); }

struct VectorFile {
  std::vector<std::vector<std::string>> field, sc512, sc256;
};

const VectorFile& vectors() {
  static const VectorFile file = [] {
    VectorFile f;
    std::istringstream in(read_file(data_path("field_scalar_vectors.txt")));
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::vector<std::string> cols;
      for (std::string w; words >> w;) cols.push_back(w);
      if (cols.empty()) continue;
      const std::string kind = cols.front();
      cols.erase(cols.begin());
      (kind == "fe" ? f.field : kind == "sc512" ? f.sc512 : f.sc256).push_back(cols);
    }
    return f;
  }();
  return file;
}

TEST(Field, OperationsMatchReference) {
  ASSERT_GT(vectors().field.size(), 100u);
  for (const auto& c : vectors().field) {
    SCOPED_TRACE("a=" + c[0] + " b=" + c[1]);
    const Fe a = fe_from_bytes(from_hex32(c[0]));
    const Fe b = fe_from_bytes(from_hex32(c[1]));
    EXPECT_EQ(fe_hex(a), c[2]) << "canonical";
    EXPECT_EQ(fe_hex(fe_add(a, b)), c[3]) << "add";
    EXPECT_EQ(fe_hex(fe_sub(a, b)), c[4]) << "sub";
    EXPECT_EQ(fe_hex(fe_mul(a, b)), c[5]) << "mul";
    EXPECT_EQ(fe_hex(fe_sq(a)), c[6]) << "square";
    EXPECT_EQ(fe_hex(fe_invert(a)), c[7]) << "invert";
    const SqrtRatio root = fe_sqrt_ratio(a, b);
    EXPECT_EQ(root.is_square, c[8] == "1") << "is square";
    if (root.is_square) {
      EXPECT_EQ(fe_hex(root.root), c[9]) << "root";
    }
    // Sums of sums into mul and sub: the largest limbs the point formulas produce.
    const Fe s = fe_add(a, b);
    EXPECT_EQ(fe_hex(fe_mul(fe_add(s, s), fe_sub(b, s))), c[10]) << "chain";
    EXPECT_EQ(fe_hex(fe_sq2(s)), fe_hex(fe_add(fe_sq(s), fe_sq(s)))) << "sq2";
  }
}

Fe fe_from_big_endian_hex(std::string_view hex) {
  Bytes32 bytes = from_hex32(hex);
  std::reverse(bytes.begin(), bytes.end());
  return fe_from_bytes(bytes);
}

// The variable-time inversion against the exponentiation, on the edges of the
// field, on elements of every size, and on the rare elements whose division
// steps run into a 10th batch where almost all others end after 9.
TEST(Field, VariableTimeInversionMatchesExponentiation) {
  std::vector<Fe> inputs = {FE_ZERO, FE_ONE, fe_small(2), fe_small(19), fe_neg(FE_ONE), fe_neg(fe_small(2)), FE_D,
                            FE_SQRT_M1,
                            // p itself, which is 0
                            fe_from_big_endian_hex("7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffed")};
  for (const char* ten_batches : {"3654d8fc363bfc2749e444c576c6dda115ac7733e1c5ad3951b21cd7b6c0046e",
                                  "4d968e21251042829cb544ff9d0e186a389f5b9e56f600037a4844c2d3251d48",
                                  "70e2e7a2bb652b36ced2d6b05b27eff05d2c671e4e03527d7e93bbbea0803de3"})
    inputs.push_back(fe_from_big_endian_hex(ten_batches));
  std::mt19937_64 rng(5);
  for (int i = 0; i < 3000; ++i) {
    // Values of every size: the low 1 + i % 255 bits of random bytes, and
    // every other one below 2^51.
    Bytes32 bytes{};
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(rng());
    const int bits = i % 2 == 1 ? 1 + i % 51 : 1 + i % 255;
    for (int b = bits; b < 256; ++b) bytes[b / 8] &= static_cast<std::uint8_t>(~(1U << (b % 8)));
    inputs.push_back(fe_from_bytes(bytes));
  }
  for (const Fe& a : inputs) {
    const Fe inv = fe_invert_vartime(a);
    ASSERT_EQ(fe_hex(inv), fe_hex(fe_invert(a))) << fe_hex(a);
    // Fully reduced: the limbs of its own canonical encoding.
    const Fe canonical = fe_from_bytes(fe_to_bytes(inv));
    ASSERT_TRUE(std::ranges::equal(inv.v, canonical.v)) << fe_hex(a);
  }
}

TEST(Field, DerivedConstants) {
  EXPECT_EQ(fe_hex(fe_sq(FE_SQRT_M1)), fe_hex(fe_neg(FE_ONE)));
  EXPECT_EQ(fe_hex(fe_mul(FE_D, fe_small(121666))), fe_hex(fe_neg(fe_small(121665))));
  // RFC 8032 gives B's encoding: y = 4/5 with a non-negative x.
  EXPECT_EQ(to_hex(ge_compress(ge_to_projective(GE_BASE))),
            "5866666666666666666666666666666666666666666666666666666666666666");
}

TEST(Scalar, ReductionMatchesReference) {
  ASSERT_GT(vectors().sc512.size(), 50u);
  ASSERT_GT(vectors().sc256.size(), 50u);
  for (const auto& c : vectors().sc512) {
    const Bytes x = from_hex(c[0]);
    EXPECT_EQ(to_hex(sc_reduce512(std::span<const std::uint8_t, 64>(x.data(), 64))), c[1]) << c[0];
  }
  for (const auto& c : vectors().sc256)
    EXPECT_EQ(to_hex(sc_reduce256(from_hex32(c[0]))), c[1]) << c[0];
}

// s < L decides whether a signature can verify at all: the edges around L and
// the values only the top bits tell apart.
TEST(Scalar, CanonicalMeansBelowTheOrder) {
  const auto with = [](ScalarBytes s, int byte, int delta) {
    s[byte] = static_cast<std::uint8_t>(s[byte] + delta);
    return s;
  };
  const auto bit = [](int b) {
    ScalarBytes s{};
    s[b / 8] = static_cast<std::uint8_t>(1u << (b % 8));
    return s;
  };
  ScalarBytes all_ones{};
  all_ones.fill(0xff);
  const struct {
    const char* name;
    ScalarBytes s;
    bool canonical;
  } rows[] = {
      {"0", ScalarBytes{}, true},
      {"L - 1", with(ORDER_BYTES, 0, -1), true},
      {"L", ORDER_BYTES, false},
      {"L + 1", with(ORDER_BYTES, 0, 1), false},
      {"L + 2^128 (differs in the middle words only)", with(ORDER_BYTES, 16, 1), false},
      {"2^252 + 2^124, below L by its second word", with(bit(252), 15, 0x10), true},
      {"2^252 + 2^125, above L by its second word", with(bit(252), 15, 0x20), false},
      {"2^252", bit(252), true},
      {"2^253", bit(253), false},
      {"2^255", bit(255), false},
      {"2^256 - 1", all_ones, false},
  };
  for (const auto& row : rows) EXPECT_EQ(sc_is_canonical(row.s), row.canonical) << row.name;
}

// Scalars for the digit tests: the extremes, random ones, runs of ones and
// zeros that start, end or cross at word boundaries, where the digits skip up
// to 64 bits at a time, and windows that end one bit past the bits read.
std::vector<ScalarBytes> digit_test_scalars() {
  std::mt19937_64 rng(5);
  std::vector<ScalarBytes> scalars;
  scalars.push_back(ScalarBytes{});
  scalars.push_back(ORDER_BYTES);
  ScalarBytes top{};
  top.fill(0xff);
  top[31] = 0x7f;  // 2^255 - 1, the largest accepted
  scalars.push_back(top);
  for (int i = 0; i < 200; ++i) {
    ScalarBytes s{};
    for (auto& b : s) b = static_cast<std::uint8_t>(rng());
    s[31] &= 0x7f;
    scalars.push_back(s);
  }
  for (const int start : {0, 1, 59, 63, 64, 127, 190})
    for (const int length : {1, 4, 5, 8, 64, 65, 130}) {
      ScalarBytes s{};
      for (int bit = start; bit < std::min(start + length, 255); ++bit) s[bit / 8] |= std::uint8_t(1u << (bit % 8));
      scalars.push_back(s);
    }
  // A window whose top bit lies just past the 64 bits read, for each width,
  // from the lowest bit, from a word boundary, across words and near the top.
  for (const int width : {5, 8, 10})
    for (const int at : {0, 64 - width, 100, 190 - width})
      for (const bool carry : {false, true}) scalars.push_back(window_past_the_word_read(at, width, carry));
  return scalars;
}

// sum digits[i] 2^i (each digit negated with `negate`), as 32 bytes and the
// bits above 2^256 (in two's complement: a negative sum shows as all ones).
std::pair<ScalarBytes, std::uint64_t> rebuild(const DigitString& digits, bool negate = false) {
  std::array<std::uint64_t, 5> sum{};
  for (int i = 0; i < 256; ++i) {
    const int d = negate ? -digits[i] : digits[i];
    if (d == 0) continue;
    std::array<std::uint64_t, 5> term{};
    const std::uint64_t mag = static_cast<std::uint64_t>(std::abs(d));
    term[i / 64] = mag << (i % 64);
    if (i % 64 != 0 && i / 64 + 1 < 5) term[i / 64 + 1] = mag >> (64 - i % 64);
    if (d < 0)  // negate term
      for (std::size_t k = 0, carry = 1; k < 5; ++k) {
        const std::uint64_t v = ~term[k] + carry;
        carry = carry && v == 0;
        term[k] = v;
      }
    std::uint64_t carry = 0;
    for (std::size_t k = 0; k < 5; ++k) {
      const std::uint64_t a = sum[k] + carry;
      const std::uint64_t r = a + term[k];
      carry = (a < carry) + (r < a);
      sum[k] = r;
    }
  }
  ScalarBytes rebuilt{};
  for (int i = 0; i < 32; ++i) rebuilt[i] = static_cast<std::uint8_t>(sum[i / 8] >> (8 * (i % 8)));
  return {rebuilt, sum[4]};
}

// The digits must rebuild the scalar and keep the window's shape.
TEST(Scalar, SignedDigitsRebuildTheScalar) {
  const std::vector<ScalarBytes> scalars = digit_test_scalars();
  for (const int width : {5, 8, 10}) {
    for (const ScalarBytes& s : scalars) {
      const auto digits = sc_signed_digits(s, width);
      int last = -width;
      for (int i = 0; i < 256; ++i) {
        const int d = digits[i];
        if (d == 0) continue;
        ASSERT_EQ(d & 1, 1);
        ASSERT_LT(std::abs(d), 1 << (width - 1));
        ASSERT_GE(i - last, width);
        last = i;
      }
      const auto [rebuilt, top] = rebuild(digits);
      EXPECT_EQ(rebuilt, s) << "width " << width << " scalar " << to_hex(s);
      EXPECT_EQ(top, 0u);
    }
  }
}

// Digits moved onto slots: they rebuild the scalar (negated where asked),
// stay within the table, and a digit lands off the slots only where none of
// the `width` positions up to it is one (near the top, none it could take). Without slots they are the plain
// digits; and neither string of a pair depends on the other.
TEST(Scalar, DigitsOnSlotsRebuildTheScalarAndTakeTheSlots) {
  const std::vector<ScalarBytes> scalars = digit_test_scalars();
  std::mt19937_64 rng(7);
  std::vector<std::pair<std::string, DigitPositions>> patterns = {
      {"none", {}}, {"all", {~0ULL, ~0ULL, ~0ULL, ~0ULL}}, {"every third", {}}, {"top and bottom bits", {}}};
  for (int i = 0; i < 256; i += 3) patterns[2].second[i / 64] |= 1ULL << (i % 64);
  patterns[3].second = {1, 0, 0, 1ULL << 63};
  for (const int density : {2, 7}) {
    DigitPositions p{};
    for (int i = 0; i < 256; ++i)
      if (rng() % density == 0) p[i / 64] |= 1ULL << (i % 64);
    patterns.push_back({"random 1/" + std::to_string(density), p});
  }
  const auto is_slot = [](const DigitPositions& p, int i) { return i >= 0 && (p[i / 64] >> (i % 64) & 1) != 0; };
  int moved = 0;
  for (const int width : {5, 8, 10}) {
    for (std::size_t n = 0; n < patterns.size(); ++n) {
      const auto& [name, slots] = patterns[n];
      const DigitPositions& other = patterns[(n + 1) % patterns.size()].second;
      for (std::size_t i = 0; i < scalars.size(); ++i) {
        const ScalarBytes& s = scalars[i];
        const ScalarBytes& partner = scalars[(i + 5) % scalars.size()];
        const bool negate = i % 2 == 1;
        const std::string where = "width " + std::to_string(width) + ", slots " + name + ", scalar " + to_hex(s);
        const auto first = sc_digits_on_slots_two(
            {{{sc_words(s), width, negate}, {sc_words(partner), width, !negate}}}, {{slots, other}});
        const auto second = sc_digits_on_slots_two(
            {{{sc_words(partner), 7, false}, {sc_words(s), width, negate}}}, {{other, slots}});
        ASSERT_EQ(first[0], second[1]) << where;
        const auto& digits = first[0];
        if (name == "none") {
          auto plain = sc_signed_digits(s, width);
          if (negate)
            for (auto& d : plain) d = static_cast<Digit>(-d);
          EXPECT_EQ(digits, plain) << where;
        }
        for (int at = 0; at < 256; ++at) {
          const int d = digits[at];
          if (d == 0) continue;
          ASSERT_LE(std::abs(d), 1 << (width - 1)) << where << ", bit " << at;
          if (is_slot(slots, at)) {
            moved += d % 2 == 0;
            continue;
          }
          // (a window moved down must end below bit 255)
          for (int below = at - width + 1; below < at && below + width <= 255; ++below)
            ASSERT_FALSE(is_slot(slots, below)) << where << ": digit at " << at << " with a slot at " << below;
        }
        const auto [rebuilt, top] = rebuild(digits, negate);
        EXPECT_EQ(rebuilt, s) << where;
        EXPECT_EQ(top, 0u) << where;
      }
    }
  }
  EXPECT_GT(moved, 100);  // the even digits, which only a move makes, do occur
}

// The positions reported with two strings recoded side by side are where
// their nonzero digits are.
TEST(Scalar, TwoAtOnceReportTheirPositions) {
  const std::vector<ScalarBytes> scalars = digit_test_scalars();
  for (std::size_t i = 0; i + 1 < scalars.size(); ++i) {
    std::array<DigitPositions, 2> at{};
    const auto two =
        sc_signed_digits_two({{{sc_words(scalars[i]), 5, false}, {sc_words(scalars[i + 1]), 5, true}}}, at);
    for (std::size_t j = 0; j < 2; ++j)
      for (int bit = 0; bit < 256; ++bit)
        ASSERT_EQ(two[j][bit] != 0, (at[j][bit / 64] >> (bit % 64) & 1) != 0) << "scalar " << i + j << " bit " << bit;
  }
}

// Recoded four at a time, each string is what it would be alone (negated where
// asked), whatever the others hold: here the neighbours are the next scalars
// of the list, with both windows and both signs in every slot.
TEST(Scalar, FourAtOnceMatchesOneAtATime) {
  const std::vector<ScalarBytes> scalars = digit_test_scalars();
  for (std::size_t i = 0; i < scalars.size(); ++i) {
    std::array<DigitsRequest, 4> requests{};
    for (std::size_t j = 0; j < 4; ++j)
      requests[j] = {sc_words(scalars[(i + j) % scalars.size()]), (i + j) % 2 == 0 ? 5 : 8, ((i / 2 + j) % 2) == 1};
    const auto four = sc_signed_digits_four(requests);
    for (std::size_t j = 0; j < 4; ++j) {
      const ScalarBytes& s = scalars[(i + j) % scalars.size()];
      auto alone = sc_signed_digits(s, requests[j].width);
      if (requests[j].negate)
        for (auto& d : alone) d = static_cast<Digit>(-d);
      EXPECT_EQ(four[j], alone) << "slot " << j << " scalar " << to_hex(s);
    }
  }
}

}  // namespace
}  // namespace vorn::ed25519::test
