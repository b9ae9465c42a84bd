// Third-party vectors (tests/data/README.md): Wycheproof's Ed25519 file and
// twelve edge cases with small-order and non-canonical encodings, on each backend.
#include <gtest/gtest.h>

#include "support.hpp"

namespace vorn::ed25519::test {
namespace {

struct Vector {
  int tc_id;
  Bytes key, message, signature;
  bool valid;
};

std::vector<Vector> wycheproof() {
  const nlohmann::json doc = read_json("wycheproof_ed25519_test.json");
  std::vector<Vector> out;
  for (const auto& group : doc.at("testGroups"))
    for (const auto& t : group.at("tests"))
      out.push_back({t.at("tcId").get<int>(), from_hex(group.at("publicKey").at("pk").get<std::string>()),
                     from_hex(t.at("msg").get<std::string>()), from_hex(t.at("sig").get<std::string>()),
                     t.at("result").get<std::string>() == "valid"});
  return out;
}

class Vectors : public EachBackend {};
VORN_ED25519_EACH_BACKEND(Vectors);

TEST_P(Vectors, Wycheproof) {
  const auto vectors = wycheproof();
  ASSERT_EQ(vectors.size(), 151u);
  for (const Vector& v : vectors) {
    EXPECT_EQ(verify(v.key, v.message, v.signature), v.valid) << "tcId " << v.tc_id;
    // Only the length decides whether a signature decodes.
    EXPECT_EQ(decode_ed25519_signature(v.signature).has_value(), v.signature.size() == 64) << "tcId " << v.tc_id;
  }
}

// RFC 8032 section 7.1's tests 1, 2, 3 and 1024 (Wycheproof tcId 80 to 83):
// any single changed bit of the signature or the message makes them fail.
TEST_P(Vectors, RfcVectorsWithOneBitChanged) {
  int count = 0;
  for (const Vector& v : wycheproof()) {
    if (v.tc_id < 80 || v.tc_id > 83) continue;
    ASSERT_TRUE(v.valid);
    ++count;
    for (std::size_t bit = 0; bit < 8 * v.signature.size(); ++bit) {
      Bytes sig = v.signature;
      sig[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
      EXPECT_FALSE(verify(v.key, v.message, sig)) << "tcId " << v.tc_id << " signature bit " << bit;
    }
    for (std::size_t bit = 0; bit < 8 * std::min<std::size_t>(v.message.size(), 64); ++bit) {
      Bytes msg = v.message;
      msg[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
      EXPECT_FALSE(verify(v.key, msg, v.signature)) << "tcId " << v.tc_id << " message bit " << bit;
    }
  }
  EXPECT_EQ(count, 4);
}

TEST_P(Vectors, SmallOrderAndNonCanonicalCases) {
  // The verdicts of tests/data/README.md for this verification rule.
  constexpr bool expected[12] = {true, true, true, true, false, false, false, false, false, false, false, true};
  const nlohmann::json doc = read_json("speccheck_cases.json");
  ASSERT_EQ(doc.size(), 12u);
  for (std::size_t i = 0; i < 12; ++i) {
    const auto& c = doc.at(i);
    EXPECT_EQ(verify(from_hex(c.at("pub_key").get<std::string>()), from_hex(c.at("message").get<std::string>()),
                     from_hex(c.at("signature").get<std::string>())),
              expected[i])
        << "case " << i;
  }
}

}  // namespace
}  // namespace vorn::ed25519::test
