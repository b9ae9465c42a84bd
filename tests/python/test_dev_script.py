"""The ./dev entry point's own help, and what it refuses before building."""

import os
import pathlib
import re
import subprocess

import pytest

DEV = pathlib.Path(__file__).resolve().parents[2] / "dev"


def test_help_lists_every_command():
    dispatched = re.findall(r"^  ([a-z0-9|-]+)\)$", DEV.read_text(), re.M)
    commands = {command for group in dispatched for command in group.split("|")}
    result = subprocess.run(["bash", str(DEV)], capture_output=True, text=True, timeout=30)
    assert result.returncode == 2
    assert {line.split()[0] for line in result.stdout.splitlines() if line.startswith("  ")} == commands


@pytest.mark.parametrize(
    "arguments, environment, message",
    [
        (["wheel", "sparc"], {}, "dev: unknown wheel target 'sparc': x86_64, aarch64, i686, armhf, s390x, ppc64el"),
        (["wheel", "x86_64", "i386"], {}, "dev: unknown wheel target 'i386': x86_64, aarch64, i686, armhf, s390x, ppc64el"),
        (["wheel"], {"VORN_DELTA_CMAKE_ARGS": "-DVORN_DELTA_TRUSTED_KEY_FILE=/etc/passwd"},
         f"dev: the key file /etc/passwd lies outside the checkout {DEV.parent} (only the checkout is mounted)"),
        (["wheel"], {"VORN_DELTA_CMAKE_ARGS": f"-DVORN_DELTA_TRUSTED_KEY_FILE={DEV.parent}/../key.pub"},
         f"dev: the key file {DEV.parent.parent}/key.pub lies outside the checkout {DEV.parent} "
         "(only the checkout is mounted)"),
        (["compiler", "g++-11"], {}, "dev: unknown compiler 'g++-11': g++-12 to g++-16, clang or clang-libc++"),
    ],
    ids=["unknown target", "one unknown among known", "key file elsewhere", "key file above", "old compiler"],
)
def test_refused_before_anything_is_built(arguments, environment, message):
    result = subprocess.run(["bash", str(DEV), *arguments], capture_output=True, text=True, timeout=30,
                            env={**os.environ, **environment})
    assert result.returncode == 2
    assert result.stderr.splitlines() == [message]
