/*
 * Checks sha2_digest, which keeps a libcrypto context between calls, against EVP_Digest, which
 * starts afresh each time. One list of inputs drives both tests: the first runs it twice on a
 * single thread to show that no state is carried over, the second runs it on four threads at once
 * against results computed beforehand.
 */
#include "ssh/sig/digest.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <thread>
#include <vector>

namespace vorn::ssh {
namespace {

std::vector<std::uint8_t> digest(HashAlgorithm hash, const std::string& text) {
  // 64 bytes fit the longer SHA-512 result; the returned length then cuts the vector to 32 for
  // SHA-256.
  std::vector<std::uint8_t> out(64);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  out.resize(sha2_digest(hash, std::span(bytes, text.size()), out.data()));
  return out;
}

// libcrypto's one-shot digest, with nothing kept between calls.
std::vector<std::uint8_t> reference(HashAlgorithm hash, const std::string& text) {
  std::vector<std::uint8_t> out(64);
  unsigned int length = 0;
  EXPECT_EQ(EVP_Digest(text.data(), text.size(), out.data(), &length,
                       hash == HashAlgorithm::Sha256 ? EVP_sha256() : EVP_sha512(), nullptr),
            1);
  out.resize(length);
  return out;
}

// The kept context must never carry anything from one digest to the next: the two algorithms
// interleaved, lengths around the block sizes, and an empty input after a long one.
std::vector<std::pair<HashAlgorithm, std::string>> sequence() {
  std::vector<std::pair<HashAlgorithm, std::string>> cases;
  // 55 and 111 are the longest inputs whose padding still fits one block of SHA-256 and SHA-512;
  // 56 and 112 need a second.
  for (std::size_t length : {0, 3, 55, 56, 64, 111, 112, 128, 1000, 0}) {
    for (HashAlgorithm hash : {HashAlgorithm::Sha512, HashAlgorithm::Sha256}) {
      cases.emplace_back(hash, std::string(length, static_cast<char>('a' + length % 26)));
    }
  }
  return cases;
}

TEST(Sha2Digest, AgreesWithOneShotDigestAcrossReuse) {
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& [hash, text] : sequence()) {
      EXPECT_EQ(digest(hash, text), reference(hash, text)) << text.size() << " bytes, pass " << pass;
    }
  }
}

TEST(Sha2Digest, ThreadsGetTheirOwnContexts) {
  const auto cases = sequence();
  std::vector<std::vector<std::uint8_t>> expected;
  for (const auto& [hash, text] : cases) expected.push_back(reference(hash, text));
  std::vector<int> mismatches(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < mismatches.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 500; ++round) {
        for (std::size_t i = 0; i < cases.size(); ++i) {
          // Each thread starts at a different case, so different inputs and algorithms overlap in
          // time.
          const std::size_t k = (i + t) % cases.size();
          // Each thread writes only its own counter, which is read after the joins.
          if (digest(cases[k].first, cases[k].second) != expected[k]) ++mismatches[t];
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4));
}

}  // namespace
}  // namespace vorn::ssh
