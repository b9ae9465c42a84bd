#!/usr/bin/env bash
# The steps of ./dev wheel for one target, each run by ./dev in its own root:
#   tools/wheel.sh build ARCH [PYTHON-VERSION]    in the Debian 12 root: the module alone, with g++ 12 (or its
#       cross g++), libstdc++, libgcc and libcrypto linked in, into build-wheel-ARCH[-cpXY]/
#   tools/wheel.sh package ARCH [PYTHON-VERSION]  in the testing root (or ARCH's cross layer): the wheel
#       assembled, tagged by auditwheel repair, installed into a fresh venv of ARCH's interpreter and
#       the pytest suite run against the installed module; only then moved into dist/
#   tools/wheel.sh floor                          in the Debian 12 root: the cp313 x86_64 wheel installed
#       with a Python 3.13 built there from the archive's source, and the module exercised
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
step=$1; shift
log() { printf 'wheel: %s\n' "$*" >&2; }
fail() { log "$*"; exit 1; }

. "$here/tools/wheel_targets.sh"

if [ "$step" = floor ]; then
  exec "$here/tools/wheel_floor.sh" "$@"
fi

arch=${1:?usage: wheel.sh build|package ARCH [PYTHON-VERSION]}
version=${2:-3.14}
wheel_target "$arch" || fail "unknown target '$arch'"
nodot=${version/./}
build=$here/build-wheel-$arch
[ "$version" = 3.14 ] || build=$build-cp$nodot

case "$step" in
  build)
    # No interpreter of this version runs in the Debian 12 root: the headers ./dev copied from the
    # testing root and the extension's suffix stand in for it.
    soabi=cpython-$nodot-$multiarch
    toolchain=()
    if [ "$arch" != "$(uname -m)" ]; then
      {
        echo "set(CMAKE_SYSTEM_NAME Linux)"
        echo "set(CMAKE_SYSTEM_PROCESSOR $processor)"
        echo "set(CMAKE_CXX_COMPILER $triplet-g++)"
        echo "set(CMAKE_LIBRARY_ARCHITECTURE $multiarch)"
      } > "$build/toolchain.cmake"
      toolchain=(-DCMAKE_TOOLCHAIN_FILE="$build/toolchain.cmake")
      export PKG_CONFIG_LIBDIR=/usr/lib/$multiarch/pkgconfig:/usr/share/pkgconfig
    fi
    # The module's libraries in the module itself: at run time it needs the C library alone.
    # The version script keeps PyInit_vorn_delta its only export, libcrypto's symbols included.
    static_flags="-static-libstdc++ -static-libgcc -Wl,--strip-debug"
    # Configured afresh: the wheel carries the constants given to this run (the defaults when
    # none are), never those a run before left in the cache. Unchanged objects are not rebuilt.
    rm -f "$build/cmake/CMakeCache.txt"
    if ! cmake -S "$here" -B "$build/cmake" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${toolchain[@]}" \
        -DVORN_DELTA_TESTS=OFF -DVORN_DELTA_BENCHMARKS=OFF -DOPENSSL_USE_STATIC_LIBS=TRUE -DVORN_DELTA_GLIBC_COMPAT=ON \
        -DPython_INCLUDE_DIR="$build/python-include/python$version" -DVORN_DELTA_PYTHON_SOABI="$soabi" \
        -DCMAKE_MODULE_LINKER_FLAGS="$static_flags" \
        ${VORN_DELTA_CMAKE_ARGS:-} >"$build/configure.log" 2>&1; then
      # CMake's message, on one line: what it refused and why.
      message=$(sed -n '/^CMake Error/,/^$/p' "$build/configure.log" | sed 1d | tr -s ' \n' ' ' | sed 's/ Call Stack .*//; s/^ //; s/ $//')
      fail "the configure step refused: ${message:-see $build/configure.log}"
    fi
    cmake --build "$build/cmake" --target vorn_delta | tail -1
    module=$build/cmake/module/vorn_delta.$soabi.so
    [ -f "$module" ] || fail "no $module after the build"
    log "built $(basename "$module") with $("${triplet}-g++" --version | head -1) against glibc $(ldd --version | head -1 | awk '{print $NF}')"
    ;;
  package)
    module=$build/cmake/module/vorn_delta.cpython-$nodot-$multiarch.so
    stage=$build/stage
    rm -rf "$stage"; mkdir -p "$stage/raw" "$stage/repaired"
    python3.14 "$here/tools/wheel.py" "$module" "$here/module/vorn_delta.pyi" "$here/CMakeLists.txt" \
      "cp$nodot" "$platform" "$stage/raw" >/dev/null
    auditwheel repair --only-plat -w "$stage/repaired" "$stage"/raw/*.whl >"$stage/repair.log" 2>&1 ||
      { cat "$stage/repair.log" >&2; fail "auditwheel repair refused the wheel"; }
    wheels=("$stage"/repaired/*.whl)
    [ ${#wheels[@]} = 1 ] && [ -f "${wheels[0]}" ] || fail "auditwheel repair made no single wheel"
    wheel=${wheels[0]}
    auditwheel show "$wheel" > "$stage/show.log"
    log "$(basename "$wheel"), $(stat -c %s "$wheel") bytes: $(tr -s ' \n' ' ' < "$stage/show.log" | sed 's/ *$//' | cut -c1-400)"
    glibc=$(basename "$wheel" | sed -n 's/.*manylinux_2_\([0-9]*\)_.*/\1/p')
    [ -n "$glibc" ] || fail "auditwheel gave $(basename "$wheel") no manylinux tag"
    [ "$glibc" -le 34 ] || fail "auditwheel places the wheel at manylinux_2_$glibc, above manylinux_2_34"
    if [ "$version" = 3.14 ]; then
      # Installed into a fresh venv of the target's interpreter; the suite runs away from the
      # checkout and conftest.py checks that it imported the installed module. Left out: the
      # tests that build from the source (pip install ., the configure step), which ./dev test
      # and ./dev cross run.
      python=python3.14
      [ "$arch" = "$(uname -m)" ] || python=/opt/cross/$arch/bin/python3.14
      venv=$stage/venv
      "$python" -m venv --without-pip --system-site-packages "$venv"
      site=$("$venv/bin/python" -c 'import sysconfig; print(sysconfig.get_path("platlib"))')
      pip=(--quiet --no-index --no-deps --disable-pip-version-check)
      case "$platform" in i686|armv7l)
        # pip tells 32-bit x86 and ARM by the ELF header of sys.executable, which the cross
        # layer's interpreter has not (a script that starts it, tools/cross_provision.sh): here
        # it is told the venv's tags, the wheel's own platform tag among them.
        tag=$(basename "$wheel" .whl); tag=${tag##*-}
        pip+=(--target "$site" --platform "$tag" --python-version "$version" --implementation cp
              --abi "cp$nodot" --only-binary=:all:) ;;
      esac
      "$venv/bin/python" -m pip install "${pip[@]}" "$wheel"
      log "installed into $site; the pytest suite against it"
      (cd "$stage" && env -u PYTHONPATH VORN_DELTA_EXPECT_MODULE_IN="$site" \
        "$venv/bin/python" -m pytest -q -p no:cacheprovider "$here/tests" \
        --ignore="$here/tests/python/test_build_constants.py" --ignore="$here/tests/python/test_install.py")
      mkdir -p "$here/dist"
      mv "$wheel" "$here/dist/"
      log "dist/$(basename "$wheel")"
    else
      # For the run on Debian 12 (tools/wheel_floor.sh), which has no ssh-keygen of its own: a key,
      # a message and its signature under the namespace the module was built with.
      namespace=$(sed -n 's/^VORN_DELTA_SIGNATURE_NAMESPACE:STRING=//p' "$build/cmake/CMakeCache.txt")
      mkdir -p "$stage/floor"
      ssh-keygen -q -t ed25519 -N '' -C floor -f "$stage/floor/key"
      echo "the module on Debian 12" > "$stage/floor/message"
      ssh-keygen -q -Y sign -n "$namespace" -f "$stage/floor/key" "$stage/floor/message"
    fi
    ;;
  *) fail "unknown step $step" ;;
esac
