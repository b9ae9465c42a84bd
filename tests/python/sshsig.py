"""Test helpers: SSH wire data, SSHSIG blobs and their armor, and ssh-keygen."""

import base64
import hashlib
import os
import pathlib
import struct
import subprocess
import sys

REPO = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tools"))
import build_info  # noqa: E402


def build_namespace():
    """The namespace the module under test was built with."""
    import vorn_delta

    return build_info.signature_namespace(vorn_delta.__file__)


def other_namespace(namespace):
    """A namespace of the same length that differs in its last character."""
    return namespace[:-1] + ("x" if namespace[-1] != "x" else "y")


def u32(n):
    return struct.pack(">I", n)


def string(b):
    if isinstance(b, str):
        b = b.encode()
    return u32(len(b)) + b


def mpint(n):
    if n == 0:
        return string(b"")
    raw = n.to_bytes((n.bit_length() + 8) // 8, "big")
    return string(raw)


def key_line(blob, name, comment="test"):
    line = f"{name} {base64.b64encode(blob).decode()}"
    return f"{line} {comment}" if comment else line


def ed25519_blob(raw_key):
    return string("ssh-ed25519") + string(raw_key)


def sk_ed25519_blob(raw_key, application="ssh:"):
    return string("sk-ssh-ed25519@openssh.com") + string(raw_key) + string(application)


def signed_data(namespace, digest, hash_name="sha512", reserved=b""):
    return b"SSHSIG" + string(namespace) + string(reserved) + string(hash_name) + string(digest)


def digest_of(message, hash_name):
    return (hashlib.sha512 if hash_name == "sha512" else hashlib.sha256)(message).digest()


def sshsig_blob(key_blob, namespace, signature_field, hash_name="sha512", reserved=b"", version=1):
    return (b"SSHSIG" + u32(version) + string(key_blob) + string(namespace) + string(reserved)
            + string(hash_name) + string(signature_field))


def armor(blob, width=70, newline=b"\n", label=b"SSH SIGNATURE"):
    text = base64.b64encode(blob)
    lines = [text[i:i + width] for i in range(0, len(text), width)]
    return (b"-----BEGIN " + label + b"-----" + newline + newline.join(lines) + newline
            + b"-----END " + label + b"-----" + newline)


def unarmor(pem):
    lines = pem.strip().splitlines()
    return base64.b64decode(b"".join(lines[1:-1]))


def sk_message(application, flags, counter, data):
    return (hashlib.sha256(application.encode()).digest() + bytes([flags]) + u32(counter)
            + hashlib.sha256(data).digest())


class SshKeygen:
    """A real OpenSSH signer and verifier working in a directory of its own."""

    def __init__(self, directory, sk_provider=None):
        self.dir = pathlib.Path(directory)
        self.count = 0
        # The security-key library stands in for a token when keys are made and used.
        self.env = {**os.environ, "SSH_SK_PROVIDER": str(sk_provider)} if sk_provider else None

    def run(self, cmd, **kwargs):
        if "input" not in kwargs:
            kwargs["stdin"] = subprocess.DEVNULL  # never wait at a prompt
        return subprocess.run(cmd, env=self.env, **kwargs)

    def keypair(self, name, kind="ed25519", comment="peer@test", options=()):
        path = self.dir / name
        self.run(["ssh-keygen", "-q", "-t", kind, "-N", "", "-C", comment, "-f", str(path)]
                 + [arg for option in options for arg in ("-O", option)], check=True)
        return path, (self.dir / f"{name}.pub").read_text()

    def sign(self, key_path, message, namespace, hashalg=None):
        self.count += 1
        msg = self.dir / f"msg{self.count}"
        msg.write_bytes(message)
        cmd = ["ssh-keygen", "-q", "-Y", "sign", "-n", namespace, "-f", str(key_path)]
        if hashalg:
            cmd += ["-O", f"hashalg={hashalg}"]
        self.run(cmd + [str(msg)], check=True, capture_output=True)
        return pathlib.Path(f"{msg}.sig").read_bytes()

    def verify(self, key_text, message, pem, namespace):
        """ssh-keygen's verdict for `pem` made by the holder of `key_text`."""
        self.count += 1
        signers = self.dir / f"signers{self.count}"
        signers.write_text(f"signer {key_text.strip()}\n")
        sig = self.dir / f"check{self.count}.sig"
        sig.write_bytes(pem)
        result = self.run(
            ["ssh-keygen", "-Y", "verify", "-f", str(signers), "-I", "signer", "-n", namespace,
             "-s", str(sig)], input=message, capture_output=True)
        os.unlink(signers)
        os.unlink(sig)
        return result.returncode == 0
