// The double-scalar multiplication behind verify_ed25519 comes in three
// implementations with the same results: the portable one (radix 2^51, or
// radix 2^25.5 where the compiler has no 128-bit integer; field.hpp) and,
// where the build includes them and the CPU and OS can run them, one on
// AVX-512 IFMA vectors and one in radix 2^64 on MULX and ADCX/ADOX (x86-64
// with BMI2 and ADX: Intel from Broadwell, every AMD Zen). The choice is made
// once per process, from CPUID, XCR0 and the environment variable
// VORN_DELTA_ED25519_BACKEND: IFMA where it runs, else x86-64-adx, else portable.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "ed25519/backends/cpu_features.hpp"
#include "ed25519/group/key_and_signature.hpp"
#include "ed25519/group/pinned.hpp"
#include "ed25519/group/point.hpp"
#include "ed25519/group/scalarmult.hpp"
#include "ed25519/scalar/split.hpp"

namespace vorn::ed25519 {

enum class Backend : std::uint8_t { Portable, Ifma, Adx };

inline constexpr Backend ALL_BACKENDS[] = {Backend::Portable, Backend::Ifma, Backend::Adx};

[[nodiscard]] std::string_view backend_name(Backend backend);

// Compiled into this build (the portable one always is).
[[nodiscard]] bool backend_built(Backend backend);

// Compiled in, and the CPU has the instructions and the OS saves their registers.
[[nodiscard]] bool backend_available(Backend backend);

// What the environment variable VORN_DELTA_ED25519_BACKEND asks for.
enum class BackendRequest : std::uint8_t { Auto, Portable, Ifma, Adx };
inline constexpr const char* BACKEND_VARIABLE = "VORN_DELTA_ED25519_BACKEND";

// "portable", "avx512-ifma", "x86-64-adx" or "auto"; unset or empty is auto,
// and so is any other value (a request can only narrow the choice, never break it).
[[nodiscard]] BackendRequest parse_backend_request(const char* value);

// The backend a process with these CPUID words and this XCR0 runs when asked
// for `request`: never one the build or the CPU lacks. Asking for IFMA where it
// cannot run gives what auto gives; asking for x86-64-adx where it cannot run
// gives the portable backend. read_xcr0 runs only where xgetbv may.
[[nodiscard]] Backend choose_backend(const CpuidWords& cpuid, const std::function<std::uint64_t()>& read_xcr0,
                                     BackendRequest request);

// choose_backend on this machine with the variable as first read, kept for the process.
[[nodiscard]] Backend selected_backend();

// The check a verification ran: none when s >= L; otherwise the half-length
// one, or the full-length one where the guard refuses the split of k. The
// verdict is the same either way, so only this shows which one ran.
// The pinned key's tables are a check of their own.
enum class CheckPath : std::uint8_t { None, HalfLength, FullLength, Pinned };

// verify_ed25519 on a named backend, which must be available; `path`, when
// given, receives the check that ran.
[[nodiscard]] bool verify_ed25519_on(Backend backend, const Ed25519Key& key, std::span<const std::uint8_t> message,
                                     const Ed25519Sig& sig, CheckPath* path = nullptr);

// Whether [a]P + [b]Q + [c]B + [d]B' is the neutral element (see
// ge_split_sum_is_neutral) on a named backend, which must be available. The
// digits of c and d are odd and below 2^7 in size on the portable and
// x86-64-adx backends; on the IFMA one any value up to ifma BASE_DIGIT_MAX
// (128). Odd digits below 2^7 suit all three.
[[nodiscard]] bool split_sum_is_neutral_on(Backend backend, const SignedDigits& a, const Point& p,
                                           const SignedDigits& b, const Point& q, const SignedDigits& c,
                                           const SignedDigits& d);

// Where a backend decodes a key beside R: the portable chains, the radix-2^64
// ones (MULX, ADCX, ADOX) or the IFMA lanes.
enum class DecodeRoute : std::uint8_t { Portable, Radix64, IfmaLanes };

// The route of `backend` on a machine with these CPUID words, which runs that
// backend. The IFMA backend takes the radix-2^64 chains, the faster, where the
// build has them and the CPU reports BMI2 and ADX: a virtual machine can offer
// AVX-512 IFMA and hide those two.
[[nodiscard]] DecodeRoute choose_decode_route(Backend backend, const CpuidWords& cpuid);

// ge_decode_two on the field of a named backend, which must be available, by
// the route choose_decode_route gives on this machine.
[[nodiscard]] std::array<std::optional<Point>, 2> ge_decode_two_on(Backend backend,
                                                                  std::span<const std::uint8_t, 32> first,
                                                                  std::span<const std::uint8_t, 32> second);

// ge_decode_two with the two square-root exponentiations side by side in one
// IFMA vector; the portable ge_decode_two in a build without the IFMA backend.
// Only where the IFMA backend is available.
[[nodiscard]] std::array<std::optional<Point>, 2> ge_decode_two_in_lanes(std::span<const std::uint8_t, 32> first,
                                                                        std::span<const std::uint8_t, 32> second);

// verify_ed25519_encoded on a named backend, which must be available; `path`
// as for verify_ed25519_on (a key that does not decode still counts as the
// path chosen).
[[nodiscard]] bool verify_ed25519_encoded_on(Backend backend, std::span<const std::uint8_t, 32> key,
                                             std::span<const std::uint8_t> message, const Ed25519Sig& sig,
                                             CheckPath* path = nullptr, const PinnedKey* pinned = nullptr);

// pinned_sum (pinned.hpp) on a named backend, which must be available.
[[nodiscard]] ProjectivePoint pinned_sum_on(Backend backend, const PinnedKey& key, const PinnedDigits& a,
                                            const PinnedDigits& b);

// The last steps of a verification with the challenge k and its split given,
// for s < L: a split that fails its guard takes the full-length path.
[[nodiscard]] bool verify_split_on(Backend backend, const Point& a, const Ed25519Sig& sig, const ScalarBytes& k,
                                   const ScalarSplit& split, CheckPath* path = nullptr);

// The four digit strings of the half-length check for a sound split and
// ss = c1 s mod L, in the form `backend` takes them: a for A and r for R with
// window 5; lo and hi for B and B' with BASE_WINDOW (10), or on the IFMA
// backend with sc_digits_on_slots_two, moved onto bits where the other side
// adds anyway (each bit there costs one vector addition for both sides).
struct SplitDigits {
  SignedDigits a, r, lo, hi;
};
[[nodiscard]] SplitDigits split_digits_on(Backend backend, const ScalarSplit& split, const ScalarWords& ss);

// Whether [c0]A + [c1]R - [c1 s mod L]B is the neutral element, for a sound split.
[[nodiscard]] bool split_check(Backend backend, const Point& a, const Point& r, const ScalarSplit& split,
                               const ScalarBytes& s);

}  // namespace vorn::ed25519
