"""pip install . into a virtual environment, with a trusted key of our own."""

import hashlib
import importlib.util
import pathlib
import subprocess
import sys
import textwrap

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]

# Non-ASCII characters and a NUL: the digest must cover their UTF-8 bytes.
KEY_TEXT = "ssh-ed25519 AAAA clé\0 de test\n"


@pytest.mark.skipif(
    importlib.util.find_spec("scikit_build_core") is None, reason="needs scikit-build-core"
)
@pytest.mark.skipif(importlib.util.find_spec("ensurepip") is None, reason="needs venv with pip")
def test_pip_install_builds_the_module_with_a_chosen_key(tmp_path):
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", venv], check=True)
    python = venv / "bin" / "python"
    digest = hashlib.sha512(KEY_TEXT.encode("utf-8")).hexdigest()
    subprocess.run(
        [
            python, "-m", "pip", "install", "--quiet", "--no-build-isolation", "--no-index",
            f"--config-settings=cmake.define.VORN_DELTA_TRUSTED_KEY_DIGEST={digest}",
            ROOT,
        ],
        check=True,
    )
    check = textwrap.dedent(f"""
        import pathlib, sys, sysconfig
        import vorn_delta
        location = pathlib.Path(vorn_delta.__file__)
        assert location.parent == pathlib.Path(sysconfig.get_path("platlib")), location
        assert location.with_name("vorn_delta.pyi").is_file()
        text = {KEY_TEXT!r}
        assert vorn_delta.valid_key(text) is True
        for other in [text.replace("\\0", ""), text.replace("\\0", " "), text.replace("é", "e"),
                      text.encode("utf-8").decode("latin-1")]:
            assert vorn_delta.valid_key(other) is False, repr(other)
        print("ok")
    """)
    # Run away from the checkout so that nothing there shadows the install.
    result = subprocess.run(
        [python, "-I", "-c", check], cwd=tmp_path, capture_output=True, text=True
    )
    assert result.stdout == "ok\n", result.stderr
