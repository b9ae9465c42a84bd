// Helpers shared by the Ed25519 tests: hex, data files, a fixture run once per
// backend, OpenSSL's Ed25519 as the reference, and group helpers built on our arithmetic.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ed25519/backends/backend.hpp"
#include "ed25519/ed25519.hpp"
#include "ed25519/scalar/scalar.hpp"

namespace vorn::ed25519::test {

using Bytes = std::vector<std::uint8_t>;
using Bytes32 = std::array<std::uint8_t, 32>;

Bytes from_hex(std::string_view hex);
Bytes32 from_hex32(std::string_view hex);
std::string to_hex(std::span<const std::uint8_t> bytes);

// Absolute path of a file under tests/data.
std::string data_path(std::string_view name);
std::string read_file(const std::string& path);
// A file under tests/data, parsed.
nlohmann::json read_json(std::string_view name);

// decode_ed25519_key + decode_ed25519_signature + verify_ed25519_on over raw
// bytes; a failure is added when verify_ed25519_encoded_on answers otherwise,
// or runs another check where both run one. `path` receives the check that
// verify_ed25519_encoded_on ran.
bool ours_verify(Backend backend, std::span<const std::uint8_t> key, std::span<const std::uint8_t> message,
                 std::span<const std::uint8_t> signature, CheckPath* path = nullptr);

// Why `backend` cannot run in this build on this machine; empty when it can.
std::string why_unavailable(Backend backend);

// VORN_DELTA_REQUIRE_IFMA=1: ./dev test found AVX-512 F, VL and IFMA in the
// CPU flags of an auto build, so an IFMA test that cannot run is a failure.
bool ifma_required();
inline constexpr const char* IFMA_REQUIRED_TEXT =
    "; VORN_DELTA_REQUIRE_IFMA=1 (the CPU flags list avx512f, avx512vl and avx512ifma) requires it";

// VORN_DELTA_REQUIRE_ADX=1: ./dev test found BMI2 and ADX in the CPU flags of
// a build that includes the x86-64-adx backend, which must then run.
bool adx_required();
inline constexpr const char* ADX_REQUIRED_TEXT =
    "; VORN_DELTA_REQUIRE_ADX=1 (the CPU flags list bmi2 and adx) requires it";

// Whether ./dev test requires `backend` to run here, and the note saying why.
bool backend_required(Backend backend);
const char* backend_required_text(Backend backend);

// Ends the calling test as skipped when `backend` cannot run here, or as failed
// when it must run.
#define VORN_ED25519_SKIP_UNLESS_RUNS(backend)                                                                 \
  do {                                                                                                        \
    if (const std::string why_ = ::vorn::ed25519::test::why_unavailable(backend); !why_.empty()) {             \
      if (::vorn::ed25519::test::backend_required(backend))                                                   \
        GTEST_FAIL() << why_ << ::vorn::ed25519::test::backend_required_text(backend);                         \
      GTEST_SKIP() << why_;                                                                                  \
    }                                                                                                         \
  } while (0)

// Tests derived from this run once per backend (instantiated with
// VORN_ED25519_EACH_BACKEND), each calling its backend directly whatever the
// process would select; a backend that cannot run here is skipped.
class EachBackend : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override;
  Backend backend() const { return GetParam(); }
  bool verify(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message,
              std::span<const std::uint8_t> signature, CheckPath* path = nullptr) const {
    return ours_verify(GetParam(), key, message, signature, path);
  }
};
std::string backend_test_name(const ::testing::TestParamInfo<Backend>& info);
#define VORN_ED25519_EACH_BACKEND(suite) \
  INSTANTIATE_TEST_SUITE_P(Each, suite, ::testing::ValuesIn(ALL_BACKENDS), backend_test_name)

// OpenSSL's EVP Ed25519.
bool openssl_verify(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message,
                    std::span<const std::uint8_t> signature);
struct OpensslSigned {
  Bytes32 public_key;
  std::array<std::uint8_t, 64> signature;
};
OpensslSigned openssl_sign(const Bytes32& seed, std::span<const std::uint8_t> message);

// Group helpers on top of our own arithmetic, for building test inputs.
Bytes32 scalar_mul_base(const ScalarBytes& s);                   // encoding of [s]B
Bytes32 point_add(const Bytes32& p, const Bytes32& q);           // encoding of P + Q
Bytes32 scalar_mul_add(const ScalarBytes& a, const ScalarBytes& b, const ScalarBytes& c);  // a b + c mod L
ScalarBytes challenge(const Bytes32& r, const Bytes32& key, std::span<const std::uint8_t> message);
ScalarBytes scalar_add_order(const ScalarBytes& s);              // s + L (as 256 bits)

// A scalar whose second window starts in the last bits of the 64 that the
// recoding read after the first, with its top bit just past them: a one at
// `at` (the first window, of `width` bits), then zeros up to at + 65, where the
// next window starts, and that window's top bit, at + 64 + width, set. With
// `carry` the first window is negative and the run is of ones, which its carry
// turns to zeros. For at + 64 + width < 256.
inline ScalarBytes window_past_the_word_read(int at, int width, bool carry) {
  ScalarBytes s{};
  const auto set = [&s](int bit) { s[static_cast<std::size_t>(bit / 8)] |= static_cast<std::uint8_t>(1u << (bit % 8)); };
  set(at);
  if (carry) {
    set(at + width - 1);
    for (int bit = at + width; bit < at + 65; ++bit) set(bit);
  } else {
    set(at + 65);
  }
  set(at + 64 + width);
  return s;
}

// The eight points of order dividing 8, canonically encoded, identity first.
const std::vector<Bytes32>& torsion_points();
// Every encoding that decodes to a torsion point: the canonical ones, y + p
// for y < 19, and x = 0 with the sign bit set.
const std::vector<Bytes32>& small_order_encodings();

inline constexpr Bytes32 ORDER_BYTES = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                        0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                        0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};

}  // namespace vorn::ed25519::test
