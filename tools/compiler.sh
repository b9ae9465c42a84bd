#!/usr/bin/env bash
# Builds the tree with one compiler into build-compiler-NAME/ and runs CTest and the pytest
# suite on it (./dev compiler NAME [CTEST-ARGS...]).
#   NAME: g++-12 ... g++-16, clang (libstdc++), clang-libc++ (LLVM's C++ library)
# Debian's prebuilt GoogleTest is compiled by the newest g++ and against its library: where it
# does not link (older libstdc++, or libc++), GoogleTest is built from /usr/src/googletest by
# the same compiler, once per tree.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
name=${1:?usage: compiler.sh NAME [CTEST-ARGS...]}; shift
log() { printf 'compiler: %s\n' "$*" >&2; }

cxxflags=
case "$name" in
  g++-1[2-6]) export CC=gcc-${name#g++-} CXX=$name ;;
  clang) export CC=clang CXX=clang++ ;;
  clang-libc++) export CC=clang CXX=clang++; cxxflags=-stdlib=libc++ ;;
  *) log "unknown compiler '$name': g++-12 to g++-16, clang or clang-libc++"; exit 2 ;;
esac
command -v "$CXX" >/dev/null || { log "$CXX is not installed (tools/packages.txt)"; exit 1; }
# Read by CMake at a tree's first configure, and by the tests' own cmake and pip runs too.
export CXXFLAGS=$cxxflags LDFLAGS=$cxxflags
build=$here/build-compiler-$name
mkdir -p "$build"
log "$("$CXX" $cxxflags --version | head -1)"

prefix_args=()
probe=$build/gtest-probe
printf '#include <gtest/gtest.h>\nTEST(Probe, Links) { EXPECT_EQ(1, 1); }\n' > "$probe.cpp"
if "$CXX" $cxxflags -std=c++23 "$probe.cpp" -o "$probe" -lgtest_main -lgtest -pthread 2>"$probe.log"; then
  log "the packaged GoogleTest links"
else
  gtest=$build/googletest
  stamp=$("$CXX" $cxxflags --version | sha256sum | cut -d' ' -f1)
  if [ "$(cat "$gtest/.stamp" 2>/dev/null)" != "$stamp" ]; then
    log "the packaged GoogleTest does not link ($(grep -m1 -o 'undefined reference to .*' "$probe.log" || tail -1 "$probe.log")): building it with $CXX"
    rm -rf "$gtest" "$build/googletest-build"
    cmake -S /usr/src/googletest -B "$build/googletest-build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$gtest" >/dev/null
    cmake --build "$build/googletest-build" | tail -1
    cmake --install "$build/googletest-build" >/dev/null
    echo "$stamp" > "$gtest/.stamp"
  fi
  prefix_args=(-DCMAKE_PREFIX_PATH="$gtest")
fi

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPython_EXECUTABLE=/usr/bin/python3.14 \
  -DVORN_DELTA_TESTS=ON "${prefix_args[@]}" ${VORN_DELTA_CMAKE_ARGS:-} >/dev/null
grep -q "^CMAKE_CXX_COMPILER:.*/$CXX\$" "$build/CMakeCache.txt" ||
  { log "$build was configured with another compiler; remove it"; exit 1; }
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j2 "$@" | grep -v -E '^ *(Start|[0-9]+/[0-9]+ Test) '
PYTHONPATH=$build/module python3.14 -m pytest -q -p no:cacheprovider "$here/tests"
