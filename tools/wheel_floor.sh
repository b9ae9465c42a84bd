#!/usr/bin/env bash
# Runs in the Debian 12 root (./dev wheel --debian12): a Python 3.13 built there from the archive's
# source (once per machine, beside the other interpreters), the cp313 wheel that tools/wheel.sh made
# installed into a fresh venv of it, and tools/wheel_floor.py run against the installed module.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
base=${VORN_DELTA_INTERPRETERS:?VORN_DELTA_INTERPRETERS names the interpreter cache}
log() { printf 'wheel: %s\n' "$*" >&2; }
final=$base/debian12-3.13 partial=$base/debian12-3.13.partial
python=$final/bin/python3.13
exec 9>"$base/.debian12-3.13.lock"
flock 9
if [ ! -x "$python" ]; then
  source=$(ls "$base"/source-3.13/python3.13_*.orig.tar.* 2>/dev/null | head -1)
  [ -n "$source" ] || { log "no python3.13 source in $base/source-3.13 (./dev fetches it first)"; exit 1; }
  log "building Python 3.13 on Debian 12 from $(basename "$source") (a few minutes, once per machine)"
  rm -rf "$partial"; mkdir -p "$partial/build"
  tar -xf "$source" -C "$partial/build" --strip-components=1
  (cd "$partial/build" && ./configure --prefix="$final" >"$partial/configure.log" 2>&1 &&
    make -j"$(nproc)" >"$partial/make.log" 2>&1 && make install DESTDIR="$partial/stage" >"$partial/install.log" 2>&1) ||
    { tail -30 "$partial"/*.log >&2; exit 1; }
  mv "$partial/stage$final" "$final"
  rm -rf "$partial"
fi
stage=$here/build-wheel-x86_64-cp313/stage
wheel=$(ls "$stage"/repaired/*.whl)
venv=$stage/floor/venv
rm -rf "$venv"
"$python" -m venv "$venv"
"$venv/bin/python" -m pip install --quiet --no-index --no-deps --disable-pip-version-check "$wheel"
site=$("$venv/bin/python" -c 'import sysconfig; print(sysconfig.get_path("platlib"))')
log "$(basename "$wheel") installed on $(ldd --version | head -1)"
cd "$stage/floor"
"$venv/bin/python" -I "$here/tools/wheel_floor.py" "$site" key.pub message message.sig
