#!/usr/bin/env bash
# Builds the core and the module into a tree of their own and runs the tests against it.
#   tools/variants.sh sanitize [PYTEST-ARGS...]  ASan + UBSan (build-asan/): CTest, then pytest
#   tools/variants.sh debug [PYTEST-ARGS...]     against python3.14d (build-dbg/): pytest, leak check included
#   tools/variants.sh leaks                      against python3.14d: the leak check alone, on build/'s core
#   tools/variants.sh debug-build [CTEST-ARGS...]  CMAKE_BUILD_TYPE=Debug, -O0 throughout (build-debug/): CTest
#   tools/variants.sh py313 [PYTEST-ARGS...]     against python3.13 (build-py313/): pytest
#   tools/variants.sh tsan-build [CTEST-ARGS...]  clang -fsanitize=thread against python3.14 (build-tsan-build/): CTest
#   tools/variants.sh valgrind [PYTEST-ARGS...]  memcheck over a sample of pytest, module already built in build/
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
kind=$1; shift

build() {  # DIR PYTHON [CMAKE-ARGS...]
  local dir=$here/$1 python=$2; shift 2
  cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPython_EXECUTABLE="$python" \
    -DVORN_DELTA_BENCHMARKS=OFF -DVORN_DELTA_TEST_TIMEOUT=300 ${VORN_DELTA_CMAKE_ARGS:-} "$@" >/dev/null
  cmake --build "$dir" | tail -1
  export PYTHONPATH=$dir/module
}
pytest() {  # PYTHON [ARGS...]
  local python=$1; shift
  "$python" -m pytest -q -p no:cacheprovider "$@"
}

case "$kind" in
  sanitize)
    build build-asan /usr/bin/python3.14 -DVORN_DELTA_SANITIZE=ON
    ctest --test-dir "$here/build-asan" --output-on-failure -j2 | grep -v -E '^ *(Start|[0-9]+/[0-9]+ Test) '
    # The interpreter is not instrumented: the runtime comes first, and libstdc++ with it so that
    # the runtime finds the real __cxa_throw. The interpreter's own allocations are not ours to
    # account for, hence no leak detection; with PYTHONMALLOC=malloc every object is checked.
    # Reports go to files, one per process (the suite's child processes included): on descriptor 2
    # they would land in pytest's capture, lost with its buffers when the report aborts the run.
    reports=$here/build-asan/sanitizer-reports
    rm -rf "$reports"; mkdir -p "$reports"
    status=0
    LD_PRELOAD="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libstdc++.so)" \
      ASAN_OPTIONS=detect_leaks=0:log_path="$reports/report" \
      UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:log_path="$reports/report" \
      PYTHONMALLOC=malloc pytest python3.14 "$here/tests" "$@" || status=$?
    for report in "$reports"/*; do
      [ -e "$report" ] || continue
      printf '\nsanitize: report in %s:\n' "$report"
      cat "$report"
      [ "$status" != 0 ] || status=1
    done
    exit "$status"
    ;;
  debug)
    # Debian's debug headers link to the release pyconfig.h, which leaves Py_DEBUG undefined.
    build build-dbg /usr/bin/python3.14d -DVORN_DELTA_TESTS=OFF -DCMAKE_CXX_FLAGS=-DPy_DEBUG
    pytest python3.14d "$here/tests" "$@"
    ;;
  leaks)
    # After ./dev test's build: only the module is compiled again, on build/'s core.
    cmake --build "$here/build" --target vorn_delta_pydebug | tail -1
    export PYTHONPATH=$here/build/module/pydebug
    pytest python3.14d "$here/tests/python/test_leaks.py" "$@"
    ;;
  debug-build)
    # The field code's inline asm must fit the registers unoptimised too. The
    # benchmark binary is built (not run), so that the whole tree compiles at -O0;
    # the emulated IFMA library is not (see ed25519/CMakeLists.txt).
    # SHA-2 goes through EVP here, so that path's digest tests run in some build.
    build build-debug /usr/bin/python3.14 -DCMAKE_BUILD_TYPE=Debug -DVORN_DELTA_BENCHMARKS=ON \
      -DVORN_DELTA_IFMA_EMULATION=OFF -DVORN_DELTA_SHA2_EVP=ON
    # What the tree was compiled with, read back from it: no compile may optimise, and the
    # digest's EVP path must be the one built.
    commands=$(ninja -C "$here/build-debug" -t commands | grep -E ' -c ')
    optimised=$(grep -E -- ' -O([1-3sgz]|fast)?( |$)' <<<"$commands" | grep -oE -- '-o [^ ]+' || true)
    if [ -n "$optimised" ] || [ -z "$commands" ]; then
      echo "debug-build: compiled optimised, not at -O0:" $optimised >&2
      exit 1
    fi
    grep -E -- '-DOPENSSL_NO_DEPRECATED .* -c [^ ]*/digest\.cpp' <<<"$commands" >/dev/null ||
      { echo "debug-build: ssh/sig/digest.cpp was not built on its EVP path" >&2; exit 1; }
    echo "debug-build: $(wc -l <<<"$commands") compiles at -O0, SHA-2 through EVP"
    ctest --test-dir "$here/build-debug" --output-on-failure -j2 "$@" | grep -v -E '^ *(Start|[0-9]+/[0-9]+ Test) '
    ;;
  tsan-build)
    # The core, its tests and the module compiled and linked under ThreadSanitizer without the
    # instrumented interpreter ./dev tsan needs (a quarter of an hour to build): the asm must fit
    # there too, and the core's own threads (the digest contexts, the backend choice) run race-checked.
    build build-tsan-build /usr/bin/python3.14 -DCMAKE_CXX_COMPILER=clang++ -DVORN_DELTA_TSAN=ON \
      -DVORN_DELTA_IFMA_EMULATION=OFF
    TSAN_OPTIONS="halt_on_error=1 exitcode=66 ${TSAN_OPTIONS:-}" \
      ctest --test-dir "$here/build-tsan-build" --output-on-failure -j2 "$@" | grep -v -E '^ *(Start|[0-9]+/[0-9]+ Test) '
    ;;
  py313)
    build build-py313 /usr/bin/python3.13 -DVORN_DELTA_TESTS=OFF
    pytest python3.13 "$here/tests" "$@"
    ;;
  valgrind)
    export PYTHONPATH=$here/build/module
    # Child processes run natively; the sample leaves out the ssh-keygen agreement table,
    # which spends its time in ssh-keygen.
    PYTHONMALLOC=malloc valgrind --quiet --error-exitcode=99 --leak-check=full --num-callers=40 \
      --show-leak-kinds=definite --errors-for-leak-kinds=definite \
      --suppressions="$here/tools/valgrind-python.supp" \
      python3.14 -m pytest -q -p no:cacheprovider -k "not agrees_with_ssh_keygen" \
      "$here/tests/python" "$@"
    ;;
  *) echo "variants: unknown kind $kind" >&2; exit 2 ;;
esac
