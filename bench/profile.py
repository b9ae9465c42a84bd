"""Runs one benchmark case in a loop, for a profiler (costs are counted inside the module only):

    ./dev run valgrind --tool=callgrind --callgrind-out-file=/tmp/cg.out \\
        '--toggle-collect=vorn::py::valid_signature*' python3.14 bench/profile.py sig1k 200
    ./dev exec callgrind_annotate --inclusive=yes /tmp/cg.out | head -60

Cases: sig1k (valid_signature, 1 KiB, sha512), badkey (malformed key line), badpem (damaged
armor), key (valid_key; toggle on 'vorn::py::valid_key*').
"""

import hashlib
import pathlib
import sys
import tempfile

import vorn_delta

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import workload  # noqa: E402


def main():
    case = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    namespace = workload.build_namespace()
    with tempfile.TemporaryDirectory(prefix="vorn-profile-") as tmp:
        inputs = workload.Inputs(pathlib.Path(tmp), namespace, sizes=[workload.KIB])
    message = inputs.messages[workload.KIB]
    pem = inputs.pems[workload.KIB, "sha512"]
    calls = {
        "sig1k": lambda: vorn_delta.valid_signature(inputs.key_line, message, pem),
        "badkey": lambda: vorn_delta.valid_signature(inputs.bad_key_line, message, pem),
        "badpem": lambda: vorn_delta.valid_signature(inputs.key_line, message, inputs.bad_pem),
    }
    trusted = workload.trusted_key_text()
    digest = hashlib.sha512(trusted.encode()).hexdigest()
    calls["key"] = lambda: vorn_delta.valid_key(trusted)
    calls["hashlib"] = lambda: hashlib.sha512(trusted.encode()).hexdigest() == digest
    fn = calls[case]
    with workload.stderr_to_devnull():
        for _ in range(count):
            fn()


if __name__ == "__main__":
    main()
