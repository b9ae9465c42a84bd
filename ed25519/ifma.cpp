// AVX-512 IFMA backend: one 256-bit vector per limb holds the same limb of
// four field elements, so the four coordinates of a point (X, Y, Z, T) are
// multiplied in one go. The addition and doubling formulas are the a = -1
// extended ones, arranged so that each ends in a single four-lane product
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
#include "ed25519/ifma.hpp"

#include <immintrin.h>

#include "ed25519/base_table.hpp"

namespace vorn::ed25519::ifma {
namespace {

struct F4 {
  __m256i l[5];
};

#define ALWAYS_INLINE inline __attribute__((always_inline))

constexpr std::uint64_t MASK51 = (std::uint64_t{1} << 51) - 1;

// 2^11 p in radix 2^51: added before subtracting a value whose limbs are below
// 2^62 - 2^16 (any uncarried product), it keeps every limb positive.
constexpr std::uint64_t BIG_P[5] = {(std::uint64_t{1} << 62) - (19 << 11), (std::uint64_t{1} << 62) - (1 << 11),
                                    (std::uint64_t{1} << 62) - (1 << 11), (std::uint64_t{1} << 62) - (1 << 11),
                                    (std::uint64_t{1} << 62) - (1 << 11)};

ALWAYS_INLINE __m256i splat(std::uint64_t x) { return _mm256_set1_epi64x(static_cast<long long>(x)); }

// Lane selectors for vpermq: lane i of the result takes lane s_i.
constexpr int sel(int s0, int s1, int s2, int s3) { return s0 | (s1 << 2) | (s2 << 4) | (s3 << 6); }

template <int S>
ALWAYS_INLINE __m256i perm(__m256i x) {
  return _mm256_permute4x64_epi64(x, S);
}

// One round of carries, all limbs at once. Limbs < 2^63 in; out, limb 0 <
// 2^51 + 19 * 2^12 and the others < 2^51 + 2^12, and for limbs < 2^54 in,
// below 2^51 + 2^8.
ALWAYS_INLINE F4 carry(const F4& a) {
  const __m256i mask = splat(MASK51);
  __m256i c[5];
  F4 r;
  for (int k = 0; k < 5; ++k) {
    c[k] = _mm256_srli_epi64(a.l[k], 51);
    r.l[k] = _mm256_and_si256(a.l[k], mask);
  }
  // 2^255 = 19 (mod p); shifts and adds are quicker than a multiplication here.
  const __m256i c19 = _mm256_add_epi64(_mm256_add_epi64(c[4], _mm256_slli_epi64(c[4], 1)), _mm256_slli_epi64(c[4], 4));
  r.l[0] = _mm256_add_epi64(r.l[0], c19);
  for (int k = 1; k < 5; ++k) r.l[k] = _mm256_add_epi64(r.l[k], c[k - 1]);
  return r;
}

// Columns z0..z9 of a product, each < 2^56, folded with 2^255 = 19 and left
// uncarried: limbs < 20 * 2^56 < 2^60.4.
ALWAYS_INLINE F4 fold(const __m256i (&z)[10]) {
  F4 r;
  for (int k = 0; k < 5; ++k) {
    const __m256i t = z[k + 5];
    const __m256i t19 = _mm256_add_epi64(_mm256_add_epi64(t, _mm256_slli_epi64(t, 1)), _mm256_slli_epi64(t, 4));
    r.l[k] = _mm256_add_epi64(z[k], t19);
  }
  return r;
}

// Limbs < 2^52 in. Each 104-bit partial product a_i b_j splits into lo (its
// low 52 bits, weight 2^(51(i+j))) and hi (weight 2^(51(i+j)+52), so twice a
// unit of the next column). A column sums at most 5 lo and 5 doubled hi: < 15 * 2^52.
// Each column is built in two chains (even and odd i) to halve the latency.
ALWAYS_INLINE F4 mul_uncarried(const F4& a, const F4& b) {
  __m256i lo[9], hi[9];
  for (int k = 0; k < 9; ++k) lo[k] = hi[k] = _mm256_setzero_si256();
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) {
      lo[i + j] = _mm256_madd52lo_epu64(lo[i + j], a.l[i], b.l[j]);
      hi[i + j] = _mm256_madd52hi_epu64(hi[i + j], a.l[i], b.l[j]);
    }
  }
  __m256i z[10];
  z[0] = lo[0];
  for (int k = 1; k < 9; ++k) z[k] = _mm256_add_epi64(lo[k], _mm256_add_epi64(hi[k - 1], hi[k - 1]));
  z[9] = _mm256_add_epi64(hi[8], hi[8]);
  return fold(z);
}

ALWAYS_INLINE F4 mul(const F4& a, const F4& b) { return carry(mul_uncarried(a, b)); }

// As mul(a, a) with the cross products made once: a column is
// diagonal lo + 2 (cross lo + diagonal hi of the column below) + 4 cross hi of the column below.
ALWAYS_INLINE F4 square_uncarried(const F4& a) {
  __m256i one[10], two[10], four[10];
  for (int k = 0; k < 10; ++k) one[k] = two[k] = four[k] = _mm256_setzero_si256();
  for (int i = 0; i < 5; ++i) {
    one[2 * i] = _mm256_madd52lo_epu64(one[2 * i], a.l[i], a.l[i]);
    two[2 * i + 1] = _mm256_madd52hi_epu64(two[2 * i + 1], a.l[i], a.l[i]);
    for (int j = i + 1; j < 5; ++j) {
      two[i + j] = _mm256_madd52lo_epu64(two[i + j], a.l[i], a.l[j]);
      four[i + j + 1] = _mm256_madd52hi_epu64(four[i + j + 1], a.l[i], a.l[j]);
    }
  }
  __m256i z[10];
  for (int k = 0; k < 10; ++k) {
    const __m256i twice = _mm256_add_epi64(two[k], _mm256_add_epi64(four[k], four[k]));
    z[k] = _mm256_add_epi64(one[k], _mm256_add_epi64(twice, twice));
  }
  return fold(z);
}

// (Y - X, Y + X, Z, T), carried: the first factor of an addition. Limbs < 2^61 in.
ALWAYS_INLINE F4 sum_difference(const F4& p) {
  F4 v;
  for (int k = 0; k < 5; ++k) {
    const __m256i y = perm<sel(1, 1, 2, 3)>(p.l[k]);
    const __m256i x = perm<sel(0, 0, 0, 0)>(p.l[k]);
    const __m256i difference = _mm256_sub_epi64(_mm256_add_epi64(y, splat(BIG_P[k])), x);
    const __m256i sum = _mm256_add_epi64(y, x);
    v.l[k] = _mm256_mask_blend_epi64(0b0010, _mm256_mask_blend_epi64(0b0001, y, difference), sum);
  }
  return carry(v);
}

// 2P, extended in and out (limbs < 2^61 in, < 2^60.4 out, uncarried). With
// A = X^2, B = Y^2, C = Z^2, S = (X + Y)^2 the formulas give E = S - A - B,
// G = B - A, F = G - 2C, H = -A - B; F and H are used negated, which negates
// all four outputs and so leaves the point as it is. The two factors
// (E, G, F, E) and (F, H, G, H) are built straight from the squares.
ALWAYS_INLINE F4 point_double(const F4& p) {
  F4 v;  // (X, Y, Z, X + Y)
  for (int k = 0; k < 5; ++k) {
    const __m256i xyzx = perm<sel(0, 1, 2, 0)>(p.l[k]);
    const __m256i y = _mm256_maskz_permutex_epi64(0b1000, p.l[k], sel(0, 0, 0, 1));
    v.l[k] = _mm256_add_epi64(xyzx, y);
  }
  const F4 s = square_uncarried(carry(v));  // (A, B, C, S)
  F4 left, right;
  for (int k = 0; k < 5; ++k) {
    const __m256i a = perm<sel(0, 0, 0, 0)>(s.l[k]);
    const __m256i b = perm<sel(1, 1, 1, 1)>(s.l[k]);
    const __m256i c2 = _mm256_slli_epi64(perm<sel(2, 2, 2, 2)>(s.l[k]), 1);
    const __m256i big_p = splat(BIG_P[k]);
    const __m256i sum = _mm256_add_epi64(a, b);                              // -H = A + B
    const __m256i diff = _mm256_sub_epi64(_mm256_add_epi64(b, big_p), a);   // G = B - A
    const __m256i e = _mm256_sub_epi64(_mm256_add_epi64(perm<sel(3, 3, 3, 3)>(s.l[k]), big_p), sum);
    const __m256i f = _mm256_sub_epi64(_mm256_add_epi64(_mm256_add_epi64(c2, a), big_p), b);  // -F = 2C - G
    left.l[k] = _mm256_mask_blend_epi64(0b0100, _mm256_mask_blend_epi64(0b0010, e, diff), f);
    right.l[k] = _mm256_mask_blend_epi64(0b1010, _mm256_mask_blend_epi64(0b0100, f, diff), sum);
  }
  return mul_uncarried(carry(left), carry(right));
}

// P + Q or P - Q for Q cached as (Y - X, Y + X, 2Z, 2dT) (limbs < 2^52), P
// with limbs < 2^61; out uncarried. The product gives (A, B, D, C) =
// ((Y1 - X1)(Y2 - X2), (Y1 + X1)(Y2 + X2), 2 Z1 Z2, 2d T1 T2), then E = B - A,
// F = D - C, G = D + C, H = B + A. Negating Q swaps its first two lanes and
// the sign of C, which swaps the operations of F and G.
ALWAYS_INLINE F4 point_add(const F4& p, const F4& q, bool subtract) {
  F4 qq;
  if (subtract) {
    for (int k = 0; k < 5; ++k) qq.l[k] = perm<sel(1, 0, 2, 3)>(q.l[k]);
  } else {
    qq = q;
  }
  const F4 m = mul_uncarried(sum_difference(p), qq);
  // Lanes of (E, G, F, E) and (F, H, G, H) that add rather than subtract.
  const __mmask8 left_adds = subtract ? 0b0100 : 0b0010;
  const __mmask8 right_adds = subtract ? 0b1011 : 0b1110;
  F4 left, right;
  for (int k = 0; k < 5; ++k) {
    const __m256i big_p = splat(BIG_P[k]);
    const __m256i l1 = perm<sel(1, 2, 2, 1)>(m.l[k]);  // (B, D, D, B)
    const __m256i l2 = perm<sel(0, 3, 3, 0)>(m.l[k]);  // (A, C, C, A)
    const __m256i r1 = perm<sel(2, 1, 2, 1)>(m.l[k]);  // (D, B, D, B)
    const __m256i r2 = perm<sel(3, 0, 3, 0)>(m.l[k]);  // (C, A, C, A)
    left.l[k] = _mm256_mask_add_epi64(_mm256_sub_epi64(_mm256_add_epi64(l1, big_p), l2), left_adds, l1, l2);
    right.l[k] = _mm256_mask_add_epi64(_mm256_sub_epi64(_mm256_add_epi64(r1, big_p), r2), right_adds, r1, r2);
  }
  return mul_uncarried(carry(left), carry(right));
}

constexpr Fe D2 = FE_D2;

// (Y - X, Y + X, 2Z, 2dT)
ALWAYS_INLINE F4 to_cached(const F4& p) {
  F4 factor;
  for (int k = 0; k < 5; ++k) {
    const std::uint64_t one = k == 0 ? 1 : 0;
    const std::uint64_t two = k == 0 ? 2 : 0;
    factor.l[k] = _mm256_set_epi64x(static_cast<long long>(D2.v[k]), static_cast<long long>(two),
                                    static_cast<long long>(one), static_cast<long long>(one));
  }
  return mul(sum_difference(p), factor);
}

// The base table in the same lane order, with Z = 1.
struct alignas(32) LaneTable {
  std::uint64_t limbs[BASE_MULTIPLES][5][4];
};
constexpr LaneTable BASE_LANES = [] {
  LaneTable t{};
  for (std::size_t i = 0; i < BASE_MULTIPLES; ++i) {
    const AffineCachedPoint& e = BASE_ODD_MULTIPLES[i];
    for (int k = 0; k < 5; ++k) {
      t.limbs[i][k][0] = e.YminusX.v[k];
      t.limbs[i][k][1] = e.YplusX.v[k];
      t.limbs[i][k][2] = k == 0 ? 2 : 0;
      t.limbs[i][k][3] = e.T2d.v[k];
    }
  }
  return t;
}();

ALWAYS_INLINE F4 load_base(std::size_t index) {
  F4 r;
  for (int k = 0; k < 5; ++k) r.l[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(BASE_LANES.limbs[index][k]));
  return r;
}

ALWAYS_INLINE F4 load(const PointLimbs& p) {
  F4 r;
  for (int k = 0; k < 5; ++k)
    r.l[k] = _mm256_set_epi64x(static_cast<long long>(p[3][k]), static_cast<long long>(p[2][k]),
                               static_cast<long long>(p[1][k]), static_cast<long long>(p[0][k]));
  return r;
}

ALWAYS_INLINE void store(const F4& a, PointLimbs& out) {
  alignas(32) std::uint64_t lanes[5][4];
  for (int k = 0; k < 5; ++k) _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[k]), a.l[k]);
  for (int c = 0; c < 4; ++c)
    for (int k = 0; k < 5; ++k) out[c][k] = lanes[k][c];
}

constexpr int P_MULTIPLES = 1 << (P_WINDOW - 2);

}  // namespace

void double_scalarmult_vartime(const std::int8_t a_digits[256], const PointLimbs& p_limbs,
                               const std::int8_t b_digits[256], PointLimbs& out) {
  const F4 p = load(p_limbs);
  F4 p_odd[P_MULTIPLES];  // P, 3P, 5P, ... cached
  p_odd[0] = to_cached(p);
  const F4 two_p = to_cached(point_double(p));
  F4 multiple = p;
  for (int i = 1; i < P_MULTIPLES; ++i) {
    multiple = point_add(multiple, two_p, false);
    p_odd[i] = to_cached(multiple);
  }

  int i = 255;
  while (i >= 0 && a_digits[i] == 0 && b_digits[i] == 0) --i;

  F4 r;
  for (int k = 0; k < 5; ++k) r.l[k] = _mm256_set_epi64x(0, k == 0 ? 1 : 0, k == 0 ? 1 : 0, 0);  // (0, 1, 1, 0)
  for (; i >= 0; --i) {
    r = point_double(r);
    if (const int d = a_digits[i]; d != 0) r = point_add(r, p_odd[(d > 0 ? d : -d) / 2], d < 0);
    if (const int d = b_digits[i]; d != 0) r = point_add(r, load_base(static_cast<std::size_t>(d > 0 ? d : -d) / 2), d < 0);
  }
  store(carry(r), out);
}

void mul_lanes(const PointLimbs& a, const PointLimbs& b, PointLimbs& out) { store(mul(load(a), load(b)), out); }

void square_lanes(const PointLimbs& a, PointLimbs& out) { store(carry(square_uncarried(load(a))), out); }

void double_point(const PointLimbs& p, PointLimbs& out) { store(carry(point_double(load(p))), out); }

void add_point(const PointLimbs& p, const PointLimbs& q, bool subtract, PointLimbs& out) {
  store(carry(point_add(load(p), to_cached(load(q)), subtract)), out);
}

}  // namespace vorn::ed25519::ifma
