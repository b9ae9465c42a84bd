#!/usr/bin/env bash
# Runs inside the build environment (or natively on a host that has everything).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$here/build
cmd=$1; shift

configure() {
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPython_EXECUTABLE=/usr/bin/python3.14 ${VORN_DELTA_CMAKE_ARGS:-} >/dev/null
}
build() { configure; cmake --build "$build"; }
module_path() { export PYTHONPATH=$build/module${PYTHONPATH:+:$PYTHONPATH}; }

case "$cmd" in
  build) build ;;
  test)
    build
    module_path
    ctest --test-dir "$build" --output-on-failure -j2 | grep -v -E '^ *(Start|[0-9]+/[0-9]+ Test) '
    "$here/tools/fuzz.sh" 20    # about a minute in all: three targets, 20 s each
    python3.14 -m pytest -q -p no:cacheprovider "$here/tests" "$@"
    "$here/tools/variants.sh" leaks    # reference counts under python3.14d (build-dbg/)
    ;;
  fuzz) "$here/tools/fuzz.sh" "${1:-1800}" "${@:2}" ;;
  sanitize|debug|py313) "$here/tools/variants.sh" "$cmd" "$@" ;;
  freethreaded|tsan) "$here/tools/freethreaded.sh" "$cmd" "$@" ;;
  valgrind) build; "$here/tools/variants.sh" valgrind "$@" ;;
  demo) build; module_path; python3.14 "$here/tools/demo.py" "$@" ;;
  bench) build; module_path; python3.14 "$here/bench/run.py" "$@" ;;
  run) build; module_path; "$@" ;;
  exec) module_path; "$@" ;;   # no build first
  shell) module_path; bash ;;
  *) echo "inside: unknown command $cmd" >&2; exit 2 ;;
esac
