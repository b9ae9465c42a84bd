#!/usr/bin/env bash
# Runs inside the cross environment (./dev cross ARCH ...): builds for ARCH into
# build-cross-ARCH/ and tests it there, foreign code under qemu-user. ARCH musl: the core and
# module/ compiled against musl's headers (tools/musl_check.sh), nothing run.
#   tools/cross.sh ARCH                 build; CTest; the pytest suite with ARCH's python3.14
#   tools/cross.sh ARCH build           build only
#   tools/cross.sh ARCH ctest [ARGS]    build; CTest
#   tools/cross.sh ARCH pytest [ARGS]   build; the pytest suite
#   tools/cross.sh ARCH bench [ARGS]    build; ed25519_bench (i686 only: foreign code is never timed)
#   tools/cross.sh ARCH exec CMD...     CMD with ARCH's python3.14 first on PATH and the module importable
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
arch=$1; shift
what=${1:-all}; [ $# -gt 0 ] && shift

# musl is a C library, not a machine: its check compiles the sources against its headers.
[ "$arch" = musl ] && exec "$here/tools/musl_check.sh"

case "$arch" in
  aarch64) triplet=aarch64-linux-gnu processor=aarch64 ;;
  s390x) triplet=s390x-linux-gnu processor=s390x ;;
  armhf) triplet=arm-linux-gnueabihf processor=armv7l ;;
  i686) triplet=i686-linux-gnu processor=i686 multiarch=i386-linux-gnu ;;
  riscv64) triplet=riscv64-linux-gnu processor=riscv64 ;;
  ppc64el) triplet=powerpc64le-linux-gnu processor=ppc64le ;;
  *) echo "cross: unknown target $arch" >&2; exit 2 ;;
esac
multiarch=${multiarch:-$triplet}   # the libraries' directory: the compiler's triplet but for i386
prefix=/opt/cross/$arch
build=$here/build-cross-$arch
python=$prefix/bin/python3.14
[ -x "$python" ] || { echo "cross: $python is missing; run ./dev cross $arch to provision it" >&2; exit 1; }
qemu=$(cat "$prefix/emulator")   # empty where the target's code runs natively (i686, most kernels)

# CMake, pkg-config and the tests' own cmake runs (the build constants, pip install) all
# see the target: its compiler, its libraries, its emulator.
export PKG_CONFIG_LIBDIR=/usr/lib/$multiarch/pkgconfig:/usr/share/pkgconfig
export CMAKE_TOOLCHAIN_FILE=$build/toolchain.cmake
export PATH=$prefix/bin:$PATH
export PYTHONPATH=$build/module${PYTHONPATH:+:$PYTHONPATH}

toolchain() {
  mkdir -p "$build"
  local new=$build/toolchain.cmake.new
  {
    echo "# Written by tools/cross.sh for $arch."
    echo "set(CMAKE_SYSTEM_NAME Linux)"
    echo "set(CMAKE_SYSTEM_PROCESSOR $processor)"
    echo "set(CMAKE_C_COMPILER $triplet-gcc)"
    echo "set(CMAKE_CXX_COMPILER $triplet-g++)"
    echo "set(CMAKE_LIBRARY_ARCHITECTURE $multiarch)"
    [ -z "$qemu" ] || echo "set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/$qemu)"
    echo "set(Python_EXECUTABLE $python CACHE FILEPATH \"$arch's python3.14\")"
  } > "$new"
  # Rewritten only when it changes, so an unchanged tree does not reconfigure.
  cmp -s "$new" "$build/toolchain.cmake" && rm "$new" || mv "$new" "$build/toolchain.cmake"
}

build() {
  toolchain
  # The peers are built for the bench only where the code runs natively. The tests
  # are listed when CTest runs, not at every link: under qemu that is seconds each.
  local benchmarks=OFF; [ -z "$qemu" ] && benchmarks=ON
  # Under qemu a test runs several times slower than natively (the longest ones about 60 s
  # on s390x on a quiet machine): the limit that catches a loop grows with it.
  local timeout=300; [ -n "$qemu" ] && timeout=1200
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVORN_DELTA_BENCHMARKS=$benchmarks -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST \
    -DVORN_DELTA_TEST_TIMEOUT=$timeout \
    ${VORN_DELTA_CMAKE_ARGS:-} >/dev/null
  cmake --build "$build"
}
# The tree's build.BinariesAreTheTargets test fails unless every executable and the module of the
# tree CTest runs are ARCH's.
run_ctest() {
  VORN_DELTA_TARGET_MACHINE=$arch ctest --test-dir "$build" --output-on-failure -j2 "$@" |
    grep -v -E '^ *(Start|[0-9]+/[0-9]+ Test) '
}
run_pytest() {
  echo "cross: pytest with $("$python" -c 'import platform, sys; print(platform.machine(), sys.executable)')" >&2
  "$python" -m pytest -q -p no:cacheprovider "$here/tests" "$@"
  # The interpreter that ran the suite and the module it imports are ARCH's. $python may be a
  # script that starts qemu; /proc/self/exe names the interpreter itself, under qemu-user too.
  local files
  files=$("$python" -c 'import os, vorn_delta; print(os.path.realpath("/proc/self/exe") + ";" + vorn_delta.__file__)')
  VORN_DELTA_TARGET_MACHINE=$arch cmake "-DFILES=$files" -P "$here/tools/elf_machine.cmake"
}

case "$what" in
  all) build; run_ctest; run_pytest "$@" ;;
  build) build ;;
  ctest) build; run_ctest "$@" ;;
  pytest) build; run_pytest "$@" ;;
  bench)
    [ -z "$qemu" ] || { echo "cross: $arch runs under qemu here, which judges exactness, never speed" >&2; exit 2; }
    build; "$build/ed25519/ed25519_bench" "$@" ;;
  exec) "$@" ;;
  *) echo "cross: unknown step $what" >&2; exit 2 ;;
esac
