#include "ssh/sig/armor.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace vorn::ssh {

namespace {

using Input = std::span<const std::uint8_t>;

constexpr std::string_view BEGIN_BOUNDARY = "-----BEGIN ";
constexpr std::string_view END_BOUNDARY = "-----END ";
constexpr std::string_view DASHES = "-----";
constexpr std::string_view MAGIC = "SSHSIG";
constexpr std::uint32_t HIGHEST_VERSION = 1;

bool has_at(Input input, std::size_t at, std::string_view text) {
  return at <= input.size() && input.size() - at >= text.size() &&
         std::memcmp(input.data() + at, text.data(), text.size()) == 0;
}

// Width of the line break starting at `at` (CR LF, LF or a lone CR), or 0.
std::size_t break_width(Input input, std::size_t at) {
  if (at >= input.size()) return 0;
  if (input[at] == '\n') return 1;
  if (input[at] == '\r') return at + 1 < input.size() && input[at + 1] == '\n' ? 2 : 1;
  return 0;
}

// Width of the line break that ends `input[from, to)`, or 0.
std::size_t trailing_break_width(Input input, std::size_t from, std::size_t to) {
  if (to - from >= 2 && input[to - 2] == '\r' && input[to - 1] == '\n') return 2;
  if (to - from >= 1 && (input[to - 1] == '\n' || input[to - 1] == '\r')) return 1;
  return 0;
}

std::unexpected<SshError> pem_failure(PemError e) { return fail(EncodingError::pem_failure(e)); }
std::unexpected<SshError> base64_failure(Base64Error e) {
  return pem_failure(PemError::base64_failure(e));
}

}  // namespace

Result<PemBodyReader> PemBodyReader::create(Input text, std::size_t line_width) {
  // Narrower lines could put the final group across more than one break.
  if (text.empty() || line_width < 4) return base64_failure(Base64Error::BadLength);

  std::size_t full_lines = 0;
  std::size_t previous_start = 0;  // start of the last full line
  std::size_t at = 0;
  while (text.size() - at > line_width) {
    previous_start = at;
    at += line_width;
    const std::size_t width = break_width(text, at);
    if (width == 0) return base64_failure(Base64Error::BadEncoding);
    at += width;
    ++full_lines;
  }
  const std::size_t last_start = at;
  const std::size_t last_length = text.size() - at - trailing_break_width(text, at, text.size());

  const std::size_t characters = full_lines * line_width + last_length;
  if (characters == 0) return base64_failure(Base64Error::BadLength);
  if (characters % 4 != 0) return base64_failure(Base64Error::BadEncoding);

  // The final group lies on the last line or straddles the break before it.
  const std::size_t last_line_first = full_lines * line_width;
  std::array<char, 4> last{};
  for (std::size_t i = 0; i < 4; ++i) {
    const std::size_t k = characters - 4 + i;
    const std::size_t offset = k >= last_line_first ? last_start + (k - last_line_first)
                                                    : previous_start + (k - (last_line_first - line_width));
    last[i] = static_cast<char>(text[offset]);
  }
  auto final_group = base64::decode_final_group(last);
  if (!final_group) return base64_failure(final_group.error());
  return PemBodyReader(text, line_width, *final_group, characters / 4);
}

char PemBodyReader::next_character() {
  if (line_left_ == 0) {
    cursor_ += break_width(text_, cursor_);
    line_left_ = width_;
  }
  --line_left_;
  return static_cast<char>(text_[cursor_++]);
}

bool PemBodyReader::decode_groups(std::uint8_t* out, std::size_t count) {
  // One test at the end: the bytes of a failed read are never used.
  bool all_in_alphabet = true;
  while (count != 0) {
    if (line_left_ == 0) {
      cursor_ += break_width(text_, cursor_);
      line_left_ = width_;
    }
    // The groups that lie wholly on this line, straight from the input.
    const std::size_t run = std::min(count, line_left_ / 4);
    const char* in = reinterpret_cast<const char*>(text_.data()) + cursor_;
    for (std::size_t i = 0; i < run; ++i) all_in_alphabet &= base64::decode_inner_group(in + 4 * i, out + 3 * i);
    cursor_ += 4 * run;
    line_left_ -= 4 * run;
    out += 3 * run;
    count -= run;
    // A group across the line break.
    if (count != 0 && line_left_ != 0) {
      std::array<char, 4> characters{};
      for (char& c : characters) c = next_character();
      all_in_alphabet &= base64::decode_inner_group(characters.data(), out);
      out += 3;
      --count;
    }
  }
  return all_in_alphabet;
}

Result<void> PemBodyReader::read(std::span<std::uint8_t> destination) {
  auto result = groups_.read(destination, *this);
  if (!result) return base64_failure(result.error());
  return {};
}

std::expected<PemEnvelope, PemError> decode_pem_envelope(Input input) {
  auto error = [](PemError::Kind k) { return std::unexpected<PemError>(PemError{k}); };

  // The BEGIN line starts the input or follows a line feed; a NUL before it is refused.
  std::size_t at = 0;
  for (;; ++at) {
    if (at == input.size()) return error(PemError::Kind::BadPreamble);
    if ((at == 0 || input[at - 1] == '\n') && has_at(input, at, BEGIN_BOUNDARY)) break;
    if (input[at] == 0) return error(PemError::Kind::BadPreamble);
  }
  at += BEGIN_BOUNDARY.size();

  // The label runs to the first "-": printable ASCII, with single spaces or tabs
  // between printable bytes.
  const std::size_t label_start = at;
  bool after_space = true;  // no whitespace in first place
  for (; at < input.size() && input[at] != '-'; ++at) {
    const std::uint8_t c = input[at];
    if (c >= 0x21 && c <= 0x7E) {
      after_space = false;
    } else if ((c == ' ' || c == '\t') && !after_space) {
      after_space = true;
    } else {
      return error(PemError::Kind::BadTypeLabel);
    }
  }
  const std::string_view label(reinterpret_cast<const char*>(input.data() + label_start), at - label_start);
  if (!has_at(input, at, DASHES)) return error(PemError::Kind::BadTypeLabel);
  at += DASHES.size();
  const std::size_t begin_break = break_width(input, at);
  if (begin_break == 0) return error(PemError::Kind::BadTypeLabel);
  at += begin_break;

  // The END line closes the input, followed by at most one line break.
  std::size_t end = input.size() - trailing_break_width(input, at, input.size());
  auto ends_with = [&](std::string_view text) {
    return end - at >= text.size() &&
           std::memcmp(input.data() + end - text.size(), text.data(), text.size()) == 0;
  };
  for (std::string_view part : {DASHES, label, END_BOUNDARY}) {
    if (!ends_with(part)) return error(PemError::Kind::BadEndBoundary);
    end -= part.size();
  }

  // The encapsulated text must be there and end in the break before the END line.
  const std::size_t end_break = trailing_break_width(input, at, end);
  if (end_break == 0) return error(PemError::Kind::BadEndBoundary);
  return PemEnvelope{label, input.subspan(at, end - end_break - at)};
}

Result<SshSignature> decode_armored_signature(Input input) {
  auto envelope = decode_pem_envelope(input);
  if (!envelope) return pem_failure(envelope.error());
  auto body = PemBodyReader::create(envelope->encapsulated_text, PEM_LINE_WIDTH);
  if (!body) return fail(std::move(body.error()));
  // Checked after the body, so a bad body under a wrong label reports the body.
  if (envelope->label != SSH_SIGNATURE_LABEL) {
    return pem_failure(PemError::unexpected_label(SSH_SIGNATURE_LABEL));
  }
  SshReader& reader = *body;

  std::array<std::uint8_t, MAGIC.size()> magic{};
  if (auto r = reader.read(magic); !r) return fail(std::move(r.error()));
  if (std::memcmp(magic.data(), MAGIC.data(), MAGIC.size()) != 0) return fail(SshError::Kind::BadFormat);

  auto version = read_u32(reader);
  if (!version) return fail(std::move(version.error()));
  if (*version > HIGHEST_VERSION) return fail(SshError::unsupported_version(*version));

  SshSignature sig;
  sig.version = *version;

  // Declared bytes the key leaves unread are not skipped: the namespace follows
  // the key's last byte.
  auto publickey = read_windowed(reader, [](SshReader& window) { return decode_public_key_data(window); });
  if (!publickey) return fail(std::move(publickey.error()));
  sig.publickey = std::move(*publickey);

  auto signature_namespace = read_text(reader, sig.store);
  if (!signature_namespace) return fail(std::move(signature_namespace.error()));
  if (signature_namespace->empty()) return fail(SshError::Kind::BadNamespace);
  sig.signature_namespace = *signature_namespace;

  auto reserved = read_byte_string(reader, sig.store);
  if (!reserved) return fail(std::move(reserved.error()));
  sig.reserved = *reserved;

  std::array<std::uint8_t, NAME_BUFFER_CAPACITY> hash_name{};
  auto hash_text = read_string_into(reader, hash_name);
  if (!hash_text) return fail(std::move(hash_text.error()));
  auto hash = parse_hash_algorithm(*hash_text);
  if (!hash) return fail(std::move(hash.error()));
  sig.hash_algorithm = *hash;

  auto signature =
      read_windowed(reader, [&sig](SshReader& window) { return decode_signature_field(window, sig.store); });
  if (!signature) return fail(std::move(signature.error()));
  sig.signature = std::move(*signature);

  return end_of_message(reader, std::move(sig));
}

SshSignature::SshSignature(SshSignature&& other) noexcept
    : version(other.version),
      publickey(std::move(other.publickey)),
      hash_algorithm(other.hash_algorithm),
      signature{std::move(other.signature.algorithm), {}},
      store(std::move(other.store)) {
  const auto text = store.moved_view(std::span(other.signature_namespace), other.store);
  signature_namespace = std::string_view(text.data(), text.size());
  reserved = store.moved_view(other.reserved, other.store);
  signature.data = store.moved_view(other.signature.data, other.store);
}

}  // namespace vorn::ssh
