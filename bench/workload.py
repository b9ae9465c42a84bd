"""What the benchmarks time, shared by run.py, threads.py and profile.py: signatures made by
ssh-keygen under the build's namespace, the trusted key text, damaged copies for the failure
paths, and descriptor 2 sent to /dev/null while those paths print."""

import base64
import os
import pathlib
import random
import subprocess
import sys

import vorn_delta

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tools"))
import build_info  # noqa: E402

KIB, MIB = 1024, 1024 * 1024
SIZES = [0, KIB, MIB, 64 * MIB]
HASHES = ["sha512", "sha256"]


def build_namespace():
    """The signature namespace the imported module was built with."""
    return build_info.signature_namespace(vorn_delta.__file__)


class stderr_to_devnull:
    """Descriptor 2 sent to /dev/null: the failure paths print a diagnostic each call."""

    def __enter__(self):
        sys.stderr.flush()
        self.saved = os.dup(2)
        null = os.open(os.devnull, os.O_WRONLY)
        os.dup2(null, 2)
        os.close(null)

    def __exit__(self, *exc):
        sys.stderr.flush()
        os.dup2(self.saved, 2)
        os.close(self.saved)


def ssh_keygen(*args, **kwargs):
    return subprocess.run(["ssh-keygen", "-q", *args], check=True, capture_output=True, **kwargs)


def trusted_key_text():
    """The text the module was built to trust, when the build names a file (the usual case)."""
    cache = pathlib.Path(vorn_delta.__file__).resolve().parents[1] / "CMakeCache.txt"
    path = ROOT / "keys" / "trusted_key.pub"
    if cache.exists():
        for line in cache.read_text().splitlines():
            if line.startswith("VORN_DELTA_TRUSTED_KEY_FILE:") and line.split("=", 1)[1]:
                path = pathlib.Path(line.split("=", 1)[1])
    return path.read_bytes().decode("utf-8")


def damage_key_line(line):
    """The key line with one character of its Base64 replaced by one outside the alphabet."""
    kind, body, *rest = line.split(" ")
    return " ".join([kind, body[:20] + "*" + body[21:], *rest])


def damage_armor(pem):
    lines = pem.split(b"\n")
    lines[1] = lines[1][:10] + b"*" + lines[1][11:]
    return b"\n".join(lines)


class Inputs:
    def __init__(self, workdir, namespace, sizes=SIZES):
        self.dir = workdir
        self.namespace = namespace
        key = workdir / "signer"
        ssh_keygen("-t", "ed25519", "-N", "", "-C", "bench@vorn-delta", "-f", str(key))
        self.key_line = (workdir / "signer.pub").read_text()
        ssh_keygen("-t", "ed25519", "-N", "", "-C", "other@vorn-delta", "-f", str(workdir / "other"))
        self.other_line = (workdir / "other.pub").read_text()
        rng = random.Random(7)
        self.messages = {size: rng.randbytes(size) for size in sizes}
        self.pems = {}
        for size in sizes:
            path = workdir / f"message-{size}"
            path.write_bytes(self.messages[size])
            for hashalg in HASHES:
                ssh_keygen("-Y", "sign", "-n", namespace, "-f", str(key), "-O", f"hashalg={hashalg}",
                           str(path))
                sig = pathlib.Path(f"{path}.sig")
                self.pems[size, hashalg] = sig.read_bytes()
                sig.unlink()
            path.unlink()
        self.bad_key_line = damage_key_line(self.key_line)
        self.bad_pem = damage_armor(self.pems[KIB, "sha512"])
        blob = base64.b64decode(self.key_line.split()[1])
        self.raw_key = blob[-32:]

    # pure_python imported on use: it needs cryptography, which the thread table runs without.
    def signed_data(self, size, hashalg):
        """What Ed25519 signs for the signature over message `size` (from the armor)."""
        import pure_python
        sig = pure_python.parse_armor(self.pems[size, hashalg])
        digest = pure_python.HASHES[sig["hash"]](self.messages[size]).digest()
        return pure_python.signed_data(sig["namespace"], sig["reserved"], sig["hash"], digest)

    def raw_signature(self, size, hashalg):
        import pure_python
        field = pure_python.Reader(pure_python.parse_armor(self.pems[size, hashalg])["signature"])
        field.string()
        return field.string()
