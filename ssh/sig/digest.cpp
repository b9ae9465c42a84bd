#include "ssh/sig/digest.hpp"

#include <openssl/evp.h>

#include <memory>

namespace vorn::ssh {
namespace {

// Fetched once: with EVP_sha256() and EVP_sha512() libcrypto looks the
// implementation up again on every digest, a measurable share of a verify.
const EVP_MD* fetched(const char* name, const EVP_MD* (*fallback)()) {
  const EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  return md != nullptr ? md : fallback();
}

const EVP_MD* implementation(HashAlgorithm hash) {
  static const EVP_MD* const sha256 = fetched("SHA256", EVP_sha256);
  static const EVP_MD* const sha512 = fetched("SHA512", EVP_sha512);
  return hash == HashAlgorithm::Sha256 ? sha256 : sha512;
}

struct ContextFree {
  void operator()(EVP_MD_CTX* context) const noexcept { EVP_MD_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_MD_CTX, ContextFree>;

}  // namespace

std::size_t sha2_digest(HashAlgorithm hash, std::span<const std::uint8_t> data, std::uint8_t* out) noexcept {
  // A context per thread and algorithm, started afresh for every digest, so no answer depends
  // on an earlier call. The one-shot EVP_Digest makes a context and takes a reference on the
  // shared implementation each time: slower on one thread, and threads contend on that count.
  thread_local Context contexts[2];
  Context& context = contexts[hash == HashAlgorithm::Sha256 ? 0 : 1];
  if (context == nullptr) {
    context.reset(EVP_MD_CTX_new());
    if (context == nullptr) return 0;
  }
  unsigned int length = 0;
  if (EVP_DigestInit_ex2(context.get(), implementation(hash), nullptr) != 1 ||
      EVP_DigestUpdate(context.get(), data.data(), data.size()) != 1 ||
      EVP_DigestFinal_ex(context.get(), out, &length) != 1) {
    return 0;
  }
  return length;
}

}  // namespace vorn::ssh
