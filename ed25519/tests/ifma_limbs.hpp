// Between the portable field's types and the plain limbs of the IFMA interface, for its tests.
#pragma once

#include <cstdint>

#include "ed25519/backends/ifma.hpp"
#include "ed25519/group/point.hpp"

namespace vorn::ed25519::test {

inline Fe to_fe(const std::uint64_t (&limbs)[5]) {
  Fe f{};
  for (int k = 0; k < 5; ++k) f.v[k] = limbs[k];
  return f;
}

// Held in a struct so that it can be returned.
struct Limbs {
  ifma::PointLimbs v;
};

inline Limbs to_limbs(const Point& p) {
  Limbs l{};
  const Fe* coordinates[4] = {&p.X, &p.Y, &p.Z, &p.T};
  for (int c = 0; c < 4; ++c)
    for (int k = 0; k < 5; ++k) l.v[c][k] = coordinates[c]->v[k];
  return l;
}

}  // namespace vorn::ed25519::test
