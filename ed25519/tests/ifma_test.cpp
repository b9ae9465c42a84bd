// The AVX-512 IFMA building blocks lane by lane against the portable
// arithmetic, on random values and on limbs at the edges the bounds allow.
#include <gtest/gtest.h>

#include <random>

#include "ed25519/backends/backend.hpp"
#include "ed25519/backends/ifma.hpp"
#include "ed25519/group/point.hpp"
#include "ifma_limbs.hpp"
#include "support.hpp"

namespace vorn::ed25519::test {
namespace {

// Runs the four-lane vector field arithmetic and the vector point formulas on the same inputs as
// the portable code and compares the results. Inputs are copied limb by limb into PointLimbs,
// which holds four independent field elements in the lane tests and one point's X, Y, Z, T in the
// point tests. Field results are compared by their encoding, points by affine x and y, since limbs
// and Z may differ between equal values. The lane tests also bound each output limb.
class Ifma : public ::testing::Test {
 protected:
  // A skip raised in SetUp keeps the test body, and so its vector instructions, from running.
  void SetUp() override { VORN_ED25519_SKIP_UNLESS_RUNS(Backend::Ifma); }
};

// Copies the limbs as they are, without carrying or reducing, so that the edge values reach the
// vector code intact.
void put(const Fe& f, std::uint64_t (&limbs)[5]) {
  for (int k = 0; k < 5; ++k) limbs[k] = f.v[k];
}

std::string hex(const Fe& f) { return to_hex(fe_to_bytes(f)); }

// Field elements with limbs anywhere below 2^52: random, all ones, zero, p and 2p - 1 spread over limbs.
std::vector<Fe> field_inputs() {
  constexpr std::uint64_t TOP = (std::uint64_t{1} << 52) - 1;
  constexpr std::uint64_t M51 = (std::uint64_t{1} << 51) - 1;
  // Some of these are second spellings of small values: M51 - 18 in the lowest limb gives p, which
  // must act as 0, and M51 - 17 gives p + 1, which must act as 1.
  std::vector<Fe> v = {FE_ZERO, FE_ONE, Fe{{TOP, TOP, TOP, TOP, TOP}}, Fe{{M51 - 18, M51, M51, M51, M51}},
                       Fe{{M51 - 17, M51, M51, M51, M51}}, Fe{{TOP, 0, 0, 0, TOP}}, Fe{{0, TOP, 0, TOP, 0}},
                       Fe{{(M51 - 18) * 2 + 1, M51 * 2, M51 * 2, M51 * 2, M51 * 2}}};
  std::mt19937_64 rng(7);
  for (int i = 0; i < 400; ++i) {
    Fe f{};
    const int shift = i % 3 == 0 ? 12 : i % 3 == 1 ? 13 : 14;  // limbs below 2^52, 2^51, 2^50
    for (auto& limb : f.v) limb = rng() >> shift;
    v.push_back(f);
  }
  return v;
}

TEST_F(Ifma, ProductsAndSquaresMatchPortableInEveryLane) {
  const auto inputs = field_inputs();
  // Batches overlap because the step is 3 and not 8: input 4 is b in lane 0 at i = 0, then a in
  // lane 1 at i = 3.
  for (std::size_t i = 0; i + 8 <= inputs.size(); i += 3) {
    ifma::PointLimbs a{}, b{}, product{}, square{};
    for (int lane = 0; lane < 4; ++lane) {
      put(inputs[i + lane], a[lane]);
      put(inputs[i + 4 + lane], b[lane]);
    }
    ifma::mul_lanes(a, b, product);
    ifma::square_lanes(a, square);
    for (int lane = 0; lane < 4; ++lane) {
      const Fe x = inputs[i + lane], y = inputs[i + 4 + lane];
      EXPECT_EQ(hex(to_fe(product[lane])), hex(fe_mul(x, y))) << "input " << i << " lane " << lane;
      EXPECT_EQ(hex(to_fe(square[lane])), hex(fe_sq(x))) << "input " << i << " lane " << lane;
      for (int k = 0; k < 5; ++k) {
        // The IFMA multiply reads only the low 52 bits of each operand, so a larger limb would
        // lose bits in the next product. Comparing values alone would not show it.
        EXPECT_LT(product[lane][k], std::uint64_t{1} << 52);
        EXPECT_LT(square[lane][k], std::uint64_t{1} << 52);
      }
    }
  }
}

// The square-root exponentiation: 250 squares and 11 products in a row, where
// a bound too loose for one square would show after a few.
TEST_F(Ifma, Pow22523MatchesPortableInEveryLane) {
  const auto inputs = field_inputs();
  for (std::size_t i = 0; i + 4 <= inputs.size(); i += 4) {
    ifma::PointLimbs a{}, pow{};
    for (int lane = 0; lane < 4; ++lane) put(inputs[i + lane], a[lane]);
    ifma::pow22523_lanes(a, pow);
    for (int lane = 0; lane < 4; ++lane) {
      EXPECT_EQ(hex(to_fe(pow[lane])), hex(fe_pow22523(inputs[i + lane]))) << "input " << i + lane;
      for (int k = 0; k < 5; ++k) EXPECT_LT(pow[lane][k], std::uint64_t{1} << 52);
    }
  }
}

// Affine x and y of an extended point given as limbs.
std::pair<std::string, std::string> affine(const ifma::PointLimbs& p) {
  const Fe z_inv = fe_invert(to_fe(p[2]));
  const Fe x = fe_mul(to_fe(p[0]), z_inv), y = fe_mul(to_fe(p[1]), z_inv);
  // A wrong T leaves x and y here unchanged but would spoil a later addition, so it is checked on
  // its own.
  EXPECT_EQ(hex(fe_mul(to_fe(p[3]), z_inv)), hex(fe_mul(x, y))) << "T/Z is not xy";
  return {hex(x), hex(y)};
}

std::pair<std::string, std::string> affine(const Point& p) {
  const Fe z_inv = fe_invert(p.Z);
  return {hex(fe_mul(p.X, z_inv)), hex(fe_mul(p.Y, z_inv))};
}

void put(const Point& p, ifma::PointLimbs& limbs) {
  put(p.X, limbs[0]);
  put(p.Y, limbs[1]);
  put(p.Z, limbs[2]);
  put(p.T, limbs[3]);
}

// Points with Z != 1: random multiples of B, torsion points, and the identity.
std::vector<Point> points() {
  std::vector<Point> v;
  std::mt19937_64 rng(11);
  for (int i = 0; i < 40; ++i) {
    ScalarBytes s{};
    for (auto& byte : s) byte = static_cast<std::uint8_t>(rng());
    // Keeps s below 2^252, and so below the group order.
    s[31] &= 0x0f;
    const Point p = *ge_decode(scalar_mul_base(s));
    const Fe z = fe_small(rng() % 1000 + 2);  // the same point, scaled
    // Scaling T once is enough: with z = 5 the point is (5x, 5y, 5, 5xy), and XY = 25xy = TZ.
    v.push_back({fe_mul(p.X, z), fe_mul(p.Y, z), z, fe_mul(p.T, z)});
  }
  for (const auto& t : torsion_points()) v.push_back(*ge_decode(t));
  return v;
}

TEST_F(Ifma, DoublingAndAdditionMatchPortable) {
  const auto ps = points();
  for (std::size_t i = 0; i < ps.size(); ++i) {
    const Point& p = ps[i];
    // With 48 points, 7 shares no factor with the count, so each point serves as q once and is
    // never paired with itself.
    const Point& q = ps[(i * 7 + 3) % ps.size()];
    ifma::PointLimbs pl{}, ql{}, doubled{}, sum{}, difference{};
    put(p, pl);
    put(q, ql);
    ifma::double_point(pl, doubled);
    ifma::add_point(pl, ql, false, sum);
    ifma::add_point(pl, ql, true, difference);
    EXPECT_EQ(affine(doubled), affine(ge_to_extended(ge_double(ge_to_projective(p))))) << "2P, point " << i;
    EXPECT_EQ(affine(sum), affine(ge_to_extended(ge_add(p, ge_to_cached(q))))) << "P + Q, point " << i;
    EXPECT_EQ(affine(difference), affine(ge_to_extended(ge_sub(p, ge_to_cached(q))))) << "P - Q, point " << i;
  }
}

// Steps fed each other's uncarried output, as in the loop.
TEST_F(Ifma, ChainedStepsMatchPortable) {
  const auto ps = points();
  for (std::size_t i = 0; i < ps.size(); i += 5) {
    const Point& p = ps[i];
    const Point& q = ps[(i * 3 + 1) % ps.size()];
    ifma::PointLimbs pl{}, ql{};
    put(p, pl);
    put(q, ql);
    for (const int n : {2, 7, 30}) {
      // Both start again from P for each n; n = 7 must end at [128]P and P + [7]Q.
      Point doubled = p, added = p;
      for (int j = 0; j < n; ++j) {
        doubled = ge_to_extended(ge_double(ge_to_projective(doubled)));
        added = ge_to_extended(ge_add(added, ge_to_cached(q)));
      }
      ifma::PointLimbs d{}, a{};
      ifma::chained_doublings(pl, n, d);
      ifma::chained_additions(pl, ql, n, a);
      EXPECT_EQ(affine(d), affine(doubled)) << n << " doublings, point " << i;
      EXPECT_EQ(affine(a), affine(added)) << n << " additions, point " << i;
    }
  }
}

}  // namespace
}  // namespace vorn::ed25519::test
