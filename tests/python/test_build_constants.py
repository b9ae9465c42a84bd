"""The two constants fixed at configure time: refused when malformed, and
carried into the module exactly when well formed. Also the choice of Ed25519
backends, checked at the same step."""

import hashlib
import pathlib
import platform
import re
import shutil
import subprocess
import sys

import pytest

pytestmark = pytest.mark.skipif(shutil.which("cmake") is None, reason="needs cmake")

ROOT = pathlib.Path(__file__).resolve().parents[2]
DEFAULT_NAMESPACE = "release-signing@vorn-delta"
SOME_DIGEST = hashlib.sha512(b"some key text\n").hexdigest()


@pytest.fixture(scope="session")
def configure(tmp_path_factory):
    """Configures one scratch build tree (reused, so the compiler checks run
    once), setting all three constants every time."""
    build = tmp_path_factory.mktemp("configure")

    def run(digest="", key_file="", namespace=DEFAULT_NAMESPACE, backend="auto"):
        return subprocess.run(
            [
                "cmake", "-S", ROOT, "-B", build, "-G", "Ninja",
                f"-DPython_EXECUTABLE={sys.executable}",
                "-DVORN_DELTA_TESTS=OFF", "-DVORN_DELTA_BENCHMARKS=OFF",
                f"-DVORN_DELTA_TRUSTED_KEY_DIGEST={digest}",
                f"-DVORN_DELTA_TRUSTED_KEY_FILE={key_file}",
                f"-DVORN_DELTA_SIGNATURE_NAMESPACE={namespace}",
                f"-DVORN_DELTA_ED25519_BACKEND={backend}",
            ],
            capture_output=True, text=True,
        )

    run.build = build
    return run


def one_line(text):
    return " ".join(text.split())


MALFORMED = {
    "uppercase digest": (
        {"digest": SOME_DIGEST.upper()},
        "VORN_DELTA_TRUSTED_KEY_DIGEST has uppercase hex digits. The module compares the lowercase "
        "hexadecimal form of the digest, so an uppercase value would never match any key",
    ),
    "one uppercase digit": (
        {"digest": "A" + SOME_DIGEST[1:]},
        "VORN_DELTA_TRUSTED_KEY_DIGEST has uppercase hex digits",
    ),
    "127 digits": (
        {"digest": SOME_DIGEST[:127]},
        "VORN_DELTA_TRUSTED_KEY_DIGEST must be exactly 128 lowercase hex digits "
        "(the SHA-512 of the trusted key text); got 127 characters",
    ),
    "129 digits": ({"digest": SOME_DIGEST + "0"}, "got 129 characters"),
    "not hex": ({"digest": "g" * 128}, "must be exactly 128 lowercase hex digits"),
    "digest and file": (
        {"digest": SOME_DIGEST, "key_file": str(ROOT / "keys" / "trusted_key.pub")},
        "Set only one of VORN_DELTA_TRUSTED_KEY_DIGEST and VORN_DELTA_TRUSTED_KEY_FILE",
    ),
    "missing key file": (
        {"key_file": str(ROOT / "keys" / "no-such-key.pub")},
        "no-such-key.pub' is not a file",
    ),
    "25-byte namespace": (
        {"namespace": DEFAULT_NAMESPACE[:25]},
        "VORN_DELTA_SIGNATURE_NAMESPACE must be exactly 26 bytes; got 25",
    ),
    "27-byte namespace": ({"namespace": DEFAULT_NAMESPACE + "s"}, "exactly 26 bytes; got 27"),
    "empty namespace": ({"namespace": ""}, "exactly 26 bytes; got 0"),
    "non-ASCII namespace": (
        # 24 ASCII bytes and a two-byte letter: 26 bytes, not all ASCII.
        {"namespace": DEFAULT_NAMESPACE[:24] + "é"},
        "VORN_DELTA_SIGNATURE_NAMESPACE must be printable ASCII (bytes 0x20 to 0x7e",
    ),
    "unknown backend": (
        {"backend": "avx512"},
        "VORN_DELTA_ED25519_BACKEND must be 'auto', 'x86-64-adx' or 'portable'; got 'avx512'",
    ),
    "backend in capitals": ({"backend": "Portable"}, "must be 'auto', 'x86-64-adx' or 'portable'; got 'Portable'"),
    "tab in namespace": (
        {"namespace": DEFAULT_NAMESPACE.replace("-", "\t", 1)},
        "must be printable ASCII",
    ),
}


@pytest.mark.parametrize("defines, message", MALFORMED.values(), ids=MALFORMED.keys())
def test_malformed_constants_stop_the_configure_step(configure, defines, message):
    result = configure(**defines)
    assert result.returncode != 0
    assert message in one_line(result.stderr), result.stderr


def generated_namespace(build):
    header = (build / "module" / "generated" / "module" / "build_constants.hpp").read_text()
    (initialiser,) = re.findall(r"SIGNATURE_NAMESPACE = \{([^}]*)\}", header)
    return bytes(int(byte, 16) for byte in initialiser.split(","))


@pytest.mark.parametrize(
    "defines, digest, namespace",
    [
        (
            {},
            hashlib.sha512((ROOT / "keys" / "trusted_key.pub").read_bytes()).hexdigest(),
            DEFAULT_NAMESPACE,
        ),
        ({"digest": SOME_DIGEST}, SOME_DIGEST, DEFAULT_NAMESPACE),
        # Characters CMake treats specially in lists and strings pass through
        # intact. (Trailing spaces would not: cmake -D drops them.)
        ({}, None, '  a"b\\c;d e;;f$ {x}@vorn#~'),
    ],
)
def test_well_formed_constants_are_used(configure, defines, digest, namespace):
    result = configure(namespace=namespace, **defines)
    assert result.returncode == 0, result.stderr
    if digest is not None:
        assert f"-- vorn_delta trusted key digest: {digest} " in result.stdout
    assert f"-- vorn_delta signature namespace: '{namespace}'" in result.stdout
    assert generated_namespace(configure.build) == namespace.encode("ascii")


def test_key_file_digest_covers_its_exact_bytes(configure, tmp_path):
    key_file = tmp_path / "key.pub"
    key_file.write_bytes(b"ssh-ed25519 AAAA other key\r\n")
    result = configure(key_file=str(key_file))
    assert result.returncode == 0, result.stderr
    digest = hashlib.sha512(key_file.read_bytes()).hexdigest()
    assert f"-- vorn_delta trusted key digest: {digest} (SHA-512 of {key_file})" in result.stdout


@pytest.mark.parametrize(
    "backend, status",
    [
        ("auto", "-- vorn_delta Ed25519 backends: portable, x86-64-adx, avx512-ifma (chosen at run time)"),
        ("x86-64-adx", "-- vorn_delta Ed25519 backends: portable, x86-64-adx (chosen at run time)"),
        ("portable", "-- vorn_delta Ed25519 backends: portable"),
    ],
)
def test_backend_choice_is_reported(configure, backend, status):
    result = configure(backend=backend)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    # The target's machine, which is the interpreter's: under ./dev cross, not the host's.
    # A 32-bit interpreter on an x86-64 kernel reports the kernel's machine: its width tells.
    if platform.machine() != "x86_64" or sys.maxsize < 2**32:
        status = "-- vorn_delta Ed25519 backends: portable"
    assert status in lines, result.stdout


# What a plain configure sees on a machine with only OpenSSL and the Python headers: the
# packages the tests and benchmarks need hidden from CMake.
WITHOUT_CHECK_TOOLS = ["-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON", "-DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=ON",
                       "-DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON"]


@pytest.mark.parametrize(
    "defines, status, message",
    [
        ([], 0, None),
        (["-DVORN_DELTA_TESTS=ON"], 1, "CMAKE_DISABLE_FIND_PACKAGE_GTest is enabled"),
        (["-DVORN_DELTA_BENCHMARKS=ON"], 1, "CMAKE_DISABLE_FIND_PACKAGE_PkgConfig is enabled"),
    ],
    ids=["plain", "tests asked for", "benchmarks asked for"],
)
def test_plain_configure_needs_only_openssl_and_python(tmp_path, defines, status, message):
    result = subprocess.run(
        ["cmake", "-S", ROOT, "-B", tmp_path, "-G", "Ninja", f"-DPython_EXECUTABLE={sys.executable}",
         *WITHOUT_CHECK_TOOLS, *defines],
        capture_output=True, text=True,
    )
    assert result.returncode == status, result.stdout + result.stderr
    if message is None:
        lines = result.stdout.splitlines()
        assert "-- vorn_delta tests: off (GoogleTest or nlohmann-json not found; "\
               "-DVORN_DELTA_TESTS=ON requires them)" in lines
        assert "-- vorn_delta benchmarks: off (libsodium or lib25519 not found; "\
               "-DVORN_DELTA_BENCHMARKS=ON requires them)" in lines
    else:
        assert message in one_line(result.stderr), result.stderr
