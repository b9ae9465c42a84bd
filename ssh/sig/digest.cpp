// SHA-2's own functions, deprecated in OpenSSL 3 but kept (see sha2_digest): asked for
// before any OpenSSL header is read.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "ssh/sig/digest.hpp"

#include <openssl/sha.h>

#ifdef OPENSSL_NO_DEPRECATED_3_0
#include <openssl/evp.h>

#include <memory>
#endif

namespace vorn::ssh {
#ifdef OPENSSL_NO_DEPRECATED_3_0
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
#endif

std::size_t sha2_digest(HashAlgorithm hash, std::span<const std::uint8_t> data, std::uint8_t* out) noexcept {
#ifndef OPENSSL_NO_DEPRECATED_3_0
  // Where libcrypto still has them, SHA-2's own functions: the same code, without EVP's
  // provider dispatch, which is a sixth of the digest of a key line (about 650 of 3,900
  // instructions). A context on the stack, so nothing is shared between threads either.
  if (hash == HashAlgorithm::Sha512) {
    SHA512_CTX context;
    if (SHA512_Init(&context) != 1 || SHA512_Update(&context, data.data(), data.size()) != 1 ||
        SHA512_Final(out, &context) != 1) {
      return 0;
    }
    return SHA512_DIGEST_LENGTH;
  }
  SHA256_CTX context;
  if (SHA256_Init(&context) != 1 || SHA256_Update(&context, data.data(), data.size()) != 1 ||
      SHA256_Final(out, &context) != 1) {
    return 0;
  }
  return SHA256_DIGEST_LENGTH;
#else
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
#endif
}

}  // namespace vorn::ssh
