"""A -march=native build against the default one (build/), as a packager's
CXXFLAGS=-march=native would make it. The field code must stay scalar there:
given AVX, gcc would otherwise move the column sums of radix 2^51 through
vector registers and verification would run at half speed or worse.

1. The objects of the Ed25519 library built with -march=native (every compile
   of it, read from the tree, has the flag) hold no AVX
   instruction (VEX or EVEX encoded) outside ifma.cpp: a structural check that
   fails the run.
2. ed25519_bench of both builds, run alternately: decode + verify per backend,
   the fastest of the runs of each build, then native / default. Not a ratio to
   libsodium: this virtual machine has phases, minutes long, in which scalar
   code runs up to a third slower and the IFMA code about 5% slower, so a ratio
   to libsodium moves with them. This part only reports; timings on a
   shared machine decide nothing.

Usage (inside the build environment): python3.14 tools/native_check.py [--runs N]
    python3.14 tools/native_check.py --structural [--native-dir DIR]   # part 1 alone, no timing
"""

import argparse
import pathlib
import re
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parents[1]
# objdump's mnemonic column: every VEX or EVEX encoded instruction starts with "v".
AVX_INSTRUCTION = re.compile(r"^\s*[0-9a-f]+:\s+v[a-z0-9]+\s", re.M)


def configure_and_build(build_dir, extra, target="ed25519_bench"):
    subprocess.run(["cmake", "-S", str(HERE), "-B", str(build_dir), "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DPython_EXECUTABLE=/usr/bin/python3.14",
                    *extra], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(build_dir), "--target", target], check=True,
                   stdout=subprocess.DEVNULL)


def compiled_without_native(build_dir):
    """The library's C++ compiles, read from the tree, that lack -march=native: with none
    reaching them the AVX check below would pass for want of anything to find."""
    commands = subprocess.run(["ninja", "-C", str(build_dir), "-t", "commands", "vorn_ed25519"],
                              check=True, capture_output=True, text=True).stdout.splitlines()
    compiles = [c for c in commands if " -c " in c and re.search(r"\.cpp(\s|$)", c)]
    if not compiles:
        raise SystemExit(f"native check: no compile of the library listed in {build_dir}")
    return [re.search(r"-c (\S+)", c).group(1) for c in compiles if "-march=native" not in c.split()]


def avx_instructions(build_dir):
    """AVX instructions per object of the library, ifma.cpp (its own target) left out."""
    found = {}
    # The library's own objects, one target per layer, and those it shares with the emulated IFMA one.
    targets = (build_dir / "ed25519" / "CMakeFiles").glob("vorn_ed25519*.dir")
    objects = sorted(obj for target in targets
                     if target.name not in ("vorn_ed25519_ifma.dir", "vorn_ed25519_ifma_emulated.dir")
                     for obj in target.rglob("*.o"))
    # The field and point code must be among them, wherever a change of the build moves it.
    if not {"point.cpp.o", "scalarmult.cpp.o"} <= {obj.name for obj in objects}:
        raise SystemExit(f"native check: the library's point code is not among the objects in {build_dir}")
    for obj in objects:
        text = subprocess.run(["objdump", "-d", "--no-show-raw-insn", str(obj)], check=True,
                              capture_output=True, text=True).stdout
        hits = AVX_INSTRUCTION.findall(text)
        if hits:
            found[obj.name] = len(hits)
    return found


def bench(binary):
    """decode + verify cycles of each backend, from one run."""
    out = subprocess.run([str(binary), "--rounds", "9", "--sample-ms", "5"], check=True,
                         capture_output=True, text=True).stdout
    cycles = {}
    for line in out.splitlines():
        m = re.match(r"ours (\S+), decode \+ verify\s+(\d+)", line)
        if m:
            cycles[m.group(1)] = int(m.group(2))
    load = re.search(r"load average after: (\S+)", out)
    return cycles, load.group(1) if load else "?"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--structural", action="store_true",
                        help="only build the library with -march=native and look for AVX instructions")
    parser.add_argument("--native-dir", type=pathlib.Path, default=HERE / "build-native")
    args = parser.parse_args()
    default_dir, native_dir = HERE / "build", args.native_dir.resolve()
    print(f"native check: building {native_dir.name}/ with -march=native", flush=True)
    native_flags = ["-DVORN_DELTA_TESTS=OFF", "-DCMAKE_CXX_FLAGS=-march=native"]
    if args.structural:
        configure_and_build(native_dir, native_flags, target="vorn_ed25519")
    else:
        configure_and_build(native_dir, native_flags)
        configure_and_build(default_dir, [])

    missing = compiled_without_native(native_dir)
    if missing:
        print("native check: compiled without -march=native:", " ".join(missing))
        return 1
    found = avx_instructions(native_dir)
    if found:
        print("native check: AVX instructions in the -march=native library:", found)
        return 1
    print("native check: no AVX instruction in the library's objects outside ifma.cpp (-march=native)")
    if args.structural:
        return 0

    runs = {"default": [], "native": []}
    loads = []
    for _ in range(args.runs):
        for name, build_dir in (("default", default_dir), ("native", native_dir)):
            cycles, load = bench(build_dir / "ed25519" / "ed25519_bench")
            runs[name].append(cycles)
            loads.append(load)
    print(f"decode + verify cycles, the fastest of {args.runs} alternating runs each "
          f"(load average after each run: {' '.join(loads)}); a report, not a check")
    print(f"{'backend':<14} {'default':>8} {'native':>8} {'native / default':>17}")
    for backend in runs["default"][0]:
        d = min(r[backend] for r in runs["default"])
        n = min(r[backend] for r in runs["native"])
        print(f"{backend:<14} {d:8d} {n:8d} {n / d:17.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
