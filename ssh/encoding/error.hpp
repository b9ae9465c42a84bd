#pragma once
// The single error value of the SSH layers and the nested errors it wraps.
// Errors are plain values: building one formats nothing; text is produced
// only when a message is rendered.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace vorn::ssh {

enum class Base64Error : std::uint8_t { BadEncoding, BadLength };

struct PemError {
  enum class Kind : std::uint8_t {
    Base64Failure,
    BadCharacterEncoding,
    BadEncapsulatedText,
    HeadersPresent,
    BadTypeLabel,
    BadLength,
    BadPreamble,
    BadBeginBoundary,
    BadEndBoundary,
    UnexpectedLabel,
  };

  Kind kind;
  Base64Error base64 = Base64Error::BadEncoding;  // Base64Failure only
  std::string_view expected_label;                 // UnexpectedLabel only; a constant

  PemError(Kind k) : kind(k) {}  // NOLINT: kinds without payload convert implicitly
  static PemError base64_failure(Base64Error e) {
    PemError r{Kind::Base64Failure};
    r.base64 = e;
    return r;
  }
  static PemError unexpected_label(std::string_view constant_label) {
    PemError r{Kind::UnexpectedLabel};
    r.expected_label = constant_label;
    return r;
  }
  friend bool operator==(const PemError&, const PemError&) = default;
};

struct EncodingError {
  enum class Kind : std::uint8_t {
    Base64Failure,
    BadCharacterEncoding,
    BadLabel,
    BadLength,
    ArithmeticOverflow,
    PemFailure,
    ExtraBytes,
  };

  Kind kind;
  Base64Error base64 = Base64Error::BadEncoding;   // Base64Failure
  PemError pem{PemError::Kind::BadLength};          // PemFailure
  std::string label;                                // BadLabel: the offending name as read
  std::uint64_t count = 0;                          // ExtraBytes

  EncodingError(Kind k) : kind(k) {}  // NOLINT: kinds without payload convert implicitly
  static EncodingError base64_failure(Base64Error e) {
    EncodingError r{Kind::Base64Failure};
    r.base64 = e;
    return r;
  }
  static EncodingError pem_failure(PemError e) {
    EncodingError r{Kind::PemFailure};
    r.pem = e;
    return r;
  }
  static EncodingError bad_label(std::string_view text) {
    EncodingError r{Kind::BadLabel};
    r.label.assign(text);
    return r;
  }
  static EncodingError extra_bytes(std::uint64_t n) {
    EncodingError r{Kind::ExtraBytes};
    r.count = n;
    return r;
  }
  friend bool operator==(const EncodingError&, const EncodingError&) = default;
};

enum class CertificateField : std::uint8_t {
  PublicKey,
  Nonce,
  Serial,
  Type,
  KeyId,
  ValidPrincipals,
  ValidAfter,
  ValidBefore,
  CriticalOptions,
  Extensions,
  SignatureKey,
  Signature,
  Comment,
};

struct SshError {
  enum class Kind : std::uint8_t {
    UnknownAlgorithm,
    UnsupportedAlgorithm,
    BadCertificateField,
    CertificateRejected,
    CryptoFailure,
    KeyAlreadyDecrypted,
    EncodingFailure,
    KeyEncrypted,
    BadFormat,
    BadNamespace,
    WrongPublicKey,
    BadTime,
    ExtraBytes,
    UnsupportedVersion,
  };

  Kind kind;
  EncodingError encoding{EncodingError::Kind::BadLength};    // EncodingFailure
  std::string algorithm;                                     // UnsupportedAlgorithm: identifier text
  CertificateField field = CertificateField::PublicKey;      // BadCertificateField
  std::uint64_t number = 0;                                  // ExtraBytes count, UnsupportedVersion

  SshError(Kind k) : kind(k) {}  // NOLINT: kinds without payload convert implicitly
  SshError(EncodingError e) : kind(Kind::EncodingFailure), encoding(std::move(e)) {}  // NOLINT

  static SshError unsupported_algorithm(std::string_view name) {
    SshError r{Kind::UnsupportedAlgorithm};
    r.algorithm.assign(name);
    return r;
  }
  static SshError bad_certificate_field(CertificateField f) {
    SshError r{Kind::BadCertificateField};
    r.field = f;
    return r;
  }
  static SshError extra_bytes(std::uint64_t n) {
    SshError r{Kind::ExtraBytes};
    r.number = n;
    return r;
  }
  static SshError unsupported_version(std::uint32_t v) {
    SshError r{Kind::UnsupportedVersion};
    r.number = v;
    return r;
  }
  friend bool operator==(const SshError&, const SshError&) = default;
};

template <class T>
using Result = std::expected<T, SshError>;

// Shorthand for returning a failure from a function whose result is a Result<T>.
inline std::unexpected<SshError> fail(SshError e) { return std::unexpected<SshError>(std::move(e)); }
inline std::unexpected<SshError> fail(EncodingError::Kind k) {
  return std::unexpected<SshError>(SshError(EncodingError{k}));
}

std::string_view certificate_field_name(CertificateField f);

// Message rendering appends to a caller's text sink.
void append_message(std::string& sink, Base64Error e);
void append_message(std::string& sink, const PemError& e);
void append_message(std::string& sink, const EncodingError& e);
void append_message(std::string& sink, const SshError& e);

template <class E>
std::string message(const E& e) {
  std::string out;
  append_message(out, e);
  return out;
}

}  // namespace vorn::ssh
