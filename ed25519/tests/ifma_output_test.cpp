// The IFMA double-scalar multiplication keeps its documented output bound,
// limbs below 2^52, on edge and random scalars and points: the steps after it
// carry again, so a missing final carry changes no verdict and shows only here.
#include <gtest/gtest.h>

#include <random>

#include "ed25519/backends/ifma.hpp"
#include "ed25519/group/base_table.hpp"
#include "ed25519/group/point.hpp"
#include "ed25519/group/scalarmult.hpp"
#include "ifma_limbs.hpp"
#include "support.hpp"

namespace vorn::ed25519::test {
namespace {

constexpr std::uint64_t LIMB_BOUND = std::uint64_t{1} << 52;

// p in radix 2^51: added to a carried element, every limb lands just below 2^52.
constexpr Fe P_LIMBS = {{(std::uint64_t{1} << 51) - 19, (std::uint64_t{1} << 51) - 1, (std::uint64_t{1} << 51) - 1,
                         (std::uint64_t{1} << 51) - 1, (std::uint64_t{1} << 51) - 1}};

Fe plus_p(const Fe& a) {
  Fe r{};
  for (int k = 0; k < 5; ++k) r.v[k] = a.v[k] + P_LIMBS.v[k];
  return r;
}

ScalarBytes random_scalar(std::mt19937_64& rng) {
  ScalarBytes s{};
  for (auto& byte : s) byte = static_cast<std::uint8_t>(rng());
  s[31] &= 0x7f;
  return s;
}

TEST(IfmaOutput, LimbsBelowTwoToThe52) {
  VORN_ED25519_SKIP_UNLESS_RUNS(Backend::Ifma);
  std::mt19937_64 rng(52);
  ScalarBytes one{}, order_minus_one = ORDER_BYTES, top{};
  one[0] = 1;
  order_minus_one[0] -= 1;
  top.fill(0xff);
  top[31] = 0x7f;  // 2^255 - 1
  std::vector<ScalarBytes> scalars = {ScalarBytes{}, one, order_minus_one, top};
  for (int i = 0; i < 6; ++i) scalars.push_back(random_scalar(rng));

  const Point identity{FE_ZERO, FE_ONE, FE_ONE, FE_ZERO};
  std::vector<Point> points = {identity, GE_BASE, ge_neg(GE_BASE)};
  for (const Bytes32& t : torsion_points()) points.push_back(*ge_decode(t));
  for (int i = 0; i < 6; ++i) points.push_back(*ge_decode(scalar_mul_base(random_scalar(rng))));
  // Inputs as given to the IFMA code and, carried, to the portable reference; the
  // last one has every limb of every coordinate as large as the input allows.
  std::vector<std::pair<Point, Point>> inputs;
  for (const Point& p : points) inputs.emplace_back(p, p);
  const Point& last = points.back();
  inputs.emplace_back(Point{plus_p(last.X), plus_p(last.Y), plus_p(last.Z), plus_p(last.T)}, last);

  for (const ScalarBytes& a : scalars) {
    for (const ScalarBytes& b : scalars) {
      for (const auto& [p, same] : inputs) {
        const auto a_digits = sc_signed_digits(a, ifma::P_WINDOW);
        const auto b_digits = sc_signed_digits(b, ifma::BASE_SLOT_WINDOW);
        ifma::PointLimbs out{};
        ifma::double_scalarmult_vartime(a_digits.data(), to_limbs(p).v, b_digits.data(), out);

        const std::string where = "a=" + to_hex(a) + " b=" + to_hex(b) + " P.Y=" + to_hex(fe_to_bytes(p.Y));
        for (int c = 0; c < 4; ++c)
          for (int k = 0; k < 5; ++k) ASSERT_LT(out[c][k], LIMB_BOUND) << "coordinate " << c << " limb " << k << ", " << where;
        // Still the right point, with T = XY/Z.
        const ProjectivePoint got{to_fe(out[0]), to_fe(out[1]), to_fe(out[2])};
        ASSERT_EQ(to_hex(ge_compress(got)), to_hex(ge_compress(ge_double_scalarmult_vartime(a, same, b)))) << where;
        ASSERT_EQ(to_hex(fe_to_bytes(fe_mul(to_fe(out[0]), to_fe(out[1])))),
                  to_hex(fe_to_bytes(fe_mul(to_fe(out[3]), to_fe(out[2])))))
            << "T is not XY/Z, " << where;
      }
    }
  }
}

}  // namespace
}  // namespace vorn::ed25519::test
