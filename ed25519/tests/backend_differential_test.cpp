// The backends against each other and against a plain reference: the raw
// double-scalar multiplication on edge and random scalars and points, and
// verdicts on adversarial signatures (small-order and mixed-order keys,
// non-canonical encodings, s near L, degenerate and random bytes).
#include <gtest/gtest.h>

#include <random>

#include "ed25519/group/point.hpp"
#include "ed25519/group/scalarmult.hpp"
#include "support.hpp"

namespace vorn::ed25519::test {
namespace {

constexpr Point IDENTITY{FE_ZERO, FE_ONE, FE_ONE, FE_ZERO};

// x + delta as a 256-bit integer; the callers stay in range.
ScalarBytes plus(ScalarBytes x, int delta) {
  int carry = delta;
  for (auto& byte : x) {
    const int t = byte + carry;
    byte = static_cast<std::uint8_t>(t & 0xff);
    carry = t >> 8;  // arithmetic shift: borrows propagate as -1
  }
  return x;
}

ScalarBytes times(const ScalarBytes& x, unsigned factor) {
  ScalarBytes out{};
  unsigned carry = 0;
  for (std::size_t i = 0; i < 32; ++i) {
    carry += x[i] * factor;
    out[i] = static_cast<std::uint8_t>(carry);
    carry >>= 8;
  }
  return out;
}

ScalarBytes power_of_two(int bit) {
  ScalarBytes out{};
  out[bit / 8] = static_cast<std::uint8_t>(1u << (bit % 8));
  return out;
}

ScalarBytes filled(std::uint8_t byte, std::uint8_t top) {
  ScalarBytes out{};
  out.fill(byte);
  out[31] = top;
  return out;
}

// Scalars below 2^255 where digit recoding and the tables meet their edges.
std::vector<std::pair<std::string, ScalarBytes>> edge_scalars() {
  const ScalarBytes zero{}, order = ORDER_BYTES;
  return {
      {"0", zero},
      {"1", plus(zero, 1)},
      {"2", plus(zero, 2)},
      {"8", plus(zero, 8)},
      {"2^5 - 1", plus(power_of_two(5), -1)},
      {"2^8 - 1", plus(power_of_two(8), -1)},
      {"2^128 - 1", plus(power_of_two(128), -1)},
      {"L - 1", plus(order, -1)},
      {"L", order},
      {"L + 1", plus(order, 1)},
      {"2L", times(order, 2)},
      {"7L", times(order, 7)},
      {"2^252 - 1", plus(power_of_two(252), -1)},
      {"2^252", power_of_two(252)},
      {"2^252 + 1", plus(power_of_two(252), 1)},
      {"2^252 + 19", plus(power_of_two(252), 19)},
      {"2^253 - 1", plus(power_of_two(253), -1)},
      {"2^254", power_of_two(254)},
      {"2^255 - 19", plus(filled(0xff, 0x7f), -18)},
      {"2^255 - 1", filled(0xff, 0x7f)},
      {"0x55...55", filled(0x55, 0x55)},
      {"0x2a...aa", filled(0xaa, 0x2a)},
      {"0x7f80...", [] {  // runs of ones and zeros that end on window borders
         ScalarBytes s{};
         for (std::size_t i = 0; i < 32; ++i) s[i] = i % 2 ? 0x80 : 0x7f;
         s[31] = 0x7f;
         return s;
       }()},
  };
}

// [a]P + [b]B by plain double-and-add over the bits: slow, no windows, no tables.
Bytes32 reference(const ScalarBytes& a, const Point& p, const ScalarBytes& b) {
  const CachedPoint p_cached = ge_to_cached(p), base_cached = ge_to_cached(GE_BASE);
  Point acc = IDENTITY;
  for (int bit = 255; bit >= 0; --bit) {
    acc = ge_to_extended(ge_double(ge_to_projective(acc)));
    if ((a[bit / 8] >> (bit % 8)) & 1) acc = ge_to_extended(ge_add(acc, p_cached));
    if ((b[bit / 8] >> (bit % 8)) & 1) acc = ge_to_extended(ge_add(acc, base_cached));
  }
  return ge_compress(ge_to_projective(acc));
}

Point decoded(const Bytes32& bytes) {
  const auto p = ge_decode(bytes);
  if (!p) throw std::invalid_argument("not a point: " + to_hex(bytes));
  return *p;
}

// The same point with every coordinate multiplied by z: Z != 1, as inputs can be.
Point scaled(const Point& p, std::uint64_t z) {
  const Fe f = fe_small(z);
  return {fe_mul(p.X, f), fe_mul(p.Y, f), fe_mul(p.Z, f), fe_mul(p.T, f)};
}

struct NamedPoint {
  std::string name;
  Point point;
};

// Identity, B, -B, the torsion points (also from their non-canonical
// encodings), multiples of B with and without a torsion part, and random points.
std::vector<NamedPoint> edge_points(std::mt19937_64& rng) {
  std::vector<NamedPoint> out = {{"identity", IDENTITY}, {"B", GE_BASE}, {"-B", ge_neg(GE_BASE)}};
  for (const Bytes32& t : small_order_encodings()) out.push_back({"small order " + to_hex(t), decoded(t)});
  const auto& torsion = torsion_points();
  for (std::size_t i = 0; i < torsion.size(); ++i) {
    ScalarBytes s{};
    for (auto& byte : s) byte = static_cast<std::uint8_t>(rng());
    s[31] &= 0x0f;
    const Bytes32 p = point_add(scalar_mul_base(s), torsion[i]);
    out.push_back({"[s]B + T" + std::to_string(i) + ", scaled", scaled(decoded(p), rng() % 1000 + 2)});
  }
  while (out.size() < 40) {
    Bytes32 candidate{};
    for (auto& byte : candidate) byte = static_cast<std::uint8_t>(rng());
    if (const auto p = ge_decode(candidate)) out.push_back({"random " + to_hex(candidate), *p});
  }
  return out;
}

ScalarBytes random_scalar(std::mt19937_64& rng) {
  ScalarBytes s{};
  for (auto& byte : s) byte = static_cast<std::uint8_t>(rng());
  s[31] &= 0x7f;
  return s;
}

class DoubleScalarmult : public EachBackend {};
VORN_ED25519_EACH_BACKEND(DoubleScalarmult);

// Each backend against the reference gives the backends against each other too.
TEST_P(DoubleScalarmult, MatchesPlainDoubleAndAdd) {
  std::mt19937_64 rng(0x5ca1a);
  const auto scalars = edge_scalars();
  const auto points = edge_points(rng);
  int mismatches = 0;
  auto check = [&](const std::string& a_name, const ScalarBytes& a, const NamedPoint& p, const std::string& b_name,
                   const ScalarBytes& b) {
    const Bytes32 got = ge_compress(double_scalarmult_on(backend(), a, p.point, b));
    const Bytes32 want = reference(a, p.point, b);
    if (got != want && ++mismatches <= 10)
      ADD_FAILURE() << "[" << a_name << "]P + [" << b_name << "]B, P " << p.name << ": " << to_hex(got)
                    << ", expected " << to_hex(want);
  };
  // Every pair of edge scalars on a few points of each kind.
  for (const std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{4}, points.size() - 12, points.size() - 1})
    for (const auto& [a_name, a] : scalars)
      for (const auto& [b_name, b] : scalars) check(a_name, a, points[i], b_name, b);
  // Every point with each edge scalar on one side and a random one on the other, then random pairs.
  for (const NamedPoint& p : points) {
    for (const auto& [name, s] : scalars) {
      check(name, s, p, "random", random_scalar(rng));
      check("random", random_scalar(rng), p, name, s);
    }
    for (int i = 0; i < 10; ++i) check("random", random_scalar(rng), p, "random", random_scalar(rng));
  }
}

class DecodeTwo : public EachBackend {};
VORN_ED25519_EACH_BACKEND(DecodeTwo);

// Both encodings decoded together (on the IFMA backend also with the two square
// roots in lanes of one vector) give what each gives alone, in every pairing of
// squares and non-squares, x = 0 under either sign and y >= p, on either side.
TEST_P(DecodeTwo, EachSideAsDecodedAlone) {
  auto with_y = [](std::uint8_t low, std::uint8_t middle, std::uint8_t top) {
    Bytes32 e = filled(middle, top);
    e[0] = low;
    return e;
  };
  std::vector<std::pair<std::string, Bytes32>> encodings = {
      {"y = 1", with_y(0x01, 0x00, 0x00)},
      {"y = 1, sign set", with_y(0x01, 0x00, 0x80)},
      {"y = -1", with_y(0xec, 0xff, 0x7f)},
      {"y = -1, sign set", with_y(0xec, 0xff, 0xff)},
      {"y = p", with_y(0xed, 0xff, 0x7f)},
      {"y = p, sign set", with_y(0xed, 0xff, 0xff)},
      {"y = p + 1", with_y(0xee, 0xff, 0x7f)},
      {"y = p + 1, sign set", with_y(0xee, 0xff, 0xff)},
      {"y = p + 2", with_y(0xef, 0xff, 0x7f)},
      {"y = 2^255 - 1", with_y(0xff, 0xff, 0x7f)},
      {"y = 2", with_y(0x02, 0x00, 0x00)},
      {"y = 2, sign set", with_y(0x02, 0x00, 0x80)},
      {"B", scalar_mul_base(plus(ScalarBytes{}, 1))},
      {"-B", scalar_mul_base(plus(ORDER_BYTES, -1))},
  };
  const auto& torsion = torsion_points();
  for (std::size_t i = 1; i < torsion.size(); ++i) encodings.push_back({"T" + std::to_string(i), torsion[i]});
  std::mt19937_64 rng(0xdec0de);
  for (int i = 0; i < 8; ++i) {
    Bytes32 e{};
    for (auto& byte : e) byte = static_cast<std::uint8_t>(rng());
    encodings.push_back({"random " + to_hex(e), e});
  }
  int squares = 0;
  for (const auto& [name, e] : encodings) squares += ge_decode(e).has_value();
  ASSERT_GE(squares, 8);
  ASSERT_LE(squares, static_cast<int>(encodings.size()) - 4);  // "y = p + 2", "y = 2" and random ones are not

  const auto same = [](const std::optional<Point>& got, const std::optional<Point>& want) {
    if (got.has_value() != want.has_value()) return false;
    return !got || (fe_equal(got->X, want->X) && fe_equal(got->Y, want->Y) && fe_equal(got->Z, want->Z) &&
                    fe_equal(got->T, want->T));
  };
  int mismatches = 0;
  for (const auto& [first_name, first] : encodings)
    for (const auto& [second_name, second] : encodings) {
      std::vector<std::pair<const char*, std::array<std::optional<Point>, 2>>> decoded = {
          {"", ge_decode_two_on(backend(), first, second)}};
      if (backend() == Backend::Ifma) decoded.push_back({"in lanes: ", ge_decode_two_in_lanes(first, second)});
      for (const auto& [how, pair] : decoded) {
        const bool first_ok = same(pair[0], ge_decode(first)), second_ok = same(pair[1], ge_decode(second));
        if ((!first_ok || !second_ok) && ++mismatches <= 10)
          ADD_FAILURE() << how << (first_ok ? "" : "first") << (first_ok || second_ok ? "" : " and ")
                        << (second_ok ? "" : "second") << " differs from its own decoding, first " << first_name
                        << ", second " << second_name;
      }
    }
}

// Adversarial (key, R, s) combinations: both backends must give the same verdict.
// Every backend that runs here against the portable one.
TEST(BackendDifferential, VerdictsAgreeOnAdversarialInputs) {
  std::vector<Backend> others;
  for (const Backend backend : ALL_BACKENDS) {
    if (backend == Backend::Portable) continue;
    if (const std::string why = why_unavailable(backend); !why.empty()) {
      if (backend_required(backend)) ADD_FAILURE() << why << backend_required_text(backend);
      continue;
    }
    others.push_back(backend);
  }
  if (others.empty()) GTEST_SKIP() << "no backend besides the portable one runs here";
  std::mt19937_64 rng(0xed25519);
  auto random_bytes = [&] {
    Bytes32 out{};
    for (auto& byte : out) byte = static_cast<std::uint8_t>(rng());
    return out;
  };
  auto random_below_order = [&] {
    std::array<std::uint8_t, 64> wide{};
    for (auto& byte : wide) byte = static_cast<std::uint8_t>(rng());
    return sc_reduce512(wide);
  };
  const auto& torsion = torsion_points();
  const Bytes32 zeros{}, ones = filled(0xff, 0xff);

  // Keys with a known discrete logarithm a (A = [a]B + T) can be signed for.
  struct Key {
    Bytes32 encoded;
    std::optional<ScalarBytes> log;
  };
  std::vector<Key> keys;
  for (const Bytes32& t : small_order_encodings()) keys.push_back({t, std::nullopt});
  for (int y = 0; y < 19; ++y)  // y + p, both signs, wherever it decodes
    for (const int sign : {0x00, 0x80}) {
      Bytes32 e = filled(0xff, static_cast<std::uint8_t>(0x7f | sign));
      e[0] = static_cast<std::uint8_t>(0xed + y);
      if (ge_decode(e)) keys.push_back({e, std::nullopt});
    }
  for (const Bytes32& e : {zeros, ones, filled(0xff, 0x7f)})
    if (ge_decode(e)) keys.push_back({e, std::nullopt});
  for (const Bytes32& t : torsion) {  // prime order first (t = identity), then mixed order
    const ScalarBytes a = random_below_order();
    keys.push_back({point_add(scalar_mul_base(a), t), a});
  }
  while (keys.size() < 44)
    if (const Bytes32 e = random_bytes(); ge_decode(e)) keys.push_back({e, std::nullopt});

  std::vector<Bytes32> commitments = small_order_encodings();
  for (const Bytes32& r : {zeros, ones, random_bytes(), random_bytes()}) commitments.push_back(r);
  const ScalarBytes r_log = random_below_order();
  commitments.push_back(scalar_mul_base(r_log));
  commitments.push_back(point_add(scalar_mul_base(r_log), torsion[3]));

  const ScalarBytes order = ORDER_BYTES;
  const std::vector<ScalarBytes> s_values = {
      {}, plus(ScalarBytes{}, 1), plus(order, -1), order, plus(order, 1), plus(power_of_two(252), -1),
      power_of_two(252), plus(power_of_two(252), 1), ones, random_below_order(), random_bytes(), r_log};
  const std::vector<Bytes> messages = {{}, Bytes(200, 0xa5)};

  int cases = 0, accepted = 0, mismatches = 0;
  auto compare = [&](const Bytes32& key, const Bytes& message, const Bytes32& r, const ScalarBytes& s) {
    Bytes sig(r.begin(), r.end());
    sig.insert(sig.end(), s.begin(), s.end());
    const bool portable = ours_verify(Backend::Portable, key, message, sig);
    ++cases;
    accepted += portable;
    for (const Backend other : others) {
      const bool verdict = ours_verify(other, key, message, sig);
      if (portable != verdict && ++mismatches <= 10)
        ADD_FAILURE() << "portable " << portable << ", " << backend_name(other) << " " << verdict << "\n key "
                      << to_hex(key) << "\n sig " << to_hex(sig) << "\n msg " << to_hex(message);
    }
  };
  for (const Key& key : keys)
    for (const Bytes& message : messages) {
      for (const Bytes32& r : commitments)
        for (const ScalarBytes& s : s_values) compare(key.encoded, message, r, s);
      if (!key.log) continue;
      // Signed with R = [r]B + T': verifies exactly when the torsion parts cancel.
      for (const Bytes32& t : torsion) {
        const Bytes32 r = point_add(scalar_mul_base(r_log), t);
        const ScalarBytes s = scalar_mul_add(challenge(r, key.encoded, message), *key.log, r_log);
        compare(key.encoded, message, r, s);
        compare(key.encoded, message, r, scalar_add_order(s));
        Bytes32 r_signed = r;
        r_signed[31] ^= 0x80;
        compare(key.encoded, message, r_signed, s);
      }
    }
  // Random bytes throughout, and random s below L (past the range check).
  for (int i = 0; i < 2000; ++i) {
    const Bytes message = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)};
    compare(random_bytes(), message, random_bytes(), i % 2 ? random_bytes() : random_below_order());
  }
  std::printf("  %d cases on %zu backends, %d verify on each\n", cases, others.size() + 1, accepted);
  EXPECT_GT(accepted, 40);  // the acceptance path is exercised, not only refusals
  EXPECT_LT(accepted, cases / 2);
}

}  // namespace
}  // namespace vorn::ed25519::test
