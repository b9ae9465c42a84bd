"""What vorn_delta answers today, one section per function."""

import os
import pathlib
import subprocess
import sys
import tempfile

import vorn_delta
from build_info import signature_namespace
from stderr_capture import with_descriptor_2_captured

ROOT = pathlib.Path(__file__).resolve().parent.parent
TRUSTED_KEY_FILE = ROOT / "keys" / "trusted_key.pub"


def abbreviate(value, width=64):
    """repr(value), shortened in the middle when it is long."""
    text = repr(value)
    if len(text) <= width:
        return text
    keep = (width - 5) // 2
    return f"{text[:keep]} ... {text[-keep:]}"


def heading(title):
    print()
    print(title)
    print("-" * len(title))


def show(label, value, answer):
    print(f"  {label:<28} {abbreviate(value):<66} -> {answer!r}")


def valid_key_section():
    heading("valid_key(source): is this text exactly the trusted public key?")
    trusted = TRUSTED_KEY_FILE.read_bytes().decode("utf-8")
    print(f"  (the key line committed in {TRUSTED_KEY_FILE.relative_to(ROOT)}, byte for byte,")
    print("   final newline included; a build with a key of its own answers for that one)")
    cases = [
        ("the trusted key text", trusted),
        ("without the final newline", trusted.removesuffix("\n")),
        ("with an extra newline", trusted + "\n"),
        ("with a trailing space", trusted.replace("\n", " \n")),
        ("with another comment", " ".join(trusted.split()[:2]) + " someone else\n"),
        ("in upper case", trusted.upper()),
        ("empty", ""),
        ("the key text 10,000 times", trusted * 10_000),
    ]
    for label, text in cases:
        show(label, text, vorn_delta.valid_key(text))
    show("the trusted text, by keyword", trusted, vorn_delta.valid_key(source=trusted))


def ssh_keygen(*args, **kwargs):
    return subprocess.run(["ssh-keygen", "-q", *args], check=True, capture_output=True, **kwargs)


def damage(pem):
    """The armor with one character of its body replaced by one outside Base64."""
    lines = pem.split(b"\n")
    lines[1] = lines[1][:10] + b"*" + lines[1][11:]
    return b"\n".join(lines)


def valid_signature_section():
    namespace = signature_namespace(vorn_delta.__file__)
    heading("valid_signature(source, message, pem): did the holder of this key sign this message?")
    print(f"  (signatures made by ssh-keygen -Y sign under the build's namespace {namespace!r})")
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        ssh_keygen("-t", "ed25519", "-N", "", "-C", "release@example", "-f", str(work / "release"))
        ssh_keygen("-t", "ed25519", "-N", "", "-C", "someone@else", "-f", str(work / "foreign"))
        source = (work / "release.pub").read_text()
        foreign = (work / "foreign.pub").read_text()
        artifact = work / "artifact.tar"
        artifact.write_bytes(b"release 1.0 contents\n" * 1000)
        message = artifact.read_bytes()

        def sign(key, namespace_, *options):
            (work / "artifact.tar.sig").unlink(missing_ok=True)
            ssh_keygen("-Y", "sign", "-n", namespace_, "-f", str(work / key), *options, str(artifact))
            return (work / "artifact.tar.sig").read_bytes()

        pem = sign("release", namespace)
        print(f"  key line: {abbreviate(source.strip(), 90)}")
        print("  " + "\n  ".join(pem.decode().strip().splitlines()))
        other_namespace = sign("release", "file")
        by_foreign = sign("foreign", namespace)
        sha256 = sign("release", namespace, "-O", "hashalg=sha256")
        cases = [
            ("signed file, signer's key", source, message, pem),
            ("same, hashed with sha256", source, message, sha256),
            ("the file changed", source, message.replace(b"1.0", b"1.1", 1), pem),
            ("a foreign key's signature", source, message, by_foreign),
            ("namespace 'file'", source, message, other_namespace),
            ("the key with a new comment", " ".join(source.split()[:2]) + " renamed", message, pem),
        ]
        for label, key, data, armor in cases:
            answer, printed = with_descriptor_2_captured(lambda: vorn_delta.valid_signature(key, data, armor))
            print(f"  {label:<28} -> {answer!r:<6} printed {printed!r}")
        print()
        print("  Unparsable input answers False and prints one line on descriptor 2:")
        for label, key, armor in [("a damaged armor", source, damage(pem)),
                                  ("a truncated key line", source[:40], pem),
                                  ("text after the END line", source, pem + b"more")]:
            answer, printed = with_descriptor_2_captured(lambda: vorn_delta.valid_signature(key, message, armor))
            print(f"  {label:<28} -> {answer!r:<6} printed {printed!r}")


def trust_model_section():
    heading("Trust: both answers are needed")
    trusted = TRUSTED_KEY_FILE.read_bytes().decode("utf-8")
    print("  valid_signature proves who signed; valid_key says whether that key is the pinned one:")
    print(f"  valid_key(<a freshly made key>) -> {vorn_delta.valid_key('ssh-ed25519 AAAA fresh')!r}")
    print(f"  valid_key(<the pinned key>)     -> {vorn_delta.valid_key(trusted)!r}")


def argument_errors_section():
    heading("Bad calls raise; content never does")
    calls = [
        ("valid_key(b'...')", lambda: vorn_delta.valid_key(TRUSTED_KEY_FILE.read_bytes())),
        ("valid_key()", lambda: vorn_delta.valid_key()),
        ("valid_key('\\udc80')", lambda: vorn_delta.valid_key("\udc80")),
    ]
    for label, call in calls:
        try:
            call()
        except Exception as error:
            notes = "".join(f" [{note}]" for note in getattr(error, "__notes__", []))
            print(f"  {label:<28} raises {type(error).__name__}: {error}{notes}")


def main():
    print(f"vorn_delta from {vorn_delta.__file__}")
    print(f"__all__ = {vorn_delta.__all__}")
    valid_key_section()
    valid_signature_section()
    trust_model_section()
    argument_errors_section()


if __name__ == "__main__":
    main()
