// Differential test against OpenSSL's Ed25519 verification, which follows the
// same rule (cofactorless, R compared as bytes, permissive key decoding), on
// each backend. VORN_DELTA_LONG=1 runs 10 million cases per backend instead of 13,000.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>

#include "ed25519/scalar/split.hpp"
#include "support.hpp"

namespace vorn::ed25519::test {
namespace {

enum Kind {
  Valid,
  FlippedR,
  FlippedS,
  FlippedKey,
  FlippedMessage,
  SPlusOrder,
  RandomSignature,
  RandomKey,
  SmallOrderKeyAndR,         // A and R of small order, s = 0
  SmallOrderKeyMixedR,       // A of small order, R = [r]B + T, s = r
  MixedOrderKey,             // A = [a]B + T1, R = [r]B + T2, s = r + k a
  MixedOrderR,               // A = [a]B, R = [r]B + T, s = r + k a
  HighBitS,                  // a valid signature with bit 255 of s set
  KIND_COUNT
};

constexpr const char* KIND_NAMES[KIND_COUNT] = {
    "valid", "flipped R bit", "flipped s bit", "flipped key bit", "flipped message bit", "s + L", "random signature",
    "random key", "small-order key and R", "small-order key, mixed R", "mixed-order key", "mixed-order R",
    "s bit 255 set"};

struct Case {
  Bytes32 key;
  Bytes message;
  std::array<std::uint8_t, 64> signature;
};

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : rng_(seed) {}

  template <std::size_t N>
  std::array<std::uint8_t, N> random_bytes() {
    std::array<std::uint8_t, N> out{};
    for (auto& b : out) b = static_cast<std::uint8_t>(rng_());
    return out;
  }

  std::size_t below(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }

  ScalarBytes random_scalar() { return sc_reduce512(random_bytes<64>()); }

  Bytes random_message() {
    // Mostly short, sometimes empty, sometimes longer than a SHA-512 block.
    const std::size_t length = below(4) == 0 ? below(400) : below(80);
    Bytes m(length);
    for (auto& b : m) b = static_cast<std::uint8_t>(rng_());
    return m;
  }

  // Signs with a key whose discrete logarithm a is known, the key optionally
  // shifted by a torsion point, and R = [r]B + torsion.
  Case sign_with_torsion(const Bytes32& key_torsion, const Bytes32& r_torsion) {
    const ScalarBytes a = random_scalar(), r = random_scalar();
    Case c{point_add(scalar_mul_base(a), key_torsion), random_message(), {}};
    const Bytes32 big_r = point_add(scalar_mul_base(r), r_torsion);
    const Bytes32 s = scalar_mul_add(challenge(big_r, c.key, c.message), a, r);
    std::copy(big_r.begin(), big_r.end(), c.signature.begin());
    std::copy(s.begin(), s.end(), c.signature.begin() + 32);
    return c;
  }

  Case make(Kind kind, const Case& fresh) {
    Case c = fresh;
    const auto& torsion = torsion_points();
    const auto& small = small_order_encodings();
    auto flip = [&](std::uint8_t* bytes, std::size_t count) {
      const std::size_t bit = below(8 * count);
      bytes[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    };
    switch (kind) {
      case Valid: break;
      case FlippedR: flip(c.signature.data(), 32); break;
      case FlippedS: flip(c.signature.data() + 32, 32); break;
      case FlippedKey: flip(c.key.data(), 32); break;
      case FlippedMessage:
        if (c.message.empty())
          c.message.push_back(static_cast<std::uint8_t>(rng_()));
        else
          flip(c.message.data(), c.message.size());
        break;
      case SPlusOrder: {
        ScalarBytes s{};
        std::copy(c.signature.begin() + 32, c.signature.end(), s.begin());
        s = scalar_add_order(s);
        std::copy(s.begin(), s.end(), c.signature.begin() + 32);
        break;
      }
      case RandomSignature: c.signature = random_bytes<64>(); break;
      case RandomKey: c.key = random_bytes<32>(); break;
      case SmallOrderKeyAndR: {
        c.key = small[below(small.size())];
        const Bytes32& r = small[below(small.size())];
        c.signature = {};
        std::copy(r.begin(), r.end(), c.signature.begin());
        break;
      }
      case SmallOrderKeyMixedR: {
        c.key = small[below(small.size())];
        const ScalarBytes r = random_scalar();
        const Bytes32 big_r = point_add(scalar_mul_base(r), torsion[below(torsion.size())]);
        std::copy(big_r.begin(), big_r.end(), c.signature.begin());
        std::copy(r.begin(), r.end(), c.signature.begin() + 32);
        break;
      }
      case MixedOrderKey: return sign_with_torsion(torsion[below(torsion.size())], torsion[below(torsion.size())]);
      case MixedOrderR: return sign_with_torsion(torsion[0], torsion[below(torsion.size())]);
      case HighBitS: c.signature[63] |= 0x80; break;
      case KIND_COUNT: break;
    }
    return c;
  }

  Case fresh_signature() {
    Case c{{}, random_message(), {}};
    const auto s = openssl_sign(random_bytes<32>(), c.message);
    c.key = s.public_key;
    c.signature = s.signature;
    return c;
  }

 private:
  std::mt19937_64 rng_;
};

std::uint64_t case_count() {
  const char* env = std::getenv("VORN_DELTA_LONG");
  return env != nullptr && std::string_view(env) == "1" ? 10'000'000 : 13'000;
}

class Differential : public EachBackend {};
VORN_ED25519_EACH_BACKEND(Differential);

TEST_P(Differential, AgreesWithOpenssl) {
  const std::uint64_t total = case_count();
  const auto start = std::chrono::steady_clock::now();
  Generator gen(0x25519);
  std::uint64_t cases[KIND_COUNT]{}, verified[KIND_COUNT]{}, full_length[KIND_COUNT]{};
  int mismatches = 0;
  Case fresh{};
  for (std::uint64_t i = 0; i < total && mismatches < 10; ++i) {
    const auto kind = static_cast<Kind>(i % KIND_COUNT);
    if (kind == Valid) fresh = gen.fresh_signature();
    const Case c = gen.make(kind, fresh);
    const bool expected = openssl_verify(c.key, c.message, c.signature);
    CheckPath path = CheckPath::None;
    const bool got = verify(c.key, c.message, c.signature, &path);
    ++cases[kind];
    verified[kind] += expected;
    full_length[kind] += path == CheckPath::FullLength;
    // Verdicts cannot tell the two checks apart: a valid signature takes the
    // half-length one unless the guard refuses the split of its challenge.
    if (kind == Valid && path != CheckPath::HalfLength) {
      Bytes32 r{};
      std::copy_n(c.signature.begin(), 32, r.begin());
      const ScalarBytes k = challenge(r, c.key, c.message);
      EXPECT_TRUE(path == CheckPath::FullLength && !split_is_sound(k, split_scalar(k)))
          << "case " << i << ": a valid signature ran check " << static_cast<int>(path) << ", k " << to_hex(k);
    }
    if (got != expected) {
      ++mismatches;
      ADD_FAILURE() << "case " << i << " (" << KIND_NAMES[kind] << "): OpenSSL " << expected << ", ours " << got
                    << "\n key " << to_hex(c.key) << "\n sig " << to_hex(c.signature) << "\n msg " << to_hex(c.message);
    }
    if (total > 1'000'000 && (i + 1) % 1'000'000 == 0)
      std::fprintf(stderr, "differential (%s): %llu cases\n", std::string(backend_name(backend())).c_str(),
                   static_cast<unsigned long long>(i + 1));
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::uint64_t all = 0;
  for (int k = 0; k < KIND_COUNT; ++k) {
    all += cases[k];
    std::printf("  %-28s %10llu cases, %10llu verify, %8llu full-length\n", KIND_NAMES[k],
                static_cast<unsigned long long>(cases[k]), static_cast<unsigned long long>(verified[k]),
                static_cast<unsigned long long>(full_length[k]));
  }
  std::printf("  %llu cases in %.1f s on the %s backend\n", static_cast<unsigned long long>(all), seconds,
              std::string(backend_name(backend())).c_str());
  // Each family must actually reach both verdicts where it can.
  EXPECT_EQ(verified[Valid], cases[Valid]);
  // About 2 in a million random challenges have no split the guard accepts
  // (91 in 50 million measured): a few may show in the long run.
  EXPECT_LE(full_length[Valid], cases[Valid] / 100'000) << "valid signatures on the full-length check";
  for (const Kind k : {SmallOrderKeyAndR, SmallOrderKeyMixedR, MixedOrderKey, MixedOrderR}) {
    EXPECT_GT(verified[k], 0u) << KIND_NAMES[k];
    EXPECT_LT(verified[k], cases[k]) << KIND_NAMES[k];
  }
}

}  // namespace
}  // namespace vorn::ed25519::test
