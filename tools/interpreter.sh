#!/usr/bin/env bash
# Builds a free-threaded CPython from Debian's source package, once per machine, and prints the
# path of its executable.
#   tools/interpreter.sh ft     --disable-gil (INTERPRETERS/ft-VERSION)
#   tools/interpreter.sh tsan   --disable-gil --with-thread-sanitizer, with clang (INTERPRETERS/tsan-VERSION)
#   tools/interpreter.sh --cached KIND   only prints the path, or fails if that interpreter is not built yet
# INTERPRETERS is $VORN_DELTA_INTERPRETERS (./dev binds it from beside the root). The build happens
# under NAME.partial and is moved into place only when installed, so a half-built interpreter is
# never taken for a finished one. The tsan tree also keeps CPython's suppressions file in share/.
set -euo pipefail
# Read whole before it runs, so that editing the file cannot derail a build in progress.
{

# The one setting: the source package python$VERSION must be served by the archive.
VERSION=${VORN_DELTA_FT_VERSION:-3.13}

cached=
if [ "${1:-}" = --cached ]; then cached=1; shift; fi
kind=${1:?usage: interpreter.sh [--cached] ft|tsan}
base=${VORN_DELTA_INTERPRETERS:?VORN_DELTA_INTERPRETERS names the interpreter cache}
final=$base/$kind-$VERSION
partial=$final.partial
python=$final/bin/python${VERSION}t
log() { printf 'interpreter: %s\n' "$*" >&2; }

case "$kind" in
  ft) configure=(./configure --disable-gil --without-ensurepip --with-computed-gotos) ;;
  tsan) configure=(env CC=clang CXX=clang++ ./configure --disable-gil --without-ensurepip
                   --with-computed-gotos --with-thread-sanitizer) ;;
  source) ;;   # only the source package, for the Python 3.13 that ./dev wheel --debian12 builds
  *) log "unknown kind $kind"; exit 2 ;;
esac

if [ -n "$cached" ]; then [ -x "$python" ] && echo "$python"; exit; fi
mkdir -p "$base"
# Two commands asking at once: the second waits for the first's build instead of repeating it.
exec 9>"$base/.$kind-$VERSION.lock"
flock 9
if [ -x "$python" ]; then echo "$python"; exit 0; fi

# The upstream tarball of Debian's source package, kept once for both kinds. apt works from a
# list of its own, so the root's apt state is left as it was.
fetch_source() {
  local dir=$base/source-$VERSION
  if ls "$dir"/python"$VERSION"_*.orig.tar.* >/dev/null 2>&1; then return 0; fi
  rm -rf "$dir.partial"; mkdir -p "$dir.partial/lists/partial" "$dir.partial/parts"
  local uri suite
  # The archive and suite the root was made from (debootstrap wrote them), never from the repo.
  read -r uri suite < <(awk '$1 == "deb" {print $2, $3; exit}' /etc/apt/sources.list 2>/dev/null || true)
  if [ -z "${uri:-}" ]; then
    uri=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources)
    suite=$(awk '/^Suites:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources)
  fi
  [ -n "${uri:-}" ] && [ -n "${suite:-}" ] || { log "no archive in the apt sources"; exit 1; }
  echo "deb-src $uri $suite main" > "$dir.partial/sources.list"
  local apt=(-o "Dir::Etc::SourceList=$dir.partial/sources.list" -o "Dir::Etc::SourceParts=$dir.partial/parts"
             -o "Dir::State::Lists=$dir.partial/lists" -o APT::Sandbox::User=root)
  log "downloading the python$VERSION source package"
  apt-get "${apt[@]}" -qq update
  (cd "$dir.partial" && apt-get "${apt[@]}" -qq source --download-only "python$VERSION")
  rm -rf "$dir.partial/lists" "$dir.partial/parts" "$dir.partial/sources.list" "$dir"
  mv "$dir.partial" "$dir"
}

fetch_source
if [ "$kind" = source ]; then echo "$base/source-$VERSION"; exit 0; fi
rm -rf "$partial"
mkdir -p "$partial/build"
tar -xf "$(ls "$base/source-$VERSION"/python"$VERSION"_*.orig.tar.*)" -C "$partial/build" --strip-components=1
cd "$partial/build"
log "building $kind-$VERSION from $(ls "$base/source-$VERSION"/*.dsc | xargs -n1 basename) (about 15 minutes on 2 cores)"
suppressions=$PWD/Tools/tsan/suppressions_free_threading.txt
# The sanitized interpreter runs during its own build; CPython's own suppressions cover it there.
export TSAN_OPTIONS="suppressions=$suppressions exitcode=0"
"${configure[@]}" --prefix="$final" >"$partial/configure.log" 2>&1 ||
  { tail -30 "$partial/configure.log" >&2; exit 1; }
make -j"$(nproc)" >"$partial/make.log" 2>&1 || { tail -40 "$partial/make.log" >&2; exit 1; }
make install DESTDIR="$partial/stage" >"$partial/install.log" 2>&1 ||
  { tail -40 "$partial/install.log" >&2; exit 1; }
if [ "$kind" = tsan ]; then
  mkdir -p "$partial/stage$final/share"
  cp "$suppressions" "$partial/stage$final/share/tsan-suppressions.txt"
fi
mv "$partial/stage$final" "$final"
cd /
rm -rf "$partial"
log "ready: $python"
echo "$python"
exit
}
