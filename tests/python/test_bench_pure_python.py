"""The pure-Python route that bench/ times against gives the module's answers."""

import sys

import pytest

import vorn_delta
from sshsig import REPO, SshKeygen, build_namespace, other_namespace

# Debian's cryptography does not load on every interpreter (a free-threaded one, say).
pytest.importorskip("cryptography.hazmat.primitives.asymmetric.ed25519", exc_type=ImportError)
sys.path.insert(0, str(REPO / "bench"))
import pure_python  # noqa: E402

NAMESPACE = build_namespace()
OTHER_NAMESPACE = other_namespace(NAMESPACE)


@pytest.fixture(scope="module")
def signer(tmp_path_factory):
    keygen = SshKeygen(tmp_path_factory.mktemp("bench-peer"))
    keygen.path, keygen.line = keygen.keypair("signer")
    _, keygen.other_line = keygen.keypair("other")
    return keygen


@pytest.mark.parametrize("case", ["sha512", "sha256", "changed message", "other key",
                                  "malformed key line", "damaged armor", "other namespace"])
def test_pure_python_route_agrees_with_module(signer, case):
    message = b"artifact " * 100
    pem = signer.sign(signer.path, message, NAMESPACE, "sha256" if case == "sha256" else None)
    source = signer.line
    if case == "changed message":
        message += b"!"
    elif case == "other key":
        source = signer.other_line
    elif case == "malformed key line":
        source = source[:30] + "*" + source[31:]
    elif case == "damaged armor":
        pem = pem[:50] + b"*" + pem[51:]
    elif case == "other namespace":
        pem = signer.sign(signer.path, message, OTHER_NAMESPACE)
    expected = case in ("sha512", "sha256")
    assert vorn_delta.valid_signature(source, message, pem) is expected
    assert pure_python.valid_signature(source, message, pem, NAMESPACE) is expected
