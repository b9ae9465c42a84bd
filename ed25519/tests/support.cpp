/*
 * Supplies the inputs, reference answers and backend gating that the Ed25519 tests run on.
 * Signatures are checked by two routes of the library under test, which must agree, and separately
 * by OpenSSL; the group helpers build scalars and points from the library's own arithmetic. Points
 * travel between helpers as 32-byte encodings and are decoded again at each step. The torsion
 * points are computed on first use and kept, and the list of small-order encodings is derived from
 * them. Malformed hex, an unreadable file or a failed OpenSSL setup throws, so it cannot pass for
 * a rejected signature.
 */
#include "support.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

#include "ed25519/field/wide.hpp"
#include "ed25519/group/point.hpp"
#include "ed25519/group/scalarmult.hpp"

namespace vorn::ed25519::test {

// Takes either letter case and throws on an odd length or a non-hex character; empty input gives
// an empty vector. The first digit of a pair is the high one: "1f" gives 1 * 16 + 15 = 31.
Bytes from_hex(std::string_view hex) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw std::invalid_argument("bad hex digit");
  };
  if (hex.size() % 2 != 0) throw std::invalid_argument("odd hex length");
  Bytes out(hex.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<std::uint8_t>(nibble(hex[2 * i]) * 16 + nibble(hex[2 * i + 1]));
  return out;
}

Bytes32 from_hex32(std::string_view hex) {
  const Bytes b = from_hex(hex);
  // The copy below writes as many bytes as were parsed, so the length must be settled first.
  if (b.size() != 32) throw std::invalid_argument("expected 32 bytes");
  Bytes32 out{};
  std::copy(b.begin(), b.end(), out.begin());
  return out;
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (const std::uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::string data_path(std::string_view name) { return std::string(VORN_ED25519_TEST_DATA) + "/" + std::string(name); }

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

nlohmann::json read_json(std::string_view name) { return nlohmann::json::parse(read_file(data_path(name))); }

std::string why_unavailable(Backend backend) {
  if (backend_available(backend)) return {};
  const std::string name(backend_name(backend));
  // Tested before the CPU messages, because a backend left out of the build says nothing about the
  // machine.
  if (!backend_built(backend)) return name + " backend not in this build (VORN_DELTA_ED25519_BACKEND)";
  if (backend == Backend::Adx) return name + " backend cannot run here: the CPU lacks BMI2 or ADX";
  return name + " backend cannot run here: the CPU or OS lacks AVX-512 F/VL/IFMA (valgrind hides them)";
}

namespace {
// Only the exact value "1" counts; an unset variable, an empty one or "true" reads as false.
bool variable_is_one(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && std::string_view(value) == "1";
}
}  // namespace

bool ifma_required() { return variable_is_one("VORN_DELTA_REQUIRE_IFMA"); }

bool adx_required() { return variable_is_one("VORN_DELTA_REQUIRE_ADX"); }

bool backend_required(Backend backend) {
  switch (backend) {
    case Backend::Ifma: return ifma_required();
    case Backend::Adx: return adx_required();
    case Backend::Portable: break;
  }
  return false;
}

const char* backend_required_text(Backend backend) {
  // Portable gets the IFMA text too, but the skip macro asks for a text only when backend_required
  // is true, which it never is for Portable.
  return backend == Backend::Adx ? ADX_REQUIRED_TEXT : IFMA_REQUIRED_TEXT;
}

// The macro returns from SetUp on a skip or a fatal failure, and GoogleTest then leaves out the
// test body.
void EachBackend::SetUp() { VORN_ED25519_SKIP_UNLESS_RUNS(backend()); }

std::string backend_test_name(const ::testing::TestParamInfo<Backend>& info) {
  std::string name(backend_name(info.param));
  std::replace(name.begin(), name.end(), '-', '_');  // test names take [A-Za-z0-9_] only
  return name;
}

namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// Turns a failed decode into an exception that carries the encoding, so point_add throws on bytes
// that are no point.
Point decode_or_throw(const Bytes32& bytes) {
  const auto p = ge_decode(bytes);
  if (!p) throw std::invalid_argument("not a point: " + to_hex(bytes));
  return *p;
}

}  // namespace

bool ours_verify(Backend backend, std::span<const std::uint8_t> key, std::span<const std::uint8_t> message,
                 std::span<const std::uint8_t> signature, CheckPath* path) {
  CheckPath first_path = CheckPath::None, together_path = CheckPath::None;
  if (path != nullptr) *path = CheckPath::None;
  // first<32>() below needs at least 32 bytes, so any other key length is rejected before either
  // route runs, with the reported check left at None.
  if (key.size() != 32) return false;
  const auto k = decode_ed25519_key(key.first<32>());
  const auto s = decode_ed25519_signature(signature);
  const bool decoded_first = k && s && verify_ed25519_on(backend, *k, message, *s, &first_path);
  // The route the signature checks take: the key decoded beside R.
  const bool together = s && verify_ed25519_encoded_on(backend, key.first<32>(), message, *s, &together_path);
  // The verdicts must always match, but the checks are compared only if key and signature both
  // decoded: otherwise the first route never ran and its path is still None. The failure is
  // non-fatal, so the caller still gets a result.
  if (decoded_first != together || (k && s && first_path != together_path))
    ADD_FAILURE() << "decoded key " << decoded_first << " (check " << static_cast<int>(first_path)
                  << "), key decoded beside R " << together << " (check " << static_cast<int>(together_path)
                  << ")\n key " << to_hex(key) << "\n sig " << to_hex(signature) << "\n msg " << to_hex(message);
  if (path != nullptr) *path = together_path;
  return decoded_first;
}

bool openssl_verify(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message,
                    std::span<const std::uint8_t> signature) {
  PkeyPtr pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  // OpenSSL refuses a raw key of the wrong length here, which counts as a rejected signature and
  // not as an error.
  if (!pkey) return false;
  MdCtxPtr ctx(EVP_MD_CTX_new());
  // The digest argument is null because Ed25519 does its own hashing; OpenSSL offers it through
  // the one-shot call below.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
    throw std::runtime_error("EVP_DigestVerifyInit failed");
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

OpensslSigned openssl_sign(const Bytes32& seed, std::span<const std::uint8_t> message) {
  PkeyPtr pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
  MdCtxPtr ctx(EVP_MD_CTX_new());
  OpensslSigned out{};
  // OpenSSL reads these as buffer capacities and overwrites them with the lengths written.
  std::size_t key_length = out.public_key.size(), sig_length = out.signature.size();
  if (!pkey || !ctx || EVP_PKEY_get_raw_public_key(pkey.get(), out.public_key.data(), &key_length) != 1 ||
      EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1 ||
      EVP_DigestSign(ctx.get(), out.signature.data(), &sig_length, message.data(), message.size()) != 1 ||
      sig_length != 64)
    throw std::runtime_error("OpenSSL signing failed");
  return out;
}

Bytes32 scalar_mul_base(const ScalarBytes& s) {
  // The zero first scalar cancels the GE_BASE term, leaving [s]B.
  return ge_compress(ge_double_scalarmult_vartime(ScalarBytes{}, GE_BASE, s));
}

Bytes32 point_add(const Bytes32& p, const Bytes32& q) {
  return ge_compress(ge_to_projective(ge_add(decode_or_throw(p), ge_to_cached(decode_or_throw(q)))));
}

// Schoolbook product of two 256-bit values in little-endian 64-bit limbs, then c is added bytewise
// and the 512-bit sum reduced mod L. The inputs need not be reduced.
Bytes32 scalar_mul_add(const ScalarBytes& a, const ScalarBytes& b, const ScalarBytes& c) {
  using wide::u128;
  std::array<std::uint64_t, 8> product{};
  std::array<std::uint64_t, 4> x{}, y{};
  for (int i = 0; i < 32; ++i) {
    // Byte 9, for example, lands in limb 1 shifted left by 8.
    x[i / 8] |= std::uint64_t{a[i]} << (8 * (i % 8));
    y[i / 8] |= std::uint64_t{b[i]} << (8 * (i % 8));
  }
  for (int i = 0; i < 4; ++i) {
    std::uint64_t carry = 0;
    for (int j = 0; j < 4; ++j) {
      // Cannot overflow: (2^64 - 1)^2 + 2 (2^64 - 1) = 2^128 - 1.
      const u128 t = u128{x[i]} * y[j] + product[i + j] + carry;
      product[i + j] = static_cast<std::uint64_t>(t);
      carry = static_cast<std::uint64_t>(t >> 64);
    }
    // Earlier rows reach only limb i + 3, so this limb is still zero and plain assignment loses
    // nothing.
    product[i + 4] = carry;
  }
  std::array<std::uint8_t, 64> wide{};
  for (int i = 0; i < 64; ++i) wide[i] = static_cast<std::uint8_t>(product[i / 8] >> (8 * (i % 8)));
  unsigned carry = 0;  // + c; a b < 2^512 - 2^257 leaves room
  for (int i = 0; i < 64; ++i) {
    carry += wide[i] + (i < 32 ? c[i] : 0u);
    wide[i] = static_cast<std::uint8_t>(carry);
    carry >>= 8;
  }
  return sc_reduce512(wide);
}

// SHA-512 over R, key and message in that order, reduced mod L. The key bytes are hashed as given,
// so a non-canonical encoding yields its own challenge.
ScalarBytes challenge(const Bytes32& r, const Bytes32& key, std::span<const std::uint8_t> message) {
  Bytes input(r.begin(), r.end());
  input.insert(input.end(), key.begin(), key.end());
  input.insert(input.end(), message.begin(), message.end());
  std::array<std::uint8_t, 64> digest{};
  if (EVP_Digest(input.data(), input.size(), digest.data(), nullptr, EVP_sha512(), nullptr) != 1)
    throw std::runtime_error("SHA-512 failed");
  return sc_reduce512(digest);
}

// The sum is not reduced, and a carry out of byte 31 is dropped, so s + L must stay below 2^256;
// any s < L does. A low byte of 0x20 gives 0x20 + 0xed = 0x10d: 0x0d is stored and 1 carried.
ScalarBytes scalar_add_order(const ScalarBytes& s) {
  ScalarBytes out{};
  unsigned carry = 0;
  for (int i = 0; i < 32; ++i) {
    carry += s[i] + ORDER_BYTES[i];
    out[i] = static_cast<std::uint8_t>(carry);
    carry >>= 8;
  }
  return out;
}

const std::vector<Bytes32>& torsion_points() {
  // [L]P lies in the 8-torsion for every point P, as the group has order 8L;
  // random P give all eight such points soon.
  static const std::vector<Bytes32> points = [] {
    ScalarBytes order_minus_one = ORDER_BYTES;
    // The low byte is 0xed, so this borrows from no other byte. [L]P is then formed as [L - 1]P +
    // P, which keeps the scalar below L.
    order_minus_one[0] -= 1;
    std::vector<Bytes32> found = {scalar_mul_base(ScalarBytes{})};  // identity first
    // The fixed seed makes each run try the same candidates.
    std::mt19937_64 rng(8);
    while (found.size() < 8) {
      Bytes32 candidate{};
      for (auto& b : candidate) b = static_cast<std::uint8_t>(rng());
      const auto p = ge_decode(candidate);
      if (!p) continue;
      const Bytes32 lp_minus_p = ge_compress(ge_double_scalarmult_vartime(order_minus_one, *p, ScalarBytes{}));
      const Bytes32 lp = point_add(lp_minus_p, ge_compress(ge_to_projective(*p)));
      // Different P often give the same torsion point, and the loop ends only at eight distinct
      // ones.
      if (std::find(found.begin(), found.end(), lp) == found.end()) found.push_back(lp);
    }
    // Starts at the second element so that the identity stays first.
    std::sort(found.begin() + 1, found.end());
    return found;
  }();
  return points;
}

const std::vector<Bytes32>& small_order_encodings() {
  static const std::vector<Bytes32> encodings = [] {
    std::vector<Bytes32> out;
    for (const Bytes32& t : torsion_points()) {
      std::vector<Bytes32> forms;
      forms.reserve(4);
      forms.push_back(t);
      // True for y < 19 with the sign bit masked off. Only then does y + p fit in 255 bits, as p +
      // 18 = 2^255 - 1.
      const bool small_y = t[0] < 19 && (t[31] & 0x7f) == 0 &&
                           std::all_of(t.begin() + 1, t.begin() + 31, [](std::uint8_t b) { return b == 0; });
      if (small_y) {
        Bytes32 plus_p{};  // y + p = y + 2^255 - 19, no carry out of byte 0 for y < 19
        plus_p.fill(0xff);
        // At most 0xed + 18 = 0xff. For the identity, y = 1 gives 0xee, then thirty bytes of 0xff,
        // then 0x7f; the sign bit is carried over in byte 31.
        plus_p[0] = static_cast<std::uint8_t>(0xed + t[0]);
        plus_p[31] = static_cast<std::uint8_t>(0x7f | (t[31] & 0x80));
        forms.push_back(plus_p);
      }
      // With x = 0 the sign bit does not change the point, so each form gets a twin with the bit
      // set. The identity ends with four forms, and the point of order 2, whose y = p - 1 is not
      // small, with two.
      if (fe_is_zero(decode_or_throw(t).X)) {
        // Taken before the loop, which appends to the same vector and would otherwise go on to its
        // own additions.
        const std::size_t n = forms.size();
        for (std::size_t i = 0; i < n; ++i) {
          Bytes32 signed_form = forms[i];
          signed_form[31] |= 0x80;
          forms.push_back(signed_form);
        }
      }
      out.insert(out.end(), forms.begin(), forms.end());
    }
    return out;
  }();
  return encodings;
}

}  // namespace vorn::ed25519::test
