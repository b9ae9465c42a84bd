"""Many threads making mixed calls at once give each call the answer, and the whole stderr the
lines, that the same calls give made one after another; on a free-threaded interpreter the
import leaves the interpreter lock off, with no RuntimeWarning, in every thread.

    python tools/stress_threads.py [--threads 8] [--calls 20000]

Run by ./dev freethreaded and ./dev tsan; the module must be importable. Exits non-zero with
the differences on any mismatch.
"""

import argparse
import collections
import json
import os
import pathlib
import subprocess
import sys
import tempfile

REPO = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "python"))

# The child: imports the module, then makes every thread's calls, either all on one thread
# ("serial") or each list on a thread of its own ("threads"). Prints a JSON report.
CHILD = r"""
import json, random, sys, threading, warnings

with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    import vorn_delta
report = {
    "runtime_warnings": [str(w.message) for w in caught if issubclass(w.category, RuntimeWarning)],
    "gil_after_import": getattr(sys, "_is_gil_enabled", lambda: True)(),
}
mode, threads, calls = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
cases = [(getattr(vorn_delta, name), [a.encode("latin-1") if i else a for i, a in enumerate(args)])
         for name, args in json.loads(sys.stdin.read())]


def own_copy(value):
    # A new object with the same value, so that a thread also works on objects nobody shares.
    return value.encode().decode() if isinstance(value, str) else bytes(bytearray(value))


def schedule(t):
    return random.Random(t).choices(range(len(cases)), k=calls)


answers = [None] * threads
gil = [None] * threads


def work(t, barrier=None):
    order = schedule(t)
    own = [[own_copy(a) for a in args] for _, args in cases]
    if barrier is not None:
        barrier.wait()
    gil[t] = sys._is_gil_enabled() if hasattr(sys, "_is_gil_enabled") else True
    # Half the calls on the shared argument objects, half on this thread's copies.
    answers[t] = "".join("TF"[not cases[i][0](*(own[i] if k % 2 else cases[i][1]))]
                         for k, i in enumerate(order))


if mode == "serial":
    for t in range(threads):
        work(t)
else:
    barrier = threading.Barrier(threads)
    workers = [threading.Thread(target=work, args=(t, barrier)) for t in range(threads)]
    for w in workers: w.start()
    for w in workers: w.join()
report["answers"] = answers
report["gil_in_threads"] = gil
report["gil_at_end"] = getattr(sys, "_is_gil_enabled", lambda: True)()
print(json.dumps(report))
"""


def make_cases(workdir):
    """(function name, arguments, answer, diagnostic line or None)."""
    from sshsig import SshKeygen, armor, build_namespace, unarmor

    keygen = SshKeygen(workdir)
    namespace = build_namespace()
    path, line = keygen.keypair("signer")
    _, other = keygen.keypair("other")
    _, accented = keygen.keypair("accented", comment="clé partagée ✓")
    trusted = (REPO / "keys" / "trusted_key.pub").read_bytes().decode("utf-8")
    message = bytes(range(256)) * 4
    pem = keygen.sign(path, message, namespace)
    pem256 = keygen.sign(path, message, namespace, "sha256")
    # A signature whose last byte is changed: armored correctly, so it is an answer, not a line.
    blob = bytearray(unarmor(pem))
    blob[-1] ^= 1
    forged = armor(bytes(blob))
    # The same key with a non-ASCII comment: the comment does not take part in the answer.
    same_key_accented = line.rsplit(" ", 1)[0] + " clé ✓\n"
    return [
        ("valid_signature", (line, message, pem), True, None),
        ("valid_signature", (same_key_accented, message, pem256), True, None),
        ("valid_signature", (line, message + b"?", pem), False, None),
        ("valid_signature", (other, message, pem), False, None),
        ("valid_signature", (accented, message, pem), False, None),
        ("valid_signature", (line, message, forged), False, None),
        ("valid_signature", ("ssh-ed25519 AAAA\n", message, pem), False,
         "Base64 encoding error: invalid Base64 length"),
        ("valid_signature", ("", message, pem), False, "length invalid"),
        ("valid_signature", (line, message, b""), False, "PEM preamble contains invalid data (NUL byte)"),
        ("valid_signature", (line, message, armor(b"x", label=b"OTHER")), False,
         'unexpected PEM type label: expecting "SSH SIGNATURE"'),
        ("valid_key", (trusted,), True, None),
        ("valid_key", (line,), False, None),
        ("valid_key", (trusted.replace(" ", "  ", 1),), False, None),
        ("valid_key", (accented,), False, None),
    ]


def run_child(mode, payload, threads, calls, workdir):
    stderr_path = workdir / f"{mode}.stderr"
    env = {k: v for k, v in os.environ.items() if k != "PYTHON_GIL"}
    with open(stderr_path, "wb") as stderr:
        result = subprocess.run([sys.executable, "-W", "error::RuntimeWarning", "-c", CHILD, mode,
                                 str(threads), str(calls)],
                                input=payload, stdout=subprocess.PIPE, stderr=stderr, text=True, env=env)
    text = stderr_path.read_bytes().decode("utf-8", "replace")
    if result.returncode != 0:
        raise SystemExit(f"stress: the {mode} child failed ({result.returncode}):\n{text[-3000:]}")
    lines = text.split("\n")
    if lines.pop() != "":
        raise SystemExit(f"stress: the {mode} child's stderr does not end with a line feed")
    return json.loads(result.stdout), collections.Counter(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--threads", type=int, default=8)
    parser.add_argument("--calls", type=int, default=20000, help="calls per thread")
    args = parser.parse_args()
    free_threaded = bool(__import__("sysconfig").get_config_var("Py_GIL_DISABLED"))
    problems = []
    with tempfile.TemporaryDirectory(prefix="vorn-stress-") as tmp:
        workdir = pathlib.Path(tmp)
        cases = make_cases(workdir)
        payload = json.dumps([(name, [a.decode("latin-1") if isinstance(a, bytes) else a for a in values])
                              for name, values, _, _ in cases])
        serial, serial_lines = run_child("serial", payload, args.threads, args.calls, workdir)
        threaded, threaded_lines = run_child("threads", payload, args.threads, args.calls, workdir)

    # The serial run itself gives the table's answers and lines.
    expected_lines = collections.Counter()
    for t, answers in enumerate(serial["answers"]):
        order = __import__("random").Random(t).choices(range(len(cases)), k=args.calls)
        for k, (i, answer) in enumerate(zip(order, answers)):
            if (answer == "T") != cases[i][2]:
                problems.append(f"serial call {k} of thread {t} ({cases[i][0]} case {i}) answered {answer}")
                break
            if cases[i][3] is not None:
                expected_lines[cases[i][3]] += 1
    if serial_lines != expected_lines:
        problems.append(f"serial stderr lines differ from the table: {serial_lines - expected_lines} "
                        f"more, {expected_lines - serial_lines} fewer")
    for t, (one, many) in enumerate(zip(serial["answers"], threaded["answers"])):
        if one != many:
            k = next(k for k, (a, b) in enumerate(zip(one, many)) if a != b)
            problems.append(f"thread {t}: call {k} answered {many[k]}, serially {one[k]}")
    if threaded_lines != serial_lines:
        problems.append(f"threaded stderr lines differ from the serial run's: "
                        f"{list((threaded_lines - serial_lines).items())[:5]} more, "
                        f"{list((serial_lines - threaded_lines).items())[:5]} fewer")
    for name, report in (("serial", serial), ("threads", threaded)):
        if report["runtime_warnings"]:
            problems.append(f"{name}: RuntimeWarning at import: {report['runtime_warnings']}")
        if free_threaded and (report["gil_after_import"] or any(report["gil_in_threads"])
                              or report["gil_at_end"]):
            problems.append(f"{name}: the interpreter lock is on (after import {report['gil_after_import']}, "
                            f"in threads {report['gil_in_threads']}, at the end {report['gil_at_end']})")

    total = args.threads * args.calls
    if problems:
        print("stress: FAILED", *problems, sep="\n  ", file=sys.stderr)
        raise SystemExit(1)
    print(f"stress: {args.threads} threads x {args.calls} calls ({total} in all, "
          f"{sum(serial_lines.values())} printing) answer as serially, stderr lines equal; "
          f"interpreter lock {'off throughout' if free_threaded else 'on (default build)'}")


if __name__ == "__main__":
    main()
