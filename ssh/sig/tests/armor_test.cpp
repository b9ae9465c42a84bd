// The Base64 body of the armor and the SSHSIG fields it carries.
#include <gtest/gtest.h>

#include <memory>

#include "ssh/sig/tests/sig_builder.hpp"

namespace vorn::ssh {
namespace {

using namespace testing;
using namespace std::literals;

// Multiplying by the odd number 7 makes any 256 neighbouring bytes differ (3, 10, 17, ...,
// wrapping from 255 to 6 at index 37), so a group that is lost, repeated or swapped changes the
// decoded result.
Blob counting_bytes(std::size_t n) {
  Blob b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return b;
}

// Base64 text cut into lines of `width`, joined by `breaks` in turn, plus `tail`.
std::string lines(std::string_view base64, std::size_t width, const std::vector<std::string>& breaks,
                  std::string_view tail = "") {
  std::string out;
  std::size_t line = 0;
  for (std::size_t at = 0; at < base64.size(); at += width, ++line) {
    if (at != 0) out += breaks[(line - 1) % breaks.size()];
    out += base64.substr(at, width);
  }
  return out += tail;
}

Result<PemBodyReader> body(std::string_view text, std::size_t width = PEM_LINE_WIDTH) {
  return PemBodyReader::create(as_bytes(text), width);
}

// Turns a result into one string, so success and every kind of failure can be compared with a
// single EXPECT_EQ and a mismatch prints the actual message.
template <class T>
std::string outcome_of(const Result<T>& r) {
  return r ? std::string("ok") : message(r.error());
}

// Width 4 puts each group on its own line, while 5 and 70 make groups run across breaks. Sizes 1
// to 160 give every padding case, and at 160 bytes the text has 216 characters, which is four
// lines at width 70.
TEST(PemBody, ReadsBackWhateverTheLineBreaks) {
  const std::vector<std::vector<std::string>> break_patterns = {
      {"\n"}, {"\r\n"}, {"\r"}, {"\r", "\r\n", "\n"}};
  for (std::size_t width : {std::size_t{4}, std::size_t{5}, PEM_LINE_WIDTH}) {
    for (const auto& breaks : break_patterns) {
      for (std::size_t size = 1; size <= 160; ++size) {
        const Blob blob = counting_bytes(size);
        for (std::string_view tail : {""sv, "\n"sv, "\r\n"sv}) {
          // At width 5 a CR after a 4-character last line fills that line. At
          // width 70 the same needs a last line of 69 characters, which no body
          // of whole groups has.
          if (width == 5 && tail == "\r\n") continue;
          const std::string text = lines(base64_encode(blob), width, breaks, tail);
          auto reader = body(text, width);
          ASSERT_TRUE(reader) << size << " " << width;
          // The length is known before anything is decoded and already leaves out the padding.
          ASSERT_EQ(reader->remaining_length(), size);
          // Uneven chunks, so groups are split between reads as well as between lines.
          Blob decoded(size);
          // The step runs 1, 2, 3, 4, 5, 1, ..., so reads start at 0, 1, 3, 6, 10, 15 and so on,
          // at every position within a 3-byte group. The old step is added to the offset before
          // the next one is worked out; the clamp below only takes effect on the last read.
          for (std::size_t at = 0, step = 1; at < size; at += step, step = step % 5 + 1) {
            step = std::min(step, size - at);
            ASSERT_TRUE(reader->read(std::span(decoded).subspan(at, step))) << size << " " << width;
          }
          EXPECT_EQ(decoded, blob) << size << " " << width;
          EXPECT_EQ(reader->remaining_length(), 0u);
        }
      }
    }
  }
}

TEST(PemBody, LongReadsAcrossLines) {
  // Reads that take many groups at once, over lines whose groups run across the breaks.
  for (std::size_t width : {std::size_t{4}, std::size_t{5}, PEM_LINE_WIDTH}) {
    for (const std::vector<std::string>& breaks : {std::vector<std::string>{"\n"}, {"\r", "\r\n"}}) {
      // Sizes 1, 4, 7, ..., 400 all leave one byte for the final group, so each text ends in two
      // padding characters.
      for (std::size_t size = 1; size <= 400; size += 3) {
        const Blob blob = counting_bytes(size);
        const std::string text = lines(base64_encode(blob), width, breaks);
        auto reader = body(text, width);
        ASSERT_TRUE(reader) << size << " " << width;
        Blob decoded(size);
        // Offsets run 0, 1, 65, 72, 272, 274. The long reads thus begin both inside a group and on
        // a group boundary, and the 200-byte read covers several lines even at width 70.
        const std::size_t steps[] = {1, 64, 7, 200, 2};
        for (std::size_t at = 0, k = 0; at < size; at += steps[k % 5], ++k) {
          const std::size_t step = std::min(steps[k % 5], size - at);
          ASSERT_TRUE(reader->read(std::span(decoded).subspan(at, step))) << size << " " << width;
          if (step < steps[k % 5]) break;
        }
        EXPECT_EQ(decoded, blob) << size << " " << width;
      }
    }
  }
}

TEST(PemBody, BadCharacterFailsTheReadThatReachesIt) {
  // 100 bytes: 136 characters on two lines, the final group on the second.
  const Blob blob = counting_bytes(100);
  const std::string good = lines(base64_encode(blob), PEM_LINE_WIDTH, {"\r\n"});
  // Stops at 132 because characters 132 to 135 are the final group, which create() checks itself;
  // a bad character there would fail construction instead of a read.
  for (std::size_t k = 0; k < 132; ++k) {
    std::string text = good;
    // Characters from 70 on lie behind the two-byte CR LF, so character 70 is at text index 72.
    text[k < 70 ? k : k + 2] = '@';
    auto reader = body(text);
    ASSERT_TRUE(reader) << k;
    // Everything before its group reads, in one read; the rest is only counted.
    const std::size_t before = 3 * (k / 4);
    Blob decoded(before);
    ASSERT_TRUE(reader->read(decoded)) << k;
    EXPECT_EQ(decoded, Blob(blob.begin(), blob.begin() + static_cast<std::ptrdiff_t>(before))) << k;
    EXPECT_EQ(outcome_of(end_of_message(*reader, 0)),
              "unexpected trailing data at end of message (" + std::to_string(100 - before) + " bytes)")
        << k;
    std::array<std::uint8_t, 1> one{};
    EXPECT_EQ(outcome_of(reader->read(one)), BASE64_ENCODING_MESSAGE) << k;
    // A read that runs past the end meets the bad group first.
    auto whole = body(text);
    // One byte more than the body holds. The length error would also apply, so this pins which of
    // the two is reported.
    Blob past(101);
    EXPECT_EQ(outcome_of(whole->read(past)), BASE64_ENCODING_MESSAGE) << k;
  }
}

// Groups are decoded ahead of short reads, up to the first bad one: reads
// before it succeed in any steps, wherever it lies against the look-ahead and
// the line breaks, and the read that reaches it fails.
TEST(PemBody, BadGroupAheadFailsOnlyTheReadThatReachesIt) {
  const Blob blob = counting_bytes(300);  // 100 groups on six lines
  const std::string good = lines(base64_encode(blob), PEM_LINE_WIDTH, {"\r\n"});
  // Group 17 holds characters 68 to 71 and so runs across the first break, while group 34 ends
  // exactly at the second one. Group 98 is the last that can be spoiled here, since the final
  // group, 99, is checked at construction.
  for (const std::size_t group : {0, 1, 17, 34, 63, 64, 65, 80, 98}) {
    const std::size_t character = 4 * group + 1;
    std::string text = good;
    // Adds two bytes for each CR LF before the character: group 34 gives character 137 at index
    // 139, and group 98 gives character 393, behind five breaks, at index 403.
    text[character + 2 * (character / PEM_LINE_WIDTH)] = '*';
    for (const std::size_t step : {1, 4, 7}) {
      auto reader = body(text);
      ASSERT_TRUE(reader) << group;
      const std::size_t before = 3 * group;
      Blob decoded;
      // Takes only whole steps that end at or before the bad group. With group 17 and step 7 that
      // is seven reads, 49 of the 51 good bytes.
      while (decoded.size() + step <= before) {
        Blob part(step);
        ASSERT_TRUE(reader->read(part)) << group << " " << step << " at " << decoded.size();
        decoded.insert(decoded.end(), part.begin(), part.end());
      }
      EXPECT_EQ(decoded, Blob(blob.begin(), blob.begin() + static_cast<std::ptrdiff_t>(decoded.size())))
          << group << " " << step;
      // The good bytes still left plus one from the bad group, 2 + 1 in the example above. The
      // whole read must fail even though its first bytes could be decoded.
      Blob rest(before - decoded.size() + 1);
      EXPECT_EQ(outcome_of(reader->read(rest)), BASE64_ENCODING_MESSAGE) << group << " " << step;
    }
  }
}

// An empty read succeeds while bytes remain but fails once the body is used up, although
// end_of_message accepts that same state. The row for rsa with empty data in SignatureFieldAndEnd
// depends on this.
TEST(PemBody, ZeroLengthReadFailsOnlyAtTheEnd) {
  auto reader = body("QUJDREVG");  // "ABCDEF"
  ASSERT_TRUE(reader);
  std::array<std::uint8_t, 6> six{};
  EXPECT_EQ(outcome_of(reader->read(std::span(six).first(0))), "ok");
  EXPECT_EQ(outcome_of(reader->read(six)), "ok");
  EXPECT_EQ(outcome_of(end_of_message(*reader, 0)), "ok");
  EXPECT_EQ(outcome_of(reader->read(std::span(six).first(0))), BASE64_LENGTH_MESSAGE);
}

// Every group is good here, so asking for 7 of 6 bytes gives the length error, unlike the
// over-long read of a body with a bad group.
TEST(PemBody, ReadPastTheEnd) {
  auto reader = body("QUJDREVG");
  ASSERT_TRUE(reader);
  std::array<std::uint8_t, 7> seven{};
  EXPECT_EQ(outcome_of(reader->read(seven)), BASE64_LENGTH_MESSAGE);
}

// The bad groups cover a character outside the alphabet, a pad before a character, padding that is
// valid only in the final group, and a tab. None of them stops construction.
TEST(PemBody, InnerGroupsAreDecodedOnlyWhenReached) {
  // The second group is malformed; the final one is fine.
  for (std::string_view bad : {"QU@D"sv, "QU=D"sv, "QU=="sv, "QU\tD"sv}) {
    const std::string text = "QUJD" + std::string(bad) + "REVG";
    auto reader = body(text);
    ASSERT_TRUE(reader) << bad;
    // Each inner group counts as 3 bytes unseen, even "QU==", which would decode to one byte if it
    // stood last.
    EXPECT_EQ(reader->remaining_length(), 9u);
    std::array<std::uint8_t, 3> three{};
    EXPECT_EQ(outcome_of(reader->read(three)), "ok");
    EXPECT_EQ(outcome_of(end_of_message(*reader, 0)), "unexpected trailing data at end of message (6 bytes)");
    EXPECT_EQ(outcome_of(reader->read(std::span(three).first(1))), BASE64_ENCODING_MESSAGE) << bad;
  }
}

// At the default width every line but the last must hold exactly 70 characters, followed by one
// break, and one more break may end the text. A body with no characters gives the length error;
// faults in lines, alphabet or padding give the encoding error.
TEST(PemBody, ConstructionChecksEveryLineAndTheFinalGroup) {
  const std::string line70(70, 'A');
  const std::string line64(64, 'A');
  struct Row {
    const char* what;
    std::string text;
    std::string_view expected;
  };
  const std::vector<Row> rows = {
      {"empty", "", BASE64_LENGTH_MESSAGE},
      {"a lone line break", "\n", BASE64_LENGTH_MESSAGE},
      {"one short line", "QUJD", "ok"},
      {"one line of 68", std::string(68, 'A'), "ok"},
      {"one line of 68 and its break", std::string(68, 'A') + "\r\n", "ok"},
      {"64-character lines", lines(line64 + line64 + "AAAA", 64, {"\n"}), BASE64_ENCODING_MESSAGE},
      {"64 characters on one line", line64, "ok"},
      {"a line of 71", line70 + "A" + "\nAAA=", BASE64_ENCODING_MESSAGE},
      {"a line of 69", std::string(69, 'A') + "\n" + "AAA=", BASE64_ENCODING_MESSAGE},
      {"space before a break", line70 + " \nAA==", BASE64_ENCODING_MESSAGE},
      {"CR CR between lines", line70 + "\r\rAA==", BASE64_ENCODING_MESSAGE},
      {"LF CR between lines", line70 + "\n\rAA==", BASE64_ENCODING_MESSAGE},
      {"final group across a break", line70 + "\nAA", "ok"},
      {"final group across a CR LF", line70 + "\r\nAA\r\n", "ok"},
      {"padding dropped", "QUJDRA", BASE64_ENCODING_MESSAGE},
      {"one padding character dropped", "QUJDRA=", BASE64_ENCODING_MESSAGE},
      {"not canonical, one pad", "QUJDREZ=", BASE64_ENCODING_MESSAGE},
      {"not canonical, two pads", "QUJDRB==", BASE64_ENCODING_MESSAGE},
      {"not canonical, two pads, third unused bit", "QUJDAE==", BASE64_ENCODING_MESSAGE},
      {"not canonical, two pads, fourth unused bit", "QUJDAI==", BASE64_ENCODING_MESSAGE},
      {"not canonical, one pad, second unused bit", "QUJDAAC=", BASE64_ENCODING_MESSAGE},
      {"three pads", "QUJDR===", BASE64_ENCODING_MESSAGE},
      {"pad before a character", "QUJDR=E=", BASE64_ENCODING_MESSAGE},
      {"outside the alphabet", "QUJDRE-G", BASE64_ENCODING_MESSAGE},
      {"URL-safe alphabet", "QUJD_EVG", BASE64_ENCODING_MESSAGE},
      {"canonical, two pads", "QUJDRA==", "ok"},
  };
  for (const Row& row : rows) EXPECT_EQ(outcome_of(body(row.text)), row.expected) << row.what;
  // The same text is accepted at the default width, so it is the width of 3, less than one group,
  // that is refused here.
  EXPECT_EQ(outcome_of(body("QUJD", 3)), BASE64_LENGTH_MESSAGE);
}

TEST(PemBody, RemainingLengthComesFromTheLinesAndTheFinalGroup) {
  const std::string line70(70, 'A');
  auto reader = body(line70 + "\r\n" + line70 + "\r" + "AA==");
  ASSERT_TRUE(reader);
  // Two lines of 70 and the 4 characters after them make 144, which is 36 groups. The breaks are
  // of different lengths and must not be counted as text.
  EXPECT_EQ(reader->remaining_length(), 3u * 35 + 1);  // 36 groups, the last holding one byte
}

// Each row changes one field of an otherwise valid blob.
struct FieldRow {
  const char* what;
  // Fields not named in a row keep the builder's defaults, which form a valid signature; the row
  // with {} in MagicAndVersion checks that.
  Sshsig sig;
  std::string expected;
};

void check(const std::vector<FieldRow>& rows) {
  for (const FieldRow& row : rows) EXPECT_EQ(outcome(armor(row.sig.bytes())), row.expected) << row.what;
}

// Writes a length prefix that need not match the content, whereas Wire::string writes the true
// one. Rows use it to declare too much or too little around otherwise good bytes.
Wire prefixed(std::uint32_t declared, const Wire& content) {
  Wire w;
  w.u32(declared).raw(content.bytes());
  return w;
}

// The result has no outer length prefix; callers add it with Wire().string(...) or, for a wrong
// one, with prefixed().
Wire key(std::string_view name, const Wire& fields) {
  Wire w;
  w.string(name).raw(fields.bytes());
  return w;
}

Wire signature_field(std::string_view name, std::string_view data) {
  Wire w;
  w.string(name).string(data);
  return w;
}

// Both sizes are measured from the builder's output, so rows that are off by a few bytes stay
// right if the default key or signature changes.
const std::size_t kKeyBlob = ed25519_key_blob().bytes().size();
const std::size_t kSignatureField = ed25519_signature_field().bytes().size();

TEST(Sshsig, MagicAndVersion) {
  // Version 0 is accepted like the default, and a refused version appears in the message as an
  // unsigned number, hence 4294967295 and not -1.
  check({
      {"valid", {}, "ok"},
      {"magic changed", {.magic = Wire().raw("SSHSIH")}, "format encoding error"},
      {"magic in lower case", {.magic = Wire().raw("sshsig")}, "format encoding error"},
      {"version 0", {.version = Wire().u32(0)}, "ok"},
      {"version 2", {.version = Wire().u32(2)}, "version unsupported: 2"},
      {"version 2^32-1", {.version = Wire().u32(0xFFFFFFFF)}, "version unsupported: 4294967295"},
  });
}

TEST(Sshsig, PublicKey) {
  Wire ecdsa_fields;
  ecdsa_fields.string("nistp256").string(std::string(65, '\x04'));
  // Copied before "ssh:" is added, so the plain ecdsa fields stay without the application string.
  Wire sk_ecdsa_fields = ecdsa_fields;
  sk_ecdsa_fields.string("ssh:");
  Wire sk_ed25519_fields;
  sk_ed25519_fields.string(std::string(32, '\x01')).string("ssh:");
  Wire rsa_fields;
  // The sv suffix keeps the zero bytes; as plain C strings these would end at the first zero,
  // leaving the modulus empty. The exponent comes first, then the modulus, whose leading zero
  // keeps 0xC1 from being read as a sign bit.
  rsa_fields.string("\x01\x00\x01"sv).string("\x00\xC1\x23"sv);
  Wire custom_fields;
  custom_fields.string("opaque");
  Wire overflowing_namespace = prefixed(static_cast<std::uint32_t>(kKeyBlob + 4), ed25519_key_blob());
  // These 4 bytes fall within the declared key length but behind the real key. Parsing goes on
  // where the key's fields end, so they are read as the namespace's length and overflow. Were they
  // skipped, the default namespace would follow and the row would pass.
  overflowing_namespace.u32(0xFFFFFFFF);

  // Known but unsupported ecdsa names give "unknown algorithm", while a name that is not
  // recognised gives "invalid label". A declared length shorter than the key is an error; a longer
  // one is not an error in itself.
  check({
      {"ecdsa key", {.publickey = Wire().string(key("ecdsa-sha2-nistp256", ecdsa_fields))}, "unknown algorithm"},
      {"security-key ecdsa key",
       {.publickey = Wire().string(key("sk-ecdsa-sha2-nistp256@openssh.com", sk_ecdsa_fields))},
       "unknown algorithm"},
      {"security-key ed25519 key",
       {.publickey = Wire().string(key("sk-ssh-ed25519@openssh.com", sk_ed25519_fields))}, "ok"},
      {"rsa key", {.publickey = Wire().string(key("ssh-rsa", rsa_fields))}, "ok"},
      {"custom key", {.publickey = Wire().string(key("x@example.org", custom_fields))}, "ok"},
      {"unknown name", {.publickey = Wire().string(key("ssh-foo", {}))}, "invalid label: 'ssh-foo'"},
      {"prefix above the limit", {.publickey = prefixed(MAX_LENGTH + 1, ed25519_key_blob())},
       "internal overflow error"},
      {"declared shorter than the key",
       {.publickey = prefixed(static_cast<std::uint32_t>(kKeyBlob - 1), ed25519_key_blob())}, "length invalid"},
      {"declared longer, nothing more present",
       {.publickey = prefixed(static_cast<std::uint32_t>(kKeyBlob + 8), ed25519_key_blob())}, "ok"},
      // The declared bytes after the key are the namespace's length prefix.
      {"declared longer, present", {.publickey = overflowing_namespace}, "internal overflow error"},
  });
}

TEST(Sshsig, DeclaredKeyBytesAreNotSkipped) {
  // The 7 extra bytes are the 4-byte prefix of "abc" and its 3 characters. The separate namespace
  // field is left empty below, so this is the only namespace in the blob.
  Wire key_and_namespace = prefixed(static_cast<std::uint32_t>(kKeyBlob + 7), ed25519_key_blob());
  key_and_namespace.string("abc");
  const Sshsig written{.publickey = key_and_namespace, .namespace_ = {}};
  // The armored text is a temporary that is gone after this statement, so the checks below also
  // need the signature to own the bytes its views point to.
  auto sig = decode_armored_signature(as_bytes(armor(written.bytes())));
  ASSERT_TRUE(sig) << message(sig.error());
  EXPECT_EQ(sig->signature_namespace, "abc");
}

TEST(Sshsig, NamespaceReservedAndHash) {
  // A prefix of MAX_LENGTH passes the limit and fails only because the body is too short; one more
  // is an overflow. A hash name may have up to 48 bytes before it is refused for its length, and
  // its UTF-8 is checked before it is looked up. The label is quoted in the message unescaped,
  // even when it holds a quote.
  check({
      {"empty namespace", {.namespace_ = Wire().string("")}, "namespace invalid"},
      {"namespace not UTF-8", {.namespace_ = Wire().string("fi\xC0le")}, "character encoding invalid"},
      {"namespace prefix above the limit", {.namespace_ = Wire().u32(0xFFFFFFFF)}, "internal overflow error"},
      {"namespace past the body", {.namespace_ = Wire().u32(MAX_LENGTH)}, std::string(BASE64_LENGTH_MESSAGE)},
      {"reserved prefix above the limit", {.reserved = Wire().u32(MAX_LENGTH + 1)}, "internal overflow error"},
      {"hash sha256", {.hash = Wire().string("sha256")}, "ok"},
      {"hash in upper case", {.hash = Wire().string("SHA512")}, "invalid label: 'SHA512'"},
      {"hash sha384", {.hash = Wire().string("sha384")}, "invalid label: 'sha384'"},
      {"hash empty", {.hash = Wire().string("")}, "invalid label: ''"},
      {"hash with a quote", {.hash = Wire().string("sha'512")}, "invalid label: 'sha'512'"},
      {"hash of 48 bytes", {.hash = Wire().string(std::string(48, 's'))},
       "invalid label: '" + std::string(48, 's') + "'"},
      {"hash of 49 bytes", {.hash = Wire().string(std::string(49, 's'))}, "length invalid"},
      {"hash not UTF-8", {.hash = Wire().string("sha\xFF")}, "character encoding invalid"},
      {"hash prefix above the limit", {.hash = Wire().u32(MAX_LENGTH + 1)}, "internal overflow error"},
  });
}

TEST(Sshsig, SignatureFieldAndEnd) {
  const Wire field = ed25519_signature_field();
  const auto declared = static_cast<std::uint32_t>(kSignatureField);
  Wire three_more_present = prefixed(declared + 3, field);
  three_more_present.raw("xyz");
  // As with the key, too small a declared length is an error, while surplus declared bytes are
  // ignored if absent and show up as trailing data if present. Names are matched with their case,
  // and the data length is checked against the algorithm: 63 bytes are refused for ed25519.
  check({
      {"rsa-sha2-512", {.signature = Wire().string(signature_field("rsa-sha2-512", "sig"))}, "ok"},
      {"ssh-rsa", {.signature = Wire().string(signature_field("ssh-rsa", "sig"))}, "length invalid"},
      {"ed25519 of 63", {.signature = Wire().string(ed25519_signature_field(63))}, "length invalid"},
      {"capitalised name", {.signature = Wire().string(signature_field("SSH-ED25519", std::string(64, 'x')))},
       "invalid label: 'SSH-ED25519'"},
      {"prefix above the limit", {.signature = prefixed(MAX_LENGTH + 1, field)}, "internal overflow error"},
      {"declared shorter than its parts", {.signature = prefixed(declared - 1, field)}, "length invalid"},
      {"3 more declared, present", {.signature = three_more_present},
       "unexpected trailing data at end of message (3 bytes)"},
      {"3 more declared, absent", {.signature = prefixed(declared + 3, field)}, "ok"},
      // The empty data string is the last field: its zero-length read finds the body used up.
      {"rsa with empty data ending the body", {.signature = Wire().string(signature_field("rsa-sha2-256", ""))},
       std::string(BASE64_LENGTH_MESSAGE)},
      {"rsa with empty data, then a byte",
       {.signature = Wire().string(signature_field("rsa-sha2-256", "")), .trailing = Wire().u8(0)},
       "unexpected trailing data at end of message (1 bytes)"},
      {"1 trailing byte", {.trailing = Wire().u8(0)}, "unexpected trailing data at end of message (1 bytes)"},
      {"5 trailing bytes", {.trailing = Wire().raw("\0\0\0\0\0"sv)},
       "unexpected trailing data at end of message (5 bytes)"},
  });
}

TEST(Sshsig, TrailingGroupsAreCountedNotDecoded) {
  // A stray character after the last field shows only as trailing data.
  const std::string text = base64_encode(Sshsig{}.bytes());
  // Makes sure the added characters start a new group. "AAAA" then is a valid final group, so
  // construction succeeds, and "@@@@" is an inner group that is only counted: two groups, 6 bytes.
  ASSERT_EQ(text.size() % 4, 0u);
  EXPECT_EQ(outcome(armor_text(text + "@@@@AAAA")), "unexpected trailing data at end of message (6 bytes)");
}

TEST(Sshsig, CutShortAnywhere) {
  // The reserved field is given a byte so that cuts also fall inside its content. Each shortened
  // blob is encoded afresh, so its Base64 is well formed and only the fields run out.
  const Blob full = Sshsig{.reserved = Wire().string("r"), .hash = Wire().string("sha256")}.bytes();
  for (std::size_t size = 0; size < full.size(); ++size) {
    EXPECT_EQ(outcome(armor(Blob(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size)))),
              BASE64_LENGTH_MESSAGE)
        << size;
  }
}

// The namespace, the reserved bytes and the signature bytes are views into the
// signature's own store; a move must take them along, small ones kept inside
// the signature and large ones on the heap alike.
TEST(Sshsig, FieldsMoveWithTheSignature) {
  for (std::size_t namespace_size : {std::size_t{15}, std::size_t{300}}) {
    const std::string namespace_(namespace_size, 'n');
    const Sshsig written{.namespace_ = Wire().string(namespace_), .reserved = Wire().string("rsv")};
    auto sig = decode_armored_signature(as_bytes(armor(written.bytes())));
    ASSERT_TRUE(sig) << message(sig.error());
    // The new object lives at another address, so a view still pointing into the old signature
    // would fail the inside() checks below.
    const auto moved = std::make_unique<SshSignature>(std::move(*sig));
    const auto* first = reinterpret_cast<const std::uint8_t*>(moved.get());
    const auto inside = [&](const void* p) {
      return p >= first && p < first + sizeof(SshSignature);
    };
    // 15 bytes must lie within the object itself and 300 outside it, so both ways of storing are
    // really exercised.
    EXPECT_EQ(inside(moved->signature_namespace.data()), namespace_size == 15) << namespace_size;
    EXPECT_TRUE(inside(moved->reserved.data())) << namespace_size;
    EXPECT_TRUE(inside(moved->signature.data.data())) << namespace_size;
    EXPECT_EQ(moved->signature_namespace, namespace_);
    EXPECT_EQ(std::string(moved->reserved.begin(), moved->reserved.end()), "rsv");
    EXPECT_EQ(Blob(moved->signature.data.begin(), moved->signature.data.end()), Blob(64, 0x5A));
  }
}

TEST(Sshsig, FieldsAreKeptAsWritten) {
  // A zero byte, 0xFF and a line feed: unlike the namespace, the reserved field is not treated as
  // text and must come back byte for byte.
  const Blob reserved_bytes = {0x00, 0xFF, 'r', 0x0A};
  Wire reserved;
  reserved.string(reserved_bytes);
  Wire sk_field = signature_field("sk-ssh-ed25519@openssh.com", std::string(64, 'S'));
  // The flags byte and the counter follow the data string without being part of it. The parsed
  // data must nevertheless hold all of them in one piece, 64 + 1 + 4 = 69 bytes, as the last check
  // expects.
  sk_field.u8(0x01).u32(7);
  const Sshsig written{.version = Wire().u32(0),
                       .publickey = Wire().string(ed25519_key_blob(0x17)),
                       .namespace_ = Wire().string("git@example.org"),
                       .reserved = reserved,
                       .hash = Wire().string("sha256"),
                       .signature = Wire().string(sk_field)};
  auto sig = decode_armored_signature(as_bytes(armor(written.bytes(), {.breaks = {"\r\n"}})));
  ASSERT_TRUE(sig) << message(sig.error());
  EXPECT_EQ(sig->version, 0u);
  EXPECT_EQ(sig->publickey, PublicKeyData(Ed25519PublicKey{[] {
              std::array<std::uint8_t, 32> k{};
              k.fill(0x17);
              return k;
            }()}));
  EXPECT_EQ(sig->signature_namespace, "git@example.org");
  EXPECT_EQ(Blob(sig->reserved.begin(), sig->reserved.end()), reserved_bytes);
  EXPECT_EQ(sig->hash_algorithm, HashAlgorithm::Sha256);
  EXPECT_EQ(sig->signature.algorithm.kind, Algorithm::Kind::SkEd25519);
  EXPECT_EQ(Bytes(sig->signature.data.begin(), sig->signature.data.end()),
            Wire().raw(std::string(64, 'S')).u8(0x01).u32(7).bytes());
}

}  // namespace
}  // namespace vorn::ssh
