"""Calls per second on two threads against one, for the paths that must scale without the
interpreter lock: a valid 1 KiB signature, valid_key, and a malformed key line printing to
/dev/null. Each thread calls with argument objects of its own.

    ./dev bench --threads [--quick]          the default interpreter: its lock caps the ratio near 1
    ./dev freethreaded --bench [--quick]     the free-threaded interpreter: the goal is 2 threads >= 1.8 x 1

Elapsed time (the threads run side by side); each figure is the median of the rounds, one and
two threads alternating within a round. Beside it, CPU time per call, which grows with the second
thread when the threads contend while running, and the cores the process used (CPU time over
elapsed time): well under 2 with two threads means the machine did not give the second thread a
core, or a thread waited off the CPU (for a lock, say).
"""

import importlib.util
import os
import pathlib
import platform
import statistics
import sys
import sysconfig
import tempfile
import threading
import time

import vorn_delta

from workload import KIB, Inputs, build_namespace, stderr_to_devnull, trusted_key_text

GOAL = 1.8


def own_copy(value):
    """A new object with the same value: no reference counts or caches shared between threads."""
    return value.encode().decode() if isinstance(value, str) else bytes(bytearray(value))


def own_module():
    """A module object of this thread's own, made from the same definition: its functions are
    objects no other thread counts references to."""
    spec = importlib.util.find_spec("vorn_delta")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def run_threads(function, arguments, threads, calls):
    """(calls per second, CPU seconds per call, cores used) for `threads` threads making `calls`
    calls each."""
    start = threading.Barrier(threads + 1)

    def work():
        own = [own_copy(a) for a in arguments]
        # A name: the function of that name on a module object made by this thread.
        call = function if callable(function) else getattr(own_module(), function)
        # Positional calls, not call(*own): a tuple per call would set off the free-threaded
        # build's garbage collector, which walks the whole heap, and time that instead.
        if len(own) == 1:
            (a,) = own
            start.wait()
            for _ in range(calls):
                call(a)
        else:
            a, b, c = own
            start.wait()
            for _ in range(calls):
                call(a, b, c)

    workers = [threading.Thread(target=work) for _ in range(threads)]
    for worker in workers:
        worker.start()
    start.wait()
    wall, cpu = time.perf_counter(), time.process_time()
    for worker in workers:
        worker.join()
    wall, cpu = time.perf_counter() - wall, time.process_time() - cpu
    return threads * calls / wall, cpu / (threads * calls), cpu / wall


def calls_for(function, arguments, target):
    """Calls that take one thread about `target` seconds."""
    n = 10
    while True:
        rate, _, _ = run_threads(function, arguments, 1, n)
        if n / rate >= target / 4:
            return max(10, round(rate * target))
        n *= 4


def measure(function, arguments, rounds, target):
    calls = calls_for(function, arguments, target)
    samples = {1: [], 2: [], "ratio": [], "cpu1": [], "cpu2": [], "cores1": [], "cores2": []}
    for r in range(rounds):
        results = {}
        for threads in ((1, 2) if r % 2 == 0 else (2, 1)):
            results[threads] = run_threads(function, arguments, threads, calls)
        samples[1].append(results[1][0])
        samples[2].append(results[2][0])
        samples["ratio"].append(results[2][0] / results[1][0])
        samples["cpu1"].append(results[1][1])
        samples["cpu2"].append(results[2][1])
        samples["cores1"].append(results[1][2])
        samples["cores2"].append(results[2][2])
    return {key: statistics.median(values) for key, values in samples.items()}


def paths(workdir):
    inputs = Inputs(workdir, build_namespace(), sizes=[KIB])
    message, pem = inputs.messages[KIB], inputs.pems[KIB, "sha512"]
    trusted = trusted_key_text()
    assert vorn_delta.valid_signature(inputs.key_line, message, pem)
    assert vorn_delta.valid_key(trusted)
    return [
        ("valid_signature, 1 KiB", vorn_delta.valid_signature, (inputs.key_line, message, pem)),
        ("valid_key", vorn_delta.valid_key, (trusted,)),
        # The same, without the one object both threads share: on free-threaded 3.13 the
        # function's reference count, changed by every call, is a cache line the cores pass around.
        ("valid_key, each thread's own module object", "valid_key", (trusted,)),
        ("malformed key line, to /dev/null", vorn_delta.valid_signature, (inputs.bad_key_line, message, pem)),
    ]


def main(quick=False):
    rounds, target = (3, 0.05) if quick else (15, 0.2)
    free_threaded = bool(sysconfig.get_config_var("Py_GIL_DISABLED"))
    lock = "on" if getattr(sys, "_is_gil_enabled", lambda: True)() else "off"
    print(f"Python {platform.python_version()}{' free-threaded' if free_threaded else ''}, interpreter lock {lock}; "
          f"{os.cpu_count()} cores, load {os.getloadavg()[0]:.2f}; {rounds} rounds", flush=True)
    with tempfile.TemporaryDirectory(prefix="vorn-bench-threads-") as tmp:
        table = paths(pathlib.Path(tmp))
    header = ("path", "1 thread, calls/s", "2 threads, calls/s", "2 ÷ 1", "CPU µs/call, 1 → 2",
              "cores used, 1 → 2", "goal ≥ 1.8")
    rows = []
    for name, function, arguments in table:
        with stderr_to_devnull():
            m = measure(function, arguments, rounds, target)
        if lock == "on":
            verdict = "n/a (lock on)"
        else:
            verdict = "met" if m["ratio"] >= GOAL else f"missed by {(GOAL - m['ratio']) / GOAL:.0%}"
        rows.append((name, f"{m[1]:,.0f}", f"{m[2]:,.0f}", f"{m['ratio']:.2f}",
                     f"{m['cpu1'] * 1e6:.2f} → {m['cpu2'] * 1e6:.2f}", f"{m['cores1']:.2f} → {m['cores2']:.2f}",
                     verdict))
        print(f"  {name}: x{m['ratio']:.2f}", file=sys.stderr, flush=True)
    widths = [max(len(row[i]) for row in [header, *rows]) for i in range(len(header))]
    print()
    print("| " + " | ".join(h.ljust(w) for h, w in zip(header, widths)) + " |")
    print("|" + "|".join("-" * (w + 1) + (":" if i else "-") for i, w in enumerate(widths)) + "|")
    for row in rows:
        print("| " + " | ".join(c.ljust(w) if i == 0 else c.rjust(w) for i, (c, w) in enumerate(zip(row, widths)))
              + " |")
    print(f"\nload after: {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    main("--quick" in sys.argv[1:])
