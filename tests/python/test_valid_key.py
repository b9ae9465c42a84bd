"""valid_key: the exact text of the trusted key, and nothing else."""

import hashlib

import pytest

import vorn_delta


class KeyText(str):
    # The characters are hashed, not whatever the subclass claims to be.
    def __str__(self):
        return ""

    def encode(self, *args, **kwargs):
        return b""


def test_trusted_text_is_accepted(capfd, trusted_text):
    assert vorn_delta.valid_key(trusted_text) is True
    assert vorn_delta.valid_key(source=trusted_text) is True
    assert vorn_delta.valid_key(KeyText(trusted_text)) is True
    assert capfd.readouterr() == ("", "")


NEAR_MISSES = {
    "without the final newline": lambda t: t.removesuffix("\n"),
    "extra final newline": lambda t: t + "\n",
    "CRLF line end": lambda t: t.replace("\n", "\r\n"),
    "leading space": lambda t: " " + t,
    "trailing space": lambda t: t.replace("\n", " \n"),
    "doubled separator": lambda t: t.replace(" ", "  ", 1),
    "tab separator": lambda t: t.replace(" ", "\t", 1),
    "changed comment": lambda t: t.replace("release key", "release keys"),
    "no comment": lambda t: " ".join(t.split()[:2]) + "\n",
    "upper case": lambda t: t.upper(),
    "one letter's case": lambda t: t.replace("ssh-ed25519", "Ssh-ed25519"),
    "NUL appended": lambda t: t + "\0",
    "NUL for the newline": lambda t: t.removesuffix("\n") + "\0",
    "non-ASCII comment": lambda t: t.replace("release key", "release kéy"),
    "empty": lambda t: "",
    "repeated 100000 times": lambda t: t * 100_000,
    "its own digest": lambda t: hashlib.sha512(t.encode()).hexdigest(),
}


@pytest.mark.parametrize("change", NEAR_MISSES.values(), ids=NEAR_MISSES.keys())
def test_near_misses_are_refused(capfd, trusted_text, change):
    text = change(trusted_text)
    assert text != trusted_text
    assert vorn_delta.valid_key(text) is False
    assert vorn_delta.valid_key(source=text) is False
    assert vorn_delta.valid_key(KeyText(text)) is False
    assert capfd.readouterr() == ("", "")
