#!/usr/bin/env bash
# The module on a free-threaded interpreter built from source (tools/interpreter.sh, once per machine).
#   tools/freethreaded.sh freethreaded [PYTEST-ARGS...]    build-ft/: the pytest suite, then the thread stress
#   tools/freethreaded.sh freethreaded --bench [ARGS...]   build-ft/: bench/run.py --threads
#   tools/freethreaded.sh tsan [PYTEST-ARGS...]            build-tsan/: the same suite and stress under
#       ThreadSanitizer (zero reports), then a deliberately racy once-initialisation that must be reported
set -euo pipefail
# Read whole before it runs, so that editing the file cannot derail a build in progress.
{
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
kind=$1; shift

build() {  # DIR [CMAKE-ARGS...]
  local dir=$here/$1; shift
  cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPython_EXECUTABLE="$python" \
    -DVORN_DELTA_TESTS=OFF -DVORN_DELTA_BENCHMARKS=OFF ${VORN_DELTA_CMAKE_ARGS:-} "$@" >/dev/null
  cmake --build "$dir" --target vorn_delta | tail -1
}
# Debian's pure-Python packages (pytest and its kin) load in any interpreter of the same version
# line; its C extensions, cryptography among them, do not, and the tests that need them skip.
use_module() { export PYTHONPATH=$here/$1/module:/usr/lib/python3/dist-packages; }
suite() { "$python" -m pytest -q -p no:cacheprovider "$here/tests" "$@"; }
stress() { "$python" "$here/tools/stress_threads.py" --threads 8 --calls 20000; }

case "$kind" in
  freethreaded)
    python=$("$here/tools/interpreter.sh" ft)
    build build-ft
    use_module build-ft
    if [ "${1:-}" = --bench ]; then
      shift
      exec "$python" "$here/bench/run.py" --threads "$@"
    fi
    suite "$@"
    stress
    ;;
  tsan)
    python=$("$here/tools/interpreter.sh" tsan)
    prefix=$(dirname "$(dirname "$python")")
    sanitize=(-DCMAKE_CXX_COMPILER=clang++ "-DCMAKE_CXX_FLAGS=-fsanitize=thread -fno-omit-frame-pointer"
              -DCMAKE_MODULE_LINKER_FLAGS=-fsanitize=thread)
    build build-tsan "${sanitize[@]}"
    reports=$(mktemp -d)
    # Every process (the tests start children) logs its reports to a file of its own. CPython's
    # suppressions, and tools/tsan-suppressions.txt, cover races inside the interpreter, none of ours.
    cat "$prefix/share/tsan-suppressions.txt" "$here/tools/tsan-suppressions.txt" > "$reports.supp"
    # Suppressions match function names, so the reports must be symbolized: llvm-symbolizer is
    # taken out of Debian's llvm package once, into the interpreter cache (the root stays as it is;
    # the library it needs comes with clang).
    symbolizer=$prefix/symbolizer/llvm-symbolizer
    if [ ! -x "$symbolizer" ]; then
      llvm=llvm-$(clang --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p')
      rm -rf "$prefix/symbolizer.partial"; mkdir -p "$prefix/symbolizer.partial"
      (cd "$prefix/symbolizer.partial" && apt-get download -qq -o APT::Sandbox::User=root "$llvm" &&
       dpkg-deb -x "$llvm"_*.deb unpacked && cp unpacked/usr/lib/"$llvm"/bin/llvm-symbolizer . &&
       rm -rf unpacked "$llvm"_*.deb)
      mv "$prefix/symbolizer.partial" "$prefix/symbolizer"
    fi
    options="suppressions=$reports.supp external_symbolizer_path=$symbolizer"
    export TSAN_OPTIONS="$options log_path=$reports/report exitcode=66"
    use_module build-tsan
    status=0
    suite "$@" || status=$?
    stress || status=$?
    # The driver of the racy variant below, on the module as it is: no report.
    "$python" "$here/tools/racy_once.py" || status=$?
    if ls "$reports"/report.* >/dev/null 2>&1; then
      cat "$reports"/report.* | head -200 >&2
      echo "tsan: $(cat "$reports"/report.* | grep -c '^WARNING: ThreadSanitizer') reports (above)" >&2
      exit 1
    fi
    [ "$status" = 0 ] || exit "$status"
    echo "tsan: no reports"
    # The check can fail: the once-initialisation made without synchronisation must be reported.
    build build-tsan-racy "${sanitize[@]}" "-DCMAKE_CXX_FLAGS=-fsanitize=thread -fno-omit-frame-pointer -DVORN_DELTA_RACY_ONCE"
    use_module build-tsan-racy
    # The class is made once per process and the threads' first calls must overlap, which they
    # do in most runs (19 of 20 here): up to 10 fresh processes.
    so=$(ls "$here"/build-tsan-racy/module/vorn_delta*.so)
    racy=$(mktemp -d)
    for attempt in $(seq 10); do
      rm -f "$racy"/report.*
      TSAN_OPTIONS="$options log_path=$racy/report" "$python" "$here/tools/racy_once.py" || true
      # Where in the module each reported access is; the root has no llvm-symbolizer, so the
      # report gives offsets and addr2line names the source lines.
      places=$(cat "$racy"/report.* 2>/dev/null | grep -A1 -E '^  (Previous )?(atomic )?(Write|Read)' |
               grep -o 'vorn_delta[^ ]*\.so+0x[0-9a-f]*' | sed 's/.*+//' | sort -u | xargs -r addr2line -e "$so" || true)
      if grep -q 'module/boundary.cpp' <<<"$places"; then
        echo "tsan: the racy once-initialisation is reported (run $attempt), at $(echo $places)"
        break
      fi
      if [ "$attempt" = 10 ]; then echo "tsan: the racy once-initialisation went unreported" >&2; exit 1; fi
    done
    rm -rf "$reports" "$reports.supp" "$racy"
    ;;
  *) echo "freethreaded: unknown kind $kind" >&2; exit 2 ;;
esac
exit
}
