"""The ./dev entry point's own help."""

import pathlib
import re
import subprocess

DEV = pathlib.Path(__file__).resolve().parents[2] / "dev"


def test_help_lists_every_command():
    dispatched = re.findall(r"^  ([a-z0-9|-]+)\)$", DEV.read_text(), re.M)
    commands = {command for group in dispatched for command in group.split("|")}
    result = subprocess.run(["bash", str(DEV)], capture_output=True, text=True, timeout=30)
    assert result.returncode == 2
    assert {line.split()[0] for line in result.stdout.splitlines() if line.startswith("  ")} == commands
