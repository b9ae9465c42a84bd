#!/usr/bin/env bash
# Compiles (syntax only) every source of the core (ssh/, ed25519/) and of module/
# against musl's C headers, with libstdc++'s C++ headers: a call or header that
# only glibc has fails here before it fails on a musl system.
#   tools/musl_check.sh            the compiler is $CXX (default g++), taken from PATH
# MUSL_INCLUDE names musl's header directory (default /usr/include/TRIPLE, the
# compiler's multiarch triple with -musl for -gnu, where Debian's musl-dev puts
# them); PYTHON (default python3.14) names the interpreter whose headers module/ uses.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
read -r -a cxx <<<"${CXX:-g++}"
python=${PYTHON:-python3.14}
fail() { printf 'musl_check: %s\n' "$*" >&2; exit 1; }

command -v "${cxx[0]}" >/dev/null || fail "no compiler ${cxx[0]} on PATH"
# Debian's directory names: clang answers -print-multiarch with nothing and
# names a vendor in -dumpmachine (x86_64-pc-linux-gnu).
triple=$("${cxx[@]}" -print-multiarch 2>/dev/null || true)
[ -n "$triple" ] || triple=$("${cxx[@]}" -dumpmachine | sed -E 's/-(pc|unknown)-/-/')
[ -n "$triple" ] || fail "${cxx[0]} names no target triple"
musl=${MUSL_INCLUDE:-/usr/include/${triple/-gnu/-musl}}
[ -f "$musl/pthread.h" ] || fail "no musl headers in $musl (Debian: apt-get install musl-dev)"
python_include=$("$python" -c 'import sysconfig; print(sysconfig.get_paths()["include"])') ||
  fail "cannot ask $python for its headers"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The compiler's own directories and libstdc++'s stay; /usr/include and the
# multiarch directory, which hold glibc's headers, go.
search=()
while read -r dir; do
  dir=$(realpath -m "$dir")
  case "$dir" in
    /usr/include | /usr/local/include | /usr/include/"$triple") ;;
    *) search+=(-isystem "$dir") ;;
  esac
done < <("${cxx[@]}" -x c++ -E -v - </dev/null 2>&1 | sed -n '/^#include <\.\.\.>/,/^End of search list/{/^ /p}')
search+=(-isystem "$musl")

# Only the libraries' own headers from /usr/include: OpenSSL's (its configuration
# sits in the multiarch directory) and Python's (its pyconfig.h includes the
# multiarch one by that path).
mkdir -p "$scratch/include/openssl" "$scratch/generated/module"
for dir in /usr/include/openssl "/usr/include/$triple/openssl"; do
  [ -d "$dir" ] && ln -sf "$dir"/* "$scratch/include/openssl/"
done
[ -f "$scratch/include/openssl/evp.h" ] || fail "no OpenSSL headers (libssl-dev)"
multiarch_python="/usr/include/$triple/$(basename "$python_include")"
if [ -d "$multiarch_python" ]; then
  mkdir -p "$scratch/include/$triple"
  ln -s "$multiarch_python" "$scratch/include/$triple/"
fi
# What CMake generates at configure time; the values do not matter here.
sed -e "s/@VORN_DELTA_DIGEST_VALUE@/$(printf '0%.0s' {1..128})/" \
  -e "s/@VORN_DELTA_NAMESPACE_BYTES@/$(printf '0x61,%.0s' {1..25})0x61/" \
  "$here/module/build_constants.hpp.in" >"$scratch/generated/module/build_constants.hpp"

# libstdc++'s target headers here were configured for glibc (musl systems build
# their own): a stand-in for its configuration header gives the few glibc names
# they use and takes back what glibc has and musl lacks, so that what fails is ours.
mkdir -p "$scratch/libstdc++/bits"
{
  echo '#define __GLIBC_PREREQ(major, minor) 0'
  echo '#define __locale_t locale_t'
  i=0
  for class in upper lower alpha digit xdigit space print graph cntrl punct alnum blank; do
    echo "#define _IS$class $((1 << i++))"
  done
  echo '#include_next <bits/c++config.h>'
  for glibc_only in PTHREAD_COND_CLOCKWAIT PTHREAD_MUTEX_CLOCKLOCK PTHREAD_RWLOCK_CLOCKLOCK; do
    echo "#undef _GLIBCXX_USE_$glibc_only"
  done
} >"$scratch/libstdc++/bits/c++config.h"

flags=(-std=c++23 -fsyntax-only -nostdinc -isystem "$scratch/libstdc++" "${search[@]}" -idirafter "$scratch/include"
  -idirafter "$python_include" -I "$here" -I "$scratch/generated" -Wall -Wextra)
failed=()
check() {  # FILE [FLAGS...]
  local file=$1; shift
  if ! "${cxx[@]}" "${flags[@]}" "$@" "$here/$file" 2>"$scratch/errors"; then
    failed+=("$file")
    printf '\nmusl_check: %s does not compile against musl'"'"'s headers:\n' "$file" >&2
    grep -E 'error|note: .*declared' "$scratch/errors" | head -20 >&2
  fi
}

# The files that failed, and the verdict over them: the self-test below goes through the same one.
passed() { [ ${#failed[@]} -eq 0 ]; }

cd "$here"
# The check can fail: a fixture that calls what only glibc has must not pass.
check tools/musl_check_fixture.cpp 2>/dev/null
if passed; then
  fail "self-test: tools/musl_check_fixture.cpp, which calls a glibc-only function, passed"
fi
failed=()
for file in ssh/*/*.cpp module/*.cpp ed25519/*.cpp ed25519/{field,scalar,group,backends}/*.cpp; do
  case "$file" in
    ed25519/backends/adx.cpp | ed25519/backends/ifma.cpp) ;;
    module/glibc_compat.cpp) ;;   # glibc's own functions, built into the glibc wheel alone
    *) check "$file" ;;
  esac
done
# The x86-64 backends, with the definitions the library is built with there.
if [ "${triple%%-*}" = x86_64 ]; then
  for file in ed25519/backends/backend.cpp ed25519/ed25519.cpp ed25519/backends/adx.cpp; do
    check "$file" -DVORN_ED25519_ADX -DVORN_ED25519_IFMA
  done
  check ed25519/backends/ifma.cpp -mavx512f -mavx512vl -mavx512ifma
fi

if ! passed; then
  fail "${#failed[@]} file(s) use what musl lacks: ${failed[*]}"
fi
echo "musl_check: the core and module/ compile against musl's headers in $musl (${cxx[*]})"
