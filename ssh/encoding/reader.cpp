/*
 * Turns SSH wire data into integers, byte strings, text and Mpint values, pulling bytes through
 * the SshReader interface so that one set of decoders serves plain memory, a window onto another
 * reader and a Base64 body. Variable-length fields go through read_length first, then compare the
 * length with the bytes available or the caller's buffer, and only then read the content. Decoded
 * fields land in an owned buffer, a caller's buffer or a FieldStore that outlives the call. Errors
 * travel back as Result values, and a failed decode may already have consumed the length prefix,
 * so a reader is not rewound for another attempt.
 */
#include "ssh/encoding/reader.hpp"

#include <algorithm>
#include <cstring>

#include "ssh/encoding/utf8.hpp"

namespace vorn::ssh {

Result<void> ByteSpanReader::read(std::span<std::uint8_t> destination) {
  if (destination.size() > bytes_.size()) return fail(EncodingError::Kind::BadLength);
  // An empty span may carry a null pointer, which memcpy must not be given even for zero bytes.
  if (!destination.empty()) std::memcpy(destination.data(), bytes_.data(), destination.size());
  bytes_ = bytes_.subspan(destination.size());
  return {};
}

// Base64BodyReader inherits this version, so skipped groups are still decoded and a bad character
// fails a skip as it would a read.
Result<void> SshReader::discard(std::size_t n) {
  // In steps through a small buffer; a zero-length read is still issued, as
  // it fails at the end of a Base64 body.
  std::array<std::uint8_t, 64> scratch{};
  do {
    const std::size_t step = std::min(n, scratch.size());
    // Skipping 150 bytes issues reads of 64, 64 and 22; if a later one fails, the earlier steps
    // stay consumed.
    if (auto r = read(std::span(scratch).first(step)); !r) return r;
    n -= step;
  } while (n != 0);
  return {};
}

Result<void> ByteSpanReader::discard(std::size_t n) {
  if (n > bytes_.size()) return fail(EncodingError::Kind::BadLength);
  bytes_ = bytes_.subspan(n);
  return {};
}

Result<void> WindowReader::discard(std::size_t n) {
  if (n > left_) return fail(EncodingError::Kind::BadLength);
  auto result = parent_.discard(n);
  // Counted only after the parent succeeds, so a failed parent call does not shrink the window.
  if (result) left_ -= n;
  return result;
}

Result<void> WindowReader::read(std::span<std::uint8_t> destination) {
  if (destination.size() > left_) return fail(EncodingError::Kind::BadLength);
  auto result = parent_.read(destination);
  if (result) left_ -= destination.size();
  return result;
}

Result<Base64BodyReader> Base64BodyReader::create(std::string_view text) {
  auto base64_failure = [](Base64Error e) { return fail(EncodingError::base64_failure(e)); };
  // Must come before the modulo test: 0 passes that test, and the copy of the last four characters
  // would then start before the text. The reader keeps a view, so the text has to outlive it.
  if (text.empty()) return base64_failure(Base64Error::BadLength);
  if (text.size() % 4 != 0) return base64_failure(Base64Error::BadEncoding);
  std::array<char, 4> last{};
  std::memcpy(last.data(), text.data() + text.size() - 4, 4);
  auto final_group = base64::decode_final_group(last);
  if (!final_group) return base64_failure(final_group.error());
  return Base64BodyReader(text, *final_group);
}

bool Base64BodyReader::decode_groups(std::uint8_t* out, std::size_t count) {
  const char* in = text_.data() + next_character_;
  // The position moves on even if a group proves bad; going back takes a rewind to an earlier
  // mark.
  next_character_ += 4 * count;
  // One test at the end: the bytes of a failed read are never used.
  bool all_in_alphabet = true;
  // The &= does not short-circuit, so all groups are decoded whatever the outcome. Four characters
  // become three bytes: group 2 is read at offset 8 and written at offset 6, and `out` needs 3 *
  // count bytes.
  for (std::size_t i = 0; i < count; ++i) all_in_alphabet &= base64::decode_inner_group(in + 4 * i, out + 3 * i);
  return all_in_alphabet;
}

Result<void> Base64BodyReader::read(std::span<std::uint8_t> destination) {
  auto result = groups_.read(destination, *this);
  if (!result) return fail(EncodingError::base64_failure(result.error()));
  return {};
}

FieldStore::FieldStore(FieldStore&& other) noexcept
    : used_(other.used_), own_buffers_(std::move(other.own_buffers_)) {
  // Bytes past used_ were never handed out and may be uninitialised, so only the used part is
  // copied.
  std::memcpy(inline_.data(), other.inline_.data(), used_);
}

std::span<std::uint8_t> FieldStore::take(std::size_t n) {
  // Written as a subtraction because used_ never exceeds the capacity, while used_ + n could wrap.
  // With 150 of 192 bytes used, a field of 42 still fits and one of 43 goes to the heap.
  if (n <= inline_.size() - used_) {
    const std::span<std::uint8_t> room(inline_.data() + used_, n);
    used_ += n;
    return room;
  }
  // Growing the outer vector moves the inner ones, whose heap blocks stay where they are, so spans
  // returned earlier remain valid.
  return own_buffers_.emplace_back(n);
}

namespace {

// The failure of a read longer than what is left, found without reserving a
// buffer for it: a tiny input may declare a field of MAX_LENGTH bytes.
std::unexpected<SshError> short_read_failure(SshReader& reader, std::size_t length) {
  auto r = reader.discard(length);
  // remaining_length() is exact, so a longer discard cannot succeed.
  if (r) return fail(EncodingError::Kind::BadLength);
  return fail(std::move(r.error()));
}

}  // namespace

Result<std::uint8_t> read_u8(SshReader& reader) {
  std::uint8_t byte = 0;
  if (auto r = reader.read(std::span(&byte, 1)); !r) return fail(std::move(r.error()));
  return byte;
}

Result<std::uint32_t> read_u32(SshReader& reader) {
  std::array<std::uint8_t, 4> b{};
  if (auto r = reader.read(b); !r) return fail(std::move(r.error()));
  // Each shifted byte is widened first, since a plain byte promotes to int and 0x80 << 24 would
  // not fit there.
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

Result<std::uint32_t> read_length(SshReader& reader) {
  auto length = read_u32(reader);
  if (length && *length > MAX_LENGTH) return fail(EncodingError::Kind::ArithmeticOverflow);
  return length;
}

Result<Bytes> read_byte_string(SshReader& reader) {
  auto length = read_length(reader);
  if (!length) return fail(std::move(length.error()));
  // For a window this also catches a length that its parent cannot supply.
  if (*length > reader.available_length()) return short_read_failure(reader, *length);
  Bytes buffer(*length);
  // Issued even for an empty string: a zero-length read at the end of a Base64 body fails.
  if (auto r = reader.read(buffer); !r) return fail(std::move(r.error()));
  return buffer;
}

Result<std::string_view> read_string_into(SshReader& reader, std::span<std::uint8_t> buffer) {
  auto length = read_length(reader);
  if (!length) return fail(std::move(length.error()));
  // Refused before the content is read: the prefix is consumed, the name is not.
  if (*length > buffer.size()) return fail(EncodingError::Kind::BadLength);
  auto filled = buffer.first(*length);
  if (auto r = reader.read(filled); !r) return fail(std::move(r.error()));
  if (!is_utf8(filled)) return fail(EncodingError::Kind::BadCharacterEncoding);
  return std::string_view(reinterpret_cast<const char*>(filled.data()), filled.size());
}

Result<std::string> read_text(SshReader& reader) {
  // Read straight into the string so one field holds one buffer, not two.
  auto length = read_length(reader);
  if (!length) return fail(std::move(length.error()));
  if (*length > reader.available_length()) return short_read_failure(reader, *length);
  std::string text(*length, '\0');
  if (auto r = reader.read(std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size())); !r) {
    return fail(std::move(r.error()));
  }
  if (!is_utf8(text)) return fail(EncodingError::Kind::BadCharacterEncoding);
  return text;
}

Result<std::span<std::uint8_t>> read_byte_string(SshReader& reader, FieldStore& store, std::size_t room_after) {
  auto length = read_length(reader);
  if (!length) return fail(std::move(length.error()));
  if (*length > reader.available_length()) return short_read_failure(reader, *length);
  // Space taken here is not given back if the read below fails.
  const std::span<std::uint8_t> field = store.take(*length + room_after);
  // Issued even for an empty string: a zero-length read at the end of a Base64 body fails.
  if (auto r = reader.read(field.first(*length)); !r) return fail(std::move(r.error()));
  return field;
}

Result<std::string_view> read_text(SshReader& reader, FieldStore& store) {
  auto bytes = read_byte_string(reader, store);
  if (!bytes) return fail(std::move(bytes.error()));
  if (!is_utf8(*bytes)) return fail(EncodingError::Kind::BadCharacterEncoding);
  return std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

bool operator==(const Mpint& a, const Mpint& b) {
  if (a.bytes.size() != b.bytes.size()) return false;
  unsigned char differ = 0;
  for (std::size_t i = 0; i < a.bytes.size(); ++i) {
    unsigned char d = static_cast<unsigned char>(a.bytes[i] ^ b.bytes[i]);
    // Keep the compiler from turning the loop into an early exit.
    __asm__("" : "+r"(d));
    // Differences are gathered with OR, so a mismatch in the first byte costs as much as one in
    // the last.
    differ = static_cast<unsigned char>(differ | d);
  }
  return differ == 0;
}

Result<Mpint> read_mpint(SshReader& reader) {
  auto bytes = read_byte_string(reader);
  if (!bytes) return fail(std::move(bytes.error()));
  const Bytes& b = *bytes;
  const bool lone_zero = b.size() == 1 && b[0] == 0;
  // 00 80 is kept because without the 00 its top bit would mark a negative number; 00 7F is
  // refused because 7F alone is already positive. An empty string passes both tests.
  const bool needless_zero = b.size() >= 2 && b[0] == 0 && b[1] < 0x80;
  if (lone_zero || needless_zero) return fail(SshError::Kind::BadFormat);
  return Mpint{std::move(*bytes)};
}

Result<void> skip_bytes(SshReader& reader, std::size_t n) { return reader.discard(n); }

}  // namespace vorn::ssh
