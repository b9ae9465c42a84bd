// The trusted-key check, built once per pinned digest (module/CMakeLists.txt):
// the default key's text against its own digest and against that digest with
// one byte changed.
#include "module/trusted_key.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "module/build_constants.hpp"

namespace vorn::py {
namespace {

std::string key_text() {
  std::ifstream in(VORN_TEST_KEY_FILE, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(TrustedKey, KnownKeyAgainstThePinnedDigest) {
  const std::string text = key_text();
  ASSERT_FALSE(text.empty()) << VORN_TEST_KEY_FILE;
  EXPECT_EQ(matches_trusted_key(text), VORN_TEST_EXPECT_MATCH != 0) << "pinned digest " << TRUSTED_KEY_DIGEST;
  // One byte more or less never matches, whatever is pinned.
  EXPECT_FALSE(matches_trusted_key(text + "\n"));
  EXPECT_FALSE(matches_trusted_key(text.substr(0, text.size() - 1)));
}

}  // namespace
}  // namespace vorn::py
