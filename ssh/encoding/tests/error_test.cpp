/*
 * Pins the exact text that message() produces for SSH, encoding and PEM errors, and the names
 * given to certificate fields. Errors are built through the same factories and implicit
 * conversions that callers use, then rendered as SshError, so the tables also cover how nested
 * errors pass through the outer layers. A change of wording, enum order or escaping shows up here
 * as a string mismatch.
 */
#include "ssh/encoding/error.hpp"

#include <gtest/gtest.h>

namespace vorn::ssh {
namespace {

using EK = EncodingError::Kind;
using SK = SshError::Kind;
using PK = PemError::Kind;

// Holding an SshError lets a table row start from a bare SshError kind or from an EncodingError,
// as both convert implicitly.
struct Rendered {
  SshError error;
  std::string_view text;
};

TEST(ErrorMessage, EveryKindRendersItsText) {
  // Bare encoding kinds are wrapped in EncodingError by hand, because going from the kind to
  // SshError would take two user-defined conversions and the language allows one. PEM kinds need
  // no wrapping, as pem_failure takes a PemError and the kind converts to it. The largest 32-bit
  // and 64-bit values check that numbers are printed unsigned and in full.
  const Rendered cases[] = {
      {SK::UnknownAlgorithm, "unknown algorithm"},
      {SshError::unsupported_algorithm("ssh-dss"), "unsupported algorithm: ssh-dss"},
      {SshError::bad_certificate_field(CertificateField::ValidAfter), "certificate field invalid: valid after"},
      {SshError::bad_certificate_field(CertificateField::Comment), "certificate field invalid: comment"},
      {SK::CertificateRejected, "certificate validation failed"},
      {SK::CryptoFailure, "cryptographic error"},
      {SK::KeyAlreadyDecrypted, "private key is already decrypted"},
      {SK::KeyEncrypted, "private key is encrypted"},
      {SK::BadFormat, "format encoding error"},
      {SK::BadNamespace, "namespace invalid"},
      {SK::WrongPublicKey, "public key is incorrect"},
      {SK::BadTime, "invalid time"},
      {SshError::extra_bytes(1), "unexpected trailing data at end of message (1 bytes)"},
      {SshError::unsupported_version(0), "version unsupported: 0"},
      {SshError::unsupported_version(2), "version unsupported: 2"},
      {SshError::unsupported_version(4294967295u), "version unsupported: 4294967295"},
      // Encoding errors render with nothing added around them.
      {EncodingError::base64_failure(Base64Error::BadEncoding), "Base64 encoding error: invalid Base64 encoding"},
      {EncodingError::base64_failure(Base64Error::BadLength), "Base64 encoding error: invalid Base64 length"},
      {EncodingError{EK::BadCharacterEncoding}, "character encoding invalid"},
      {EncodingError::bad_label("sha1"), "invalid label: 'sha1'"},
      {EncodingError::bad_label(""), "invalid label: ''"},
      {EncodingError::bad_label("it's \\ \"x\""), "invalid label: 'it's \\ \"x\"'"},
      {EncodingError{EK::BadLength}, "length invalid"},
      {EncodingError{EK::ArithmeticOverflow}, "internal overflow error"},
      {EncodingError::extra_bytes(3), "unexpected trailing data at end of message (3 bytes)"},
      {EncodingError::extra_bytes(18446744073709551615u),
       "unexpected trailing data at end of message (18446744073709551615 bytes)"},
      // PEM errors, wrapped twice.
      {EncodingError::pem_failure(PemError::base64_failure(Base64Error::BadLength)),
       "PEM Base64 error: invalid Base64 length"},
      {EncodingError::pem_failure(PemError::base64_failure(Base64Error::BadEncoding)),
       "PEM Base64 error: invalid Base64 encoding"},
      {EncodingError::pem_failure(PK::BadCharacterEncoding), "PEM character encoding error"},
      {EncodingError::pem_failure(PK::BadEncapsulatedText), "PEM error in encapsulated text"},
      {EncodingError::pem_failure(PK::HeadersPresent), "PEM headers disallowed by RFC7468"},
      {EncodingError::pem_failure(PK::BadTypeLabel), "PEM type label invalid"},
      {EncodingError::pem_failure(PK::BadLength), "PEM length invalid"},
      {EncodingError::pem_failure(PK::BadPreamble), "PEM preamble contains invalid data (NUL byte)"},
      {EncodingError::pem_failure(PK::BadBeginBoundary), "PEM error in pre-encapsulation boundary"},
      {EncodingError::pem_failure(PK::BadEndBoundary), "PEM error in post-encapsulation boundary"},
      {EncodingError::pem_failure(PemError::unexpected_label("SSH SIGNATURE")),
       "unexpected PEM type label: expecting \"SSH SIGNATURE\""},
  };
  for (const auto& c : cases) EXPECT_EQ(message(c.error), c.text);
}

TEST(ErrorMessage, CertificateFieldNamesInOrder) {
  // The position in this list is the enumerator's value, from PublicKey at 0 to Comment at 12, so
  // a field inserted in the middle of the enum shifts every name after it.
  const char* names[] = {"public key", "nonce", "serial", "type", "key id", "valid principals", "valid after",
                         "valid before", "critical options", "extensions", "signature key", "signature",
                         "comment"};
  // The bound is written out: a new certificate field needs both a name above and a higher count
  // here.
  for (int i = 0; i < 13; ++i) {
    // One side is a string_view, so the comparison is by content and not by pointer.
    EXPECT_EQ(certificate_field_name(static_cast<CertificateField>(i)), names[i]);
  }
}

// Labels come from the input: control characters must not break the one-line diagnostic.
TEST(ErrorMessage, LabelControlCharactersAreEscaped) {
  // Escapes show the code point, not the raw bytes: C2 80 encodes U+0080 and comes out as \x80.
  // The row starting with NUL gives its length explicitly, since a view built from the bare
  // literal would end at once. The last row means that a literal \x41 in a label reads the same as
  // an escape would.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a\nb", "invalid label: 'a\\x0ab'"},
      {"\r\x1b[2J", "invalid label: '\\x0d\\x1b[2J'"},
      {std::string_view("\0\x1f\x7f", 3), "invalid label: '\\x00\\x1f\\x7f'"},
      {"\xC2\x80-\xC2\x9F", "invalid label: '\\x80-\\x9f'"},  // C1 controls
      {"\xC2\xA0\xC3\xA9", "invalid label: '\xC2\xA0\xC3\xA9'"},  // printable non-ASCII stays
      {"\\x41", "invalid label: '\\x41'"},                  // a literal backslash is not doubled
  };
  // Wrapped in SshError so that the label passes through the outer rendering as well.
  for (const auto& [label, text] : cases) EXPECT_EQ(message(SshError(EncodingError::bad_label(label))), text);
}

}  // namespace
}  // namespace vorn::ssh
