#!/usr/bin/env python3
"""Writes the C++ source of the pinned key's tables: for -A and for B, every
multiple m 2^(w i) P with 1 <= m <= 2^(w - 1) at each position i of a radix-2^w
signed recoding of a scalar below 2^253, so that [k](-A) + [s]B is a sum of
entries with no doublings (ed25519/group/pinned.hpp reads them).

Each entry is (y + x, y - x, 2 d x y) of the affine point, each coordinate
reduced below p as four 64-bit words, least significant first: values, not
bytes, so the same source serves every byte order.

Runs on the build machine, so that cross builds get the same tables. Python's
integers do the arithmetic; nothing here is shared with the C++ code, which a
test checks entry by entry against its own point arithmetic.

  pinned_tables.py --window W --output FILE --namespace NS --symbol NAME
                   --include HEADER (--key file:PATH | --key hex:HEX ... | --none REASON)

file:PATH is an OpenSSH key line (ssh-ed25519 or sk-ssh-ed25519@openssh.com);
with one key, any other text, or key bytes that name no point, give no table
(and a line saying why); with several (the tests'), every one must give one.
"""

import argparse
import base64
import sys

P = 2**255 - 19
D = (-121665 * pow(121666, P - 2, P)) % P
SQRT_M1 = pow(2, (P - 1) // 4, P)
SCALAR_BITS = 253  # every scalar summed is below L < 2^253


def inv(a):
    return pow(a, P - 2, P)


def recover_x(y, sign):
    """The x of the point with this y and sign bit, or None (the module's rule:
    y may be >= p, and x = 0 with the sign bit set stands for x = 0)."""
    y %= P
    u = (y * y - 1) % P
    v = (D * y * y + 1) % P
    x = (u * pow(v, 3, P) * pow(u * pow(v, 7, P), (P - 5) // 8, P)) % P
    if (v * x * x - u) % P != 0:
        x = (x * SQRT_M1) % P
        if (v * x * x - u) % P != 0:
            return None
    if (x & 1) != sign:
        x = (P - x) % P
    return x


def decode_point(key):
    value = int.from_bytes(key, "little")
    y = value & ((1 << 255) - 1)
    x = recover_x(y, value >> 255)
    return None if x is None else (x, y % P)


# Extended coordinates (X, Y, Z, T) with a = -1.
def to_extended(pt):
    x, y = pt
    return (x, y, 1, x * y % P)


def add(p1, p2):
    x1, y1, z1, t1 = p1
    x2, y2, z2, t2 = p2
    a = (y1 - x1) * (y2 - x2) % P
    b = (y1 + x1) * (y2 + x2) % P
    c = 2 * D * t1 * t2 % P
    d = 2 * z1 * z2 % P
    e, f, g, h = b - a, d - c, d + c, b + a
    return (e * f % P, g * h % P, f * g % P, e * h % P)


def affine(pt):
    x, y, z, _ = pt
    zi = inv(z)
    return (x * zi % P, y * zi % P)


def base_point():
    y = 4 * inv(5) % P
    return (recover_x(y, 0), y)


def layout(window):
    positions = -(-SCALAR_BITS // window)
    full = 1 << (window - 1)
    rest = SCALAR_BITS - window * (positions - 1)
    assert rest < window
    last = 1 << rest  # the top digit is at most 2^rest: no carry leaves it
    return positions, full, last


def table_words(point, window):
    positions, full, last = layout(window)
    words = []
    step = to_extended(point)  # 2^(w i) P
    for i in range(positions):
        count = full if i + 1 < positions else last
        multiple = step
        for m in range(1, count + 1):
            x, y = affine(multiple)
            for value in ((y + x) % P, (y - x) % P, 2 * D * x * y % P):
                words.extend((value >> (64 * j)) & (2**64 - 1) for j in range(4))
            if m < count:
                multiple = add(multiple, step)
        for _ in range(window):
            step = add(step, step)
    return words


def key_from_line(text):
    """The 32 key bytes of an Ed25519 key line, or the reason there are none."""
    fields = text.split()
    kinds = ("ssh-ed25519", "sk-ssh-ed25519@openssh.com")
    if len(fields) < 2 or fields[0] not in kinds:
        return None, "not an Ed25519 key line"
    try:
        blob = base64.b64decode(fields[1], validate=True)
    except ValueError:
        return None, "its key blob is not Base64"

    def string(at):
        if at + 4 > len(blob):
            raise ValueError
        n = int.from_bytes(blob[at:at + 4], "big")
        if at + 4 + n > len(blob):
            raise ValueError
        return blob[at + 4:at + 4 + n], at + 4 + n

    try:
        name, at = string(0)
        key, at = string(at)
        if fields[0] == kinds[1]:
            _, at = string(at)
    except ValueError:
        return None, "its key blob is cut short"
    if name.decode("latin-1") != fields[0] or len(key) != 32 or at != len(blob):
        return None, "its key blob is not an Ed25519 key of that kind"
    return key, None


def c_words(words, indent="    "):
    lines = []
    for i in range(0, len(words), 4):
        lines.append(indent + ", ".join("0x%016x" % w for w in words[i:i + 4]) + ",")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--window", type=int, required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("--symbol", required=True)
    parser.add_argument("--namespace", required=True)
    parser.add_argument("--include", required=True, help="the header declaring SYMBOL and SYMBOL_COUNT")
    parser.add_argument("--key", action="append", default=[],
                        help="file:PATH (an OpenSSH key line) or hex:HEX (32 key bytes)")
    parser.add_argument("--none", help="no tables, for this reason")
    args = parser.parse_args()

    keys, points, reason = [], [], args.none
    for spec in args.key:
        kind, _, value = spec.partition(":")
        if kind == "file":
            with open(value, "rb") as f:
                key, reason = key_from_line(f.read().decode("utf-8", errors="replace"))
        elif kind == "hex":
            key, reason = bytes.fromhex(value), None
        else:
            sys.exit("pinned_tables.py: --key takes file:PATH or hex:HEX, not %r" % spec)
        point = None if key is None else decode_point(key)
        if key is not None and point is None:
            reason = "its key bytes name no curve point"
        if point is None:
            if len(args.key) > 1:
                sys.exit("pinned_tables.py: %s gives no table: %s" % (spec, reason))
            break
        keys.append(key)
        points.append(point)

    out = ["// Generated by ed25519/gen/pinned_tables.py at build time; do not edit.",
           '#include "%s"' % args.include, "", "#include <cstddef>", "#include <cstdint>", "",
           '#include "ed25519/group/pinned.hpp"', ""]
    out.append("static_assert(vorn::ed25519::PINNED_WINDOW == %d, \"the generator's window is the header's\");"
               % args.window)
    if not keys:
        out.append("// No tables: the pinned key is %s." % reason)
        out.append("namespace %s {" % args.namespace)
        out.append("extern const vorn::ed25519::PinnedKey* const %s[] = {nullptr};" % args.symbol)
        out.append("extern const std::size_t %s_COUNT = 0;" % args.symbol)
        out.append("}  // namespace %s" % args.namespace)
        print("pinned key tables: none (%s)" % reason)
    else:
        out.append("namespace {")
        out.append("alignas(64) constexpr std::uint64_t BASE[vorn::ed25519::PINNED_TABLE_WORDS] = {")
        out.append(c_words(table_words(base_point(), args.window)))
        out.append("};")
        for n, point in enumerate(points):
            neg = ((P - point[0]) % P, point[1])
            out.append("alignas(64) constexpr std::uint64_t NEG_KEY_%d[vorn::ed25519::PINNED_TABLE_WORDS] = {" % n)
            out.append(c_words(table_words(neg, args.window)))
            out.append("};")
        for n, key in enumerate(keys):
            out.append("constexpr vorn::ed25519::PinnedKey KEY_%d = {{%s}, NEG_KEY_%d, BASE};"
                       % (n, ", ".join("0x%02x" % b for b in key), n))
        out.append("}  // namespace")
        out.append("namespace %s {" % args.namespace)
        out.append("extern const vorn::ed25519::PinnedKey* const %s[] = {%s};"
                   % (args.symbol, ", ".join("&KEY_%d" % n for n in range(len(keys)))))
        out.append("extern const std::size_t %s_COUNT = %d;" % (args.symbol, len(keys)))
        out.append("}  // namespace %s" % args.namespace)
        print("pinned key tables: %d key(s), window %d" % (len(keys), args.window))
    text = "\n".join(out) + "\n"
    try:
        with open(args.output, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(args.output, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
