#!/usr/bin/env bash
# Runs inside the build environment (or natively on a host that has everything).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$here/build
cmd=$1; shift

configure() {
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPython_EXECUTABLE=/usr/bin/python3.14 -DVORN_DELTA_TESTS=ON -DVORN_DELTA_BENCHMARKS=ON \
    -DVORN_DELTA_TEST_TIMEOUT=60 ${VORN_DELTA_CMAKE_ARGS:-} >/dev/null
}
build() { configure; cmake --build "$build"; }
module_path() { export PYTHONPATH=$build/module${PYTHONPATH:+:$PYTHONPATH}; }

cpu_has_flags() {
  local flags
  flags=" $(grep -m1 '^flags' /proc/cpuinfo 2>/dev/null | cut -d: -f2) "
  for flag in "$@"; do [[ $flags == *" $flag "* ]] || return 1; done
}

# The CPU lists AVX-512 F, VL and IFMA (the kernel lists them only when it saves their
# state) and build/ includes the IFMA backend: then that backend must run here.
ifma_expected() {
  cpu_has_flags avx512f avx512vl avx512ifma &&
    grep -qx 'VORN_DELTA_ED25519_BACKEND:STRING=auto' "$build/CMakeCache.txt"
}

# The same for BMI2 and ADX and the x86-64-adx backend (in auto and x86-64-adx builds).
adx_expected() {
  cpu_has_flags bmi2 adx &&
    grep -qxE 'VORN_DELTA_ED25519_BACKEND:STRING=(auto|x86-64-adx)' "$build/CMakeCache.txt"
}

# Prints the backends the signature tests ran on, from the value of the backend
# variable each run recorded in $1 (anything but a backend's name runs the
# fastest), and fails unless they are exactly those this machine and build run: one that ran
# but is not wanted means the list below has lost it (IFMA or x86-64-adx would then go
# unrequired on the next machine that skips it).
check_signature_backends() {
  local fastest=portable value ran=() want=(portable) missing=() extra=()
  adx_expected && { fastest=x86-64-adx; want+=(x86-64-adx); }
  ifma_expected && { fastest=avx512-ifma; want+=(avx512-ifma); }
  while read -r value; do
    case "$value" in portable|avx512-ifma|x86-64-adx) ;; *) value=$fastest ;; esac
    [[ " ${ran[*]} " == *" $value "* ]] || ran+=("$value")
  done <"$1"
  echo "inside: the signature tests ran on: ${ran[*]:-none}" >&2
  for value in "${want[@]}"; do [[ " ${ran[*]} " == *" $value "* ]] || missing+=("$value"); done
  for value in "${ran[@]}"; do [[ " ${want[*]} " == *" $value "* ]] || extra+=("$value"); done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "inside: the signature tests did not run on ${missing[*]}, which this machine and build run" >&2
    return 1
  fi
  if [ ${#extra[@]} -gt 0 ]; then
    echo "inside: the signature tests ran on ${extra[*]}, which the backends required here" \
      "(${want[*]}) leave out" >&2
    return 1
  fi
}

case "$cmd" in
  build) build ;;
  test)
    build
    module_path
    require_ifma=0 require_adx=0
    backends=(portable)   # those this machine and build have
    if ifma_expected; then
      require_ifma=1
      backends+=(avx512-ifma)
      echo "inside: the CPU flags list avx512f, avx512vl and avx512ifma: the IFMA tests must run, not skip," \
        "and the IFMA backend must be selected (VORN_DELTA_REQUIRE_IFMA=1)" >&2
    fi
    if adx_expected; then
      require_adx=1
      backends+=(x86-64-adx)
      echo "inside: the CPU flags list bmi2 and adx: the x86-64-adx tests must run, not skip" \
        "(VORN_DELTA_REQUIRE_ADX=1)" >&2
    fi
    # The first failure ends the run: a fault in the field arithmetic fails the field tests in
    # milliseconds but can make the point and verdict tests spin until their time limit.
    VORN_DELTA_REQUIRE_IFMA=$require_ifma VORN_DELTA_REQUIRE_ADX=$require_adx \
      ctest --test-dir "$build" --output-on-failure --stop-on-failure -j2 |
      grep -v -E '^ *(Start|[0-9]+/[0-9]+ Test) '
    "$here/tools/fuzz.sh" 20    # about a minute in all: three targets, 20 s each
    export VORN_DELTA_SIGNATURE_BACKENDS_FILE=$build/signature_backends.txt
    : >"$VORN_DELTA_SIGNATURE_BACKENDS_FILE"
    # ssh-keygen's verdicts in the agreement test, asked once and kept for the reruns.
    export VORN_DELTA_SSH_KEYGEN_VERDICTS=$build/ssh_keygen_verdicts.pickle
    rm -f "$VORN_DELTA_SSH_KEYGEN_VERDICTS"
    python3.14 -m pytest -q -p no:cacheprovider "$here/tests" "$@"
    # The signature tests once more on each backend the run above did not select.
    first=${VORN_DELTA_ED25519_BACKEND:-}
    case "$first" in
      portable|avx512-ifma|x86-64-adx) ;;
      *) first=${backends[-1]}; [ "$require_ifma" = 1 ] && first=avx512-ifma ;;
    esac
    for other in "${backends[@]}"; do
      [ "$other" = "$first" ] && continue
      echo "inside: the signature tests again with VORN_DELTA_ED25519_BACKEND=$other" >&2
      VORN_DELTA_ED25519_BACKEND=$other python3.14 -m pytest -q -p no:cacheprovider \
        "$here/tests/python/test_valid_signature.py"
    done
    # pytest arguments may leave the signature tests out of the first run.
    check_signature_backends "$VORN_DELTA_SIGNATURE_BACKENDS_FILE" || [ $# -gt 0 ]
    unset VORN_DELTA_SIGNATURE_BACKENDS_FILE VORN_DELTA_SSH_KEYGEN_VERDICTS
    "$here/tools/variants.sh" leaks    # reference counts under python3.14d (build-dbg/)
    ;;
  fuzz) "$here/tools/fuzz.sh" "${1:-1800}" "${@:2}" ;;
  sanitize|debug|debug-build|py313|tsan-build) "$here/tools/variants.sh" "$cmd" "$@" ;;
  freethreaded|tsan) "$here/tools/freethreaded.sh" "$cmd" "$@" ;;
  valgrind) build; "$here/tools/variants.sh" valgrind "$@" ;;
  demo) build; module_path; python3.14 "$here/tools/demo.py" "$@" ;;
  bench) build; module_path; python3.14 "$here/bench/run.py" "$@" ;;
  native) [[ " $* " == *" --structural "* ]] || build; python3.14 "$here/tools/native_check.py" "$@" ;;
  run) build; module_path; "$@" ;;
  exec) module_path; "$@" ;;   # no build first
  shell) module_path; bash ;;
  *) echo "inside: unknown command $cmd" >&2; exit 2 ;;
esac
