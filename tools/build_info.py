"""Facts about the module build that Python code next to it needs."""

import pathlib

DEFAULT_NAMESPACE = "release-signing@vorn-delta"


def signature_namespace(module_file):
    """The namespace the module at `module_file` was built with, read from its CMake cache."""
    cache = pathlib.Path(module_file).resolve().parents[1] / "CMakeCache.txt"
    if cache.exists():
        for line in cache.read_text().splitlines():
            if line.startswith("VORN_DELTA_SIGNATURE_NAMESPACE:"):
                return line.split("=", 1)[1]
    return DEFAULT_NAMESPACE
