"""The module installed from the cp313 wheel, exercised on Debian 12's own C library
(./dev wheel --debian12): the answers, a diagnostic line, a wrong type, and the internal failure,
whose C++ exception unwinds through the unwinder linked into the module.

    python3.13 tools/wheel_floor.py SITE-PACKAGES KEY-LINE-FILE MESSAGE-FILE SIGNATURE-FILE
"""

import os
import pathlib
import subprocess
import sys

import vorn_delta

site, key_file, message_file, signature_file = sys.argv[1:]
assert pathlib.Path(vorn_delta.__file__).parent == pathlib.Path(site), vorn_delta.__file__
line = pathlib.Path(key_file).read_text()
message = pathlib.Path(message_file).read_bytes()
signature = pathlib.Path(signature_file).read_bytes()

assert vorn_delta.valid_signature(line, message, signature) is True
assert vorn_delta.valid_signature(line, message + b"!", signature) is False
assert vorn_delta.valid_key(line) is False  # not the pinned key
try:
    vorn_delta.valid_key(b"bytes")
except TypeError as error:
    assert "while processing 'source'" in error.__notes__, error.__notes__
else:
    raise AssertionError("no TypeError")

child = """
import os, signal, sys, vorn_delta
if sys.argv[1] == "closed-pipe":
    signal.signal(signal.SIGPIPE, signal.SIG_IGN)
    read, write = os.pipe()
    os.close(read)
    os.dup2(write, 2)
try:
    print(vorn_delta.valid_signature("ssh-ed25519", b"", b""))
except BaseException as error:
    print(type(error).__name__, error.args)
"""
result = subprocess.run([sys.executable, "-c", child, "stderr"], capture_output=True, text=True)
assert result.stdout == "False\n" and result.stderr.count("\n") == 1, result
result = subprocess.run([sys.executable, "-c", child, "closed-pipe"], capture_output=True, text=True)
assert result.stdout == "InternalFailure ('failed printing to stderr: Broken pipe (os error 32)',)\n", result
print(f"floor: {vorn_delta.__file__} answers on glibc {os.confstr('CS_GNU_LIBC_VERSION').split()[-1]}")
