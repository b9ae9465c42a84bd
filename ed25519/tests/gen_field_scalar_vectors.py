#!/usr/bin/env python3
"""Writes field_scalar_vectors.txt: field and scalar results computed with
Python integers, for the field and scalar tests. Deterministic; rerun after
changing the cases:  python3 gen_field_scalar_vectors.py > data/field_scalar_vectors.txt

Lines (all numbers 32 or 64 bytes, little-endian hex):
  fe a b  canon(a) a+b a-b a*b a^2 1/a sqrt_ok sqrt(a/b) chain
      a and b are read as field elements from their low 255 bits; chain is
      ((a+b) + (a+b)) * (b - (a+b)), which drives limbs to their largest sums.
      sqrt(a/b) is the non-negative root, 0 when a/b is not a square; for b = 0
      only a = 0 counts as a square.
  sc512 x  x mod L
  sc256 x  x mod L
"""
import random

P = 2**255 - 19
L = 2**252 + 27742317777372353535851937790883648493
SQRT_M1 = pow(2, (P - 1) // 4, P)


def hx(n, size=32):
    return n.to_bytes(size, "little").hex()


def sqrt_ratio(u, v):
    u, v = u % P, v % P
    if v == 0:
        return (u == 0, 0)
    r = u * pow(v, P - 2, P) % P
    if r == 0:
        return (True, 0)
    if pow(r, (P - 1) // 2, P) != 1:
        return (False, 0)
    x = pow(r, (P + 3) // 8, P)
    if x * x % P != r:
        x = x * SQRT_M1 % P
    assert x * x % P == r
    return (True, P - x if x & 1 else x)


def field_line(a_raw, b_raw):
    a, b = a_raw % 2**255, b_raw % 2**255
    ok, root = sqrt_ratio(a, b)
    s = (a + b) % P
    chain = (2 * s) * (b - s) % P
    cols = [a_raw, b_raw, a % P, (a + b) % P, (a - b) % P, a * b % P, a * a % P, pow(a, P - 2, P),
            ok, root, chain]
    out = ["fe"]
    for c in cols:
        out.append(("1" if c else "0") if isinstance(c, bool) else hx(c))
    return " ".join(out)


def main():
    rng = random.Random(25519)
    field_edges = [0, 1, 2, 19, 2**51 - 1, 2**51, 2**255 - 20, 2**255 - 21, P - 1] + \
                  [P + i for i in range(19)] + [2**256 - 1, 2**255, P - 1 + 2**255, 2**256 - 19]
    field_values = field_edges + [rng.getrandbits(256) for _ in range(8)]
    lines = []
    for a in field_values:
        for b in (0, 1, P, rng.getrandbits(256)):
            lines.append(field_line(a, b))
    for _ in range(60):
        lines.append(field_line(rng.getrandbits(256), rng.getrandbits(256)))
    # Squares on purpose, so that the square-root path is taken with and without sqrt(-1).
    for _ in range(40):
        x, v = rng.randrange(P), rng.randrange(1, P)
        lines.append(field_line(x * x * v % P, v))

    top = (2**512 - 1) // L * L
    sc_edges = [0, 1, L - 1, L, L + 1, 2 * L - 1, 2 * L, 2**252, 2**253 - 1, 2**255 - 1, 2**256 - 1,
                L * L, top, top - 1, 2**512 - 1, 2**511, 2**320 - 1, 2**448 - 1]
    for x in sc_edges + [rng.getrandbits(512) for _ in range(40)] + [rng.getrandbits(rng.randrange(1, 512)) for _ in range(20)]:
        lines.append(f"sc512 {hx(x, 64)} {hx(x % L)}")
    for x in [v for v in sc_edges if v < 2**256] + [rng.getrandbits(256) for _ in range(40)] + \
             [rng.randrange(L) for _ in range(20)] + [L + rng.randrange(L) for _ in range(20)]:
        lines.append(f"sc256 {hx(x)} {hx(x % L)}")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
