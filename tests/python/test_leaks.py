"""Reference counts and allocated blocks stay flat over many calls of each path (debug interpreter)."""

import gc
import os
import sys

import pytest

import vorn_delta
from sshsig import SshKeygen, build_namespace

pytestmark = pytest.mark.skipif(not hasattr(sys, "gettotalrefcount"),
                                reason="needs a debug interpreter")

CALLS = 10_000
# A leak of one reference or block per call would show as CALLS; caches and free lists
# settle during the warm-up, so what is left is noise.
FLAT = 100


@pytest.fixture(scope="module")
def signed(tmp_path_factory):
    keygen = SshKeygen(tmp_path_factory.mktemp("leaks"))
    path, line = keygen.keypair("leak")
    message = b"leak check"
    return line, message, keygen.sign(path, message, build_namespace())


@pytest.fixture
def quiet_stderr():
    """Descriptor 2 on /dev/null: the diagnostic paths print a line per call."""
    saved = os.dup(2)
    null = os.open(os.devnull, os.O_WRONLY)
    os.dup2(null, 2)
    os.close(null)
    yield
    os.dup2(saved, 2)
    os.close(saved)


def paths(line, message, pem, trusted):
    f, k = vorn_delta.valid_signature, vorn_delta.valid_key
    return {
        "valid": (lambda: f(line, message, pem), True),
        "valid key": (lambda: k(trusted), True),
        "other key": (lambda: k(line), False),
        "invalid key": (lambda: f("ssh-ed25519 AAAA", message, pem), False),
        "invalid armor": (lambda: f(line, message, b"-----BEGIN SSH SIGNATURE-----\n"), False),
        "failed verification": (lambda: f(line, message + b"!", pem), False),
        "bad type with note": (lambda: f(line, "text", pem), TypeError),
        "missing argument": (lambda: f(line, message), TypeError),
        "unknown keyword": (lambda: k(src=line), TypeError),
        "too many positional": (lambda: k(line, line), TypeError),
        "lone surrogate": (lambda: k("\udc80"), UnicodeEncodeError),
    }


PATHS = list(paths(None, None, None, None))


def growth(call, expected):
    def once():
        try:
            assert call() is expected
        except expected if isinstance(expected, type) else ():
            pass

    for _ in range(200):
        once()
    gc.collect()
    refs, blocks = sys.gettotalrefcount(), sys.getallocatedblocks()
    for _ in range(CALLS):
        once()
    gc.collect()
    return sys.gettotalrefcount() - refs, sys.getallocatedblocks() - blocks


@pytest.mark.parametrize("name", PATHS)
def test_flat_over_many_calls(name, signed, trusted_text, quiet_stderr):
    call, expected = paths(*signed, trusted_text)[name]
    refs, blocks = growth(call, expected)
    print(f"{name}: {CALLS} calls, total refcount {refs:+d}, allocated blocks {blocks:+d}")
    assert abs(refs) < FLAT and abs(blocks) < FLAT, (refs, blocks)


def test_measure_sees_a_leak_of_one_object_per_call():
    kept = []
    refs, blocks = growth(lambda: kept.append(object()) or True, True)
    assert refs >= CALLS and blocks >= CALLS
