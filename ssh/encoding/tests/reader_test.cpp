/*
 * Feeds hand-built wire bytes and Base64 text through the readers and decoding primitives, and
 * compares each outcome with an exact value or error message. Most cases build a source, put a
 * reader over it and call one primitive; many then look at remaining_length() or read on, because
 * how much a failed or partial call consumed is part of what is checked. The readers hold views,
 * so the source text or builder has to stay alive as long as the reader does. The last test leaves
 * readers aside and moves a FieldStore to see where its views end up.
 */
#include "ssh/encoding/reader.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "ssh/encoding/tests/wire_builder.hpp"

namespace vorn::ssh {
namespace {

using testing::Wire;

// Folds success and failure into one string, so a single EXPECT_EQ also catches a call that
// wrongly succeeds: it yields "ok" instead of the expected message.
template <class T>
std::string error_text(const Result<T>& r) {
  return r ? std::string("ok") : message(r.error());
}

TEST(ByteSpanReader, ShortReadFailsWithoutConsuming) {
  const std::uint8_t data[] = {1, 2, 3};
  ByteSpanReader reader(data);
  std::array<std::uint8_t, 4> four{};
  EXPECT_EQ(error_text(reader.read(four)), "length invalid");
  EXPECT_EQ(reader.remaining_length(), 3u);
  // The failed read must have left the position at the front, so the next byte is still the first
  // one.
  EXPECT_EQ(read_u8(reader).value(), 1);
  EXPECT_EQ(reader.remaining_length(), 2u);
}

TEST(Primitives, IntegersAreBigEndian) {
  Wire w;
  w.u32(0xDEADBEEF).u8(7);
  ByteSpanReader reader(w.bytes());
  EXPECT_EQ(read_u32(reader).value(), 0xDEADBEEFu);
  EXPECT_EQ(read_u8(reader).value(), 7);
  EXPECT_EQ(error_text(read_u8(reader)), "length invalid");
}

TEST(Primitives, LengthLimitCheckedBeforeAnyRead) {
  {
    // At the limit the read is attempted (and here fails for want of bytes).
    Wire w;
    // Only the prefix is present. 0xFFFFF passes the limit, so the error is the reader's "length
    // invalid" and not the overflow error that the limit check gives.
    w.u32(MAX_LENGTH);
    ByteSpanReader reader(w.bytes());
    EXPECT_EQ(error_text(read_byte_string(reader)), "length invalid");
  }
  {
    Wire w;
    // Eight bytes follow the refused prefix, and all eight must still be unread afterwards: only
    // the four prefix bytes are consumed.
    w.u32(MAX_LENGTH + 1).raw(std::string(8, 'x'));
    ByteSpanReader reader(w.bytes());
    EXPECT_EQ(error_text(read_byte_string(reader)), "internal overflow error");
    EXPECT_EQ(reader.remaining_length(), 8u);
  }
  // The first refused value, the largest signed 32-bit value and the largest unsigned one; the
  // last two would expose a limit check done in signed arithmetic.
  for (std::uint32_t huge : {0x00100000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    Wire w;
    w.u32(huge);
    ByteSpanReader reader(w.bytes());
    EXPECT_EQ(error_text(read_text(reader)), "internal overflow error");
  }
  {
    Wire w;
    // The limit is inclusive: a field of exactly MAX_LENGTH bytes decodes when all of them are
    // there.
    w.u32(MAX_LENGTH).raw(std::string(MAX_LENGTH, 'z'));
    ByteSpanReader reader(w.bytes());
    EXPECT_EQ(read_byte_string(reader).value().size(), MAX_LENGTH);
  }
}

TEST(Primitives, StringIntoFixedBuffer) {
  std::array<std::uint8_t, NAME_BUFFER_CAPACITY> buffer{};
  {
    Wire w;
    w.string(std::string(48, 'a'));
    ByteSpanReader reader(w.bytes());
    EXPECT_EQ(read_string_into(reader, buffer).value(), std::string(48, 'a'));
  }
  {
    Wire w;
    // One byte more than the buffer holds. The prefix is consumed before the size is compared,
    // which leaves the 49 bytes of the name.
    w.string(std::string(49, 'a'));
    ByteSpanReader reader(w.bytes());
    EXPECT_EQ(error_text(read_string_into(reader, buffer)), "length invalid");
    EXPECT_EQ(reader.remaining_length(), 49u);  // the name's bytes are not consumed
  }
  {
    Wire w;
    // C3 opens a two-byte sequence, but 28 is not a continuation byte (80 to BF). Two bytes fit
    // the buffer, so the length check passes and the encoding check is what fails.
    w.string("\xC3\x28");
    ByteSpanReader reader(w.bytes());
    EXPECT_EQ(error_text(read_string_into(reader, buffer)), "character encoding invalid");
  }
}

TEST(Primitives, TextMustBeUtf8) {
  // The long valid entry joins a two-, a three- and a four-byte character. The empty entry also
  // shows that a zero-length field at the very end of a ByteSpanReader is accepted, unlike at the
  // end of a Base64 body.
  const std::pair<std::string_view, bool> cases[] = {
      {"", true},
      {"plain", true},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},
      {"\xFF", false},
      {"\xC0\xAF", false},          // overlong
      {"\xE0\x80\x80", false},      // overlong
      {"\xF0\x80\x80\x80", false},  // overlong
      {"\xE0\xA0\x80", true},       // the first three-byte form
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xE2\x82", false},          // cut short
  };
  for (const auto& [text, ok] : cases) {
    Wire w;
    w.string(text);
    ByteSpanReader reader(w.bytes());
    auto r = read_text(reader);
    EXPECT_EQ(r.has_value(), ok) << text;
    if (ok) EXPECT_EQ(*r, text);
    else EXPECT_EQ(error_text(r), "character encoding invalid");
  }
}

TEST(Primitives, MpintKeepsBytesAndRefusesNonMinimalForms) {
  // The sign bit decides whether a leading 00 is needed: 00 80 is 128, while 80 alone is -128, so
  // both are minimal. FF 00 is -256 and needs both bytes. In 00 00 80 the first 00 stands before
  // another byte below 80, so it is refused.
  const std::pair<std::vector<std::uint8_t>, bool> cases[] = {
      {{}, true},       {{0x01}, true},       {{0x7F}, true},          {{0x80}, true},
      {{0x00, 0x80}, true}, {{0xFF, 0x00}, true}, {{0x00}, false},     {{0x00, 0x7F}, false},
      {{0x00, 0x00, 0x80}, false},
  };
  for (const auto& [bytes, ok] : cases) {
    Wire w;
    w.string(bytes);
    ByteSpanReader reader(w.bytes());
    auto r = read_mpint(reader);
    if (ok) EXPECT_EQ(r.value().bytes, bytes);
    else EXPECT_EQ(error_text(r), "format encoding error");
  }
}

TEST(Primitives, MpintEquality) {
  EXPECT_EQ((Mpint{{1, 2, 3}}), (Mpint{{1, 2, 3}}));
  EXPECT_NE((Mpint{{1, 2, 3}}), (Mpint{{1, 2, 4}}));
  // The shorter value is a prefix of the longer one, so comparing only the common bytes would
  // wrongly call them equal.
  EXPECT_NE((Mpint{{1, 2}}), (Mpint{{1, 2, 0}}));
  EXPECT_EQ(Mpint{}, Mpint{});
}

TEST(Primitives, WindowLeavesUnreadBytesToItsParent) {
  Wire w;
  // The declared 40 bytes span the 32-byte key, the integer and "rest" (32 + 4 + 4). The integer
  // therefore lies inside the window, and the parent can read it only if the window's unread 8
  // bytes were not skipped.
  w.u32(40).raw(std::string(32, 'k')).u32(0x01020304).raw("rest");
  ByteSpanReader reader(w.bytes());
  auto inner = read_windowed(reader, [](SshReader& window) -> Result<std::size_t> {
    std::array<std::uint8_t, 32> key{};
    if (auto r = window.read(key); !r) return fail(r.error());
    return window.remaining_length();
  });
  EXPECT_EQ(inner.value(), 8u);
  EXPECT_EQ(read_u32(reader).value(), 0x01020304u);
}

TEST(Primitives, WindowRefusesReadsBeyondItWithoutTouchingParent) {
  Wire w;
  w.raw(std::string(40, 'x'));
  ByteSpanReader parent(w.bytes());
  // The parent could serve all 32 bytes, so the failure can come only from the window's own limit
  // of 31.
  WindowReader window(parent, 31);
  std::array<std::uint8_t, 32> buffer{};
  EXPECT_EQ(error_text(window.read(buffer)), "length invalid");
  EXPECT_EQ(parent.remaining_length(), 40u);
}

TEST(Primitives, WindowedLengthIsLimited) {
  Wire w;
  w.u32(MAX_LENGTH + 1);
  ByteSpanReader reader(w.bytes());
  // The callable would succeed if it ran, so the error shows that an oversized prefix ends the
  // call first.
  auto r = read_windowed(reader, [](SshReader&) -> Result<int> { return 1; });
  EXPECT_EQ(error_text(r), "internal overflow error");
}

TEST(Primitives, SkipAndEndOfMessage) {
  Wire w;
  w.raw("abcdefgh");
  ByteSpanReader reader(w.bytes());
  ASSERT_TRUE(skip_bytes(reader, 5));
  EXPECT_EQ(error_text(end_of_message(reader, 1)), "unexpected trailing data at end of message (3 bytes)");
  // Three bytes are left and four are asked for. The failed skip must consume nothing, or the skip
  // of three that follows would fail too.
  EXPECT_EQ(error_text(skip_bytes(reader, 4)), "length invalid");
  ASSERT_TRUE(skip_bytes(reader, 3));
  EXPECT_EQ(end_of_message(reader, 1).value(), 1);
}

// --- Base64 body ---

TEST(Base64Body, ConstructionChecksTheFinalGroup) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "Base64 encoding error: invalid Base64 length"},
      {"AAAAAAA", "Base64 encoding error: invalid Base64 encoding"},  // 7 characters
      {"AB==", "Base64 encoding error: invalid Base64 encoding"},     // not canonical
      {"AAB=", "Base64 encoding error: invalid Base64 encoding"},     // not canonical
      {"AE==", "Base64 encoding error: invalid Base64 encoding"},     // each unused bit counts
      {"AI==", "Base64 encoding error: invalid Base64 encoding"},
      {"AAC=", "Base64 encoding error: invalid Base64 encoding"},
      {"A===", "Base64 encoding error: invalid Base64 encoding"},
      {"AA=A", "Base64 encoding error: invalid Base64 encoding"},
      {"=AAA", "Base64 encoding error: invalid Base64 encoding"},
      {"AAA-", "Base64 encoding error: invalid Base64 encoding"},
      {"AAAA@AAAAAA=", "ok"},  // a bad inner group is found only when read
      {"AA==", "ok"},
      {"AAA=", "ok"},
      {"AAAA", "ok"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(error_text(Base64BodyReader::create(text)), expected) << text;
  }
}

TEST(Base64Body, RemainingLengthFromGroupsAndPadding) {
  // Three bytes a group, less one for each padding character: 16 characters are 4 groups, and 12 -
  // 2 = 10.
  const std::pair<std::string_view, std::size_t> cases[] = {
      {"AA==", 1}, {"AAA=", 2}, {"AAAA", 3}, {"AAAAAA==", 4}, {"AAAAAAAAAAAAAA==", 10}};
  for (const auto& [text, length] : cases) {
    EXPECT_EQ(Base64BodyReader::create(text).value().remaining_length(), length) << text;
  }
}

TEST(Base64Body, DecodesOnDemandAndRefusesReadsPastTheEnd) {
  Wire w;
  w.raw("0123456789");
  // Kept in a named string because the reader stores only a view of the text; a temporary would be
  // gone before the first read.
  const std::string text = w.base64();
  auto reader = Base64BodyReader::create(text).value();
  std::array<std::uint8_t, 10> out{};
  // Four bytes end one byte into the second three-byte group, so the next read has to start in the
  // middle of a group.
  ASSERT_TRUE(reader.read(std::span(out).first(4)));
  ASSERT_TRUE(reader.read(std::span(out).subspan(4)));
  EXPECT_EQ(std::string(out.begin(), out.end()), "0123456789");
  EXPECT_EQ(end_of_message(reader, 0).value(), 0);
  // Even a zero-length read fails once every byte has been handed out.
  EXPECT_EQ(error_text(reader.read({})), "Base64 encoding error: invalid Base64 length");
}

TEST(Base64Body, ReadPastTheEndFails) {
  auto reader = Base64BodyReader::create("AAAA").value();
  std::array<std::uint8_t, 4> out{};
  EXPECT_EQ(error_text(reader.read(out)), "Base64 encoding error: invalid Base64 length");
}

TEST(Base64Body, EmptyStringAtTheEndOfTheBodyFails) {
  Wire w;
  // The body is 4 + 3 + 4 = 11 bytes and ends with the zero prefix. Once that prefix is read the
  // body is exhausted, so even the empty field's zero-byte read fails.
  w.string("x@y").u32(0);
  const std::string text = w.base64();
  auto reader = Base64BodyReader::create(text).value();
  std::array<std::uint8_t, NAME_BUFFER_CAPACITY> name{};
  ASSERT_TRUE(read_string_into(reader, name));
  EXPECT_EQ(error_text(read_byte_string(reader)), "Base64 encoding error: invalid Base64 length");
}

TEST(Base64Body, BadInnerGroupFailsWhenReached) {
  auto reader = Base64BodyReader::create("AAAA@AAAAAA=").value();
  // The first group gives three bytes; the fourth needs the group that starts with '@'.
  std::array<std::uint8_t, 4> out{};
  EXPECT_EQ(error_text(reader.read(out)), "Base64 encoding error: invalid Base64 encoding");
  // Creation checks only the final "AAAA". The leading "AA==" is then decoded as an inner group,
  // where '=' is not in the alphabet.
  auto padded = Base64BodyReader::create("AA==AAAA").value();
  std::array<std::uint8_t, 1> one{};
  EXPECT_EQ(error_text(padded.read(one)), "Base64 encoding error: invalid Base64 encoding");
}

// Groups are decoded ahead of short reads, but a bad one fails only the read
// that reaches it, before or after the look-ahead's end; long reads take
// their groups straight and meet it the same way.
TEST(Base64Body, BadGroupAheadFailsOnlyTheReadThatReachesIt) {
  // 300 bytes make exactly 100 groups without padding. Group 98 is thus the last inner one; a bad
  // character in group 99 would already fail at creation.
  std::vector<std::uint8_t> bytes(300);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  const std::string good = testing::base64_encode(bytes);
  for (const std::size_t group : {0, 1, 63, 64, 65, 98}) {
    std::string text = good;
    text[4 * group + 2] = '.';
    // Bytes that come from the intact groups ahead of the bad one, for example 195 for group 65.
    const std::size_t before = 3 * group;
    for (const std::size_t step : {1, 4, 200}) {
      auto reader = Base64BodyReader::create(text).value();
      std::size_t done = 0;
      // Makes only reads that end at or before the bad group, and each must succeed. For group 98
      // (294 bytes), steps of 4 stop at 292 and steps of 200 after a single read.
      for (; done + step <= before; done += step) {
        std::vector<std::uint8_t> part(step);
        ASSERT_TRUE(reader.read(part)) << group << " " << step << " at " << done;
        ASSERT_TRUE(std::equal(part.begin(), part.end(), bytes.begin() + static_cast<std::ptrdiff_t>(done)));
      }
      // Reaches exactly one byte into the bad group: with 292 of 294 bytes done, it asks for 3.
      std::vector<std::uint8_t> rest(before - done + 1);
      EXPECT_EQ(error_text(reader.read(rest)), "Base64 encoding error: invalid Base64 encoding") << group << " " << step;
    }
  }
}

// Every byte value in every place of an inner group: refused unless it is in
// the alphabet, and otherwise worth its six bits in that place.
TEST(Base64Body, EveryCharacterInEveryPlaceOfAGroup) {
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int place = 0; place < 4; ++place) {
    for (int c = 0; c < 256; ++c) {
      // Two groups, so the altered first one is an inner group and the final "AAAA" still lets
      // creation succeed.
      std::string text = "AAAAAAAA";
      text[place] = static_cast<char>(c);
      auto reader = Base64BodyReader::create(text).value();
      std::array<std::uint8_t, 3> out{};
      const auto r = reader.read(out);
      // The view excludes the literal's terminating zero, so byte 0 is not found and counts as
      // outside the alphabet, as '=' does.
      const std::size_t value = alphabet.find(static_cast<char>(c));
      if (value == std::string_view::npos) {
        EXPECT_EQ(error_text(r), "Base64 encoding error: invalid Base64 encoding") << place << " " << c;
        continue;
      }
      ASSERT_TRUE(r) << place << " " << c;
      const std::uint32_t decoded = std::uint32_t{out[0]} << 16 | std::uint32_t{out[1]} << 8 | out[2];
      // The other three characters are 'A', worth zero, so only the tested one contributes. '/' in
      // place 1 is 63 << 12 = 0x03F000, that is the bytes 03 F0 00.
      EXPECT_EQ(decoded, value << (18 - 6 * place)) << place << " " << c;
    }
  }
}

// Reads of sizes 1 to 8 in turn, from every starting size, over bodies of 1
// to 40 bytes (every padding): the same bytes, and the end where it is.
TEST(Base64Body, ReadsOfAnySizeGiveTheBytesInOrder) {
  const std::string length_message = "Base64 encoding error: invalid Base64 length";
  for (std::size_t size = 1; size <= 40; ++size) {
    std::vector<std::uint8_t> bytes(size);
    // Adding the size makes bodies of different lengths start with different bytes.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + size);
    const std::string text = testing::base64_encode(bytes);
    for (std::size_t first = 1; first <= 8; ++first) {
      auto reader = Base64BodyReader::create(text).value();
      std::vector<std::uint8_t> out;
      // The step runs from 1 to 8 and wraps to 1, and the last read is cut to what is left: 10
      // bytes from a first step of 3 are read as 3, 4, 3.
      for (std::size_t step = first; reader.remaining_length() != 0; step = step % 8 + 1) {
        std::vector<std::uint8_t> part(std::min(step, reader.remaining_length()));
        ASSERT_TRUE(reader.read(part)) << size << " " << first;
        out.insert(out.end(), part.begin(), part.end());
      }
      EXPECT_EQ(out, bytes) << size << " " << first;
      EXPECT_EQ(error_text(reader.read({})), length_message) << size << " " << first;
    }
    auto reader = Base64BodyReader::create(text).value();
    std::vector<std::uint8_t> past(size + 1);
    EXPECT_EQ(error_text(reader.read(past)), length_message) << size;
  }
}

TEST(Base64Body, UnreadBadGroupShowsAsTrailingData) {
  // Three groups with one padding character hold 8 bytes. The count left comes from groups and
  // padding alone, so after 3 bytes it is 5 although the middle group cannot be decoded.
  auto reader = Base64BodyReader::create("AAAA@AAAAAA=").value();
  std::array<std::uint8_t, 3> out{};
  ASSERT_TRUE(reader.read(out));
  EXPECT_EQ(error_text(end_of_message(reader, 0)), "unexpected trailing data at end of message (5 bytes)");
}

// Views into a store follow it when it moves: those into its inline buffer,
// the empty one just past that buffer once it is full included, are re-pointed
// at the new store's; a field's own heap buffer and bytes elsewhere stay put.
TEST(FieldStore, MovedViewsPointIntoTheNewStore) {
  // On the heap so that the old store can be destroyed before the moved views are checked.
  auto source = std::make_unique<FieldStore>();
  const std::span<std::uint8_t> first = source->take(3), empty_inside = source->take(0);
  // Fills the inline buffer to its last byte. The next empty field then lies just past it, and the
  // one-byte field after that no longer fits and gets its own heap buffer.
  const std::span<std::uint8_t> rest = source->take(FieldStore::INLINE_CAPACITY - 3);
  const std::span<std::uint8_t> past_the_end = source->take(0), heap = source->take(1);
  std::uint8_t elsewhere[4] = {};
  first[0] = 0xa1;
  rest[rest.size() - 1] = 0xb2;
  heap[0] = 0xc3;
  ASSERT_EQ(past_the_end.data(), rest.data() + rest.size());  // one past the full inline buffer

  // moved_view compares against the address of the old inline buffer, so the moved-from store has
  // to exist until the last of these calls.
  const FieldStore& from = *source;
  FieldStore moved(std::move(*source));
  const auto moved_first = moved.moved_view(first, from);
  const auto moved_rest = moved.moved_view(rest, from);
  const auto moved_empty = moved.moved_view(empty_inside, from);
  const auto moved_past = moved.moved_view(past_the_end, from);
  const auto moved_heap = moved.moved_view(heap, from);
  const std::span<std::uint8_t> outside(elsewhere);
  const auto moved_outside = moved.moved_view(outside, from);
  const auto moved_none = moved.moved_view(std::span<std::uint8_t>{}, from);
  source.reset();  // the views must not need it

  EXPECT_EQ(moved_first.size(), 3u);
  EXPECT_EQ(moved_first[0], 0xa1);
  EXPECT_EQ(moved_rest.size(), rest.size());
  EXPECT_EQ(moved_rest[rest.size() - 1], 0xb2);
  // An empty view keeps its offset too: it was taken after three bytes, so it lies three bytes
  // into the new buffer.
  EXPECT_EQ(moved_empty.data(), moved_first.data() + 3);
  EXPECT_EQ(moved_past.data(), moved_rest.data() + moved_rest.size());
  EXPECT_TRUE(moved_past.empty());
  EXPECT_EQ(moved_heap.data(), heap.data());
  // Read after the old store is gone, so the heap buffer must now belong to the new one.
  EXPECT_EQ(moved_heap[0], 0xc3);
  EXPECT_EQ(moved_outside.data(), elsewhere);
  EXPECT_EQ(moved_none.data(), nullptr);
}

}  // namespace
}  // namespace vorn::ssh
