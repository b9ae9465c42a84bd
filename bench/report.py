"""The Markdown table and the chart from the timings of bench/run.py.

    python3.14 bench/report.py docs/benchmarks.json   # writes both again from the saved samples
"""

import json
import pathlib
import statistics
import sys

KIB, MIB = 1024, 1024 * 1024
SIZES = [0, KIB, MIB, 64 * MIB]
HASHES = ["sha512", "sha256"]

# The copies of the module that bench/run.py builds with one Ed25519 backend each and times beside
# the module as built, in the 1 KiB sha512 row: (route, backend name), and their goals
# (÷ libsodium, ÷ lib25519).
COPIES = [("portable", "portable"), ("adx", "x86-64-adx")]

# The copies that pin the signer's key (their backends in info["pinned_backends"]), and
# the goals of `valid_signature` at 1 KiB ÷ libsodium's bare verify there.
PINNED_GOALS = {"avx512-ifma": 0.15, "x86-64-adx": 0.25}

# `valid_signature` at 1 KiB on each backend ÷ libsodium's and ÷ lib25519's bare verify, and the
# stretch goals where there are any.
BACKEND_GOALS = {
    "avx512-ifma": (0.30, 0.50, (0.26, 0.44)),
    "x86-64-adx": (0.52, 0.90, (0.45, 0.75)),
    "portable": (0.6, 1.0, None),
}


def median(values):
    return statistics.median(values)


def size_label(size):
    if size >= MIB:
        return f"{size // MIB} MiB"
    if size >= KIB:
        return f"{size // KIB} KiB"
    return f"{size} B"


def fmt_time(seconds):
    for unit, scale in (("s", 1), ("ms", 1e-3), ("µs", 1e-6)):
        if seconds >= scale:
            value = seconds / scale
            break
    else:
        unit, value = "ns", seconds * 1e9
    return f"{value:.3g} {unit}" if value < 100 else f"{value:.0f} {unit}"


def fmt_number(x):
    return f"{x:.3g}" if x < 100 else f"{x:,.0f}"


def fmt_ratio(r):
    return fmt_number(r) + "×"


def ratio(a, b):
    """Time `a` ÷ time `b`: the median of the per-round ratios when both were sampled in the
    same rounds (back to back), else the ratio of the medians."""
    if len(a) == len(b):
        return median([x / y for x, y in zip(a, b)])
    return median(a) / median(b)


def spread(values):
    """Half the interquartile range, relative to the median."""
    q = statistics.quantiles(values, n=4) if len(values) >= 2 else [values[0]] * 3
    return (q[2] - q[0]) / 2 / median(values)


def progress_line(label, times):
    parts = [f"{label:<28} module {fmt_time(median(times['module'])):>9}"]
    for name, values in times.items():
        if name != "module":
            parts.append(f"{name} {fmt_time(median(values))} ({ratio(values, times['module']):.3g}x)")
    return "  ".join(parts)


def goal_rows(results, info):
    """(goal, measured, target text, met, margin text, note) for each goal of the issue."""
    kib, big = results["sig", KIB, "sha512"], results["sig", 64 * MIB, "sha512"]
    backend = info.get("backend", "selected")
    rows = []

    def pct(x):
        return f"{x:.1%}" if x < 0.1 else f"{x:.0%}"

    def at_most(goal, measured, target, shown, note=""):
        met = measured <= target
        margin = f"{pct(target / measured - 1)} to spare" if met else f"over by {pct(measured / target - 1)}"
        rows.append((goal, shown, f"≤ {target:g}", met, margin, note))

    def at_least(goal, measured, target, shown, note=""):
        met = measured >= target
        margin = f"{pct(measured / target - 1)} to spare" if met else f"short by {pct(1 - measured / target)}"
        rows.append((goal, shown, f"≥ {target:g}", met, margin, note))

    # The share of the call spent outside Ed25519 and the message's hash: Python and parsing.
    parse = ratio(kib["parse"], kib["libsodium"])
    digest = ratio(kib["hash"], kib["libsodium"])

    def backend_goals(route, name):
        sodium, lib25519, stretch = BACKEND_GOALS.get(name, BACKEND_GOALS["portable"])
        r = ratio(kib[route], kib["libsodium"])
        r25519 = ratio(kib[route], kib["lib25519"])
        note = ""
        if route == "module":
            note = (f"of which parsing {parse:.3f} and hashing the message {digest:.3f}; the Ed25519 "
                    f"part about {r - parse - digest:.2f}")
        at_most(f"`valid_signature` 1 KiB ({name}) ÷ libsodium bare verify", r, sodium, f"{r:.3f}", note)
        at_most(f"`valid_signature` 1 KiB ({name}) ÷ lib25519 bare verify", r25519, lib25519, f"{r25519:.3f}",
                f"lib25519 ÷ libsodium {ratio(kib['lib25519'], kib['libsodium']):.3f}" if route == "module" else "")
        if stretch:
            at_most(f"stretch: `valid_signature` 1 KiB ({name}) ÷ libsodium bare verify", r, stretch[0], f"{r:.3f}")
            at_most(f"stretch: `valid_signature` 1 KiB ({name}) ÷ lib25519 bare verify", r25519, stretch[1],
                    f"{r25519:.3f}")

    backend_goals("module", backend)
    for route, name in COPIES:
        if route in kib and name != backend:   # a copy on the module's own backend adds nothing
            backend_goals(route, name)
    for route, name in info.get("pinned_backends", {}).items():
        if route in kib and name in PINNED_GOALS:
            r = ratio(kib[route], kib["libsodium"])
            any_key = "module" if name == backend else next((c for c, n in COPIES if n == name), None)
            note = f"any other key there: {ratio(kib[any_key], kib['libsodium']):.3f}" if any_key in kib else ""
            at_most(f"`valid_signature` 1 KiB, pinned key ({name}) ÷ libsodium bare verify", r, PINNED_GOALS[name],
                    f"{r:.3f}", note)
    r = ratio(kib["parse"], kib["module"])
    at_most(f"parsing and Python ÷ `valid_signature` 1 KiB ({backend})", r, 0.10, f"{r:.3f}",
            "the split and the digits are counted inside Ed25519 here; `ed25519_bench` has their share")
    r = ratio(kib["pure"], kib["module"])
    at_least("pure-Python route ÷ `valid_signature` 1 KiB", r, 2, f"{r:.2f}")
    r = ratio(kib["ssh-keygen"], kib["module"])
    at_least("ssh-keygen route ÷ `valid_signature` 1 KiB", r, 200, f"{r:,.0f}")
    r = ratio(big["module"], big["hash"])
    at_most("`valid_signature` 64 MiB ÷ libcrypto SHA-512 of the message", r, 1.02, f"{r:.3f}")
    r = ratio(results["key"]["module"], results["key"]["hashlib"])
    at_most("`valid_key` ÷ the `hashlib` line", r, 0.40, f"{r:.3f}")
    t = median(results["bad_key"]["module"]) * 1e6
    write = median(results["bad_key"]["write"]) * 1e6
    at_most("`valid_signature`, malformed key line, µs a call", t, 2, f"{t:.2f} µs",
            f"of which one `write` of the diagnostic line, about {write:.2f} µs by itself")
    return rows


def markdown(results, info):
    m = {key: {name: median(v) for name, v in times.items()} for key, times in results.items()}
    out = []
    w = out.append
    w("# Benchmarks")
    w("")
    w(f"Written by `./dev bench` (`bench/run.py{' --quick' if info['quick'] else ''}`) on {info['date']}.")
    w("")
    affinity = info.get("affinity")
    pinned = (f", pinned to CPU {', '.join(map(str, affinity))}"
              if affinity is not None and len(affinity) < (info["cores"] or 0) else "")
    w(f"- Machine: {info['cpu']}, {info['cores']} cores, shared with other work (load average "
      f"{info['load_before'][0]:.2f} before the run, {info['load_after'][0]:.2f} after; "
      f"this run at nice {info['nice']}{pinned})")
    w(f"- Python {info['python']}, {info['openssl']}, libsodium {info['libsodium']}, "
      f"lib25519 {info.get('lib25519', '?')}, cryptography {info['cryptography']}, {info['openssh']}")
    copy_texts = info.get("copy_texts") or {"portable": info.get("portable_text", "?")}
    w(f"- Ed25519 backend of the module: {info.get('backend_text', '?')}. Copies of the module on "
      "other backends are loaded into the same process and timed in the same rounds as the sha512 "
      "rows: " + "; ".join(f"`{route}`: {text}" for route, text in copy_texts.items()) + ".")
    if info.get("clock", "wall") == "cpu":
        w("- Times are CPU time, user and system, of the calling thread (plus that of the child "
          "processes for the ssh-keygen route): on a machine shared with other work, time spent "
          "waiting for a core is not counted. `./dev bench --clock wall` measures elapsed time.")
    else:
        w("- Times are elapsed time (`--clock wall`), waiting for a core included.")
    w(f"- Each time is the median over {info['rounds']} rounds ({info['slow_rounds']} for the "
      "ssh-keygen route) of the time per call in a short sample. The routes of one row are "
      "sampled round-robin in each round, and a ratio is the median of the per-round ratios of "
      "the two routes, so load that comes and goes falls on both. Every call, on every route, "
      f"goes through one Python call of a lambda (about {fmt_time(m['key']['call'])} by itself).")
    w("")
    w("## Goals")
    w("")
    w("| goal | measured | target | result | note |")
    w("|---|---:|---:|---|---|")
    goals = []
    for goal, shown, target, met, margin, note in goal_rows(results, info):
        w(f"| {goal} | {shown} | {target} | {'met' if met else '**missed**'}, {margin} | {note} |")
        goals.append(f"{'MET   ' if met else 'MISSED'} {goal.replace('`', '')}: {shown} "
                     f"(target {target}; {margin})")
    w("")
    w("## Ed25519 backends and the verify libraries at 1 KiB")
    w("")
    w("`valid_signature` over the 1 KiB message (sha512), through the module as built and through "
      "its copies on the other backends, against the bare Ed25519 verify of the same signed data by each "
      "library through `ctypes` or `cryptography` (see the limits below). Ratios are medians of "
      "per-round ratios.")
    w("")
    w("| route | time | ÷ libsodium | ÷ lib25519 |")
    w("|---|---:|---:|---:|")
    kib, mk = results["sig", KIB, "sha512"], m["sig", KIB, "sha512"]
    for name, label in (("module", f"`valid_signature`, {info.get('backend', 'selected')} backend"),
                        *((route, f"`valid_signature`, {name} backend") for route, name in COPIES
                          if route in kib),
                        *((route, f"`valid_signature`, pinned key, {name} backend")
                          for route, name in info.get("pinned_backends", {}).items() if route in kib),
                        ("lib25519", "lib25519 `sign_open` (ctypes)"),
                        ("libsodium", "libsodium `crypto_sign_verify_detached` (ctypes)"),
                        ("openssl", "OpenSSL (cryptography)")):
        w(f"| {label} | {fmt_time(mk[name])} | {ratio(kib[name], kib['libsodium']):.3f} "
          f"| {ratio(kib[name], kib['lib25519']):.3f} |")
    w("")
    w("## `valid_signature` against the alternatives")
    w("")
    w("An Ed25519 signature made by `ssh-keygen -Y sign` under the build namespace, checked as a "
      "whole: key line, armor, hash of the message, Ed25519 verify. The pure-Python route parses "
      "both in Python and verifies with `cryptography` (`bench/pure_python.py`); the ssh-keygen "
      "route runs `ssh-keygen -Y check-novalidate` through `subprocess` with the message on "
      "standard input, then compares the key's fingerprint. In brackets: that route's time ÷ "
      "`valid_signature`'s (above 1: `valid_signature` is faster).")
    w("")
    w("| message | hash | `valid_signature` | pure Python + cryptography | ssh-keygen route |")
    w("|---|---|---:|---:|---:|")
    for size in SIZES:
        for h in HASHES:
            r, t = results["sig", size, h], m["sig", size, h]
            w(f"| {size_label(size)} | {h} | {fmt_time(t['module'])} "
              f"| {fmt_time(t['pure'])} ({fmt_ratio(ratio(r['pure'], r['module']))}) "
              f"| {fmt_time(t['ssh-keygen'])} ({fmt_ratio(ratio(r['ssh-keygen'], r['module']))}) |")
    w("")
    w("## The limits")
    w("")
    w("The bare primitives on the same data: the hash of the message, and the Ed25519 verify of "
      "the signed data built from its digest (`SSHSIG`, namespace, reserved, hash name, digest). "
      "They pass through Python call overhead too: libsodium's `crypto_sign_verify_detached` "
      "through `ctypes` (argument conversion; an immediate rejection, a signature with s ≥ L, "
      f"takes {fmt_time(m['sig', KIB, 'sha512']['ctypes'])} that way), OpenSSL's Ed25519 through "
      "`cryptography`'s `Ed25519PublicKey.verify` (key object made once), lib25519's "
      "`lib25519_sign_open` (it has no detached verify) through `ctypes` over signature + signed data "
      "with its buffers made once (a call it refuses at once, shorter than a signature, takes "
      f"{fmt_time(m['sig', KIB, 'sha512']['ctypes25519'])}), the hash through "
      "`hashlib` (OpenSSL's libcrypto). In brackets: `valid_signature` ÷ that primitive.")
    w("")
    w("| message | hash | `valid_signature` | libcrypto hash of the message | libsodium verify (ctypes) "
      "| lib25519 verify (ctypes) | OpenSSL verify (cryptography) |")
    w("|---|---|---:|---:|---:|---:|---:|")
    for size in SIZES:
        for h in HASHES:
            r, t = results["sig", size, h], m["sig", size, h]
            w(f"| {size_label(size)} | {h} | {fmt_time(t['module'])} "
              f"| {fmt_time(t['hash'])} ({fmt_number(ratio(r['module'], r['hash']))}) "
              f"| {fmt_time(t['libsodium'])} ({fmt_number(ratio(r['module'], r['libsodium']))}) "
              f"| {fmt_time(t['lib25519'])} ({fmt_number(ratio(r['module'], r['lib25519']))}) "
              f"| {fmt_time(t['openssl'])} ({fmt_number(ratio(r['module'], r['openssl']))}) |")
    w("")
    w("## `valid_key` and the failure paths")
    w("")
    w("`valid_key` against `hashlib.sha512(s.encode()).hexdigest() == digest` on the trusted key "
      "text. The failure paths run with descriptor 2 on `/dev/null`: `valid_signature` and the "
      "pure-Python route print one diagnostic line a call; the last column is `os.write` of that "
      "same line to `/dev/null`, one system call, the floor of any route that prints it. In "
      "brackets: time ÷ `vorn_delta`'s.")
    w("")
    w("| case | `vorn_delta` | alternative | ssh-keygen route | one `write` of the diagnostic |")
    w("|---|---:|---:|---:|---:|")
    r, t = results["key"], m["key"]
    w(f"| `valid_key(trusted text)` | {fmt_time(t['module'])} "
      f"| `hashlib` line: {fmt_time(t['hashlib'])} ({fmt_ratio(ratio(r['hashlib'], r['module']))}) | | |")
    for case, label in (("bad_key", "malformed key line (one Base64 character replaced)"),
                        ("bad_pem", "damaged armor (one Base64 character replaced)")):
        r, t = results[case], m[case]
        w(f"| {label} | {fmt_time(t['module'])} "
          f"| pure Python: {fmt_time(t['pure'])} ({fmt_ratio(ratio(r['pure'], r['module']))}) "
          f"| {fmt_time(t['ssh-keygen'])} ({fmt_ratio(ratio(r['ssh-keygen'], r['module']))}) "
          f"| {fmt_time(t['write'])} ({ratio(r['write'], r['module']):.2f}) |")
    w("")
    w("`valid_signature` parsing only (another signer's key line: both texts parsed, keys "
      f"compared, nothing hashed): {fmt_time(m['sig', KIB, 'sha512']['parse'])} a call.")
    w("")
    w("## Noise")
    w("")
    w("Half the interquartile range of the rounds, relative to the median, for the 1 KiB sha512 row: "
      + ", ".join(f"{name} {spread(v):.1%}" for name, v in results["sig", KIB, "sha512"].items()) + ".")
    w("")
    w("![time per call against message size](benchmarks.png)")
    w("")
    return "\n".join(out), goals


def chart(results, info, path):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from matplotlib.ticker import FuncFormatter

    # A log axis has no 0: the empty message is drawn at 32 B, with its own label.
    xs = [32 if s == 0 else s for s in SIZES]

    def series(route, h="sha512"):
        return [median(results["sig", s, h][route]) for s in SIZES]

    backend = info.get("backend", "selected")
    fig, ax = plt.subplots(figsize=(9, 6.4), dpi=120)
    lines = [
        ("ssh-keygen -Y check-novalidate via subprocess, sha512", series("ssh-keygen"),
         dict(color="tab:red", marker="s")),
        ("pure Python + cryptography, sha512", series("pure"), dict(color="tab:orange", marker="^")),
        (f"vorn_delta.valid_signature ({backend}), sha512", series("module"),
         dict(color="tab:blue", marker="o", lw=2.2)),
        (f"vorn_delta.valid_signature ({backend}), sha256", series("module", "sha256"),
         dict(color="tab:blue", marker="o", ls="--", mfc="white")),
        ("limit: libcrypto SHA-512 of the message", series("hash"), dict(color="0.45", marker=".", ls=":")),
        ("limit: libsodium Ed25519 verify of the signed data", series("libsodium"),
         dict(color="0.45", ls="-.")),
        ("limit: lib25519 Ed25519 verify of the signed data", series("lib25519"),
         dict(color="tab:green", ls="-.")),
    ]
    for (route, name), color in zip(COPIES, ("tab:purple", "tab:cyan")):
        if all(route in results["sig", size, "sha512"] for size in SIZES):
            lines.insert(3, (f"vorn_delta.valid_signature ({name}), sha512", series(route),
                             dict(color=color, marker="o", lw=1.2)))
    for label, ys, style in lines:
        ax.plot(xs, ys, label=label, **style)
    kib = results["sig", KIB, "sha512"]
    ax.text(xs[0] * 1.3, 1.2e-3,
            f"At 1 KiB, valid_signature takes {fmt_time(median(kib['module']))}:\n"
            f"  {ratio(kib['ssh-keygen'], kib['module']):,.0f}× less than the ssh-keygen route,\n"
            f"  {ratio(kib['pure'], kib['module']):.2f}× less than pure Python + cryptography,\n"
            f"  {ratio(kib['module'], kib['libsodium']):.2f} of libsodium's bare verify, "
            f"{ratio(kib['module'], kib['lib25519']):.2f} of lib25519's\n"
            f"  ({backend} backend"
            + "".join(f"; {name}: {ratio(kib[route], kib['libsodium']):.2f}" for route, name in COPIES
                      if route in kib) + ")",
            fontsize=8.5, va="center", bbox=dict(boxstyle="round", fc="white", ec="0.7"))
    ax.set_xscale("log")
    ax.set_yscale("log")
    ax.set_xticks(xs, [size_label(s) for s in SIZES])
    ax.minorticks_off()
    ax.set_xlim(xs[0] / 2, xs[-1] * 2)
    ax.yaxis.set_major_formatter(FuncFormatter(lambda v, _: fmt_time(v)))
    ax.set_xlabel("message size (log scale; the empty message drawn at the left)")
    ax.set_ylabel("time per call (log scale)")
    ax.set_title("Checking one SSHSIG Ed25519 signature, time per call (lower is better)")
    ax.grid(True, which="major", alpha=0.3)
    ax.legend(loc="upper center", bbox_to_anchor=(0.5, -0.12), ncol=2, fontsize=8.5, frameon=False)
    fig.text(0.99, 0.01, f"{info['cpu']}, {info['cores']} cores, Python {info['python']}, {info['date']}",
             ha="right", va="bottom", fontsize=7, color="0.4")
    fig.tight_layout(rect=(0, 0.02, 1, 1))
    fig.savefig(path)
    plt.close(fig)


def save(results, info, path):
    """Every sample, for writing the table and chart again without measuring."""
    flat = {"|".join(map(str, key if isinstance(key, tuple) else (key,))): times
            for key, times in results.items()}
    path.write_text(json.dumps({"info": info, "results": flat}) + "\n")


def load(path):
    data = json.loads(pathlib.Path(path).read_text())
    results = {}
    for key, times in data["results"].items():
        parts = key.split("|")
        results[(parts[0], int(parts[1]), parts[2]) if parts[0] == "sig" else parts[0]] = times
    return results, data["info"]


def write(results, info, out):
    """Writes benchmarks.md and benchmarks.png in `out`; returns the goal lines."""
    markdown_text, goals = markdown(results, info)
    (out / "benchmarks.md").write_text(markdown_text)
    chart(results, info, out / "benchmarks.png")
    return goals


if __name__ == "__main__":
    saved = pathlib.Path(sys.argv[1])
    for line in write(*load(saved), saved.parent):
        print(line)
