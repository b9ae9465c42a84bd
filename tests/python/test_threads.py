"""Eight threads calling both functions: the serial answers, and whole diagnostic lines."""

import collections
import json
import pathlib
import subprocess
import sys
import textwrap

import pytest

import vorn_delta
from sshsig import SshKeygen, armor, build_namespace

THREADS = 8
ROUNDS = 150

CHILD = textwrap.dedent("""
    import json, sys, threading
    import vorn_delta

    cases = json.loads(sys.stdin.read())
    calls = [(getattr(vorn_delta, name), [a.encode("latin-1") if i else a for i, a in enumerate(args)])
             for name, args in cases]
    serial = [f(*args) for f, args in calls]
    sys.setswitchinterval(1e-6)
    barrier = threading.Barrier({threads})
    answers = [None] * {threads}

    def work(t):
        barrier.wait()
        # Each thread walks the cases from its own offset, so unlike calls overlap.
        answers[t] = [(i, calls[i][0](*calls[i][1]))
                      for _ in range({rounds}) for i in map(lambda k: (k + t) % len(calls), range(len(calls)))]

    threads = [threading.Thread(target=work, args=(t,)) for t in range({threads})]
    for thread in threads: thread.start()
    for thread in threads: thread.join()
    print(json.dumps({{"serial": serial,
                      "mismatches": [(i, a) for run in answers for i, a in run if a != serial[i]]}}))
""").format(threads=THREADS, rounds=ROUNDS)


@pytest.fixture(scope="module")
def cases(tmp_path_factory, trusted_text):
    """(function name, arguments) pairs with their answers and the diagnostic line each prints."""
    keygen = SshKeygen(tmp_path_factory.mktemp("threads"))
    path, line = keygen.keypair("t")
    _, other = keygen.keypair("u")
    message = b"threads"
    pem = keygen.sign(path, message, build_namespace())
    other_label = armor(b"x", label=b"OTHER")
    table = [
        ("valid_signature", (line, message, pem), True, None),
        ("valid_signature", (line, message + b"?", pem), False, None),
        ("valid_signature", (other, message, pem), False, None),
        ("valid_signature", ("ssh-ed25519 AAAA\n", message, pem), False,
         "Base64 encoding error: invalid Base64 length"),
        ("valid_signature", ("", message, pem), False, "length invalid"),
        ("valid_signature", (line, message, b""), False, "PEM preamble contains invalid data (NUL byte)"),
        ("valid_signature", (line, message, other_label), False,
         'unexpected PEM type label: expecting "SSH SIGNATURE"'),
        ("valid_key", (trusted_text,), True, None),
        ("valid_key", (line,), False, None),
    ]
    return table


def test_threads_answer_as_serial_calls_and_lines_stay_whole(cases, tmp_path):
    payload = [(name, [a.decode("latin-1") if isinstance(a, bytes) else a for a in args])
               for name, args, _, _ in cases]
    stderr_path = tmp_path / "stderr"
    with open(stderr_path, "wb") as stderr:
        result = subprocess.run([sys.executable, "-c", CHILD], input=json.dumps(payload),
                                stdout=subprocess.PIPE, stderr=stderr, text=True, timeout=300,
                                check=True)
    report = json.loads(result.stdout)
    assert report["serial"] == [answer for _, _, answer, _ in cases]
    assert report["mismatches"] == []

    # One line per printing call, serial pass included, and nothing else.
    expected = collections.Counter()
    for _, _, _, text in cases:
        if text is not None:
            expected[text] += 1 + THREADS * ROUNDS
    lines = pathlib.Path(stderr_path).read_bytes().decode().split("\n")
    assert lines.pop() == ""
    assert collections.Counter(lines) == expected
