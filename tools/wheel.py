"""Assembles the wheel of one built module (tools/wheel.sh package): the module and its type stub
at the top level, as pip installs them from source, and the metadata. Tagged linux_PLATFORM;
auditwheel repair gives it its manylinux tag.

    python3 tools/wheel.py MODULE STUB CMAKELISTS PYTHON-TAG PLATFORM OUT-DIR
"""

import base64
import hashlib
import pathlib
import re
import sys
import zipfile


def record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def main(module, stub, cmakelists, python_tag, platform, out_dir):
    module, stub = pathlib.Path(module), pathlib.Path(stub)
    text = pathlib.Path(cmakelists).read_text()
    # The version pyproject.toml reads, from the same place.
    version = re.search(r"project\([^)]*VERSION\s+([0-9.]+)", text).group(1)
    tag = f"{python_tag}-{python_tag}-linux_{platform}"
    info = f"vorn_delta-{version}.dist-info"
    files = {
        module.name: module.read_bytes(),
        "vorn_delta.pyi": stub.read_bytes(),
        f"{info}/METADATA": (
            "Metadata-Version: 2.1\n"
            "Name: vorn-delta\n"
            f"Version: {version}\n"
            "Summary: Checks a trusted public key and OpenSSH signatures (SSHSIG, Ed25519) for CPython\n"
            "Requires-Python: >=3.13\n"  # as pyproject.toml; the tag names the one version
        ).encode(),
        f"{info}/WHEEL": (
            "Wheel-Version: 1.0\n"
            "Generator: vorn_delta tools/wheel.py\n"
            "Root-Is-Purelib: false\n"
            f"Tag: {tag}\n"
        ).encode(),
    }
    record = [record_line(name, data) for name, data in files.items()] + [f"{info}/RECORD,,"]
    files[f"{info}/RECORD"] = ("\n".join(record) + "\n").encode()
    out = pathlib.Path(out_dir) / f"vorn_delta-{version}-{tag}.whl"
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as wheel:
        for name, data in files.items():
            entry = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            entry.external_attr = (0o755 if name == module.name else 0o644) << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(entry, data)
    print(out)


if __name__ == "__main__":
    main(*sys.argv[1:])
