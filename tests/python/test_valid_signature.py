"""valid_signature end to end: real OpenSSH signatures, security keys, and the driver's outcomes."""

import base64
import os
import pathlib
import pickle
import random
import subprocess
import sys
import textwrap

import pytest

try:
    from cryptography.hazmat.primitives.asymmetric import dsa, ed25519
    from cryptography.hazmat.primitives import hashes
    from cryptography.hazmat.primitives.asymmetric.utils import decode_dss_signature
    from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat
except ImportError:  # Debian's cffi backend is built for the default interpreter only
    ed25519 = None
needs_cryptography = pytest.mark.skipif(ed25519 is None, reason="needs cryptography")

import vorn_delta
from sshsig import (REPO, SshKeygen, armor, build_namespace, digest_of, ed25519_blob, key_line, mpint, other_namespace,
                    signed_data, sk_ed25519_blob, sk_message, sshsig_blob, string, u32, unarmor)

NAMESPACE = build_namespace()
OTHER_NAMESPACE = other_namespace(NAMESPACE)


@pytest.fixture(scope="module", autouse=True)
def record_backend():
    """./dev test lists the backends these tests ran on from what each run
    recorded here: the value of the backend variable as this process saw it."""
    path = os.environ.get("VORN_DELTA_SIGNATURE_BACKENDS_FILE")
    if path:
        with open(path, "a", encoding="utf-8") as record:
            record.write((os.environ.get("VORN_DELTA_ED25519_BACKEND") or "auto") + "\n")


@pytest.fixture(scope="module")
def peer(tmp_path_factory):
    keygen = SshKeygen(tmp_path_factory.mktemp("peer"))
    keygen.ed_path, keygen.ed_line = keygen.keypair("ed")
    keygen.other_path, keygen.other_line = keygen.keypair("other")
    keygen.rsa_path, keygen.rsa_line = keygen.keypair("rsa", kind="rsa")
    return keygen


@pytest.mark.parametrize("hashalg", [None, "sha256"])
@pytest.mark.parametrize("size", [0, 100, 3 * 1024 * 1024 + 7])
def test_ssh_keygen_signatures_verify(peer, capfd, hashalg, size):
    message = random.Random(size).randbytes(size)
    pem = peer.sign(peer.ed_path, message, NAMESPACE, hashalg)
    assert vorn_delta.valid_signature(peer.ed_line, message, pem) is True
    # The comment is not part of the key.
    recommented = " ".join(peer.ed_line.split()[:2]) + " another comment\n"
    assert vorn_delta.valid_signature(recommented, message, pem) is True
    if size:
        changed = bytearray(message)
        changed[size // 2] ^= 1
        assert vorn_delta.valid_signature(peer.ed_line, bytes(changed), pem) is False
    assert vorn_delta.valid_signature(peer.other_line, message, pem) is False
    assert capfd.readouterr() == ("", "")


def test_other_namespace_and_foreign_signers_answer_false_silently(peer, capfd):
    message = b"release artifact"
    assert len(OTHER_NAMESPACE) == len(NAMESPACE)
    elsewhere = peer.sign(peer.ed_path, message, OTHER_NAMESPACE)
    assert vorn_delta.valid_signature(peer.ed_line, message, elsewhere) is False
    by_other = peer.sign(peer.other_path, message, NAMESPACE)
    assert vorn_delta.valid_signature(peer.ed_line, message, by_other) is False
    by_rsa = peer.sign(peer.rsa_path, message, NAMESPACE)
    assert vorn_delta.valid_signature(peer.rsa_line, message, by_rsa) is False
    assert capfd.readouterr() == ("", "")


def sk_signature(private, flags, counter, message, name="sk-ssh-ed25519@openssh.com", application="ssh:"):
    raw = private.public_key().public_bytes(Encoding.Raw, PublicFormat.Raw)
    blob = sk_ed25519_blob(raw, application)
    data = signed_data(NAMESPACE, digest_of(message, "sha512"))
    signature = private.sign(sk_message(application, flags, counter, data))
    if name == "sk-ssh-ed25519@openssh.com":
        field = string(name) + string(signature) + bytes([flags]) + u32(counter)
    else:  # any other name carries the flags and counter inside the data
        field = string(name) + string(signature + bytes([flags]) + u32(counter))
    return key_line(blob, "sk-ssh-ed25519@openssh.com"), armor(sshsig_blob(blob, NAMESPACE, field))


@needs_cryptography
@pytest.mark.parametrize("flags,counter", [(0, 0), (1, 1), (5, 0xFFFFFFFF), (0xFF, 123456)])
@pytest.mark.parametrize("name", ["sk-ssh-ed25519@openssh.com", "x@y", "rsa-sha2-512"])
def test_security_key_signatures(capfd, flags, counter, name):
    private = ed25519.Ed25519PrivateKey.generate()
    line, pem = sk_signature(private, flags, counter, b"payload", name)
    assert vorn_delta.valid_signature(line, b"payload", pem) is True
    assert vorn_delta.valid_signature(line, b"payloae", pem) is False
    assert capfd.readouterr() == ("", "")


@needs_cryptography
def test_security_key_signature_with_other_application_fails():
    private = ed25519.Ed25519PrivateKey.generate()
    raw = private.public_key().public_bytes(Encoding.Raw, PublicFormat.Raw)
    line, pem = sk_signature(private, 1, 7, b"m", application="ssh:other")
    assert vorn_delta.valid_signature(line, b"m", pem) is True
    assert vorn_delta.valid_signature(key_line(sk_ed25519_blob(raw, "ssh:"), "sk-ssh-ed25519@openssh.com"),
                                      b"m", pem) is False


@needs_cryptography
def test_plain_key_refuses_security_key_signature():
    private = ed25519.Ed25519PrivateKey.generate()
    raw = private.public_key().public_bytes(Encoding.Raw, PublicFormat.Raw)
    blob = ed25519_blob(raw)
    data = signed_data(NAMESPACE, digest_of(b"m", "sha512"))
    sig = private.sign(data)
    plain = sshsig_blob(blob, NAMESPACE, string("ssh-ed25519") + string(sig))
    sk_named = sshsig_blob(blob, NAMESPACE, string("sk-ssh-ed25519@openssh.com") + string(sig) + b"\x01" + u32(1))
    line = key_line(blob, "ssh-ed25519")
    assert vorn_delta.valid_signature(line, b"m", armor(plain)) is True
    assert vorn_delta.valid_signature(line, b"m", armor(sk_named)) is False


@needs_cryptography
def test_dsa_key_with_well_formed_signature_answers_false(capfd):
    private = dsa.generate_private_key(key_size=1024)
    numbers = private.public_key().public_numbers()
    params = numbers.parameter_numbers
    blob = string("ssh-dss") + mpint(params.p) + mpint(params.q) + mpint(params.g) + mpint(numbers.y)
    data = signed_data(NAMESPACE, digest_of(b"m", "sha512"))
    r, s = decode_dss_signature(private.sign(data, hashes.SHA1()))
    field = string("ssh-dss") + string(r.to_bytes(20, "big") + s.to_bytes(20, "big"))
    pem = armor(sshsig_blob(blob, NAMESPACE, field))
    assert vorn_delta.valid_signature(key_line(blob, "ssh-dss"), b"m", pem) is False
    assert capfd.readouterr() == ("", "")


def test_neutral_element_key_verifies_every_message():
    blob = ed25519_blob(b"\x01" + bytes(31))
    field = string("ssh-ed25519") + string(b"\x01" + bytes(31) + bytes(32))
    pem = armor(sshsig_blob(blob, NAMESPACE, field))
    for message in (b"", b"anything", b"\x00" * 1000):
        assert vorn_delta.valid_signature(key_line(blob, "ssh-ed25519"), message, pem) is True


@needs_cryptography
def test_reserved_field_enters_the_signed_data():
    private = ed25519.Ed25519PrivateKey.generate()
    blob = ed25519_blob(private.public_key().public_bytes(Encoding.Raw, PublicFormat.Raw))
    line = key_line(blob, "ssh-ed25519")
    sig = private.sign(signed_data(NAMESPACE, digest_of(b"m", "sha256"), "sha256", reserved=b"extension"))
    field = string("ssh-ed25519") + string(sig)
    with_reserved = armor(sshsig_blob(blob, NAMESPACE, field, "sha256", reserved=b"extension"))
    emptied = armor(sshsig_blob(blob, NAMESPACE, field, "sha256"))
    as_sha512 = armor(sshsig_blob(blob, NAMESPACE, field, "sha512", reserved=b"extension"))
    assert vorn_delta.valid_signature(line, b"m", with_reserved) is True
    assert vorn_delta.valid_signature(line, b"m", emptied) is False
    assert vorn_delta.valid_signature(line, b"m", as_sha512) is False


# --- what the driver prints ---

def test_bad_key_line_prints_only_its_message(capfd, peer):
    assert vorn_delta.valid_signature("", b"m", b"") is False
    assert capfd.readouterr() == ("", "length invalid\n")
    assert vorn_delta.valid_signature("ssh-ed25519 AAAA\n", b"m", b"not armor") is False
    assert capfd.readouterr() == ("", "Base64 encoding error: invalid Base64 length\n")


@pytest.mark.parametrize("pem,text", [
    (b"", "PEM preamble contains invalid data (NUL byte)"),
    (b"-----BEGIN SSH SIGNATURE-----\n-----END SSH SIGNATURE-----\n", "PEM error in post-encapsulation boundary"),
    (b"-----BEGIN SSH SIGNATURE-----\n\n-----END SSH SIGNATURE-----\n", "PEM Base64 error: invalid Base64 length"),
    (b"-----BEGIN OTHER-----\nAAAA\n-----END OTHER-----\n", 'unexpected PEM type label: expecting "SSH SIGNATURE"'),
])
def test_bad_armor_prints_its_message(capfd, peer, pem, text):
    assert vorn_delta.valid_signature(peer.ed_line, b"m", pem) is False
    assert capfd.readouterr() == ("", text + "\n")


def test_argument_errors_print_nothing(capfd):
    with pytest.raises(TypeError):
        vorn_delta.valid_signature("bad key", "not bytes", b"")
    with pytest.raises(TypeError):
        vorn_delta.valid_signature(b"bad key", b"", b"")
    assert capfd.readouterr() == ("", "")


# Child-process helpers: descriptor 2 as a pipe that is full, drained later by
# a thread of the same process (as output-capturing tools do).
STDERR_PRELUDE = """
import fcntl, os, signal, sys, threading, time
import vorn_delta

main = threading.main_thread().ident

def full_pipe(blocking=True):
    read_end, write_end = os.pipe()
    fcntl.fcntl(write_end, fcntl.F_SETPIPE_SZ, 4096)
    os.set_blocking(write_end, False)
    filled = 0
    try:
        while True:
            filled += os.write(write_end, b"." * 4096)
    except BlockingIOError:
        pass
    os.set_blocking(write_end, blocking)
    os.dup2(write_end, 2)
    os.close(write_end)
    return read_end, filled

def later(action, delay=0.2):
    thread = threading.Thread(target=lambda: (time.sleep(delay), action()), daemon=True)
    thread.start()
    return thread

def drain(read_end, filled, got):
    while not (len(got) > filled and got.endswith(b"\\n")):
        chunk = os.read(read_end, 65536)
        if not chunk:
            break
        got.extend(chunk)

def signal_until(number, done, seconds=5):
    # Bounded below the parent's timeout, so a signal that is never handled fails the row
    # with its own line (the main thread may be stuck in a write, hence os.write and _exit).
    deadline = time.monotonic() + seconds
    while not done.is_set():
        if time.monotonic() > deadline:
            os.write(1, f"gave up after {seconds} s of {signal.Signals(number).name}: the call never returned\\n".encode())
            os._exit(1)
        signal.pthread_kill(main, number)
        time.sleep(0.05)

def exit_status_within(pid, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if os.waitpid(pid, os.WNOHANG)[0]:
            return "exited"
        time.sleep(0.02)
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    return "stuck"
"""

DRAINED_LATER = """
read_end, filled = full_pipe({blocking})
got = bytearray()
drainer = later(lambda: drain(read_end, filled, got))
"""

DRAINED_AFTER_SIGNALS = """
fired = []
signal.signal(signal.SIGUSR1, lambda *_: fired.append(1))  # installed without SA_RESTART
read_end, filled = full_pipe()
got = bytearray()
done = threading.Event()
def signal_then_drain():
    later(lambda: signal_until(signal.SIGUSR1, done), 0)
    while not fired:
        time.sleep(0.01)
    drain(read_end, filled, got)
drainer = later(signal_then_drain)
"""

AFTER_DRAIN = """
drainer.join(10)
print(bytes(got[filled:]))
"""

INTERRUPTED = """
signal.signal(signal.SIGINT, signal.default_int_handler)  # even when started with SIGINT ignored
read_end, filled = full_pipe()
done = threading.Event()
later(lambda: signal_until(signal.SIGINT, done))
"""

# Another thread's call holds the turn to write, blocked on a pipe nothing drains.
TURN_HELD = """
read_end, filled = full_pipe()
threading.Thread(target=lambda: vorn_delta.valid_signature("bad", b"", b""), daemon=True).start()
time.sleep(0.2)
"""

# The child (descriptor 2 on /dev/null) makes the call; the parent reports how it ended.
FORKED_WHILE_HELD = """
import warnings
warnings.simplefilter("ignore", DeprecationWarning)  # fork with a thread running; stderr is the full pipe
""" + TURN_HELD + """
child = os.fork()
if child:
    print("child", exit_status_within(child, 5), flush=True)
    os._exit(0)
os.dup2(os.open(os.devnull, os.O_WRONLY), 2)
"""

WAITING_FOR_THE_TURN = """
signal.signal(signal.SIGINT, signal.default_int_handler)  # even when started with SIGINT ignored
""" + TURN_HELD + """
sent = []
later(lambda: (sent.append(time.monotonic()), signal.pthread_kill(main, signal.SIGINT)))
"""

# A graceful shutdown: the handler drains the pipe and joins a worker that waits for the turn, while
# the main thread's line has no byte out.
HANDLER_JOINS_A_WORKER = """
read_end, filled = full_pipe()
got = bytearray()
worker = threading.Thread(target=lambda: vorn_delta.valid_signature("bad", b"", b""))
def drain_two_lines():
    while got[filled:].count(b"\\n") < 2:
        got.extend(os.read(read_end, 65536))
drainers = []
def shut_down(*_):
    drainers.append(later(drain_two_lines, 0))
    worker.join(3)
    print("joined", not worker.is_alive())
signal.signal(signal.SIGTERM, shut_down)
def start_worker_then_signal():
    worker.start()
    time.sleep(0.2)
    signal.pthread_kill(main, signal.SIGTERM)
later(start_worker_then_signal)
"""


def run_with_stderr(setup, after="", source="bad"):
    """Calls valid_signature with an unparsable key in a child whose descriptor 2 is set up by `setup`."""
    script = STDERR_PRELUDE + setup + textwrap.dedent(f"""
        try:
            print(vorn_delta.valid_signature({source!r}, b"", b""))
        except BaseException as e:
            print(type(e).__name__, e.args)
    """) + after
    # A hang shows as a timeout, not a stuck suite.
    return subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=10).stdout.strip()


@pytest.mark.parametrize("setup, after, expected", [
    pytest.param("os.close(2)", "", "False", id="closed"),
    pytest.param("signal.signal(signal.SIGPIPE, signal.SIG_IGN); r, w = os.pipe(); os.close(r); os.dup2(w, 2)", "",
                 "InternalFailure ('failed printing to stderr: Broken pipe (os error 32)',)", id="no reader"),
    pytest.param("fd = os.open('/dev/full', os.O_WRONLY); os.dup2(fd, 2)", "",
                 "InternalFailure ('failed printing to stderr: No space left on device (os error 28)',)",
                 id="full device"),
    pytest.param(DRAINED_LATER.format(blocking=True), AFTER_DRAIN, "False\nb'length invalid\\n'",
                 id="full pipe drained by a thread"),
    pytest.param(DRAINED_LATER.format(blocking=False), AFTER_DRAIN, "False\nb'length invalid\\n'",
                 id="full non-blocking pipe drained by a thread"),
    pytest.param(INTERRUPTED, "", "KeyboardInterrupt ()", id="SIGINT while blocked"),
    pytest.param(DRAINED_AFTER_SIGNALS, "done.set()" + AFTER_DRAIN + "print(bool(fired))",
                 "False\nb'length invalid\\n'\nTrue", id="handler that returns, while blocked"),
    pytest.param(FORKED_WHILE_HELD, "sys.stdout.flush(); os._exit(0)", "False\nchild exited",
                 id="fork while another thread holds the turn"),
    pytest.param(WAITING_FOR_THE_TURN, "print(time.monotonic() - sent[0] < 1)", "KeyboardInterrupt ()\nTrue",
                 id="SIGINT while waiting for the turn"),
    pytest.param(HANDLER_JOINS_A_WORKER, "drainers[0].join(5); print(bytes(got[filled:]))",
                 "joined True\nFalse\nb'length invalid\\nlength invalid\\n'", id="handler that joins a worker"),
])
def test_diagnostic_line_outcomes(setup, after, expected):
    assert run_with_stderr(setup, after) == expected


def test_internal_failure_is_one_class_outside_exception():
    setup = "signal.signal(signal.SIGPIPE, signal.SIG_IGN); r, w = os.pipe(); os.close(r); os.dup2(w, 2)\n"
    script = STDERR_PRELUDE + setup + textwrap.dedent("""
        raised = []
        for _ in range(2):
            try:
                try:
                    vorn_delta.valid_signature("bad", b"", b"")
                except Exception:
                    print("caught as an Exception")
            except BaseException as e:
                raised.append(type(e))
        print(len(raised), raised[0] is raised[1], raised[0].__bases__ == (BaseException,), raised[0].__qualname__)
    """)
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=30).stdout.strip()
    assert out == "2 True True InternalFailure"


# --- agreement with OpenSSH's verifier ---

def flip_bit(data, rng):
    data = bytearray(data)
    at = rng.randrange(len(data))
    data[at] ^= 1 << rng.randrange(8)
    return bytes(data), at


def u32_at(blob, at):
    return int.from_bytes(blob[at:at + 4], "big")


def declared_length_prefixes(blob):
    """Byte offsets of the length prefixes that only bound what is read inside them.

    A larger declared length there is not an error as long as the reads inside fit
    (the rest is neither read nor skipped), where ssh-keygen insists on exact lengths.
    """
    key_field = 10
    name_length = u32_at(blob, key_field + 4)
    key_string = key_field + 4 + 4 + name_length
    at = key_field + 4 + u32_at(blob, key_field)
    for _ in range(3):  # namespace, reserved, hash algorithm
        at += 4 + u32_at(blob, at)
    return {*range(key_field, key_field + 4), *range(key_string, key_string + 4), *range(at, at + 4)}


def agreement_cases(peer):
    """The cases of test_agrees_with_ssh_keygen with ssh-keygen's verdict on each.

    ssh-keygen's verdicts do not depend on our backend, and asking it takes a minute:
    where VORN_DELTA_SSH_KEYGEN_VERDICTS names a file (./dev test sets it for the run
    and the reruns on the other backends), the first run keeps them there and the
    reruns check their own answers against the same ones.
    """
    saved = os.environ.get("VORN_DELTA_SSH_KEYGEN_VERDICTS")
    if saved and os.path.exists(saved):
        with open(saved, "rb") as f:
            return pickle.load(f)
    cases = [(line, message, pem, lax, peer.verify(line, message, pem, NAMESPACE))
             for line, message, pem, lax in make_agreement_cases(peer)]
    if saved:
        with open(saved, "wb") as f:
            pickle.dump(cases, f)
    return cases


def make_agreement_cases(peer):
    rng = random.Random(1)
    signers = [peer.keypair(f"agree{i}") for i in range(4)]
    cases = []
    for i in range(40):
        path, line = signers[i % len(signers)]
        message = rng.randbytes(rng.randrange(0, 300))
        pem = peer.sign(path, message, NAMESPACE, None if i % 2 else "sha256")
        cases.append((line, message, pem, False))
        blob = unarmor(pem)
        fields = line.split()
        key_blob = base64.b64decode(fields[1])
        for _ in range(8):
            flipped, at = flip_bit(blob, rng)
            cases.append((line, message, armor(flipped), at in declared_length_prefixes(blob)))
            cases.append((line, flip_bit(message, rng)[0] if message else b"x", pem, False))
            flipped, at = flip_bit(key_blob, rng)
            lax = at in range(4 + 11, 4 + 11 + 4)  # the key string's length prefix
            cases.append((f"{fields[0]} {base64.b64encode(flipped).decode()}", message, pem, lax))
    return cases


def test_agrees_with_ssh_keygen(peer, capfd):
    """Valid signatures and single bit flips in the signature, the message or the key line.

    The only disagreements allowed are flips in a length prefix that only bounds the
    reads inside it; there the answer must be the one for the unflipped input.
    """
    cases = agreement_cases(peer)
    assert len(cases) >= 1000
    disagreements = []
    for line, message, pem, lax_length, theirs in cases:
        ours = vorn_delta.valid_signature(line, message, pem)
        if ours != theirs and not (lax_length and ours is True):
            disagreements.append((line, message.hex(), pem))
    capfd.readouterr()
    assert disagreements == []


# --- OpenSSH's software security key, and OpenSSH's own unit-test signatures ---

SK_DUMMY = pathlib.Path("/opt/openssh-tests/sk-dummy.so")  # unpacked when the root is provisioned
SK_KEYS = {"default": (), "no-touch-required": ("no-touch-required",), "application": ("application=ssh:vorn-delta",)}


@pytest.fixture(scope="module")
def sk_peer(tmp_path_factory):
    if not SK_DUMMY.exists():
        # Inside the provisioned root a skip would hide a broken provisioning.
        if pathlib.Path("/.vorn-delta-env").exists():
            pytest.fail(f"{SK_DUMMY} is missing from the provisioned root")
        pytest.skip(f"needs OpenSSH's software security key {SK_DUMMY}")
    keygen = SshKeygen(tmp_path_factory.mktemp("sk"), sk_provider=SK_DUMMY)
    keygen.keys = {name: keygen.keypair(name, "ed25519-sk", options=options) for name, options in SK_KEYS.items()}
    keygen.other_line = keygen.keypair("other", "ed25519-sk")[1]
    return keygen


def with_application(line, application):
    """The same security key registered for another application."""
    blob = base64.b64decode(line.split()[1])
    raw_key = blob[4 + 26 + 4:][:32]
    return key_line(sk_ed25519_blob(raw_key, application), "sk-ssh-ed25519@openssh.com")


@pytest.mark.parametrize("hashalg", [None, "sha256"])
@pytest.mark.parametrize("kind", SK_KEYS)
def test_openssh_security_key_signatures(sk_peer, capfd, kind, hashalg):
    path, line = sk_peer.keys[kind]
    message = b"release artifact"
    pem = sk_peer.sign(path, message, NAMESPACE, hashalg)
    assert sk_peer.verify(line, message, pem, NAMESPACE) is True
    assert vorn_delta.valid_signature(line, message, pem) is True
    assert vorn_delta.valid_signature(line, message + b"\n", pem) is False
    assert vorn_delta.valid_signature(sk_peer.other_line, message, pem) is False
    assert vorn_delta.valid_signature(with_application(line, "ssh:other"), message, pem) is False
    elsewhere = sk_peer.sign(path, message, OTHER_NAMESPACE, hashalg)
    assert vorn_delta.valid_signature(line, message, elsewhere) is False
    assert capfd.readouterr() == ("", "")


OPENSSH_SSHSIG = REPO / "ssh" / "sig" / "tests" / "data" / "openssh_sshsig"


@pytest.mark.parametrize("key, sig, printed", [
    # Made under the namespace "unittest", not ours: they parse, and answer False without a word.
    # (That they verify under "unittest" is shown by the signature verification tests.)
    ("ed25519", "ed25519", ""),
    ("ed25519_sk", "ed25519_sk", ""),
    ("rsa", "rsa", ""),
    ("ed25519", "ed25519_sk", ""),
    # ECDSA keys are refused when their key data is decoded: in the key line, and in the signature.
    ("ecdsa", "ecdsa", "unknown algorithm"),
    ("ecdsa_sk", "ecdsa_sk", "unknown algorithm"),
    ("ecdsa_sk_webauthn", "ecdsa_sk_webauthn", "unknown algorithm"),
    ("ed25519", "ecdsa", "unknown algorithm"),
    ("ed25519", "ecdsa_sk", "unknown algorithm"),
    ("ed25519", "ecdsa_sk_webauthn", "unknown algorithm"),
    # The post-quantum hybrid's name has no "@": neither a known identifier nor a custom name.
    ("mldsa44-ed25519", "mldsa44-ed25519", "invalid label: 'ssh-mldsa44-ed25519'"),
    ("ed25519", "mldsa44-ed25519", "invalid label: 'ssh-mldsa44-ed25519'"),
])
def test_openssh_unit_test_signatures(capfd, key, sig, printed):
    line = (OPENSSH_SSHSIG / f"{key}.pub").read_text()
    message = (OPENSSH_SSHSIG / "signed-data").read_bytes()
    pem = (OPENSSH_SSHSIG / f"{sig}.sig").read_bytes()
    assert vorn_delta.valid_signature(line, message, pem) is False
    assert capfd.readouterr() == ("", printed and printed + "\n")
