// A portable stand-in for exactly the AVX-512 F and IFMA intrinsics ifma.cpp
// uses, so that file can be built a second time (VORN_ED25519_IFMA_EMULATED)
// and tested on CPUs without AVX-512. Lane i of a vector is lane[i], as in
// memory; each function follows Intel's description of its instruction.
// Loads and stores abort on a pointer the instruction would fault on.
#pragma once

#include <cstdint>
#include <cstdlib>

namespace vorn::ed25519::ifma::emulation {

// The intrinsics' own type names, so ifma.cpp reads the same either way.
struct __m512i {
  std::uint64_t lane[8];
};
using __mmask8 = std::uint8_t;

__extension__ using Wide = unsigned __int128;

inline constexpr std::uint64_t LOW52 = (std::uint64_t{1} << 52) - 1;

template <typename F>
inline __m512i each_lane(F f) {
  __m512i r;
  for (int i = 0; i < 8; ++i) r.lane[i] = f(i);
  return r;
}

inline bool bit(__mmask8 k, int i) { return ((k >> i) & 1) != 0; }

inline __m512i _mm512_setzero_si512() { return each_lane([](int) { return std::uint64_t{0}; }); }

inline __m512i _mm512_set1_epi64(long long x) {
  return each_lane([x](int) { return static_cast<std::uint64_t>(x); });
}

// Arguments from the highest lane down.
inline __m512i _mm512_set_epi64(long long e7, long long e6, long long e5, long long e4, long long e3, long long e2,
                                long long e1, long long e0) {
  const long long e[8] = {e0, e1, e2, e3, e4, e5, e6, e7};
  return each_lane([&e](int i) { return static_cast<std::uint64_t>(e[i]); });
}

inline __m512i _mm512_load_si512(const void* p) {
  if (reinterpret_cast<std::uintptr_t>(p) % 64 != 0) std::abort();  // vmovdqa64 faults
  __m512i r;
  for (int i = 0; i < 8; ++i) r.lane[i] = static_cast<const std::uint64_t*>(p)[i];
  return r;
}

// vmovdqu64: any address.
inline __m512i _mm512_loadu_si512(const void* p) {
  __m512i r;
  for (int i = 0; i < 8; ++i) r.lane[i] = static_cast<const std::uint64_t*>(p)[i];
  return r;
}

// Lanes outside k are zero and not read (their memory may not exist).
inline __m512i _mm512_maskz_loadu_epi64(__mmask8 k, const void* p) {
  return each_lane([&](int i) { return bit(k, i) ? static_cast<const std::uint64_t*>(p)[i] : std::uint64_t{0}; });
}

inline void _mm512_store_si512(void* p, __m512i a) {
  if (reinterpret_cast<std::uintptr_t>(p) % 64 != 0) std::abort();
  for (int i = 0; i < 8; ++i) static_cast<std::uint64_t*>(p)[i] = a.lane[i];
}

inline __m512i _mm512_add_epi64(__m512i a, __m512i b) {
  return each_lane([&](int i) { return a.lane[i] + b.lane[i]; });
}

inline __m512i _mm512_sub_epi64(__m512i a, __m512i b) {
  return each_lane([&](int i) { return a.lane[i] - b.lane[i]; });
}

inline __m512i _mm512_and_si512(__m512i a, __m512i b) {
  return each_lane([&](int i) { return a.lane[i] & b.lane[i]; });
}

// Counts above 63 clear the lane.
inline __m512i _mm512_srli_epi64(__m512i a, unsigned int count) {
  return each_lane([&](int i) { return count > 63 ? 0 : a.lane[i] >> count; });
}

inline __m512i _mm512_slli_epi64(__m512i a, unsigned int count) {
  return each_lane([&](int i) { return count > 63 ? 0 : a.lane[i] << count; });
}

// Lane i: a + the low (lo) or high (hi) 52 bits of the 104-bit product of the
// low 52 bits of b and c, modulo 2^64.
inline __m512i _mm512_madd52lo_epu64(__m512i a, __m512i b, __m512i c) {
  return each_lane([&](int i) {
    const Wide product = Wide{b.lane[i] & LOW52} * (c.lane[i] & LOW52);
    return a.lane[i] + (static_cast<std::uint64_t>(product) & LOW52);
  });
}

inline __m512i _mm512_madd52hi_epu64(__m512i a, __m512i b, __m512i c) {
  return each_lane([&](int i) {
    const Wide product = Wide{b.lane[i] & LOW52} * (c.lane[i] & LOW52);
    return a.lane[i] + static_cast<std::uint64_t>(product >> 52);
  });
}

// Lane i: b where bit i of k is set, else a.
inline __m512i _mm512_mask_blend_epi64(__mmask8 k, __m512i a, __m512i b) {
  return each_lane([&](int i) { return bit(k, i) ? b.lane[i] : a.lane[i]; });
}

// Lane i: a + b where bit i of k is set, else src.
inline __m512i _mm512_mask_add_epi64(__m512i src, __mmask8 k, __m512i a, __m512i b) {
  return each_lane([&](int i) { return bit(k, i) ? a.lane[i] + b.lane[i] : src.lane[i]; });
}

// Lane i: a - b where bit i of k is set, else src.
inline __m512i _mm512_mask_sub_epi64(__m512i src, __mmask8 k, __m512i a, __m512i b) {
  return each_lane([&](int i) { return bit(k, i) ? a.lane[i] - b.lane[i] : src.lane[i]; });
}

// Within each 256-bit half: lane j takes lane (imm >> 2j) & 3 of the same half.
inline __m512i _mm512_permutex_epi64(__m512i a, int imm) {
  return each_lane([&](int i) { return a.lane[(i & 4) + ((imm >> (2 * (i & 3))) & 3)]; });
}

// The same, with lanes whose bit of k is clear zeroed.
inline __m512i _mm512_maskz_permutex_epi64(__mmask8 k, __m512i a, int imm) {
  const __m512i p = _mm512_permutex_epi64(a, imm);
  return each_lane([&](int i) { return bit(k, i) ? p.lane[i] : 0; });
}

// Lane i: lane idx[i] mod 8 of a.
inline __m512i _mm512_permutexvar_epi64(__m512i idx, __m512i a) {
  return each_lane([&](int i) { return a.lane[idx.lane[i] & 7]; });
}

// Lane i takes lane idx & 7 of a, or of b where bit 3 of idx is set.
inline __m512i _mm512_permutex2var_epi64(__m512i a, __m512i idx, __m512i b) {
  return each_lane([&](int i) { return (idx.lane[i] & 8) != 0 ? b.lane[idx.lane[i] & 7] : a.lane[idx.lane[i] & 7]; });
}

// vpshufd's selector; only the pattern ifma.cpp uses is named.
enum _MM_PERM_ENUM { _MM_PERM_BADC = 0x4E };

// Within each 128-bit pair, 32-bit word j takes word (imm >> 2j) & 3 of the same pair.
inline __m512i _mm512_shuffle_epi32(__m512i a, _MM_PERM_ENUM imm) {
  const auto word = [&](int w) {
    return static_cast<std::uint32_t>(a.lane[w / 2] >> (32 * (w % 2)));
  };
  return each_lane([&](int i) {
    const int pair = i & ~1;
    std::uint64_t r = 0;
    for (int half = 0; half < 2; ++half) {
      const int j = 2 * (i & 1) + half;
      r |= std::uint64_t{word(2 * pair + ((imm >> (2 * j)) & 3))} << (32 * half);
    }
    return r;
  });
}

}  // namespace vorn::ed25519::ifma::emulation
