/*
 * Turns the library's error values into one-line English messages, appended to a string the caller
 * owns, so text already in it stays. The `append_message` overloads nest as the errors do: an SSH
 * error may carry an encoding error, which may carry a PEM or Base64 error, and each level hands
 * the inner value to the next overload. The `kind` of an error decides which of its other fields
 * is read. Nothing is shared between calls.
 */
#include "ssh/encoding/error.hpp"

#include <array>
#include <charconv>

namespace vorn::ssh {

namespace {

// The largest 64-bit value, 18446744073709551615, has exactly 20 digits, so the conversion always
// fits and its error code can be ignored.
void append_number(std::string& sink, std::uint64_t n) {
  std::array<char, 20> digits{};
  auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), n);
  (void)ec;
  // `to_chars` writes no terminating NUL, so `end` is what marks the length.
  sink.append(digits.data(), end);
}

// Keeps only the low eight bits, one hex digit per half: 0x1B becomes `\x1b`. Both callers pass a
// single byte.
void append_hex_escape(std::string& sink, unsigned code_point) {
  constexpr char hex[] = "0123456789abcdef";
  sink += "\\x";
  sink += hex[(code_point >> 4) & 0xF];
  sink += hex[code_point & 0xF];
}

// Labels come from untrusted input and end up on one diagnostic line, so control
// characters (C0, DEL and C1) are shown as \xNN rather than written raw.
void append_label(std::string& sink, std::string_view label) {
  for (std::size_t i = 0; i < label.size(); ++i) {
    const auto byte = static_cast<unsigned char>(label[i]);
    // The C1 controls U+0080 to U+009F are two bytes in UTF-8: 0xC2, then a byte equal to the code
    // point. So C2 9B is shown as `\x9b`, while C2 A9 is copied unchanged, as is a 0xC2 that ends
    // the label.
    if (byte < 0x20 || byte == 0x7F) {
      append_hex_escape(sink, byte);
    } else if (byte == 0xC2 && i + 1 < label.size() &&
               static_cast<unsigned char>(label[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(label[i + 1]) <= 0x9F) {
      append_hex_escape(sink, static_cast<unsigned char>(label[i + 1]));
      // The second byte is already shown; without this step it would also be written raw.
      ++i;
    } else {
      sink += label[i];
    }
  }
}

}  // namespace

// The enumerator's value is the index, unchecked, so the table must keep the enum's order and grow
// with it. The result views a string literal and stays valid after the local array is gone.
std::string_view certificate_field_name(CertificateField f) {
  constexpr std::array<std::string_view, 13> names{
      "public key",       "nonce",       "serial",       "type",
      "key id",           "valid principals", "valid after", "valid before",
      "critical options", "extensions",  "signature key", "signature",
      "comment"};
  return names[static_cast<std::size_t>(f)];
}

void append_message(std::string& sink, Base64Error e) {
  sink += e == Base64Error::BadEncoding ? "invalid Base64 encoding" : "invalid Base64 length";
}

void append_message(std::string& sink, const PemError& e) {
  using K = PemError::Kind;
  switch (e.kind) {
    case K::Base64Failure:
      sink += "PEM Base64 error: ";
      append_message(sink, e.base64);
      return;
    case K::BadCharacterEncoding: sink += "PEM character encoding error"; return;
    case K::BadEncapsulatedText: sink += "PEM error in encapsulated text"; return;
    case K::HeadersPresent: sink += "PEM headers disallowed by RFC7468"; return;
    case K::BadTypeLabel: sink += "PEM type label invalid"; return;
    case K::BadLength: sink += "PEM length invalid"; return;
    case K::BadPreamble: sink += "PEM preamble contains invalid data (NUL byte)"; return;
    case K::BadBeginBoundary: sink += "PEM error in pre-encapsulation boundary"; return;
    case K::BadEndBoundary: sink += "PEM error in post-encapsulation boundary"; return;
    case K::UnexpectedLabel:
      sink += "unexpected PEM type label: expecting \"";
      sink += e.expected_label;
      sink += '"';
      return;
  }
}

void append_message(std::string& sink, const EncodingError& e) {
  using K = EncodingError::Kind;
  switch (e.kind) {
    case K::Base64Failure:
      sink += "Base64 encoding error: ";
      append_message(sink, e.base64);
      return;
    case K::BadCharacterEncoding: sink += "character encoding invalid"; return;
    case K::BadLabel:
      sink += "invalid label: '";
      append_label(sink, e.label);
      sink += '\'';
      return;
    case K::BadLength: sink += "length invalid"; return;
    case K::ArithmeticOverflow: sink += "internal overflow error"; return;
    // No prefix here, as the PEM messages name their own origin: a PEM Base64 length error reads
    // "PEM Base64 error: invalid Base64 length".
    case K::PemFailure: append_message(sink, e.pem); return;
    case K::ExtraBytes:
      sink += "unexpected trailing data at end of message (";
      append_number(sink, e.count);
      sink += " bytes)";
      return;
  }
}

// `number` has two meanings: a byte count for `ExtraBytes` and a version for `UnsupportedVersion`.
void append_message(std::string& sink, const SshError& e) {
  using K = SshError::Kind;
  switch (e.kind) {
    case K::UnknownAlgorithm: sink += "unknown algorithm"; return;
    case K::UnsupportedAlgorithm:
      sink += "unsupported algorithm: ";
      sink += e.algorithm;
      return;
    case K::BadCertificateField:
      sink += "certificate field invalid: ";
      sink += certificate_field_name(e.field);
      return;
    case K::CertificateRejected: sink += "certificate validation failed"; return;
    case K::CryptoFailure: sink += "cryptographic error"; return;
    case K::KeyAlreadyDecrypted: sink += "private key is already decrypted"; return;
    case K::EncodingFailure: append_message(sink, e.encoding); return;
    case K::KeyEncrypted: sink += "private key is encrypted"; return;
    case K::BadFormat: sink += "format encoding error"; return;
    case K::BadNamespace: sink += "namespace invalid"; return;
    case K::WrongPublicKey: sink += "public key is incorrect"; return;
    case K::BadTime: sink += "invalid time"; return;
    case K::ExtraBytes:
      sink += "unexpected trailing data at end of message (";
      append_number(sink, e.number);
      sink += " bytes)";
      return;
    case K::UnsupportedVersion:
      sink += "version unsupported: ";
      append_number(sink, e.number);
      return;
  }
}

}  // namespace vorn::ssh
