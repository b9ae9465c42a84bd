// Input that claims huge sizes costs at most MAX_LENGTH bytes per field, the
// armored body is never copied, and a successful check uses no heap at all.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>

#include "ssh/key/public_key.hpp"
#include "ssh/sig/tests/sig_builder.hpp"
#include "ssh/sig/verify.hpp"

namespace {
// Largest single allocation, and the number of allocations, since the last reset.
std::size_t largest_allocation = 0;
std::size_t allocations = 0;
}  // namespace

// The replacements pair malloc with free; the compiler cannot see that pairing.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  largest_allocation = std::max(largest_allocation, size);
  ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  largest_allocation = std::max(largest_allocation, size);
  ++allocations;
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace vorn::ssh {
namespace {

using namespace testing;

// Decodes and reports the outcome with the largest allocation made meanwhile.
std::pair<std::string, std::size_t> decode_measured(const std::string& armored) {
  largest_allocation = 0;
  auto r = decode_armored_signature(as_bytes(armored));
  const std::size_t largest = largest_allocation;
  return {r ? std::string("ok") : message(r.error()), largest};
}

// A std::string field holds one byte more than its text, for the terminator.
constexpr std::size_t kFieldBound = MAX_LENGTH + 1;

TEST(Allocation, HugeLengthPrefixes) {
  struct Row {
    const char* what;
    Sshsig sig;
    std::string_view expected;
  };
  const std::vector<Row> rows = {
      {"publickey 2^32-1", {.publickey = Wire().u32(0xFFFFFFFF)}, "internal overflow error"},
      {"namespace 2^32-1", {.namespace_ = Wire().u32(0xFFFFFFFF)}, "internal overflow error"},
      {"namespace 2^31", {.namespace_ = Wire().u32(0x80000000)}, "internal overflow error"},
      {"reserved 2^20", {.reserved = Wire().u32(MAX_LENGTH + 1)}, "internal overflow error"},
      {"hash 2^32-1", {.hash = Wire().u32(0xFFFFFFFF)}, "internal overflow error"},
      {"signature 2^32-1", {.signature = Wire().u32(0xFFFFFFFF)}, "internal overflow error"},
      {"signature data 2^32-1",
       {.signature = Wire().string(Wire().string("ssh-ed25519").u32(0xFFFFFFFF))}, "internal overflow error"},
      {"namespace at the limit, body short", {.namespace_ = Wire().u32(MAX_LENGTH)}, BASE64_LENGTH_MESSAGE},
      {"reserved at the limit, body short", {.reserved = Wire().u32(MAX_LENGTH)}, BASE64_LENGTH_MESSAGE},
      {"signature data at the limit, window short",
       {.signature = Wire().string(Wire().string("rsa-sha2-256").u32(MAX_LENGTH))}, "length invalid"},
      {"signature window and data near the limit, body short",
       {.signature = Wire().u32(MAX_LENGTH).string("rsa-sha2-256").u32(MAX_LENGTH - 100)},
       BASE64_LENGTH_MESSAGE},
  };
  for (const Row& row : rows) {
    const std::string armored = armor(row.sig.bytes());
    const auto [outcome, largest] = decode_measured(armored);
    EXPECT_EQ(outcome, row.expected) << row.what;
    // A declared length is reserved only once the input could hold it.
    EXPECT_LT(largest, armored.size()) << row.what;
  }
}

TEST(Allocation, MultiMegabyteArmor) {
  // Namespace and reserved at the limit, then 3 MiB of trailing data: about 7 MB of armor.
  const std::string big(MAX_LENGTH, 'n');
  const Sshsig sig{.namespace_ = Wire().string(big), .reserved = Wire().string(big),
                   .trailing = Wire().raw(std::string(3 << 20, '\x7F'))};
  const std::string armored = armor(sig.bytes(), {.breaks = {"\r\n", "\n"}});
  ASSERT_GT(armored.size(), 7'000'000u);
  const auto [outcome, largest] = decode_measured(armored);
  EXPECT_EQ(outcome, "unexpected trailing data at end of message (" + std::to_string(3 << 20) + " bytes)");
  EXPECT_LE(largest, kFieldBound);

  // A bad group among the trailing bytes is never decoded: they are only counted.
  std::string damaged = armored;
  damaged[damaged.find_last_not_of("\r\n", damaged.size() - 100)] = '@';
  EXPECT_EQ(decode_measured(damaged).first, outcome);
}

std::string fixture(std::string_view name) {
  std::ifstream in(std::string(VORN_SIG_TEST_DATA_DIR) + "/" + std::string(name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Parsing the key line, decoding the armor and verifying, as valid_signature
// does: no allocation on the way to a yes, for either hash, with a comment
// too long to be kept inside a string, and for a security key.
TEST(Allocation, NoneOnTheSuccessfulPath) {
  struct Case {
    const char* key;
    const char* sig;
    std::string signature_namespace;
    std::string message;
    bool long_comment = false;
  };
  const std::string text = fixture("message.txt");
  const Case cases[] = {
      {"ed25519.pub", "ed25519-default.sig", "file", text, true},
      {"ed25519.pub", "ed25519-sha256.sig", "git@example.org", text},
      {"openssh_sshsig/ed25519_sk.pub", "openssh_sshsig/ed25519_sk.sig", fixture("openssh_sshsig/namespace"),
       fixture("openssh_sshsig/signed-data")},
  };
  for (const Case& c : cases) {
    std::string key_line = fixture(c.key);
    if (c.long_comment) key_line = key_line.substr(0, key_line.rfind(' ')) + " a comment longer than a short string\n";
    const std::string armored = fixture(c.sig);
    // Once before counting: libcrypto's digest contexts are made on first use.
    for (int round = 0; round < 2; ++round) {
      allocations = 0;
      bool verified = false;
      {
        const auto key = parse_openssh_public_key(key_line);
        const auto sig = decode_armored_signature(as_bytes(armored));
        verified = key && sig && verify_ssh_signature(*key, c.signature_namespace, as_bytes(c.message), *sig);
      }
      const std::size_t counted = allocations;
      EXPECT_TRUE(verified) << c.sig;
      EXPECT_EQ(counted, 0u) << c.sig << " round " << round;
    }
  }
}

}  // namespace
}  // namespace vorn::ssh
