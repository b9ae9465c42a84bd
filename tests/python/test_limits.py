"""Inputs of 100 MB and fields at the length limit: the answer, the diagnostic, and the memory a call takes.

Each case runs in a child process that builds its input, resets its peak resident size and
makes one call; the peak the call reaches above the resident size before it is compared with
the input size.
"""

import json
import os
import pathlib
import resource
import subprocess
import sys
import sysconfig

import pytest

import vorn_delta
from sshsig import armor, build_namespace, ed25519_blob, key_line, sk_ed25519_blob, sshsig_blob, string

MAX_LENGTH = 0xFFFFF
# ThreadSanitizer's shadow of the memory a call touches is resident too, and counts as the call's.
THREAD_SANITIZER = "--with-thread-sanitizer" in (sysconfig.get_config_var("CONFIG_ARGS") or "")
BIG = 100_000_000
OVERFLOW = "internal overflow error"

# The neutral element as the key, with R neutral and S = 0, verifies every message:
# valid signatures without a signer.
RAW = b"\x01" + bytes(31)
BLOB = ed25519_blob(RAW)
FIELD = string("ssh-ed25519") + string(RAW + bytes(32))
LINE = key_line(BLOB, "ssh-ed25519")


def pem(**fields):
    namespace = fields.pop("namespace", build_namespace())
    return armor(sshsig_blob(BLOB, namespace, FIELD, **fields))


def sk_line(application):
    return key_line(sk_ed25519_blob(RAW, application), "sk-ssh-ed25519@openssh.com")


# name: (builder of (source, message, pem), answer, diagnostic line or None)
CASES = {
    "pem 100 MB, trailing data": (
        lambda: (LINE, b"m", armor(sshsig_blob(BLOB, build_namespace(), FIELD) + bytes(BIG * 3 // 4))),
        False, f"unexpected trailing data at end of message ({BIG * 3 // 4} bytes)"),
    "pem 100 MB, no armor": (lambda: (LINE, b"m", b"x" * BIG), False,
                             "PEM preamble contains invalid data (NUL byte)"),
    # Written, not calloc-ed: pages first touched during the call would count as its memory.
    "message 100 MB": (lambda: (LINE, b"m" * BIG, pem()), True, None),
    "source 100 MB, comment": (lambda: (LINE + " " + "c" * BIG, b"m", pem()), True, None),
    "source 100 MB, key body": (lambda: ("ssh-ed25519 " + "A" * BIG, b"m", pem()), False,
                                "invalid label: ''"),
    "reserved at the limit": (lambda: (LINE, b"m", pem(reserved=bytes(MAX_LENGTH))), True, None),
    "reserved above the limit": (lambda: (LINE, b"m", pem(reserved=bytes(MAX_LENGTH + 1))), False,
                                 OVERFLOW),
    # A namespace that long is not the module's: an answer, not a diagnostic.
    "namespace at the limit": (lambda: (LINE, b"m", pem(namespace="n" * MAX_LENGTH)), False, None),
    "namespace above the limit": (lambda: (LINE, b"m", pem(namespace="n" * (MAX_LENGTH + 1))),
                                  False, OVERFLOW),
    # The key parses; the signature is by another key.
    "key application at the limit": (lambda: (sk_line("a" * MAX_LENGTH), b"m", pem()), False, None),
    "key application above the limit": (lambda: (sk_line("a" * (MAX_LENGTH + 1)), b"m", pem()),
                                        False, OVERFLOW),
}


def child(name):
    """Runs in the child: one call, then the answer and the memory figures as JSON on stdout."""
    build, _, _ = CASES[name]
    source, message, signature = build()
    size = len(source) + len(message) + len(signature)
    # Building the input took more than the call will: start the peak afresh.
    pathlib.Path("/proc/self/clear_refs").write_text("5")
    before = status_kib("VmRSS")
    answer = vorn_delta.valid_signature(source, message, signature)
    print(json.dumps({"answer": answer, "input": size, "before_kib": before,
                      "peak_kib": status_kib("VmHWM"),
                      "maxrss_kib": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss}))


def status_kib(field):
    # VmHWM is the peak the reset starts afresh; ru_maxrss also keeps the peak of the
    # parent's image that the child had before exec.
    status = pathlib.Path("/proc/self/status").read_text()
    return int(next(line for line in status.splitlines() if line.startswith(field + ":")).split()[1])


@pytest.mark.skipif(not os.access("/proc/self/clear_refs", os.W_OK), reason="needs /proc/self/clear_refs")
@pytest.mark.parametrize("name", CASES)
def test_answer_diagnostic_and_peak_memory(name):
    _, answer, diagnostic = CASES[name]
    here = pathlib.Path(__file__).parent
    script = f"import sys; sys.path[:0] = [{str(here)!r}]; import test_limits; test_limits.child({name!r})"
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                            timeout=600, check=True)
    report = json.loads(result.stdout)
    assert report["answer"] is answer
    assert result.stderr == ("" if diagnostic is None else diagnostic + "\n")
    growth = (report["peak_kib"] - report["before_kib"]) * 1024
    print(f"{name}: input {report['input']} bytes, peak {report['peak_kib']} KiB "
          f"(ru_maxrss {report['maxrss_kib']} KiB), call added {growth} bytes")
    # Inputs are read in place; the key line's comment is the one copy a call may make.
    if not THREAD_SANITIZER:
        assert growth <= report["input"] + 4 * MAX_LENGTH + (16 << 20)
