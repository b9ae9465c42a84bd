#include "ed25519/scalar/scalar.hpp"

#include <algorithm>
#include <utility>

#include "ed25519/field/bytes.hpp"
#include "ed25519/field/wide.hpp"

namespace vorn::ed25519 {
namespace {

using wide::u128;

// L in 64-bit limbs, little-endian.
constexpr std::array<std::uint64_t, 5> ORDER = {0x5812631a5cf5d3edULL, 0x14def9dea2f79cd6ULL, 0, 0x1000000000000000ULL,
                                                0};

template <std::size_t N>
constexpr bool less_than(const std::array<std::uint64_t, N>& a, const std::array<std::uint64_t, N>& b) {
  for (std::size_t i = N; i-- > 0;)
    if (a[i] != b[i]) return a[i] < b[i];
  return false;
}

// a -= b modulo 2^(64 N)
template <std::size_t N>
constexpr void subtract(std::array<std::uint64_t, N>& a, const std::array<std::uint64_t, N>& b) {
  std::uint64_t borrow = 0;
  for (std::size_t i = 0; i < N; ++i) {
    const u128 d = u128{a[i]} - b[i] - borrow;
    a[i] = static_cast<std::uint64_t>(d);
    borrow = static_cast<std::uint64_t>(d >> 64) & 1;
  }
}

// The low N limbs of a * b.
template <std::size_t N, std::size_t A, std::size_t B>
constexpr std::array<std::uint64_t, N> multiply(const std::array<std::uint64_t, A>& a,
                                                const std::array<std::uint64_t, B>& b) {
  std::array<std::uint64_t, N> r{};
  for (std::size_t i = 0; i < A && i < N; ++i) {
    std::uint64_t carry = 0;
    for (std::size_t j = 0; j < B && i + j < N; ++j) {
      const u128 t = u128{a[i]} * b[j] + r[i + j] + carry;
      r[i + j] = static_cast<std::uint64_t>(t);
      carry = static_cast<std::uint64_t>(t >> 64);
    }
    if (i + B < N) r[i + B] = carry;
  }
  return r;
}

// mu = floor(2^512 / L), the Barrett constant, by long division.
constexpr std::array<std::uint64_t, 5> BARRETT_MU = [] {
  std::array<std::uint64_t, 5> q{}, r{};
  for (int bit = 512; bit >= 0; --bit) {
    for (int i = 4; i > 0; --i) r[i] = (r[i] << 1) | (r[i - 1] >> 63);  // r < 2L < 2^254: no bit lost
    r[0] = (r[0] << 1) | (bit == 512 ? 1 : 0);
    if (!less_than(r, ORDER)) {
      subtract(r, ORDER);
      q[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }
  }
  return q;
}();

// Barrett reduction with base 2^64 and k = 4 (HAC 14.42): for x < 2^512 the
// estimate leaves a remainder below 3L, fixed by at most two subtractions.
ScalarBytes reduce(const std::array<std::uint64_t, 8>& x) {
  const std::array<std::uint64_t, 5> q1 = {x[3], x[4], x[5], x[6], x[7]};
  const auto q2 = multiply<10>(q1, BARRETT_MU);
  const std::array<std::uint64_t, 5> q3 = {q2[5], q2[6], q2[7], q2[8], q2[9]};
  std::array<std::uint64_t, 5> r = {x[0], x[1], x[2], x[3], x[4]};
  subtract(r, multiply<5>(q3, ORDER));
  while (!less_than(r, ORDER)) subtract(r, ORDER);
  ScalarBytes out{};
  for (int i = 0; i < 4; ++i) store_le64(out.data() + 8 * i, r[i]);
  return out;
}

template <std::size_t N>
std::array<std::uint64_t, 8> load_limbs(std::span<const std::uint8_t, N> bytes) {
  static_assert(N % 8 == 0);
  std::array<std::uint64_t, 8> x{};
  for (std::size_t i = 0; i < N / 8; ++i) x[i] = load_le64(bytes.data() + 8 * i);
  return x;
}

}  // namespace

ScalarBytes sc_reduce512(std::span<const std::uint8_t, 64> x) { return reduce(load_limbs(x)); }

bool sc_is_canonical(const ScalarBytes& s) {
  const ScalarWords w = sc_words(s);
  return less_than(std::array<std::uint64_t, 5>{w[0], w[1], w[2], w[3], 0}, ORDER);
}

ScalarBytes sc_reduce512_words(const std::array<std::uint64_t, 8>& x) { return reduce(x); }

ScalarBytes sc_reduce256(std::span<const std::uint8_t, 32> x) { return reduce(load_limbs(x)); }

namespace {

// The recoding behind sc_signed_digits, one window at a time, so that several
// scalars can be recoded side by side: each digit's position depends on the
// one before, and chains interleaved overlap.
class Recoder {
 public:
  Recoder(const ScalarWords& s, int width, bool negate)
      : x_{s[0], s[1], s[2], s[3], 0},
        window_mask_((std::uint64_t{1} << width) - 1),
        // A window of exactly 2^(width-1), which only a moved digit has, turns
        // negative unless the string is negated, so that every digit stored
        // lies in [-2^(width-1), 2^(width-1)): with width 8, a byte, as the IFMA
        // loop reads its digits.
        negative_from_((std::uint64_t{1} << (width - 1)) + (negate ? 1 : 0)),
        width_(width),
        sign_(negate ? -1 : 1) {}

  [[nodiscard]] bool done() const { return pos_ >= 256; }

  // Writes the next digit, or moves past up to 64 bits that hold none.
  void step(DigitString& digits) {
    // The next window starts at the first bit that differs from the carry:
    // zeros are skipped with no carry, and with a carry each one becomes a
    // zero that passes it on. No branch on the carry, which is a coin toss.
    const std::uint64_t chunk = bits_from(pos_);
    const std::uint64_t differs = chunk ^ (std::uint64_t{0} - carry_);
    if (differs == 0) {
      pos_ += 64;
      return;
    }
    const int skip = __builtin_ctzll(differs);
    pos_ += skip;
    // s < 2^255 leaves no carry: past the top bit the window is the carry itself.
    if (pos_ >= 256) return;
    // The window nearly always lies in the bits already read.
    const std::uint64_t bits = skip <= 64 - width_ ? chunk >> skip : bits_from(pos_);
    write(digits, carry_ + (bits & window_mask_));  // odd
  }

  // As step, but the digit goes to the lowest of `slots` among the `width`
  // positions up to the first bit its window must cover, where there is one.
  // Such a window starts on zeros: below that bit, either bits this
  // recoding has passed (and cleared) or ones that the carry turns to zeros.
  void step_on_slots(DigitString& digits, const DigitPositions& slots) {
    // Both words are read as soon as pos_ is known, so that neither load waits
    // on the bit found in the other: the slots from the lowest bit a window
    // could move to.
    const std::uint64_t chunk = bits_from(pos_);
    const int base = std::max(0, pos_ - width_ + 1);
    const std::uint64_t near_slots = words_from(slots, base);
    const std::uint64_t differs = chunk ^ (std::uint64_t{0} - carry_);
    if (differs == 0) {
      pos_ += 64;
      return;
    }
    const int skip = __builtin_ctzll(differs);
    const int first = pos_ + skip;
    if (first >= 256) {
      pos_ = first;
      return;
    }
    // Nearly always the window and the slots below it lie in the words read.
    const bool in_words = skip <= 64 - width_;
    // The first bit itself marked as the last resort: no branch, which would
    // be a coin toss. A window moved down must end below bit 255, so that a
    // carry out of it still lands on a bit of the string.
    const int from = std::max(0, first - width_ + 1);
    const std::uint64_t last = std::uint64_t{1} << (first - from);
    const int room = std::clamp(256 - width_ - from, 0, 63);
    const std::uint64_t lower = (last - 1) & ((std::uint64_t{1} << room) - 1);
    const std::uint64_t from_slots = in_words ? near_slots >> (from - base) : words_from(slots, from);
    const int at = from + __builtin_ctzll((from_slots & lower) | last);
    // What is left of the value from `pos_` on is its bits there plus the
    // carry; a window starting `shift` places lower holds its low bits moved
    // up. They are not all ones plus a carry: the first bit lies among them.
    const int start = std::max(pos_, at), shift = start - at;
    const std::uint64_t left = carry_ + (in_words ? chunk >> (start - pos_) : bits_from(start));
    pos_ = at;
    write(digits, (left & (window_mask_ >> shift)) << shift);
  }

  [[nodiscard]] const DigitPositions& positions() const { return positions_; }

 private:
  // A window of negative_from_ or more becomes a negative digit and a carry.
  void write(DigitString& digits, std::uint64_t window) {
    carry_ = window >= negative_from_ ? 1 : 0;
    const std::int64_t digit = static_cast<std::int64_t>(window) - static_cast<std::int64_t>(carry_ << width_);
    digits[static_cast<std::size_t>(pos_)] = static_cast<Digit>(sign_ * digit);
    positions_[static_cast<std::size_t>(pos_ / 64)] |= std::uint64_t{1} << (pos_ % 64);
    pos_ += width_;
  }

  // 64 bits from bit at < 256; the upper word's part is shifted in two steps,
  // so that an offset of 0 needs no branch (one shift by 64 would be undefined).
  static std::uint64_t funnel(std::uint64_t low, std::uint64_t high, int offset) {
    return (low >> offset) | ((high << 1) << (63 - offset));
  }
  std::uint64_t bits_from(int at) const {
    const auto bit = static_cast<unsigned>(at), limb = bit / 64;
    return funnel(x_[limb], x_[limb + 1], static_cast<int>(bit % 64));
  }
  static std::uint64_t words_from(const DigitPositions& w, int at) {  // zeros past the top
    const auto bit = static_cast<unsigned>(at), limb = bit / 64;
    return funnel(w[limb], limb < 3 ? w[limb + 1] : 0, static_cast<int>(bit % 64));
  }

  std::array<std::uint64_t, 5> x_;  // one zero limb past the top for windows that straddle it
  std::uint64_t window_mask_, negative_from_;
  int width_;
  std::int64_t sign_;
  int pos_ = 0;
  std::uint64_t carry_ = 0;  // 1 when the digits so far overshoot by 2^pos
  DigitPositions positions_{};
};

}  // namespace

ScalarWords sc_words(const ScalarBytes& s) {
  ScalarWords w{};
  for (std::size_t i = 0; i < 4; ++i) w[i] = load_le64(s.data() + 8 * i);
  return w;
}

DigitString sc_signed_digits(const ScalarBytes& s, int width) {
  DigitString digits{};
  Recoder recoder(sc_words(s), width, false);
  while (!recoder.done()) recoder.step(digits);
  return digits;
}

namespace {

template <std::size_t N>
std::array<DigitString, N> side_by_side(const std::array<DigitsRequest, N>& requests,
                                        std::array<DigitPositions, N>* positions,
                                        const std::array<DigitPositions, N>* slots) {
  std::array<DigitString, N> digits{};
  std::array<Recoder, N> recoders = [&]<std::size_t... J>(std::index_sequence<J...>) {
    return std::array<Recoder, N>{Recoder(requests[J].value, requests[J].width, requests[J].negate)...};
  }(std::make_index_sequence<N>{});
  for (bool any = true; any;) {
    any = false;
#pragma GCC unroll 4
    for (std::size_t j = 0; j < N; ++j) {
      if (recoders[j].done()) continue;
      if (slots != nullptr) {
        recoders[j].step_on_slots(digits[j], (*slots)[j]);
      } else {
        recoders[j].step(digits[j]);
      }
      any = true;
    }
  }
  if (positions != nullptr)
    for (std::size_t j = 0; j < N; ++j) (*positions)[j] = recoders[j].positions();
  return digits;
}

}  // namespace

std::array<DigitString, 4> sc_signed_digits_four(const std::array<DigitsRequest, 4>& requests) {
  return side_by_side<4>(requests, nullptr, nullptr);
}

std::array<DigitString, 2> sc_signed_digits_two(const std::array<DigitsRequest, 2>& requests,
                                                std::array<DigitPositions, 2>& positions) {
  return side_by_side<2>(requests, &positions, nullptr);
}

std::array<DigitString, 2> sc_digits_on_slots_two(const std::array<DigitsRequest, 2>& requests,
                                                  const std::array<DigitPositions, 2>& slots) {
  return side_by_side<2>(requests, nullptr, &slots);
}

}  // namespace vorn::ed25519
