"""The route a careful user takes without vorn_delta: parse the OpenSSH key line and the
armored SSHSIG signature in Python, then verify with cryptography's Ed25519 (OpenSSL).

Only Ed25519 keys (plain and security-key) verify, as with vorn_delta; a key line or armor
that cannot be parsed prints one line on sys.stderr and answers False.
"""

import base64
import binascii
import hashlib
import struct
import sys

from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PublicKey

BEGIN = b"-----BEGIN SSH SIGNATURE-----"
END = b"-----END SSH SIGNATURE-----"
HASHES = {b"sha256": hashlib.sha256, b"sha512": hashlib.sha512}
ED25519 = b"ssh-ed25519"
SK_ED25519 = b"sk-ssh-ed25519@openssh.com"


class ParseError(ValueError):
    pass


class Reader:
    """SSH wire data: big-endian uint32 and uint32-length-prefixed strings."""

    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        if n > len(self.data) - self.pos:
            raise ParseError("truncated data")
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def u32(self):
        return struct.unpack(">I", self.take(4))[0]

    def string(self):
        return self.take(self.u32())

    def end(self):
        if self.pos != len(self.data):
            raise ParseError("trailing data")


def ssh_string(b):
    return struct.pack(">I", len(b)) + b


def parse_key_blob(blob):
    """(algorithm, raw 32-byte key, application or None) from a public-key blob."""
    r = Reader(blob)
    algorithm = r.string()
    if algorithm not in (ED25519, SK_ED25519):
        return algorithm, None, None  # a key kind we do not verify; not a parse error
    raw = r.string()
    if len(raw) != 32:
        raise ParseError("bad Ed25519 key length")
    application = r.string() if algorithm == SK_ED25519 else None
    r.end()
    return algorithm, raw, application


def parse_key_line(source):
    """The key blob of an OpenSSH public-key line "type base64 [comment]", and its fields."""
    parts = source.split(None, 2)
    if len(parts) < 2:
        raise ParseError("not a public-key line")
    try:
        blob = base64.b64decode(parts[1], validate=True)
    except binascii.Error as e:
        raise ParseError(f"bad base64 in key: {e}") from None
    fields = parse_key_blob(blob)
    if fields[0].decode("ascii", "replace") != parts[0]:
        raise ParseError("key type does not match its blob")
    return blob, fields


def parse_armor(pem):
    """The fields of an armored SSHSIG signature."""
    lines = pem.strip().splitlines()
    if len(lines) < 3 or lines[0] != BEGIN or lines[-1] != END:
        raise ParseError("not an SSH signature armor")
    try:
        blob = base64.b64decode(b"".join(lines[1:-1]), validate=True)
    except binascii.Error as e:
        raise ParseError(f"bad base64 in signature: {e}") from None
    r = Reader(blob)
    if r.take(6) != b"SSHSIG":
        raise ParseError("bad magic")
    if r.u32() != 1:
        raise ParseError("unsupported version")
    sig = {
        "publickey": r.string(),
        "namespace": r.string(),
        "reserved": r.string(),
        "hash": r.string(),
        "signature": r.string(),
    }
    r.end()
    if sig["hash"] not in HASHES:
        raise ParseError("unknown hash algorithm")
    return sig


def signed_data(namespace, reserved, hash_name, digest):
    return (b"SSHSIG" + ssh_string(namespace) + ssh_string(reserved) + ssh_string(hash_name)
            + ssh_string(digest))


def verify(key_fields, signature_field, data):
    algorithm, raw, application = key_fields
    if raw is None:
        return False
    r = Reader(signature_field)
    if r.string() != algorithm:
        return False
    sig = r.string()
    if len(sig) != 64:
        return False
    if application is not None:
        # A security key signs hashes of its application and of the data, with flags and counter.
        flags_and_counter = r.take(5)
        data = (hashlib.sha256(application).digest() + flags_and_counter
                + hashlib.sha256(data).digest())
    r.end()
    try:
        Ed25519PublicKey.from_public_bytes(raw).verify(sig, data)
    except InvalidSignature:
        return False
    return True


def valid_signature(source, message, pem, namespace):
    """Whether `pem` proves that the holder of the key on line `source` signed `message`
    under `namespace` (a str)."""
    try:
        key_blob, key_fields = parse_key_line(source)
        sig = parse_armor(pem)
    except ParseError as e:
        print(f"pure_python: {e}", file=sys.stderr)
        return False
    if sig["publickey"] != key_blob or sig["namespace"] != namespace.encode():
        return False
    digest = HASHES[sig["hash"]](message).digest()
    data = signed_data(sig["namespace"], sig["reserved"], sig["hash"], digest)
    try:
        return verify(key_fields, sig["signature"], data)
    except ParseError:
        return False
