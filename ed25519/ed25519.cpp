// SHA-512's own functions, deprecated in OpenSSL 3 but kept (challenge_digest):
// asked for before any OpenSSL header is read.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "ed25519/ed25519.hpp"

#include <openssl/sha.h>
#ifdef OPENSSL_NO_DEPRECATED_3_0
#include <openssl/evp.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "ed25519/backends/backend.hpp"
#include "ed25519/group/base_table.hpp"
#include "ed25519/group/scalarmult.hpp"
#include "ed25519/scalar/scalar.hpp"
#include "ed25519/scalar/split.hpp"
#ifdef VORN_ED25519_IFMA
#include "ed25519/backends/ifma.hpp"
#endif

namespace vorn::ed25519 {
namespace {

// libcrypto fails SHA-512 only when it cannot allocate its context, which the
// module treats as fatal rather than as a failed signature.
[[noreturn]] void digest_failed() {
  std::fputs("vorn_delta: SHA-512 from libcrypto failed\n", stderr);
  std::abort();
}

#ifdef OPENSSL_NO_DEPRECATED_3_0
// Fetched once: EVP_sha512() makes libcrypto look the implementation up on every use.
const EVP_MD* sha512() {
  static const EVP_MD* const md = [] {
    const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA512", nullptr);
    return fetched != nullptr ? fetched : EVP_sha512();
  }();
  return md;
}

// The context is kept per thread and reinitialised for each digest: that is
// cheaper than a new one per call and lets threads hash without contending
// inside libcrypto. It never carries anything from one digest to the next.
EVP_MD_CTX* thread_digest_context() {
  struct Holder {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~Holder() { EVP_MD_CTX_free(ctx); }
  };
  thread_local Holder holder;
  return holder.ctx;
}
#endif

// SHA-512(R || encoded key || message), fed in three pieces. Where libcrypto
// still has them, through SHA-2's own functions, which skip EVP's provider
// dispatch (about 650 instructions a digest) and need no shared context.
std::array<std::uint8_t, 64> challenge_digest(const std::array<std::uint8_t, 32>& r,
                                              const std::array<std::uint8_t, 32>& encoded,
                                              std::span<const std::uint8_t> message) {
  std::array<std::uint8_t, 64> digest{};
#ifndef OPENSSL_NO_DEPRECATED_3_0
  SHA512_CTX ctx;
  const bool ok = SHA512_Init(&ctx) == 1 && SHA512_Update(&ctx, r.data(), r.size()) == 1 &&
                  SHA512_Update(&ctx, encoded.data(), encoded.size()) == 1 &&
                  SHA512_Update(&ctx, message.data(), message.size()) == 1 && SHA512_Final(digest.data(), &ctx) == 1;
#else
  EVP_MD_CTX* ctx = thread_digest_context();
  unsigned int length = 0;
  const bool ok = ctx != nullptr && EVP_DigestInit_ex2(ctx, sha512(), nullptr) == 1 &&
                  EVP_DigestUpdate(ctx, r.data(), r.size()) == 1 &&
                  EVP_DigestUpdate(ctx, encoded.data(), encoded.size()) == 1 &&
                  EVP_DigestUpdate(ctx, message.data(), message.size()) == 1 &&
                  EVP_DigestFinal_ex(ctx, digest.data(), &length) == 1 && length == digest.size();
#endif
  if (!ok) digest_failed();
  return digest;
}

// Whether `bytes` are what compression gives for `point`, their decoding:
// not when y >= p or x = 0 with the sign bit set. For those the byte
// comparison of the full-length check fails too.
bool canonical(const std::array<std::uint8_t, 32>& bytes, const Point& point) {
  std::array<std::uint8_t, 32> y = bytes;
  y[31] &= 0x7f;
  if (fe_to_bytes(point.Y) != y) return false;
  return (bytes[31] & 0x80) == 0 || !fe_is_zero(point.X);
}

// R' = [k](-A) + [s]B, compared with R in canonical encoding.
bool full_length(Backend backend, const Point& a, const Ed25519Sig& sig, const ScalarBytes& k) {
  return ge_compress(double_scalarmult_on(backend, k, ge_neg(a), sig.s)) == sig.R;
}

// R' = [k](-A) + [s]B from the tables, encoded and compared with R: the check
// as it is defined, with no split and R never decoded. Out of line, so that
// the check of every other key compiles as it did without it.
[[gnu::noinline]] bool pinned_check(Backend backend, const PinnedKey& pinned, const Ed25519Sig& sig,
                                    const ScalarBytes& k) {
  return pinned_encoding_matches(pinned_sum_on(backend, pinned, pinned_digits(k), pinned_digits(sig.s)), sig.R);
}

void record(CheckPath* path, CheckPath taken) {
  if (path != nullptr) *path = taken;
}

// The window of c0's and c1's digits: every backend's split loop builds the odd
// multiples of A and R up to 15 for them.
constexpr int P_WINDOW_SPLIT = 5;

}  // namespace

std::optional<Ed25519Sig> decode_ed25519_signature(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != 64) return std::nullopt;
  Ed25519Sig sig{};
  std::copy_n(bytes.begin(), 32, sig.R.begin());
  std::copy_n(bytes.begin() + 32, 32, sig.s.begin());
  return sig;
}

std::optional<Ed25519Key> decode_ed25519_key(std::span<const std::uint8_t, 32> bytes) {
  const std::optional<Point> point = ge_decode(bytes);
  if (!point) return std::nullopt;
  Ed25519Key key{};
  std::copy(bytes.begin(), bytes.end(), key.encoded.begin());
  key.point = *point;
  return key;
}

bool verify_ed25519(const Ed25519Key& key, std::span<const std::uint8_t> message, const Ed25519Sig& sig) {
  return verify_ed25519_on(selected_backend(), key, message, sig);
}

bool verify_ed25519_on(Backend backend, const Ed25519Key& key, std::span<const std::uint8_t> message,
                       const Ed25519Sig& sig, CheckPath* path) {
  record(path, CheckPath::None);
  if (!sc_is_canonical(sig.s)) return false;
  const ScalarBytes k = sc_reduce512(challenge_digest(sig.R, key.encoded, message));
  return verify_split_on(backend, key.point, sig, k, split_scalar(k), path);
}

bool verify_ed25519_encoded(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t> message,
                            const Ed25519Sig& sig, const PinnedKey* pinned) {
  return verify_ed25519_encoded_on(selected_backend(), key, message, sig, nullptr, pinned);
}

bool verify_ed25519_encoded_on(Backend backend, std::span<const std::uint8_t, 32> key_bytes,
                               std::span<const std::uint8_t> message, const Ed25519Sig& sig, CheckPath* path,
                               const PinnedKey* pinned) {
  record(path, CheckPath::None);
  if (!sc_is_canonical(sig.s)) return false;
  std::array<std::uint8_t, 32> encoded{};
  std::copy(key_bytes.begin(), key_bytes.end(), encoded.begin());
  const ScalarBytes k = sc_reduce512(challenge_digest(sig.R, encoded, message));
  if (pinned != nullptr && encoded == pinned->encoded) {
    record(path, CheckPath::Pinned);
    return pinned_check(backend, *pinned, sig, k);
  }
  const ScalarSplit split = split_scalar(k);
  if (!split_is_sound(k, split)) {
    record(path, CheckPath::FullLength);
    const std::optional<Point> a = ge_decode(key_bytes);
    return a && full_length(backend, *a, sig, k);
  }
  record(path, CheckPath::HalfLength);
  const auto [a, r] = ge_decode_two_on(backend, key_bytes, sig.R);
  if (!a || !r || !canonical(sig.R, *r)) return false;
  return split_check(backend, *a, *r, split, sig.s);
}

bool verify_split_on(Backend backend, const Point& a, const Ed25519Sig& sig, const ScalarBytes& k,
                     const ScalarSplit& split, CheckPath* path) {
  if (!split_is_sound(k, split)) {
    record(path, CheckPath::FullLength);
    return full_length(backend, a, sig, k);
  }
  record(path, CheckPath::HalfLength);
  const std::optional<Point> r = ge_decode(sig.R);
  if (!r || !canonical(sig.R, *r)) return false;
  return split_check(backend, a, *r, split, sig.s);
}

// With R a decoded point whose encoding is the signature's, the signature is
// valid exactly when Q = R + [k]A - [s]B is the neutral element (compression
// is one-to-one on points). With c0 = c1 k (mod 8L) and c1 odd (split.hpp),
// Q = 0 exactly when
//   [c1]Q = [c0]A + [c1]R - [c1 s mod L]B = 0,
// checked with c1 = sign m and ss = m s mod L = lo + 2^128 hi as
//   [c0]A + sign [m]R - sign [lo]B - sign [hi]B' = 0,  B' = [2^128]B.
SplitDigits split_digits_on(Backend backend, const ScalarSplit& split, const ScalarWords& ss) {
  const bool negative = split.c1_negative;
  const DigitsRequest a = {{split.c0[0], split.c0[1], split.c0[2], 0}, P_WINDOW_SPLIT, false};
  const DigitsRequest r = {{split.c1[0], split.c1[1], split.c1[2], 0}, P_WINDOW_SPLIT, negative};
#ifdef VORN_ED25519_IFMA
  if (backend == Backend::Ifma) {
    // Lower side [c0]A + [lo]B, upper side R and B': lo goes where only R
    // adds, hi where only A does. Each of those bits then costs no addition
    // of its own; recoded side by side, the two strings overlap.
    std::array<DigitPositions, 2> at{}, slots{};
    const auto [a_digits, r_digits] = sc_signed_digits_two({{a, r}}, at);
    for (std::size_t i = 0; i < 4; ++i) {
      slots[0][i] = at[1][i] & ~at[0][i];
      slots[1][i] = at[0][i] & ~at[1][i];
    }
    const auto [lo, hi] = sc_digits_on_slots_two({{{{ss[0], ss[1], 0, 0}, ifma::BASE_SLOT_WINDOW, !negative},
                                                   {{ss[2], ss[3], 0, 0}, ifma::BASE_SLOT_WINDOW, !negative}}},
                                                 slots);
    return {a_digits, r_digits, lo, hi};
  }
#endif
  (void)backend;
  const auto [a_digits, r_digits, lo_digits, hi_digits] = sc_signed_digits_four({{
      a,
      r,
      {{ss[0], ss[1], 0, 0}, BASE_WINDOW, !negative},
      {{ss[2], ss[3], 0, 0}, BASE_WINDOW, !negative},
  }});
  return {a_digits, r_digits, lo_digits, hi_digits};
}

bool split_check(Backend backend, const Point& a, const Point& r, const ScalarSplit& split, const ScalarBytes& s) {
  const SplitDigits digits = split_digits_on(backend, split, sc_words(split_scale(split, s)));
  return split_sum_is_neutral_on(backend, digits.a, a, digits.r, r, digits.lo, digits.hi);
}

}  // namespace vorn::ed25519
