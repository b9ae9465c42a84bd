"""ed25519/gen/pinned_tables.py, which the build runs on the pinned key text:
tables for an Ed25519 key line (plain or security-key) whose bytes decode,
none (and a line saying why) for anything else."""

import base64
import pathlib
import re
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
GENERATOR = ROOT / "ed25519" / "gen" / "pinned_tables.py"
TRUSTED_KEY_BYTES = bytes.fromhex("967e1b47adcd277ed727d3ef9a7b77f6a59e7199bc591b5f6f124c81683316cf")


def string(data):
    return len(data).to_bytes(4, "big") + data


def key_line(kind, *fields):
    return kind + " " + base64.b64encode(b"".join(string(f) for f in fields)).decode() + " comment\n"


def generate(tmp_path, *key_args):
    out = tmp_path / "tables.cpp"
    run = subprocess.run(
        [sys.executable, GENERATOR, "--window", "7", "--output", out, "--namespace", "vorn::test",
         "--symbol", "KEYS", "--include", "ed25519/group/pinned.hpp", *key_args],
        capture_output=True, text=True, check=True)
    return run.stdout, out.read_text()


def generate_from_line(tmp_path, text):
    key_file = tmp_path / "key.pub"
    key_file.write_text(text)
    return generate(tmp_path, "--key", f"file:{key_file}")


def key_bytes_in(source):
    match = re.search(r"KEY_0 = \{\{([^}]*)\}", source)
    return bytes(int(b, 16) for b in match.group(1).split(", "))


@pytest.mark.parametrize("kind, extra", [
    ("ssh-ed25519", []),
    ("sk-ssh-ed25519@openssh.com", [b"ssh:"]),
])
def test_ed25519_key_lines_get_tables(tmp_path, kind, extra):
    stdout, source = generate_from_line(tmp_path, key_line(kind, kind.encode(), TRUSTED_KEY_BYTES, *extra))
    assert stdout == "pinned key tables: 1 key(s), window 7\n"
    assert key_bytes_in(source) == TRUSTED_KEY_BYTES
    # Two tables of 2306 entries of 12 words, and the key's line.
    assert source.count("0x") == 2 * 2306 * 12 + 32


def test_default_key_file_gets_tables(tmp_path):
    stdout, source = generate(tmp_path, "--key", f"file:{ROOT / 'keys' / 'trusted_key.pub'}")
    assert key_bytes_in(source) == TRUSTED_KEY_BYTES


NO_TABLES = {
    "rsa key": (key_line("ssh-rsa", b"ssh-rsa", b"\x01\x00\x01", b"\x00" + b"\xab" * 128),
                "not an Ed25519 key line"),
    "empty text": ("", "not an Ed25519 key line"),
    "bad base64": ("ssh-ed25519 AAAA$$$$ comment\n", "its key blob is not Base64"),
    "blob cut short": ("ssh-ed25519 " + base64.b64encode(string(b"ssh-ed25519") + b"\x00\x00\x00\x20abc").decode(),
                       "its key blob is cut short"),
    "blob of another kind": (key_line("ssh-ed25519", b"sk-ssh-ed25519@openssh.com", TRUSTED_KEY_BYTES, b"ssh:"),
                             "its key blob is not an Ed25519 key of that kind"),
    "31 key bytes": (key_line("ssh-ed25519", b"ssh-ed25519", TRUSTED_KEY_BYTES[:31]),
                     "its key blob is not an Ed25519 key of that kind"),
    # y = 2: (y^2 - 1) / (d y^2 + 1) is no square.
    "key that does not decode": (key_line("ssh-ed25519", b"ssh-ed25519", b"\x02" + b"\x00" * 31),
                                 "its key bytes name no curve point"),
}


@pytest.mark.parametrize("name", NO_TABLES)
def test_anything_else_gets_none(tmp_path, name):
    text, reason = NO_TABLES[name]
    stdout, source = generate_from_line(tmp_path, text)
    assert stdout == f"pinned key tables: none ({reason})\n"
    assert f"// No tables: the pinned key is {reason}." in source
    assert "KEYS[] = {nullptr};" in source and "KEYS_COUNT = 0;" in source


def test_digest_only_gets_none(tmp_path):
    stdout, source = generate(tmp_path, "--none", "given as a digest only")
    assert stdout == "pinned key tables: none (given as a digest only)\n"
    assert "KEYS[] = {nullptr};" in source


def test_test_keys_must_all_decode(tmp_path):
    run = subprocess.run(
        [sys.executable, GENERATOR, "--window", "7", "--output", tmp_path / "t.cpp", "--namespace", "n",
         "--symbol", "K", "--include", "h", "--key", "hex:" + "01" + "00" * 31, "--key", "hex:" + "02" + "00" * 31],
        capture_output=True, text=True)
    assert run.returncode != 0
    assert "gives no table: its key bytes name no curve point" in run.stderr
