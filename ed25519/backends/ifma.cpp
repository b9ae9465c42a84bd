// AVX-512 IFMA backend: one 512-bit vector per limb holds the same limb of
// eight field elements, the four coordinates (X, Y, Z, T) of one point in
// each 256-bit half. Every shuffle stays within a half, so the two points
// are independent and step together: a 512-bit vpmadd52 costs what a 256-bit
// one does on the cores this is for, so the second point comes free. The
// addition and doubling formulas are the a = -1 extended ones, arranged so
// that each ends in a single product of four lanes per point
// (E, G, F, E) * (F, H, G, H) = (X3, Y3, Z3, T3).
//
// Limbs are radix 2^51 kept below 2^52: vpmadd52{lo,hi}uq read only the low
// 52 bits of each factor, so every input of a product must be below 2^52.
// Products are left uncarried (limbs < 2^60.4): what follows each is a sum or
// difference, with 2^11 p added before subtracting, that stays below 2^63 and
// is carried once, in parallel, right before it feeds the next product.
//
// Everything here sits in an anonymous namespace, built for AVX-512 alone;
// only the functions of ifma.hpp are visible, and they take plain limbs.
// With VORN_ED25519_IFMA_EMULATED the same code is built on a portable
// emulation of the intrinsics, for tests on CPUs without AVX-512.
#include "ed25519/backends/ifma.hpp"

#ifdef VORN_ED25519_IFMA_EMULATED
#include "ed25519/tests/ifma_emulation.hpp"
#else
#include <immintrin.h>
#endif

#include "ed25519/group/base_table.hpp"
#include "ed25519/group/pinned.hpp"

namespace vorn::ed25519::ifma {
#ifdef VORN_ED25519_IFMA_EMULATED
using namespace emulation;
#endif
namespace {

struct F8 {
  __m512i l[5];
};

#define ALWAYS_INLINE inline __attribute__((always_inline))

constexpr std::uint64_t MASK51 = (std::uint64_t{1} << 51) - 1;

// 2^11 p in radix 2^51: added before subtracting a value whose limbs are below
// 2^62 - 2^16 (any uncarried product), it keeps every limb positive.
constexpr std::uint64_t BIG_P[5] = {(std::uint64_t{1} << 62) - (19 << 11), (std::uint64_t{1} << 62) - (1 << 11),
                                    (std::uint64_t{1} << 62) - (1 << 11), (std::uint64_t{1} << 62) - (1 << 11),
                                    (std::uint64_t{1} << 62) - (1 << 11)};

ALWAYS_INLINE __m512i splat(std::uint64_t x) { return _mm512_set1_epi64(static_cast<long long>(x)); }

// Lane selectors for vpermq: lane i of each half takes lane s_i of that half.
constexpr int sel(int s0, int s1, int s2, int s3) { return s0 | (s1 << 2) | (s2 << 4) | (s3 << 6); }

// A mask of the four lanes of a point, for both halves or one per half.
constexpr __mmask8 both(int lanes) { return static_cast<__mmask8>(lanes | (lanes << 4)); }
constexpr __mmask8 halves(int lower, int upper) { return static_cast<__mmask8>(lower | (upper << 4)); }
constexpr __mmask8 UPPER = halves(0, 0b1111);

// The selector is a template argument so that it is a constant expression
// unoptimised too, where the intrinsics are macros that want an immediate.
template <int S>
ALWAYS_INLINE __m512i perm(__m512i x) {
  return _mm512_permutex_epi64(x, S);
}

// perm, with the lanes outside `keep` zeroed.
template <int S>
ALWAYS_INLINE __m512i perm_keep(__mmask8 keep, __m512i x) {
  return _mm512_maskz_permutex_epi64(keep, x, S);
}

// One round of carries, all limbs at once. Limbs < 2^63 in; out, limb 0 <
// 2^51 + 19 * 2^12 and the others < 2^51 + 2^12, and for limbs < 2^54 in,
// below 2^51 + 2^8. The carry out of limb 4 is below 2^12, so one vpmadd52luq
// adds 19 times it (2^255 = 19 mod p) exactly, in one step where shifts and
// adds would take three.
ALWAYS_INLINE F8 carry(const F8& a) {
  const __m512i mask = splat(MASK51);
  __m512i c[5];
  F8 r;
  for (int k = 0; k < 5; ++k) {
    c[k] = _mm512_srli_epi64(a.l[k], 51);
    r.l[k] = _mm512_and_si512(a.l[k], mask);
  }
  r.l[0] = _mm512_madd52lo_epu64(r.l[0], c[4], splat(19));
  for (int k = 1; k < 5; ++k) r.l[k] = _mm512_add_epi64(r.l[k], c[k - 1]);
  return r;
}

// Columns z0..z9 of a product, each < 2^56, folded with 2^255 = 19 and left
// uncarried: limbs < 20 * 2^56 < 2^60.4. Arranged as (z + t) + (2t + 16t),
// two additions after the first step rather than three. 2t is t + t: shifts
// and permutations share the busier pipes on Zen 5, additions do not, and
// that one change took 4 ticks off a point doubling there.
ALWAYS_INLINE F8 fold(const __m512i (&z)[10]) {
  F8 r;
  for (int k = 0; k < 5; ++k) {
    const __m512i t = z[k + 5];
    const __m512i t18 = _mm512_add_epi64(_mm512_add_epi64(t, t), _mm512_slli_epi64(t, 4));
    r.l[k] = _mm512_add_epi64(_mm512_add_epi64(z[k], t), t18);
  }
  return r;
}

// Limbs < 2^52 in. Each 104-bit partial product a_i b_j splits into lo (its
// low 52 bits, weight 2^(51(i+j))) and hi (weight 2^(51(i+j)+52), so twice a
// unit of the next column). A column sums at most 5 lo and 5 doubled hi: < 15 * 2^52.
// Each column's lo and hi are one chain of vpmadd52 each. Shorter chains
// (two per column, or every product alone and summed as a tree) measured
// slower: the 50 vpmadd52 at two a cycle and the extra additions bound a
// product more than its chains do, with both halves of the vector busy.
// Columns 1, 2, 7 and 8 have few products, so their lo chain can start from
// the doubled hi of the column below and still end before the middle
// columns' chains: one addition fewer each. With that and the high halves
// issued first, chained point additions took 65 ticks rather than 69 on Zen 5.
ALWAYS_INLINE F8 mul_uncarried(const F8& a, const F8& b) {
  constexpr auto serial = [](int k) { return k == 1 || k == 2 || k == 7 || k == 8; };
  __m512i lo[9], hi[9];
  for (int k = 0; k < 9; ++k) lo[k] = hi[k] = _mm512_setzero_si512();
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) hi[i + j] = _mm512_madd52hi_epu64(hi[i + j], a.l[i], b.l[j]);
  for (int k = 1; k < 9; ++k)
    if (serial(k)) lo[k] = _mm512_add_epi64(hi[k - 1], hi[k - 1]);
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) lo[i + j] = _mm512_madd52lo_epu64(lo[i + j], a.l[i], b.l[j]);
  __m512i z[10];
  z[0] = lo[0];
  for (int k = 1; k < 9; ++k) z[k] = serial(k) ? lo[k] : _mm512_add_epi64(lo[k], _mm512_add_epi64(hi[k - 1], hi[k - 1]));
  z[9] = _mm512_add_epi64(hi[8], hi[8]);
  return fold(z);
}

ALWAYS_INLINE F8 mul(const F8& a, const F8& b) { return carry(mul_uncarried(a, b)); }

// As mul(a, a) with the cross products made once, limbs < 2^52 in: a
// column is diagonal lo + 2 (cross lo + diagonal hi of the column below) + 4
// cross hi of the column below. An even column has a diagonal lo and no
// diagonal hi, an odd one the reverse, so a column counts at most
// 1 + 2 * 2 + 4 * 2 = 13 (even) or 2 * (2 + 1) + 4 * 2 = 14 (odd, as column 5:
// cross lo of (1,4) and (2,3), diagonal hi of (2,2), cross hi of (0,4) and
// (1,3)) units below 2^52: < 14 * 2^52 < 2^56, within what fold takes. The
// longest chain is three vpmadd52 (column 3 or 5 of the doubled terms); the
// 15 pairs of products at two a cycle take longer to issue than that. The
// diagonal's low half goes last, onto the doubled sum: it then needs neither
// a zeroed register nor an addition, which shortened the chain of squares of
// the square roots by a tenth on Zen 5.
ALWAYS_INLINE F8 square_uncarried(const F8& a) {
  __m512i two[10], four[10];
  for (int k = 0; k < 10; ++k) two[k] = four[k] = _mm512_setzero_si512();
  for (int i = 0; i < 5; ++i) {
    two[2 * i + 1] = _mm512_madd52hi_epu64(two[2 * i + 1], a.l[i], a.l[i]);
    for (int j = i + 1; j < 5; ++j) {
      two[i + j] = _mm512_madd52lo_epu64(two[i + j], a.l[i], a.l[j]);
      four[i + j + 1] = _mm512_madd52hi_epu64(four[i + j + 1], a.l[i], a.l[j]);
    }
  }
  __m512i z[10];
  for (int k = 0; k < 10; ++k) {
    const __m512i twice = _mm512_add_epi64(two[k], _mm512_add_epi64(four[k], four[k]));
    z[k] = _mm512_add_epi64(twice, twice);
    if (k % 2 == 0) z[k] = _mm512_madd52lo_epu64(z[k], a.l[k / 2], a.l[k / 2]);
  }
  return fold(z);
}

ALWAYS_INLINE F8 square(const F8& a) { return carry(square_uncarried(a)); }

// Swaps the two lanes of every 128-bit pair: a move within pairs is the
// cheaper shuffle (2 cycles against vpermq's 4 on the cores this is for).
ALWAYS_INLINE __m512i swap_pairs(__m512i x) { return _mm512_shuffle_epi32(x, _MM_PERM_BADC); }

// (Y - X, Y + X, Z, T), carried: the first factor of an addition. Limbs < 2^61
// in, so Y + X and Y - X + 2^11 p stay below 2^63. Made from (Y, X, T, Z) by
// two masked steps, the shuffle staying within pairs.
ALWAYS_INLINE F8 sum_difference(const F8& p) {
  F8 v;
  for (int k = 0; k < 5; ++k) {
    const __m512i swapped = swap_pairs(p.l[k]);  // (Y, X, T, Z)
    const __m512i sum = _mm512_mask_add_epi64(p.l[k], both(0b0010), p.l[k], swapped);
    v.l[k] = _mm512_mask_sub_epi64(sum, both(0b0001), _mm512_add_epi64(swapped, splat(BIG_P[k])), p.l[k]);
  }
  return carry(v);
}

// 2P, extended in and out (limbs < 2^61 in, < 2^60.4 out, uncarried). With
// A = X^2, B = Y^2, C = Z^2, S = (X + Y)^2 the a = -1 formulas give
// E = S - A - B, G = B - A, F = G - 2C, H = -A - B and 2P = (EF, GH, FG, EH).
// Those four are made once, in one vector (E, G, F, H) with 2^11 p in every
// lane, and carried once; the two factors (E, G, F, E) and (F, H, G, H) are
// then permutations of it. The squares are below 2^60.4 (20 * 2^56), so the
// most a lane subtracts, A + 2C, stays under every limb of 2^11 p (at least
// 2^62 - 19 * 2^11) and the largest lane, 2^11 p + S, below 2^63.
ALWAYS_INLINE F8 point_double(const F8& p) {
  F8 v;  // (X, Y, Z, X + Y)
  for (int k = 0; k < 5; ++k) {
    const __m512i xyzx = perm<sel(0, 1, 2, 0)>(p.l[k]);
    const __m512i y = perm_keep<sel(0, 0, 0, 1)>(both(0b1000), p.l[k]);
    v.l[k] = _mm512_add_epi64(xyzx, y);
  }
  const F8 sq = square_uncarried(carry(v));  // (A, B, C, S)
  F8 egfh;
  for (int k = 0; k < 5; ++k) {
    const __m512i s = sq.l[k];
    const __m512i s2c = _mm512_mask_add_epi64(s, both(0b0100), s, s);     // (A, B, 2C, S)
    const __m512i plus = perm_keep<sel(3, 1, 1, 0)>(both(0b0111), s);     // (S, B, B, 0)
    const __m512i minus = perm_keep<sel(1, 0, 2, 1)>(both(0b1101), s2c);  // (B, 0, 2C, B)
    const __m512i a = perm<sel(0, 0, 0, 0)>(s);
    egfh.l[k] = _mm512_add_epi64(_mm512_sub_epi64(splat(BIG_P[k]), a), _mm512_sub_epi64(plus, minus));
  }
  const F8 e = carry(egfh);
  F8 left, right;
  for (int k = 0; k < 5; ++k) {
    left.l[k] = perm<sel(0, 1, 2, 0)>(e.l[k]);   // (E, G, F, E)
    right.l[k] = perm<sel(2, 3, 1, 3)>(e.l[k]);  // (F, H, G, H)
  }
  return mul_uncarried(left, right);
}

// P + Q or P - Q for Q cached as (Y - X, Y + X, 2Z, 2dT) (limbs < 2^52), P
// with limbs < 2^61; out uncarried. The product gives (A, B, D, C) =
// ((Y1 - X1)(Y2 - X2), (Y1 + X1)(Y2 + X2), 2 Z1 Z2, 2d T1 T2), then E = B - A,
// F = D - C, G = D + C, H = B + A. Negating Q swaps its first two lanes and
// the sign of C, which swaps F and G; each half has its own sign. The four
// are made once, in one vector, by adding to (A, B, D, C) its pairs swapped
// (subtracting in lanes 1 and 2), and carried once: (H, E, F, G) when adding,
// (H, E, G, F) when subtracting. The two factors are permutations of it.
// The products are below 2^60.4, so every lane stays positive and below 2^63.
struct Signs {
  bool lower_subtracts, upper_subtracts;
};

// Lane indices for vpermq, per half and sign: the factors (E, G, F, E) and (F, H, G, H).
struct alignas(64) FactorLanes {
  std::uint64_t left[8], right[8];
};
constexpr FactorLanes factor_lanes(bool lower_subtracts, bool upper_subtracts) {
  FactorLanes f{};
  constexpr std::uint64_t add_left[4] = {1, 3, 2, 1}, add_right[4] = {2, 0, 3, 0};
  constexpr std::uint64_t sub_left[4] = {1, 2, 3, 1}, sub_right[4] = {3, 0, 2, 0};
  for (int i = 0; i < 4; ++i) {
    f.left[i] = lower_subtracts ? sub_left[i] : add_left[i];
    f.right[i] = lower_subtracts ? sub_right[i] : add_right[i];
    f.left[4 + i] = 4 + (upper_subtracts ? sub_left[i] : add_left[i]);
    f.right[4 + i] = 4 + (upper_subtracts ? sub_right[i] : add_right[i]);
  }
  return f;
}
constexpr FactorLanes FACTOR_LANES[4] = {factor_lanes(false, false), factor_lanes(true, false),
                                         factor_lanes(false, true), factor_lanes(true, true)};

ALWAYS_INLINE F8 point_add(const F8& p, const F8& q, Signs signs) {
  const __mmask8 negated = halves(signs.lower_subtracts ? 0b0011 : 0, signs.upper_subtracts ? 0b0011 : 0);
  F8 qq;
  for (int k = 0; k < 5; ++k) qq.l[k] = _mm512_mask_blend_epi64(negated, q.l[k], swap_pairs(q.l[k]));
  const F8 m = mul_uncarried(sum_difference(p), qq);
  F8 hefg;
  for (int k = 0; k < 5; ++k) {
    const __m512i swapped = swap_pairs(m.l[k]);  // (B, A, C, D)
    hefg.l[k] = _mm512_mask_sub_epi64(_mm512_add_epi64(m.l[k], swapped), both(0b0110),
                                      _mm512_add_epi64(m.l[k], splat(BIG_P[k])), swapped);
  }
  const F8 e = carry(hefg);
  const FactorLanes& lanes = FACTOR_LANES[(signs.lower_subtracts ? 1 : 0) + (signs.upper_subtracts ? 2 : 0)];
  const __m512i left_lanes = _mm512_load_si512(lanes.left), right_lanes = _mm512_load_si512(lanes.right);
  F8 left, right;
  for (int k = 0; k < 5; ++k) {
    left.l[k] = _mm512_permutexvar_epi64(left_lanes, e.l[k]);
    right.l[k] = _mm512_permutexvar_epi64(right_lanes, e.l[k]);
  }
  return mul_uncarried(left, right);
}

constexpr Fe51 D2 = FieldTraits<Fe51>::D2;

// (Y - X, Y + X, 2Z, 2dT)
ALWAYS_INLINE F8 to_cached(const F8& p) {
  F8 factor;
  for (int k = 0; k < 5; ++k) {
    const long long one = k == 0 ? 1 : 0, two = k == 0 ? 2 : 0, d2 = static_cast<long long>(D2.v[k]);
    factor.l[k] = _mm512_set_epi64(d2, two, one, one, d2, two, one, one);
  }
  return mul(sum_difference(p), factor);
}

// The base tables in the same lane order, with Z = 1: every multiple of B
// up to BASE_DIGIT_MAX in the lower half of each entry, those of
// B' = [2^128]B in the upper; entry i holds the multiple i + 1.
struct alignas(64) LaneTable {
  std::uint64_t limbs[BASE_DIGIT_MAX][5][8];
};
constexpr LaneTable BASE_LANES = [] {
  using base_table_detail::affine_multiples;
  const auto lower = affine_multiples<BASE_DIGIT_MAX>(GE_BASE, false);
  const auto upper = affine_multiples<BASE_DIGIT_MAX>(base_table_detail::times_two_to_128(GE_BASE), false);
  LaneTable t{};
  for (int i = 0; i < BASE_DIGIT_MAX; ++i) {
    for (int half = 0; half < 2; ++half) {
      const AffineCachedPoint& e = half == 0 ? lower[i] : upper[i];
      const Fe51 yminusx = fe51_from_fe(e.YminusX), yplusx = fe51_from_fe(e.YplusX), t2d = fe51_from_fe(e.T2d);
      for (int k = 0; k < 5; ++k) {
        t.limbs[i][k][4 * half + 0] = yminusx.v[k];
        t.limbs[i][k][4 * half + 1] = yplusx.v[k];
        t.limbs[i][k][4 * half + 2] = k == 0 ? 2 : 0;
        t.limbs[i][k][4 * half + 3] = t2d.v[k];
      }
    }
  }
  return t;
}();

ALWAYS_INLINE F8 load_base(std::size_t index) {
  F8 r;
  for (int k = 0; k < 5; ++k) r.l[k] = _mm512_load_si512(BASE_LANES.limbs[index][k]);
  return r;
}

// The neutral element cached, (1, 1, 2, 0), in both halves.
ALWAYS_INLINE F8 cached_neutral() {
  F8 r;
  for (int k = 0; k < 5; ++k) r.l[k] = k == 0 ? _mm512_set_epi64(0, 2, 1, 1, 0, 2, 1, 1) : _mm512_setzero_si512();
  return r;
}

// p in the lower half, q in the upper.
ALWAYS_INLINE F8 load(const PointLimbs& p, const PointLimbs& q) {
  F8 r;
  for (int k = 0; k < 5; ++k) {
    const auto c = [k](const PointLimbs& point, int coordinate) { return static_cast<long long>(point[coordinate][k]); };
    r.l[k] = _mm512_set_epi64(c(q, 3), c(q, 2), c(q, 1), c(q, 0), c(p, 3), c(p, 2), c(p, 1), c(p, 0));
  }
  return r;
}

ALWAYS_INLINE F8 load(const PointLimbs& p) { return load(p, p); }

ALWAYS_INLINE void store(const F8& a, PointLimbs& lower, PointLimbs& upper) {
  alignas(64) std::uint64_t lanes[5][8];
  for (int k = 0; k < 5; ++k) _mm512_store_si512(lanes[k], a.l[k]);
  for (int c = 0; c < 4; ++c)
    for (int k = 0; k < 5; ++k) {
      lower[c][k] = lanes[k][c];
      upper[c][k] = lanes[k][4 + c];
    }
}

ALWAYS_INLINE void store(const F8& a, PointLimbs& lower) {
  PointLimbs upper;
  store(a, lower, upper);
}

constexpr int P_MULTIPLES = 1 << (P_WINDOW - 2);

// A digit one side adds at one bit: of the odd multiples built per call (P
// in the lower half, Q in the upper) or of the base table.
struct Addend {
  int value;
  bool base;
};

ALWAYS_INLINE F8 addend(const Addend& digit, const F8 (&odd)[P_MULTIPLES]) {
  if (digit.value == 0) return cached_neutral();
  const int size = digit.value > 0 ? digit.value : -digit.value;
  return digit.base ? load_base(static_cast<std::size_t>(size - 1)) : odd[size / 2];
}

// Lower half [a]P + [c]B, upper half [b]Q + [d]B' (negated with
// `negate_upper`), carried (limbs < 2^52):
// one doubling per bit for both, then as many additions as the half with
// more nonzero digits at that bit needs; the other adds the neutral element.
// Aligned, so that the loop's speed does not depend on where the linker puts
// it: at offsets 16 and 48 of a line it took 13.4k and 13.1k cycles, aligned 13.05k.
[[gnu::aligned(64)]] F8 two_sides(const std::int8_t a[256], const F8& pq, const std::int8_t b[256],
                                  const std::int8_t c[256], const std::int8_t d[256], bool negate_upper) {
  F8 odd[P_MULTIPLES];  // P, 3P, 5P, ... and the same of Q, cached
  odd[0] = to_cached(pq);
  const F8 two = to_cached(point_double(pq));
  F8 multiple = pq;
  for (int i = 1; i < P_MULTIPLES; ++i) {
    multiple = point_add(multiple, two, {false, false});
    odd[i] = to_cached(multiple);
  }

  int i = 255;
  while (i >= 0 && a[i] == 0 && b[i] == 0 && c[i] == 0 && d[i] == 0) --i;

  F8 r;  // (0, 1, 1, 0) in both halves
  for (int k = 0; k < 5; ++k) r.l[k] = k == 0 ? _mm512_set_epi64(0, 1, 1, 0, 0, 1, 1, 0) : _mm512_setzero_si512();
  for (; i >= 0; --i) {
    r = point_double(r);
    Addend lower[2], upper[2];
    int n_lower = 0, n_upper = 0;
    if (a[i] != 0) lower[n_lower++] = {a[i], false};
    if (c[i] != 0) lower[n_lower++] = {c[i], true};
    if (b[i] != 0) upper[n_upper++] = {negate_upper ? -b[i] : b[i], false};
    if (d[i] != 0) upper[n_upper++] = {negate_upper ? -d[i] : d[i], true};
    for (int j = 0; j < n_lower || j < n_upper; ++j) {
      const Addend lo = j < n_lower ? lower[j] : Addend{0, false};
      const Addend hi = j < n_upper ? upper[j] : Addend{0, false};
      const F8 from_lo = addend(lo, odd), from_hi = addend(hi, odd);
      F8 q;
      for (int k = 0; k < 5; ++k) q.l[k] = _mm512_mask_blend_epi64(UPPER, from_lo.l[k], from_hi.l[k]);
      r = point_add(r, q, {lo.value < 0, hi.value < 0});
    }
  }
  return carry(r);
}

constexpr std::int8_t NO_DIGITS[256] = {};

// The pinned tables' entry for a zero digit: the neutral element, (y + x, y - x, 2dxy) = (1, 1, 0).
constexpr std::uint64_t NEUTRAL_ENTRY[PINNED_ENTRY_WORDS] = {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};

struct alignas(64) PinnedLanes {
  std::uint64_t words[4][8];  // for word j: where the lanes (Y - X, Y + X, 0, 2dT) of each half find it
  std::uint64_t two_z[8];
};
constexpr PinnedLanes PINNED_LANES = [] {
  PinnedLanes t{};
  for (int j = 0; j < 4; ++j) {
    // Of the entries' first eight words (y + x, then y - x), the lower's as
    // 0-7 and the upper's as 8-15; of their last four (2dxy), the same, and
    // 4 (a zero lane of the masked load) for the Z lanes.
    const std::uint64_t lanes[8] = {std::uint64_t(4 + j), std::uint64_t(j), 4, std::uint64_t(j),
                                    std::uint64_t(12 + j), std::uint64_t(8 + j), 4, std::uint64_t(8 + j)};
    for (int i = 0; i < 8; ++i) t.words[j][i] = lanes[i];
  }
  for (int i = 0; i < 8; ++i) t.two_z[i] = i % 4 == 2 ? 2 : 0;
  return t;
}();

// Two entries as one cached addend, (Y - X, Y + X, 2Z, 2dT) with Z = 1, the
// lower's in the lower half: the canonical words moved into lanes, then cut
// into 51-bit limbs (each below 2^51, as the values are below p).
ALWAYS_INLINE F8 load_pinned(const std::uint64_t* lower, const std::uint64_t* upper) {
  const __m512i sums_lo = _mm512_loadu_si512(lower), sums_hi = _mm512_loadu_si512(upper);
  const __m512i t_lo = _mm512_maskz_loadu_epi64(0x0f, lower + 8), t_hi = _mm512_maskz_loadu_epi64(0x0f, upper + 8);
  __m512i w[4];
  for (int j = 0; j < 4; ++j) {
    const __m512i lanes = _mm512_load_si512(PINNED_LANES.words[j]);
    w[j] = _mm512_mask_blend_epi64(both(0b1100), _mm512_permutex2var_epi64(sums_lo, lanes, sums_hi),
                                   _mm512_permutex2var_epi64(t_lo, lanes, t_hi));
  }
  const __m512i mask = splat(MASK51);
  F8 r;
  r.l[0] = _mm512_add_epi64(_mm512_and_si512(w[0], mask), _mm512_load_si512(PINNED_LANES.two_z));
  r.l[1] = _mm512_and_si512(_mm512_add_epi64(_mm512_srli_epi64(w[0], 51), _mm512_slli_epi64(w[1], 13)), mask);
  r.l[2] = _mm512_and_si512(_mm512_add_epi64(_mm512_srli_epi64(w[1], 38), _mm512_slli_epi64(w[2], 26)), mask);
  r.l[3] = _mm512_and_si512(_mm512_add_epi64(_mm512_srli_epi64(w[2], 25), _mm512_slli_epi64(w[3], 39)), mask);
  r.l[4] = _mm512_srli_epi64(w[3], 12);
  return r;
}

ALWAYS_INLINE const std::uint64_t* pinned_entry_at(const std::uint64_t* table, int position, int digit) {
  if (digit == 0) return NEUTRAL_ENTRY;
  const int magnitude = digit < 0 ? -digit : digit;
  return table + (std::size_t(position) * PINNED_PER_POSITION + std::size_t(magnitude - 1)) * PINNED_ENTRY_WORDS;
}

// The loop reads its digits as bytes, which every string it takes fits (at
// most 128 in size, and +128 never stored): aligned as it is, it took 14.3k
// cycles on 16-bit strings, 13.05k on bytes. The narrowing is a few vector
// instructions.
struct DigitBytes {
  std::int8_t v[256];
};
ALWAYS_INLINE DigitBytes narrowed(const Digit digits[256]) {
  DigitBytes out;
  for (int i = 0; i < 256; ++i) out.v[i] = static_cast<std::int8_t>(digits[i]);
  return out;
}

// a^(2^n); out of line, as the chain below calls it with many n.
F8 square_n(F8 a, int n) {
  for (int i = 0; i < n; ++i) a = square(a);
  return a;
}

// a^((p - 5) / 8) = a^(2^252 - 3) in every lane, by fe_pow22523's chain.
F8 pow22523(const F8& a) {
  const F8 a2 = square(a);
  const F8 a9 = mul(square_n(a2, 2), a);
  const F8 a11 = mul(a9, a2);
  const F8 e5 = mul(square(a11), a9);             // 2^5 - 1
  const F8 e10 = mul(square_n(e5, 5), e5);        // 2^10 - 1
  const F8 e20 = mul(square_n(e10, 10), e10);     // 2^20 - 1
  const F8 e40 = mul(square_n(e20, 20), e20);     // 2^40 - 1
  const F8 e50 = mul(square_n(e40, 10), e10);     // 2^50 - 1
  const F8 e100 = mul(square_n(e50, 50), e50);    // 2^100 - 1
  const F8 e200 = mul(square_n(e100, 100), e100);  // 2^200 - 1
  const F8 e250 = mul(square_n(e200, 50), e50);   // 2^250 - 1
  return mul(square_n(e250, 2), a);
}

// The two elements in lane 0 of each half, the other lanes zero.
ALWAYS_INLINE F8 load_pair(const Limbs& first, const Limbs& second) {
  F8 r;
  for (int k = 0; k < 5; ++k) {
    const auto f = static_cast<long long>(first[k]), s = static_cast<long long>(second[k]);
    r.l[k] = _mm512_set_epi64(0, 0, 0, s, 0, 0, 0, f);
  }
  return r;
}

ALWAYS_INLINE void store_pair(const F8& a, Limbs& first, Limbs& second) {
  alignas(64) std::uint64_t lanes[5][8];
  for (int k = 0; k < 5; ++k) _mm512_store_si512(lanes[k], a.l[k]);
  for (int k = 0; k < 5; ++k) {
    first[k] = lanes[k][0];
    second[k] = lanes[k][4];
  }
}

}  // namespace

void double_scalarmult_vartime(const Digit a_digits[256], const PointLimbs& p, const Digit b_digits[256],
                               PointLimbs& out) {
  const DigitBytes a = narrowed(a_digits), b = narrowed(b_digits);
  store(two_sides(a.v, load(p), NO_DIGITS, b.v, NO_DIGITS, false), out);
}

void split_sides_vartime(const Digit a_digits[256], const PointLimbs& p, const Digit b_digits[256],
                         const PointLimbs& q, const Digit c_digits[256], const Digit d_digits[256],
                         PointLimbs& lower, PointLimbs& upper) {
  const DigitBytes a = narrowed(a_digits), b = narrowed(b_digits), c = narrowed(c_digits), d = narrowed(d_digits);
  // The upper side is negated through its digits, as ints: -(-128) is no int8_t.
  store(two_sides(a.v, load(p, q), b.v, c.v, d.v, true), lower, upper);
}

void pinned_sides(const std::int8_t* a, const std::uint64_t* neg_a, const std::int8_t* b, const std::uint64_t* base,
                  PointLimbs& lower, PointLimbs& upper) {
  F8 r;  // (0, 1, 1, 0) in both halves
  for (int k = 0; k < 5; ++k) r.l[k] = k == 0 ? _mm512_set_epi64(0, 1, 1, 0, 0, 1, 1, 0) : _mm512_setzero_si512();
  for (int i = 0; i < PINNED_POSITIONS; ++i) {
    if (a[i] == 0 && b[i] == 0) continue;
    r = point_add(r, load_pinned(pinned_entry_at(neg_a, i, a[i]), pinned_entry_at(base, i, b[i])),
                  {a[i] < 0, b[i] < 0});
  }
  store(carry(r), lower, upper);
}

void sqrt_ratio_candidates(const Limbs (&u)[2], const Limbs (&v)[2], Limbs (&x)[2], Limbs (&vxx)[2]) {
  const F8 uu = load_pair(u[0], u[1]), vv = load_pair(v[0], v[1]);
  const F8 v3 = mul(square(vv), vv);
  const F8 uv7 = mul(uu, mul(square(v3), vv));
  const F8 root = mul(mul(uu, v3), pow22523(uv7));
  store_pair(root, x[0], x[1]);
  store_pair(mul(vv, square(root)), vxx[0], vxx[1]);
}

void pow22523_lanes(const PointLimbs& a, PointLimbs& out) { store(pow22523(load(a)), out); }

void chained_doublings(const PointLimbs& p, int n, PointLimbs& out) {
  F8 r = load(p);
  for (int i = 0; i < n; ++i) r = point_double(r);
  store(carry(r), out);
}

void chained_additions(const PointLimbs& p, const PointLimbs& q, int n, PointLimbs& out) {
  const F8 cached = to_cached(load(q));
  F8 r = load(p);
  for (int i = 0; i < n; ++i) r = point_add(r, cached, {false, false});
  store(carry(r), out);
}

void mul_lanes(const PointLimbs& a, const PointLimbs& b, PointLimbs& out) { store(mul(load(a), load(b)), out); }

void square_lanes(const PointLimbs& a, PointLimbs& out) { store(carry(square_uncarried(load(a))), out); }

void double_point(const PointLimbs& p, PointLimbs& out) { store(carry(point_double(load(p))), out); }

void add_point(const PointLimbs& p, const PointLimbs& q, bool subtract, PointLimbs& out) {
  store(carry(point_add(load(p), to_cached(load(q)), {subtract, subtract})), out);
}

}  // namespace vorn::ed25519::ifma
