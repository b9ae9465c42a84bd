"""vorn_delta against the alternatives, side by side in one run.

    ./dev bench            # full run, a few minutes; writes docs/benchmarks.md and docs/benchmarks.png
    ./dev bench --quick    # fewer and shorter samples, for a look
    ./dev bench --threads  # calls per second on two threads against one (bench/threads.py)

Besides the module under test (build/), copies built with one other Ed25519 backend each
(build-portable/ and build-adx/, configured and built here with the same constants) are loaded
into the same process and timed in the same rounds as the sha512 rows, and so are two copies
that pin the run's signer key, whose signatures then take the pinned key's tables
(build-pinned/ on the module's backends, build-pinned-adx/ on x86-64-adx).

Every group of routes is sampled round-robin (order rotated each round), so load that comes
and goes on a shared machine falls on all of them alike, and each sample follows a quarter as
many untimed calls of the same route, so no route is timed cold; each time is the median of the
rounds, per call, and each ratio the median of the per-round ratios. Time is CPU time by
default (user + system, of this thread, plus that of child processes for the ssh-keygen
route): on a machine shared with other work, waiting for a core is then not counted.
`--clock wall` uses elapsed time instead.
"""

import argparse
import base64
import ctypes
import ctypes.util
import datetime
import hashlib
import importlib.util
import os
import pathlib
import platform
import resource
import ssl
import subprocess
import sys
import tempfile
import time
import timeit

import vorn_delta

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent
sys.path.insert(0, str(ROOT / "tools"))
sys.path.insert(0, str(HERE))
from stderr_capture import with_descriptor_2_captured  # noqa: E402
import report  # noqa: E402
from workload import HASHES, KIB, SIZES, Inputs, build_namespace, stderr_to_devnull, trusted_key_text  # noqa: E402
import threads  # noqa: E402

# --- timing -----------------------------------------------------------------------------------

def cpu_time_with_children():
    children = resource.getrusage(resource.RUSAGE_CHILDREN)
    return time.process_time() + children.ru_utime + children.ru_stime


CLOCKS = {
    # (in-process routes, routes that run child processes)
    "cpu": (time.thread_time, cpu_time_with_children),
    "wall": (time.perf_counter, time.perf_counter),
}
clock, child_clock = CLOCKS["cpu"]


def calls_per_sample(fn, target, timer_clock):
    """How many calls of `fn` fill about `target` seconds (at least one)."""
    fn()
    timer = timeit.Timer(fn, timer=timer_clock)
    n = 1
    while True:
        t = timer.timeit(n)
        if t >= target / 4 or n >= 1_000_000:
            return max(1, round(n * target / max(t, 1e-9)))
        n *= 8


def measure(group, rounds, target, children=False):
    """{name: [seconds per call, one per round]} for the callables in `group`, sampled
    round-robin with the order rotated each round; round i of every route is comparable.
    `children`: the routes run child processes, whose time counts too."""
    timer_clock = child_clock if children else clock
    numbers = {name: calls_per_sample(fn, target, timer_clock) for name, fn in group.items()}
    timers = {name: timeit.Timer(fn, timer=timer_clock) for name, fn in group.items()}
    samples = {name: [] for name in group}
    names = list(group)
    for r in range(rounds):
        k = r % len(names)
        for name in names[k:] + names[:k]:
            # A route's first calls after other work (another route, a child process, a system
            # call) run up to 2.6x slower on a virtual machine: warm it right before its sample.
            timers[name].timeit(max(1, numbers[name] // 4))
            samples[name].append(timers[name].timeit(numbers[name]) / numbers[name])
    return samples


# --- the routes -------------------------------------------------------------------------------

class SshKeygenRoute:
    """`ssh-keygen -Y check-novalidate` per message, message on standard input. It checks the
    signature with the key inside it, so the caller's key line is then compared by fingerprint."""

    def __init__(self, workdir, namespace):
        self.sig_path = workdir / "check.sig"
        self.namespace = namespace

    @staticmethod
    def fingerprint(source):
        try:
            blob = base64.b64decode(source.split()[1], validate=True)
        except (IndexError, ValueError):
            return None
        return "SHA256:" + base64.b64encode(hashlib.sha256(blob).digest()).decode().rstrip("=")

    def __call__(self, source, message, pem):
        self.sig_path.write_bytes(pem)
        result = subprocess.run(
            ["ssh-keygen", "-Y", "check-novalidate", "-n", self.namespace, "-s", str(self.sig_path)],
            input=message, capture_output=True)
        if result.returncode != 0:
            return False
        fingerprint = self.fingerprint(source)
        return fingerprint is not None and result.stdout.rstrip().endswith(fingerprint.encode())


def load_libsodium():
    lib = ctypes.CDLL(ctypes.util.find_library("sodium") or "libsodium.so")
    if lib.sodium_init() < 0:
        raise RuntimeError("sodium_init failed")
    verify = lib.crypto_sign_verify_detached
    verify.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_ulonglong, ctypes.c_char_p]
    verify.restype = ctypes.c_int
    lib.sodium_version_string.restype = ctypes.c_char_p
    return lib


def load_lib25519():
    """lib25519's Ed25519 `sign_open` (it has no detached verify): signature || message in, the
    message copied out; 0 when the signature verifies."""
    lib = ctypes.CDLL(ctypes.util.find_library("25519") or "lib25519.so.1")
    sign_open = lib.lib25519_sign_ed25519_open
    sign_open.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_longlong), ctypes.c_char_p,
                          ctypes.c_longlong, ctypes.c_char_p]
    sign_open.restype = ctypes.c_int
    lib.lib25519_sign_ed25519_implementation.restype = ctypes.c_char_p
    return lib


def lib25519_version(lib):
    """The release from the header (the library exports none), and the implementation it dispatched to."""
    version = "unknown version"
    header = pathlib.Path("/usr/include/lib25519.h")
    if header.exists():
        for line in header.read_text().splitlines():
            if line.startswith("#define lib25519_version "):
                version = line.split()[2].strip('"')
    return f"{version} ({lib.lib25519_sign_ed25519_implementation().decode()})"


def lib25519_verifier(lib, signed, key):
    """A bare verify of `signed` (signature || message) through lib25519_sign_open, its
    buffers made once as a caller would keep them."""
    sign_open = lib.lib25519_sign_ed25519_open
    out = ctypes.create_string_buffer(max(1, len(signed)))
    length = ctypes.byref(ctypes.c_longlong())
    size = len(signed)
    return lambda: sign_open(out, length, signed, size, key)


def cmake_cache(build_dir):
    cache = pathlib.Path(build_dir) / "CMakeCache.txt"
    entries = {}
    if cache.exists():
        for line in cache.read_text().splitlines():
            if line and not line.startswith(("#", "//")) and ":" in line and "=" in line:
                name_type, value = line.split("=", 1)
                entries[name_type.split(":", 1)[0]] = value
    return entries


CPU_IFMA_FLAGS = ("avx512f", "avx512vl", "avx512ifma")


def cpu_flags():
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("flags"):
                return set(line.split(":", 1)[1].split())
    return set()


def ed25519_backend(module_file):
    """Which Ed25519 backend the module at `module_file` runs, from its build's
    VORN_DELTA_ED25519_BACKEND, the variable of that name in this process's environment
    and the CPU flags the kernel reports (as the module's own choice: IFMA needs AVX-512
    F, VL and IFMA, and the kernel lists them only when it saves their state; x86-64-adx
    needs BMI2 and ADX)."""
    build_dir = pathlib.Path(module_file).resolve().parents[1]
    option = cmake_cache(build_dir).get("VORN_DELTA_ED25519_BACKEND", "auto")
    asked = os.environ.get("VORN_DELTA_ED25519_BACKEND", "")
    if option == "portable":
        return "portable", f"portable (built with VORN_DELTA_ED25519_BACKEND=portable, {build_dir.name}/)"
    if asked == "portable":
        return "portable", f"portable (asked for at run time, {build_dir.name}/ has more)"
    x86 = platform.machine() in ("x86_64", "AMD64")
    flags = cpu_flags()
    ifma_missing = [flag for flag in CPU_IFMA_FLAGS if flag not in flags]
    if x86 and option == "auto" and asked != "x86-64-adx" and not ifma_missing:
        return "avx512-ifma", (f"avx512-ifma (VORN_DELTA_ED25519_BACKEND={option}, {build_dir.name}/; "
                               "the CPU has AVX-512 F/VL/IFMA)")
    adx_missing = [flag for flag in ("bmi2", "adx") if flag not in flags]
    if x86 and not adx_missing:
        why = "asked for at run time" if asked == "x86-64-adx" else "the CPU has BMI2 and ADX, not IFMA"
        return "x86-64-adx", f"x86-64-adx (VORN_DELTA_ED25519_BACKEND={option}, {build_dir.name}/; {why})"
    return "portable", (f"portable (VORN_DELTA_ED25519_BACKEND={option}, {build_dir.name}/; "
                        f"the CPU lacks {', '.join(adx_missing) or 'x86-64'})")


# (route, value of the CMake option VORN_DELTA_ED25519_BACKEND, the backend the copy must run)
COPIES = [("portable", "portable", "portable"), ("adx", "x86-64-adx", "x86-64-adx")]

# Copies that pin the benchmark's own signer key (its tables built in), for the rows of the
# pinned key: (route, value of VORN_DELTA_ED25519_BACKEND). The first runs what the module runs.
PINNED_COPIES = [("pinned", None), ("pinned-adx", "x86-64-adx")]

# Cache entries of the main build that the copies take over, so that both modules
# trust the same key under the same namespace.
SHARED_CACHE = ("CMAKE_BUILD_TYPE", "VORN_DELTA_SIGNATURE_NAMESPACE", "VORN_DELTA_TRUSTED_KEY_FILE",
                "VORN_DELTA_TRUSTED_KEY_DIGEST", "VORN_DELTA_COMPONENTS")


def build_copy(main_module_file, build_dir, backends, pinned_key_file=None):
    """Configures and builds the module with the Ed25519 backends option `backends` into
    `build_dir` (with `pinned_key_file` as its trusted key where given); returns the module's path."""
    main = cmake_cache(pathlib.Path(main_module_file).resolve().parents[1])
    if pinned_key_file is not None:
        main |= {"VORN_DELTA_TRUSTED_KEY_FILE": str(pinned_key_file), "VORN_DELTA_TRUSTED_KEY_DIGEST": ""}
    shared = [f"-D{name}={main[name]}" for name in SHARED_CACHE if name in main]
    subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build_dir), "-G", "Ninja",
                    f"-DPython_EXECUTABLE={sys.executable}", f"-DVORN_DELTA_ED25519_BACKEND={backends}",
                    "-DVORN_DELTA_TESTS=OFF", "-DVORN_DELTA_BENCHMARKS=OFF", *shared],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(build_dir), "--target", "vorn_delta"], check=True,
                   stdout=subprocess.DEVNULL)
    name = pathlib.Path(main_module_file).name
    return build_dir / "module" / name


def load_module_copy(path):
    """Another build of vorn_delta beside the imported one: a separate shared object, with
    its own state, under the same module name but not in sys.modules."""
    spec = importlib.util.spec_from_file_location("vorn_delta", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    if pathlib.Path(module.__file__).resolve() != pathlib.Path(path).resolve():
        raise SystemExit(f"loaded {module.__file__} instead of {path}")
    return module


# --- the run ----------------------------------------------------------------------------------

def machine():
    model = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    return model


def check_agreement(inputs, pure, keygen, copies):
    """The module, its copies on other backends, the pure-Python route and the ssh-keygen
    route give the same answers."""
    cases = []
    for (size, hashalg), pem in inputs.pems.items():
        cases.append((f"{size} B {hashalg}", inputs.key_line, inputs.messages[size], pem, True))
    m = inputs.messages[KIB]
    pem = inputs.pems[KIB, "sha512"]
    cases += [
        ("changed message", inputs.key_line, m[:-1] + bytes([m[-1] ^ 1]), pem, False),
        ("other key", inputs.other_line, m, pem, False),
        ("malformed key line", inputs.bad_key_line, m, pem, False),
        ("damaged armor", inputs.key_line, m, inputs.bad_pem, False),
    ]
    with stderr_to_devnull():
        for name, source, message, pem, expected in cases:
            answers = {
                "vorn_delta": vorn_delta.valid_signature(source, message, pem),
                **{f"vorn_delta ({route})": copy.valid_signature(source, message, pem)
                   for route, copy in copies.items()},
                "pure Python": pure(source, message, pem),
                "ssh-keygen": keygen(source, message, pem),
            }
            if set(answers.values()) != {expected}:
                raise SystemExit(f"routes disagree on {name}: {answers} (expected {expected})")
    return len(cases)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quick", action="store_true", help="fewer, shorter samples (seconds, not minutes)")
    parser.add_argument("--clock", choices=sorted(CLOCKS), default="cpu",
                        help="cpu: CPU time (default); wall: elapsed time")
    parser.add_argument("--out", type=pathlib.Path, default=ROOT / "docs",
                        help="where benchmarks.md and benchmarks.png go (default: docs/)")
    parser.add_argument("--threads", action="store_true",
                        help="only the table of calls per second on two threads against one")
    parser.add_argument("--copies-in", type=pathlib.Path, default=ROOT,
                        help="where the copies of the module on one backend each are built, as "
                             "build-portable/ and build-adx/ (default: the checkout)")
    args = parser.parse_args()
    if args.threads:
        return threads.main(args.quick)
    # Imported here: the thread table also runs where cryptography cannot load.
    from cryptography import __version__ as cryptography_version
    from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PublicKey
    import pure_python
    global clock, child_clock
    clock, child_clock = CLOCKS[args.clock]
    # Short samples and many rounds: a sample hit by another process is an outlier the median drops.
    rounds, target = (9, 0.002) if args.quick else (61, 0.005)
    slow_rounds, slow_target = (3, 0.02) if args.quick else (9, 0.04)

    namespace = build_namespace()
    backend, backend_text = ed25519_backend(vorn_delta.__file__)
    # Each copy runs one other backend in the same rounds as the module; one that would run the
    # module's own backend (a CPU without BMI2 and ADX, say) is left out.
    copies, copy_texts = {}, {}
    for route, option, wanted in COPIES:
        build_dir = args.copies_in / f"build-{route}"
        print(f"building the {wanted} copy of the module in {build_dir}", flush=True)
        copy = load_module_copy(build_copy(vorn_delta.__file__, build_dir, option))
        copy_backend, copy_text = ed25519_backend(copy.__file__)
        if copy_backend != wanted:
            print(f"  left out: it would run {copy_text}", flush=True)
        elif copy_backend != backend:
            copies[route], copy_texts[route] = copy, copy_text
    sodium = load_libsodium()
    lib25519 = load_lib25519()
    info = {
        "cpu": machine(),
        "cores": os.cpu_count(),
        "python": platform.python_version(),
        "openssl": ssl.OPENSSL_VERSION,
        "libsodium": sodium.sodium_version_string().decode(),
        "lib25519": lib25519_version(lib25519),
        "backend": backend,
        "backend_text": backend_text,
        "copy_texts": copy_texts,
        "cryptography": cryptography_version,
        "openssh": subprocess.run(["ssh", "-V"], capture_output=True, text=True).stderr.split(",")[0].strip(),
        "date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
        "nice": os.nice(0),
        # The CPUs this process may run on: a run pinned with taskset says so in the report.
        "affinity": sorted(os.sched_getaffinity(0)),
        "load_before": os.getloadavg(),
        "quick": args.quick,
        "clock": args.clock,
        "rounds": rounds,
        "slow_rounds": slow_rounds,
    }
    print(f"{info['cpu']}, {info['cores']} cores, Python {info['python']}, nice {info['nice']}, "
          f"load {info['load_before'][0]:.2f}", flush=True)
    print(f"Ed25519 backend: module {backend_text}; copies: "
          + ("; ".join(copy_texts.values()) or "none"), flush=True)
    print(f"lib25519 {info['lib25519']}, libsodium {info['libsodium']}", flush=True)

    results = {}
    with tempfile.TemporaryDirectory(prefix="vorn-bench-") as tmp:
        workdir = pathlib.Path(tmp)
        inputs = Inputs(workdir, namespace)
        keygen = SshKeygenRoute(workdir, namespace)

        def pure(source, message, pem):
            return pure_python.valid_signature(source, message, pem, namespace)

        # The pinned copies trust this run's signer, so its signatures take the tables.
        main_backends = cmake_cache(pathlib.Path(vorn_delta.__file__).resolve().parents[1]).get(
            "VORN_DELTA_ED25519_BACKEND", "auto")
        pinned_backends = {}
        for route, option in PINNED_COPIES:
            build_dir = args.copies_in / f"build-{route}"
            print(f"building the {route} copy of the module in {build_dir}", flush=True)
            copy = load_module_copy(build_copy(vorn_delta.__file__, build_dir, option or main_backends,
                                               workdir / "signer.pub"))
            copy_backend, copy_text = ed25519_backend(copy.__file__)
            if option is None or copy_backend != backend:
                copies[route], copy_texts[route] = copy, f"pinned key, {copy_text}"
                pinned_backends[route] = copy_backend
        info["pinned_backends"] = pinned_backends

        print(f"agreement: {check_agreement(inputs, pure, keygen, copies)} cases, all routes agree",
              flush=True)

        verify_detached = sodium.crypto_sign_verify_detached
        openssl_key = Ed25519PublicKey.from_public_bytes(inputs.raw_key)
        key_line, raw_key = inputs.key_line, inputs.raw_key
        for size in SIZES:
            for hashalg in HASHES:
                message, pem = inputs.messages[size], inputs.pems[size, hashalg]
                data, sig = inputs.signed_data(size, hashalg), inputs.raw_signature(size, hashalg)
                hash_fn = getattr(hashlib, hashalg)
                lib25519_verify = lib25519_verifier(lib25519, sig + data, raw_key)
                assert verify_detached(sig, data, len(data), raw_key) == 0
                assert lib25519_verify() == 0
                openssl_key.verify(sig, data)
                group = {
                    "module": lambda: vorn_delta.valid_signature(key_line, message, pem),
                    "pure": lambda: pure(key_line, message, pem),
                    "hash": lambda: hash_fn(message).digest(),
                    "libsodium": lambda: verify_detached(sig, data, len(data), raw_key),
                    "lib25519": lib25519_verify,
                    "openssl": lambda: openssl_key.verify(sig, data),
                }
                if hashalg == "sha512":
                    for route, copy in copies.items():
                        assert copy.valid_signature(key_line, message, pem)
                        group[route] = lambda copy=copy: copy.valid_signature(key_line, message, pem)
                if (size, hashalg) == (KIB, "sha512"):
                    # s >= L: libsodium answers at once, so this is about the cost of the ctypes call.
                    bad_s = sig[:32] + b"\xff" * 32
                    assert verify_detached(bad_s, data, len(data), raw_key) != 0
                    group["ctypes"] = lambda: verify_detached(bad_s, data, len(data), raw_key)
                    # Shorter than a signature: lib25519 refuses before any arithmetic.
                    lib25519_short = lib25519_verifier(lib25519, sig[:63], raw_key)
                    assert lib25519_short() != 0
                    group["ctypes25519"] = lib25519_short
                    # Another signer's key line: both texts parsed, keys compared, nothing hashed.
                    other = inputs.other_line
                    group["parse"] = lambda: vorn_delta.valid_signature(other, message, pem)
                times = measure(group, rounds, target)
                times |= measure({"ssh-keygen": lambda: keygen(key_line, message, pem)},
                                 slow_rounds, slow_target, children=True)
                results["sig", size, hashalg] = times
                print(report.progress_line(f"valid_signature {report.size_label(size)} {hashalg}", times),
                      flush=True)

        trusted = trusted_key_text()
        digest = hashlib.sha512(trusted.encode()).hexdigest()
        if not vorn_delta.valid_key(trusted):
            raise SystemExit("the module does not trust the key text the benchmark found")
        results["key"] = measure({
            "module": lambda: vorn_delta.valid_key(trusted),
            "hashlib": lambda: hashlib.sha512(trusted.encode()).hexdigest() == digest,
            "call": lambda: None,
        }, rounds, target)
        print(report.progress_line("valid_key", results["key"]), flush=True)

        message = inputs.messages[KIB]
        cases = [("bad_key", inputs.bad_key_line, inputs.pems[KIB, "sha512"]),
                 ("bad_pem", key_line, inputs.bad_pem)]
        for case, source, pem in cases:
            _, text = with_descriptor_2_captured(lambda: vorn_delta.valid_signature(source, message, pem))
            assert text.endswith("\n") and text.count("\n") == 1, text
            line = text.encode()
            with stderr_to_devnull():
                times = measure({
                    "module": lambda: vorn_delta.valid_signature(source, message, pem),
                    "pure": lambda: pure(source, message, pem),
                    "write": lambda: os.write(2, line),
                }, rounds, target)
                times |= measure({"ssh-keygen": lambda: keygen(source, message, pem)},
                                 slow_rounds, slow_target, children=True)
            results[case] = times
            print(report.progress_line(case, times), flush=True)

    info["load_after"] = os.getloadavg()
    args.out.mkdir(parents=True, exist_ok=True)
    report.save(results, info, args.out / "benchmarks.json")
    goals = report.write(results, info, args.out)
    print()
    for line in goals:
        print(line)
    print(f"wrote benchmarks.md, benchmarks.png and benchmarks.json (every sample) in {args.out}")


if __name__ == "__main__":
    main()
