""".ci/run against a stand-in for ./dev: a failing step fails the run, a step that must test
and ran none fails it, and the closing summary names each step and its test count."""

import os
import pathlib
import shutil
import subprocess

import pytest

HERE = pathlib.Path(__file__).resolve().parents[2]

# Prints what the real steps print for the counts (CTest's and pytest's closing lines; nothing
# for a build-only step, or for the step named in STUB_SILENT), and fails the step named in
# STUB_FAIL.
STUB = r"""#!/usr/bin/env bash
step="$*"
echo "$step" >> "$STUB_LOG"
case "$step" in
  "exec tools/interpreter.sh --cached ft") exit 1 ;;   # no free-threaded interpreter here
esac
if [ "$step" != "${STUB_SILENT:-}" ]; then
  case "$step" in
    "native --structural"|"cross musl"|*" build") echo "checked" ;;   # builds or checks, no tests
    *) echo "100% tests passed, 0 tests failed out of 7"; echo "5 passed, 1 skipped in 0.10s" ;;
  esac
fi
[ "$step" = "${STUB_FAIL:-}" ] && { echo "stub: $step fails"; exit 3; }
exit 0
"""


def run_ci(tmp_path, **env):
    (tmp_path / ".ci").mkdir()
    shutil.copy(HERE / ".ci" / "run", tmp_path / ".ci" / "run")
    (tmp_path / "dev").write_text(STUB)
    (tmp_path / "dev").chmod(0o755)
    log = tmp_path / "steps.log"
    result = subprocess.run(["bash", str(tmp_path / ".ci" / "run")], capture_output=True, text=True,
                            env={**os.environ, "STUB_LOG": str(log), **env}, timeout=60)
    steps = log.read_text().splitlines() if log.exists() else []
    return result, [s for s in steps if not s.startswith("exec ")]


def summary(result):
    return result.stderr.split("== summary\n", 1)[1].splitlines()


def test_every_step_passing_passes_with_counts(tmp_path):
    result, steps = run_ci(tmp_path)
    assert result.returncode == 0, result.stderr
    lines = summary(result)
    assert len(steps) >= 8 and "test" in steps and "cross i686 ctest" in steps
    for step in steps:
        line = next(line for line in lines if line.startswith(f"./dev {step} "))
        assert " ok " in line
        assert ("12 tests" if step not in ("native --structural", "cross musl") else "0 tests") in line
    assert lines[-1].startswith("ci: every step passed")


@pytest.mark.parametrize("failing", ["test", "debug-build", "cross s390x", "cross i686 ctest"])
def test_a_failing_step_fails_the_run(tmp_path, failing):
    result, steps = run_ci(tmp_path, STUB_FAIL=failing)
    assert result.returncode != 0
    assert steps[-1] == failing, "the run went on past the failure"
    lines = summary(result)
    assert f"./dev {failing} " in lines[-2] and "FAILED" in lines[-2]
    assert lines[-1] == f"ci: ./dev {failing} failed (status 3)"


# A step that builds and runs nothing (the tests left out, or the test tree empty) is a failure;
# a check that runs no tests by design is not.
@pytest.mark.parametrize("silent, fails", [("cross i686 ctest", True), ("sanitize -k not pip_install and not agrees_with_ssh_keygen", True),
                                           ("cross musl", False)])
def test_a_step_that_must_test_and_ran_none_fails_the_run(tmp_path, silent, fails):
    result, _ = run_ci(tmp_path, STUB_SILENT=silent)
    assert (result.returncode != 0) == fails, result.stderr
    if fails:
        assert summary(result)[-1] == f"ci: ./dev {silent} ran no tests"
