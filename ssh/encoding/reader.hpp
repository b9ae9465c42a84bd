#pragma once
// Forward-only sources of SSH wire data and the primitives that decode from them.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "ssh/encoding/base64.hpp"
#include "ssh/encoding/error.hpp"

namespace vorn::ssh {

// Largest length prefix accepted anywhere: one field never costs more than this.
inline constexpr std::uint32_t MAX_LENGTH = 0xFFFFF;
// Algorithm and hash names are read into a fixed buffer of this size.
inline constexpr std::size_t NAME_BUFFER_CAPACITY = 48;

using Bytes = std::vector<std::uint8_t>;

// A byte source read front to back, once.
class SshReader {
 public:
  // Fills all of `destination` (possibly empty) with the next bytes, or fails.
  [[nodiscard]] virtual Result<void> read(std::span<std::uint8_t> destination) = 0;
  // Bytes not yet read.
  [[nodiscard]] virtual std::size_t remaining_length() const = 0;
  // At most this many bytes can still be read: remaining_length(), except for
  // a window, which may declare more than its parent holds.
  [[nodiscard]] virtual std::size_t available_length() const { return remaining_length(); }
  // Moves past `n` bytes with the outcome a `read` of `n` bytes would have,
  // without a buffer of that size.
  [[nodiscard]] virtual Result<void> discard(std::size_t n);

 protected:
  SshReader() = default;
  SshReader(const SshReader&) = default;
  SshReader& operator=(const SshReader&) = default;
  ~SshReader() = default;
};

// An in-memory span; a short read fails with BadLength and consumes nothing.
class ByteSpanReader final : public SshReader {
 public:
  explicit ByteSpanReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  [[nodiscard]] Result<void> read(std::span<std::uint8_t> destination) override;
  [[nodiscard]] std::size_t remaining_length() const override { return bytes_.size(); }
  [[nodiscard]] Result<void> discard(std::size_t n) override;

 private:
  std::span<const std::uint8_t> bytes_;
};

// A window of `length` bytes onto a parent reader; reads past the window fail
// with BadLength without touching the parent.
class WindowReader final : public SshReader {
 public:
  WindowReader(SshReader& parent, std::size_t length) : parent_(parent), left_(length) {}
  [[nodiscard]] Result<void> read(std::span<std::uint8_t> destination) override;
  [[nodiscard]] std::size_t remaining_length() const override { return left_; }
  [[nodiscard]] std::size_t available_length() const override {
    return std::min(left_, parent_.available_length());
  }
  // Past the window: BadLength before the parent is touched, as `read` does.
  [[nodiscard]] Result<void> discard(std::size_t n) override;

 private:
  SshReader& parent_;
  std::size_t left_;
};

// The Base64 body of a public-key line (no line breaks), decoded group by group
// as bytes are asked for. The final group is checked when the reader is made.
class Base64BodyReader final : public SshReader {
 public:
  [[nodiscard]] static Result<Base64BodyReader> create(std::string_view text);
  [[nodiscard]] Result<void> read(std::span<std::uint8_t> destination) override;
  [[nodiscard]] std::size_t remaining_length() const override { return groups_.remaining(); }

 private:
  friend class base64::GroupReader;

  Base64BodyReader(std::string_view text, base64::FinalGroup final_group)
      : text_(text), groups_(final_group, text.size() / 4) {}

  // The next `count` inner groups, in order, into `out`.
  [[nodiscard]] bool decode_groups(std::uint8_t* out, std::size_t count);
  [[nodiscard]] std::size_t mark() const { return next_character_; }
  void rewind(std::size_t mark) { next_character_ = mark; }

  std::string_view text_;
  std::size_t next_character_ = 0;
  base64::GroupReader groups_;
};

// Room for the fields that a decoded value keeps as views. Fields that fit
// share a buffer inside the store, so a usual signature costs no heap; a field
// that does not fit gets a buffer of its own, of exactly its length.
class FieldStore {
 public:
  static constexpr std::size_t INLINE_CAPACITY = 192;

  FieldStore() = default;
  // Heap buffers keep their place; the views of the owner are moved with
  // `moved_view`.
  FieldStore(FieldStore&& other) noexcept;
  FieldStore(const FieldStore&) = delete;
  FieldStore& operator=(const FieldStore&) = delete;
  FieldStore& operator=(FieldStore&&) = delete;
  ~FieldStore() = default;

  // `n` bytes to write a field into; they stay put until the store is moved.
  [[nodiscard]] std::span<std::uint8_t> take(std::size_t n);

  // Where `view`, which pointed into `from` before `from` was moved into this
  // store, lies now. An empty view just past a full inline buffer still points
  // into `from`, so it moves too. std::less orders pointers into different
  // objects, which < leaves unspecified.
  template <class T>
  [[nodiscard]] std::span<T> moved_view(std::span<T> view, const FieldStore& from) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(view.data());
    const std::less<const std::uint8_t*> before;
    if (before(p, from.inline_.data()) || before(from.inline_.data() + from.inline_.size(), p)) return view;
    return {reinterpret_cast<T*>(inline_.data() + (p - from.inline_.data())), view.size()};
  }

 private:
  std::array<std::uint8_t, INLINE_CAPACITY> inline_;  // written before it is read
  std::size_t used_ = 0;
  std::vector<Bytes> own_buffers_;
};

[[nodiscard]] Result<std::uint8_t> read_u8(SshReader& reader);
[[nodiscard]] Result<std::uint32_t> read_u32(SshReader& reader);
// A length prefix of at most MAX_LENGTH; larger values fail before anything is reserved.
[[nodiscard]] Result<std::uint32_t> read_length(SshReader& reader);
// An owned buffer of the declared length; reserved only once the length passed the limit.
[[nodiscard]] Result<Bytes> read_byte_string(SshReader& reader);
// A UTF-8 string read into the caller's buffer (no heap); longer than the buffer: BadLength.
[[nodiscard]] Result<std::string_view> read_string_into(SshReader& reader, std::span<std::uint8_t> buffer);
// An owned UTF-8 string.
[[nodiscard]] Result<std::string> read_text(SshReader& reader);
// A byte string decoded into `store`, with `room_after` more bytes kept right
// behind it for the caller to fill; the view covers both. Nothing is taken
// from the store before the length passed the limit and the reader could
// hold it.
[[nodiscard]] Result<std::span<std::uint8_t>> read_byte_string(SshReader& reader, FieldStore& store,
                                                             std::size_t room_after = 0);
// A UTF-8 string decoded into `store`.
[[nodiscard]] Result<std::string_view> read_text(SshReader& reader, FieldStore& store);

// A multiple-precision integer kept exactly as read (big-endian two's complement).
struct Mpint {
  Bytes bytes;
};
// Length-dependent time only: differences in content do not change the time taken.
[[nodiscard]] bool operator==(const Mpint& a, const Mpint& b);
// Rejects the two non-minimal forms (a lone 00, or 00 before a byte below 80) with BadFormat.
[[nodiscard]] Result<Mpint> read_mpint(SshReader& reader);

[[nodiscard]] Result<void> skip_bytes(SshReader& reader, std::size_t n);

// Runs `inner` over a window of the length read from the prefix. What `inner`
// leaves of the window is not skipped: the parent continues right after the
// last byte `inner` read.
template <class Inner>
[[nodiscard]] auto read_windowed(SshReader& reader, Inner&& inner)
    -> std::invoke_result_t<Inner, SshReader&> {
  auto length = read_length(reader);
  if (!length) return std::unexpected(std::move(length.error()));
  WindowReader window(reader, *length);
  return std::forward<Inner>(inner)(static_cast<SshReader&>(window));
}

// `value` if the reader is exhausted, else ExtraBytes with the count left.
template <class T>
[[nodiscard]] Result<T> end_of_message(const SshReader& reader, T&& value) {
  if (const auto left = reader.remaining_length(); left != 0) {
    return fail(EncodingError::extra_bytes(left));
  }
  return Result<T>(std::forward<T>(value));
}

}  // namespace vorn::ssh
