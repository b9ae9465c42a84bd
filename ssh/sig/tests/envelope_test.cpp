// The RFC 7468 envelope around the signature: what surrounds the Base64 body.
#include <gtest/gtest.h>

#include "ssh/sig/tests/sig_builder.hpp"

namespace vorn::ssh {
namespace {

using namespace testing;
using namespace std::literals;

// The valid default signature, so a row built by armored() can fail only because of the envelope
// around it.
const std::string kBody = base64_encode(Sshsig{}.bytes());

std::string armored(ArmorOptions o = {}) { return armor_text(kBody, o); }

struct Row {
  const char* what;
  std::string input;
  std::string_view expected;
};

void check(const std::vector<Row>& rows) {
  for (const Row& row : rows) EXPECT_EQ(outcome(row.input), row.expected) << row.what;
}

TEST(Envelope, Preamble) {
  // BEGIN must stand at the start of the input or right after a line feed; a lone CR does not
  // count here, though it is accepted as a break elsewhere. Other preamble bytes are skipped,
  // except NUL. The s suffix keeps those NULs in the strings, which would otherwise end there.
  check({
      {"none", armored(), "ok"},
      {"text lines", armored({.preamble = "Signed by me.\nSee below:\n\n"}), "ok"},
      {"binary bytes", armored({.preamble = "\xFF\xFE\x01\r\n"}), "ok"},
      {"a BEGIN-like line", armored({.preamble = "-----BEGIN\n"}), "ok"},
      {"NUL in preamble", armored({.preamble = "text\0more\n"s}), PREAMBLE_MESSAGE},
      {"NUL just before BEGIN", armored({.preamble = "\0\n"s}), PREAMBLE_MESSAGE},
      {"empty input", "", PREAMBLE_MESSAGE},
      {"no BEGIN line", "just some text\n", PREAMBLE_MESSAGE},
      {"BEGIN indented by a space", armored({.preamble = " "}), PREAMBLE_MESSAGE},
      {"BEGIN after text on its line", armored({.preamble = "text "}), PREAMBLE_MESSAGE},
      {"BEGIN after a lone CR", armored({.preamble = "text\r"}), PREAMBLE_MESSAGE},
      {"BEGIN cut short", "-----BEGIN", PREAMBLE_MESSAGE},
      {"NUL after the BEGIN line", armored() + "\0"s, END_BOUNDARY_MESSAGE},
  });
}

TEST(Envelope, TypeLabel) {
  auto with_label = [](std::string label) { return armored({.label = std::move(label)}); };
  // Two different failures are told apart. A label that breaks the label syntax, or a BEGIN line
  // without exactly five dashes and a line break, gives the type label error. A well-formed label
  // other than "SSH SIGNATURE" gives the unexpected label error, and that includes an empty one,
  // one with a trailing space and one with a single tab.
  check({
      {"two spaces", with_label("SSH  SIGNATURE"), TYPE_LABEL_MESSAGE},
      {"space then tab", with_label("SSH \tSIGNATURE"), TYPE_LABEL_MESSAGE},
      {"leading space", with_label(" SSH SIGNATURE"), TYPE_LABEL_MESSAGE},
      {"hyphen", with_label("SSH-SIGNATURE"), TYPE_LABEL_MESSAGE},
      {"non-ASCII byte", with_label("SSH SIGN\xC3\x89TURE"), TYPE_LABEL_MESSAGE},
      {"control byte", with_label("SSH\x01SIGNATURE"), TYPE_LABEL_MESSAGE},
      {"DEL", with_label("SSH\x7FSIGNATURE"), TYPE_LABEL_MESSAGE},
      {"lower case", with_label("ssh signature"), UNEXPECTED_LABEL_MESSAGE},
      {"tab between words", with_label("SSH\tSIGNATURE"), UNEXPECTED_LABEL_MESSAGE},
      {"trailing space", with_label("SSH SIGNATURE "), UNEXPECTED_LABEL_MESSAGE},
      {"other label", with_label("PRIVATE KEY"), UNEXPECTED_LABEL_MESSAGE},
      {"empty label", with_label(""), UNEXPECTED_LABEL_MESSAGE},
      {"four dashes", "-----BEGIN SSH SIGNATURE----\n" + kBody + "\n-----END SSH SIGNATURE----\n",
       TYPE_LABEL_MESSAGE},
      {"six dashes", armored({.after_begin = "-\n"}), TYPE_LABEL_MESSAGE},
      {"no line break", armored({.after_begin = ""}), TYPE_LABEL_MESSAGE},
      {"space before the line break", armored({.after_begin = " \n"}), TYPE_LABEL_MESSAGE},
      {"input ends in the label", "-----BEGIN SSH SIGNATURE", TYPE_LABEL_MESSAGE},
      {"input ends after the dashes", "-----BEGIN SSH SIGNATURE-----", TYPE_LABEL_MESSAGE},
  });
}

TEST(Envelope, LineBreaks) {
  // The options set the break in each of its four places: after BEGIN, within the body, before END
  // and after END. The mixed row uses different kinds in one input, so the kind found first must
  // not be expected later.
  check({
      {"CR LF", armored({.breaks = {"\r\n"}, .after_begin = "\r\n", .before_end = "\r\n", .after_end = "\r\n"}),
       "ok"},
      {"lone CR", armored({.breaks = {"\r"}, .after_begin = "\r", .before_end = "\r", .after_end = "\r"}), "ok"},
      {"mixed", armored({.breaks = {"\r", "\r\n", "\n"}, .after_begin = "\r\n", .before_end = "\r", .after_end = ""}),
       "ok"},
  });
}

TEST(Envelope, EndBoundary) {
  // Unlike begin_line, this has no line break of its own, so rows can choose what follows it.
  const std::string end_line = "-----END SSH SIGNATURE-----";
  const std::string begin_line = "-----BEGIN SSH SIGNATURE-----\n";
  // END needs a break of its own before it, separate from the one that closes the BEGIN line. So
  // END right after BEGIN fails as a boundary, while one blank line between them gives an empty
  // body and the length error. After a body, "\n\n" leaves one break to the body, which may end in
  // one; "\n\n\n" leaves two and fails.
  check({
      {"no final line break", armored({.after_end = ""}), "ok"},
      {"final CR LF", armored({.after_end = "\r\n"}), "ok"},
      {"final lone CR", armored({.after_end = "\r"}), "ok"},
      {"two final line breaks", armored({.after_end = "\n\n"}), END_BOUNDARY_MESSAGE},
      {"final LF then CR", armored({.after_end = "\n\r"}), END_BOUNDARY_MESSAGE},
      {"final space", armored({.after_end = " "}), END_BOUNDARY_MESSAGE},
      {"text after END", armored({.after_end = "\ntrailer\n"}), END_BOUNDARY_MESSAGE},
      // Only the last END line closes the envelope: the first one is then body text.
      {"second armor after END", armored() + armored(), BASE64_ENCODING_MESSAGE},
      {"END line missing", begin_line + kBody + "\n", END_BOUNDARY_MESSAGE},
      {"END line cut", begin_line + kBody + "\n-----END SSH SIGNATURE---", END_BOUNDARY_MESSAGE},
      {"END label differs", begin_line + kBody + "\n-----END SSH SIGNATURES-----\n", END_BOUNDARY_MESSAGE},
      {"END label in lower case", begin_line + kBody + "\n-----END ssh signature-----\n", END_BOUNDARY_MESSAGE},
      {"END without its space", begin_line + kBody + "\n-----ENDSSH SIGNATURE-----\n", END_BOUNDARY_MESSAGE},
      {"END with four leading dashes", begin_line + kBody + "\n----END SSH SIGNATURE-----\n",
       END_BOUNDARY_MESSAGE},
      {"END on the body's last line", armored({.before_end = ""}), END_BOUNDARY_MESSAGE},
      {"END right after BEGIN", begin_line + end_line + "\n", END_BOUNDARY_MESSAGE},
      {"END and BEGIN share a line", "-----BEGIN SSH SIGNATURE-----" + end_line, TYPE_LABEL_MESSAGE},
      {"one blank line between", begin_line + "\n" + end_line + "\n", BASE64_LENGTH_MESSAGE},
      {"one CR LF line between", begin_line + "\r\n" + end_line, BASE64_LENGTH_MESSAGE},
      {"two blank lines between", begin_line + "\n\n" + end_line, BASE64_LENGTH_MESSAGE},
      {"blank line after the body", armored({.before_end = "\n\n"}), "ok"},
      {"two blank lines after the body", armored({.before_end = "\n\n\n"}), BASE64_ENCODING_MESSAGE},
      {"blank line before the body", armored({.after_begin = "\n\n"}), BASE64_ENCODING_MESSAGE},
      {"a header line", armored({.after_begin = "\nComment: mine\n"}), BASE64_ENCODING_MESSAGE},
  });
}

TEST(Envelope, EnvelopeErrorsComeBeforeBodyErrors) {
  // Three stages show in these rows: first the BEGIN and END lines, then the checks made when the
  // body reader is created, and last the comparison with the expected label. "@@@@" is caught in
  // the second stage because it is the body's final group, so a wrong label goes unreported.
  check({
      {"bad body, bad END", "-----BEGIN SSH SIGNATURE-----\n@@@@\n-----END X-----\n", END_BOUNDARY_MESSAGE},
      {"bad body, bad label", "-----BEGIN SSH  SIGNATURE-----\n@@@@\n-----END SSH  SIGNATURE-----\n",
       TYPE_LABEL_MESSAGE},
      {"bad body, wrong label", armor_text("@@@@", {.label = "OTHER"}), BASE64_ENCODING_MESSAGE},
      {"dropped padding, wrong label", armor_text("AAAAAA", {.label = "OTHER"}), BASE64_ENCODING_MESSAGE},
      {"empty body, wrong label", "-----BEGIN OTHER-----\n\n-----END OTHER-----\n", BASE64_LENGTH_MESSAGE},
  });
}

TEST(Envelope, PartsAreViewsIntoTheInput) {
  const std::string input = "pre\n-----BEGIN A B-----\r\nQUJD\r\nREVG\r\n-----END A B-----\r\n";
  // The label "A B" is accepted at this level; it is compared with the expected one only later,
  // when a signature is decoded.
  auto envelope = decode_pem_envelope(as_bytes(input)).value();
  EXPECT_EQ(envelope.label, "A B");
  // "pre" and its line feed take 4 bytes and "-----BEGIN " 11, so the label starts at 15. Its 3
  // bytes, five dashes and CR LF then put the body at 25.
  EXPECT_EQ(envelope.label.data(), input.data() + 15);
  const std::string_view text(reinterpret_cast<const char*>(envelope.encapsulated_text.data()),
                              envelope.encapsulated_text.size());
  // The break inside the body is kept for the body reader to check, while those next to the BEGIN
  // and END lines are left out.
  EXPECT_EQ(text, "QUJD\r\nREVG");
  EXPECT_EQ(text.data(), input.data() + 25);
}

}  // namespace
}  // namespace vorn::ssh
