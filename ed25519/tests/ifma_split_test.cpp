// The IFMA two-sided loop of the half-length check: each side against a
// plain Horner evaluation of its digits with the portable formulas, and the
// verdict against ge_split_sum_is_neutral, on edge and random digit arrays
// and on the identity, torsion points, random points and limbs near 2^52.
#include <gtest/gtest.h>

#include <random>

#include "ed25519/backends/backend.hpp"
#include "ed25519/backends/ifma.hpp"
#include "ed25519/group/base_table.hpp"
#include "ed25519/group/point.hpp"
#include "ed25519/group/scalarmult.hpp"
#include "ed25519/scalar/split.hpp"
#include "ifma_limbs.hpp"
#include "support.hpp"

namespace vorn::ed25519::test {
namespace {

class IfmaSplit : public ::testing::Test {
 protected:
  void SetUp() override { VORN_ED25519_SKIP_UNLESS_RUNS(Backend::Ifma); }
};

constexpr Point IDENTITY{FE_ZERO, FE_ONE, FE_ONE, FE_ZERO};
constexpr int P_MAX = (1 << (ifma::P_WINDOW - 1)) - 1;  // 15
constexpr int BASE_MAX = ifma::BASE_DIGIT_MAX;  // 128, odd or even
// Base digits the portable loop takes as well: odd and below 128.
constexpr int COMMON_BASE_MAX = BASE_MAX - 1;
constexpr int COMMON_BASE_WINDOW = ifma::BASE_SLOT_WINDOW;

Point add(const Point& p, const Point& q) { return ge_to_extended(ge_add(p, ge_to_cached(q))); }

// [m]P for m = 0 .. BASE_MAX, by repeated addition.
std::vector<Point> multiples(const Point& p) {
  std::vector<Point> m = {IDENTITY};
  for (int i = 1; i <= BASE_MAX; ++i) m.push_back(add(m.back(), p));
  return m;
}

// sum over i of 2^i sum_j [digits_j[i]] P_j, one digit at a time.
Point horner(const std::vector<std::pair<const SignedDigits*, const Point*>>& terms) {
  std::vector<std::vector<Point>> tables;
  for (const auto& term : terms) tables.push_back(multiples(*term.second));
  Point r = IDENTITY;
  for (int i = 255; i >= 0; --i) {
    r = ge_to_extended(ge_double(ge_to_projective(r)));
    for (std::size_t j = 0; j < terms.size(); ++j) {
      const int d = (*terms[j].first)[i];
      if (d != 0) r = add(r, d > 0 ? tables[j][d] : ge_neg(tables[j][-d]));
    }
  }
  return r;
}

// Empty when `got` is `want` in extended coordinates with limbs below 2^52.
std::string differs(const ifma::PointLimbs& got, const Point& want) {
  for (int c = 0; c < 4; ++c)
    for (int k = 0; k < 5; ++k)
      if (got[c][k] >> 52 != 0) return "coordinate " + std::to_string(c) + " limb " + std::to_string(k) + " >= 2^52";
  const Fe x = to_fe(got[0]), y = to_fe(got[1]), z = to_fe(got[2]), t = to_fe(got[3]);
  if (!fe_equal(fe_mul(x, want.Z), fe_mul(want.X, z)) || !fe_equal(fe_mul(y, want.Z), fe_mul(want.Y, z)))
    return "another point";
  if (!fe_equal(fe_mul(x, y), fe_mul(t, z))) return "T is not XY/Z";
  return {};
}

// p in radix 2^51, added to each limb of a carried element: limbs just below 2^52.
Point plus_p(const Point& p) {
  constexpr std::uint64_t M51 = (std::uint64_t{1} << 51) - 1;
  const auto lift = [](Fe f) {
    for (int k = 0; k < 5; ++k) f.v[k] += k == 0 ? M51 - 18 : M51;
    return f;
  };
  return {lift(p.X), lift(p.Y), lift(p.Z), lift(p.T)};
}

struct NamedPoint {
  std::string name;
  Point point;
};

std::vector<NamedPoint> split_points(std::mt19937_64& rng) {
  std::vector<NamedPoint> v = {{"identity", IDENTITY}};
  const auto& torsion = torsion_points();
  for (std::size_t i = 1; i < torsion.size(); ++i) v.push_back({"torsion " + std::to_string(i), *ge_decode(torsion[i])});
  for (int i = 0; i < 4; ++i) {
    ScalarBytes s{};
    for (auto& byte : s) byte = static_cast<std::uint8_t>(rng());
    s[31] &= 0x0f;
    const Point p = *ge_decode(scalar_mul_base(s));
    const Fe z = fe_small(rng() % 1000 + 2);  // the same point, scaled
    v.push_back({"random " + std::to_string(i), {fe_mul(p.X, z), fe_mul(p.Y, z), z, fe_mul(p.T, z)}});
  }
  v.push_back({"limbs near 2^52", plus_p(*ge_decode(point_add(scalar_mul_base(ScalarBytes{5}), torsion[3])))});
  return v;
}

struct NamedDigits {
  std::string name;
  SignedDigits digits;
};

// Digits up to `max` in size, odd as sc_signed_digits makes them or, with
// `even`, of any parity as sc_digits_on_slots_two makes them: none, every
// position at either extreme, alternating, one at the top or bottom or middle,
// dense and sparse random ones, and the digits of random scalars.
std::vector<NamedDigits> digit_arrays(int max, int window, std::mt19937_64& rng, bool even = false) {
  std::vector<NamedDigits> v;
  SignedDigits d{};
  v.push_back({"none", d});
  d.fill(static_cast<Digit>(std::min(max, 127)));  // +128 is never stored: the loop reads bytes
  v.push_back({"all +max", d});
  d.fill(static_cast<Digit>(-max));
  v.push_back({"all -max", d});
  for (int i = 0; i < 256; ++i) d[i] = static_cast<Digit>(i % 2 ? -max : 1);
  v.push_back({"alternating", d});
  for (const int at : {255, 128, 127, 0}) {
    d.fill(0);
    d[at] = static_cast<Digit>(at % 2 ? -max : 1);
    v.push_back({"one at " + std::to_string(at), d});
  }
  for (const int density : {1, 4}) {  // about 1/density of the positions nonzero
    for (int i = 0; i < 256; ++i) {
      const int size = static_cast<int>(rng() % static_cast<unsigned>(max)) + 1;
      const int odd = even ? size : size | 1;
      d[i] = static_cast<Digit>(rng() % density != 0 ? 0 : rng() % 2 ? std::min(odd, 127) : -odd);
    }
    v.push_back({"random 1/" + std::to_string(density), d});
  }
  ScalarBytes s{};
  for (auto& byte : s) byte = static_cast<std::uint8_t>(rng());
  s[31] &= 0x7f;
  v.push_back({"random scalar", sc_signed_digits(s, window)});
  std::fill(s.begin() + 17, s.end(), 0);
  v.push_back({"random 136-bit scalar", sc_signed_digits(s, window)});
  if (even) {
    DigitPositions slots{};
    for (auto& word : slots) word = rng() & rng();  // about one bit in four
    const auto moved = sc_digits_on_slots_two({{{sc_words(s), window, false}, {sc_words(s), window, true}}},
                                              {{slots, DigitPositions{}}});
    v.push_back({"random 136-bit scalar on slots", moved[0]});
  }
  return v;
}

TEST_F(IfmaSplit, EachSideIsItsDigitsTimesItsPoints) {
  std::mt19937_64 rng(128);
  const auto points = split_points(rng);
  const auto p_digits = digit_arrays(P_MAX, ifma::P_WINDOW, rng);
  const auto base_digits = digit_arrays(BASE_MAX, ifma::BASE_SLOT_WINDOW, rng, true);
  const Point& b = GE_BASE;
  const Point b128 = [] {
    Point r = GE_BASE;
    for (int i = 0; i < 128; ++i) r = ge_to_extended(ge_double(ge_to_projective(r)));
    return r;
  }();
  int cases = 0;
  // Every pair of the lower side's digit arrays; the upper side's and the points varied with them.
  const std::size_t np = p_digits.size(), nb = base_digits.size();
  for (std::size_t i = 0; i < np * nb; ++i) {
    const NamedDigits& a = p_digits[i % np];
    const NamedDigits& c = base_digits[i / np];
    const NamedDigits& bd = p_digits[(i * 5 + 3) % np];
    const NamedDigits& d = base_digits[(i * 7 + 1) % nb];
    const NamedPoint& p = points[i % points.size()];
    const NamedPoint& q = points[(i * 3 + 1) % points.size()];
    ifma::PointLimbs lower{}, upper{};
    ifma::split_sides_vartime(a.digits.data(), to_limbs(p.point).v, bd.digits.data(), to_limbs(q.point).v,
                              c.digits.data(), d.digits.data(), lower, upper);
    const Point want_lower = horner({{&a.digits, &p.point}, {&c.digits, &b}});
    const Point want_upper = ge_neg(horner({{&bd.digits, &q.point}, {&d.digits, &b128}}));
    const std::string where = "a " + a.name + ", P " + p.name + "; b " + bd.name + ", Q " + q.name + "; c " +
                              c.name + "; d " + d.name;
    EXPECT_EQ(differs(lower, want_lower), "") << "lower side: " << where;
    EXPECT_EQ(differs(upper, want_upper), "") << "upper side: " << where;
    ++cases;
  }
  std::printf("  %d cases\n", cases);
}

// Sums made neutral on purpose, [a]P + [a](-P + T) + [c]B + [d]B' with d the
// top half of c negated and T of small order (neutral exactly when [a]T is),
// then each with one digit changed: the verdict as the portable loop gives it.
TEST_F(IfmaSplit, VerdictMatchesPortable) {
  std::mt19937_64 rng(8);
  const auto points = split_points(rng);
  const auto p_digits = digit_arrays(P_MAX, ifma::P_WINDOW, rng);
  const auto base_digits = digit_arrays(COMMON_BASE_MAX, COMMON_BASE_WINDOW, rng);
  const auto& torsion = torsion_points();
  int cases = 0, neutral = 0;
  const auto compare = [&](const SignedDigits& a, const Point& p, const SignedDigits& b, const Point& q,
                           const SignedDigits& c, const SignedDigits& d, const std::string& where) {
    const bool want = ge_split_sum_is_neutral(a, p, b, q, c, d);
    EXPECT_EQ(split_sum_is_neutral_on(Backend::Ifma, a, p, b, q, c, d), want) << where;
    ++cases;
    neutral += want;
  };
  for (std::size_t i = 0; i < p_digits.size(); ++i) {
    const NamedDigits& a = p_digits[i];
    SignedDigits c = base_digits[(i * 3 + 2) % base_digits.size()].digits, d{};
    for (int j = 0; j < 128; ++j) {
      d[j] = static_cast<Digit>(-c[j + 128]);
      c[j] = 0;
    }
    for (std::size_t t = 0; t < torsion.size(); ++t) {
      const Point& p = points[(i + t) % points.size()].point;
      const Point q = add(ge_neg(p), *ge_decode(torsion[t]));
      const std::string where = "a " + a.name + ", torsion " + std::to_string(t);
      compare(a.digits, p, a.digits, q, c, d, where);
      const std::size_t at = rng() % 256;
      SignedDigits changed = a.digits;
      changed[at] = static_cast<Digit>(changed[at] == 0 ? 1 : -changed[at]);
      compare(changed, p, a.digits, q, c, d, where + ", a changed at " + std::to_string(at));
      compare(a.digits, p, changed, q, c, d, where + ", b changed at " + std::to_string(at));
      SignedDigits c2 = c, d2 = d;
      c2[128 + at / 2] = static_cast<Digit>(c2[128 + at / 2] == 0 ? 1 : -c2[128 + at / 2]);
      d2[at / 2] = static_cast<Digit>(d2[at / 2] == 0 ? -1 : -d2[at / 2]);
      compare(a.digits, p, a.digits, q, c2, d, where + ", c changed");
      compare(a.digits, p, a.digits, q, c, d2, where + ", d changed");
      compare(a.digits, p, a.digits, q, c2, d2, where + ", c and d changed alike");
    }
  }
  std::printf("  %d cases, %d neutral\n", cases, neutral);
  EXPECT_GT(neutral, cases / 8);
  EXPECT_LT(neutral, cases);
}

// Where the half-length check puts the base digits: lo on bits where R's
// digits add and A's do not, hi on bits where A's add and R's do not, so that
// one vector addition serves a digit of each side. A digit that lands off those
// has none of them among the window's positions below it. A digit placed where
// its own side adds as well still sums right, and only costs time.
TEST_F(IfmaSplit, BaseDigitsLandWhereOnlyTheOtherSideAdds) {
  std::mt19937_64 rng(31);
  const auto random_below_order = [&rng] {
    std::array<std::uint8_t, 64> wide{};
    for (auto& byte : wide) byte = static_cast<std::uint8_t>(rng());
    return sc_reduce512(wide);
  };
  constexpr int W = ifma::BASE_SLOT_WINDOW;
  int on_slots = 0, off_slots = 0;
  for (int i = 0; i < 200; ++i) {
    const ScalarBytes k = random_below_order(), s = random_below_order();
    const ScalarSplit split = split_scalar(k);
    if (!split_is_sound(k, split)) continue;
    const ScalarWords ss = sc_words(split_scale(split, s));
    const SplitDigits d = split_digits_on(Backend::Ifma, split, ss);
    // The slots as the digits of A and R show them.
    std::array<DigitPositions, 2> slots{};
    for (int bit = 0; bit < 256; ++bit) {
      const std::uint64_t mask = std::uint64_t{1} << (bit % 64);
      if (d.r[bit] != 0 && d.a[bit] == 0) slots[0][bit / 64] |= mask;
      if (d.a[bit] != 0 && d.r[bit] == 0) slots[1][bit / 64] |= mask;
    }
    const bool negate = !split.c1_negative;
    const auto want = sc_digits_on_slots_two(
        {{{{ss[0], ss[1], 0, 0}, W, negate}, {{ss[2], ss[3], 0, 0}, W, negate}}}, slots);
    const std::string where = "k " + to_hex(k) + " s " + to_hex(s);
    ASSERT_EQ(d.lo, want[0]) << "lo, " << where;
    ASSERT_EQ(d.hi, want[1]) << "hi, " << where;
    for (int side = 0; side < 2; ++side) {
      const SignedDigits& base = side == 0 ? d.lo : d.hi;
      const auto is_slot = [&](int bit) { return bit >= 0 && (slots[side][bit / 64] >> (bit % 64) & 1) != 0; };
      for (int bit = 0; bit < 256; ++bit) {
        if (base[bit] == 0) continue;
        if (is_slot(bit)) {
          ++on_slots;
          continue;
        }
        ++off_slots;
        for (int below = bit - W + 1; below < bit && below + W <= 255; ++below)
          ASSERT_FALSE(is_slot(below)) << (side == 0 ? "lo" : "hi") << " digit at " << bit << " with a slot at "
                                       << below << ", " << where;
      }
    }
  }
  std::printf("  base digits: %d on slots, %d off\n", on_slots, off_slots);
  EXPECT_GT(on_slots, 2 * off_slots);  // most of them cost no addition of their own
}

}  // namespace
}  // namespace vorn::ed25519::test
