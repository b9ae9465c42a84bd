#!/usr/bin/env bash
# Runs as root inside the writable cross layer over the build root (./dev cross ARCH):
# ARCH's compiler, qemu-user, ARCH's libraries by multiarch, and ARCH's own python3.14
# under /opt/cross/ARCH. The interpreter and the Python packages with compiled parts
# cannot be installed beside the root's (same paths, other architecture), so they are
# unpacked there from their Debian packages instead; the standard library is multiarch.
set -euo pipefail
arch=$1
if [ "$arch" = musl ]; then
  # Not a machine: x86-64 with musl's C headers, for the compile check of tools/musl_check.sh.
  apt-get update -q
  apt-get install -y --no-install-recommends musl-dev
  apt-get clean
  exit 0
fi
case "$arch" in
  aarch64) deb=arm64 qemu=qemu-aarch64 ;;
  s390x) deb=s390x qemu=qemu-s390x ;;
  armhf) deb=armhf qemu=qemu-arm ;;
  i686) deb=i386 qemu=qemu-i386 ;;   # natively where the kernel runs 32-bit code (below)
  riscv64) deb=riscv64 qemu=qemu-riscv64 ;;
  ppc64el) deb=ppc64el qemu=qemu-ppc64le ;;
  *) echo "cross_provision: unknown target $arch" >&2; exit 2 ;;
esac

dpkg --add-architecture "$deb"
apt-get update -q
# The cross compiler links against its own copy of the C++ library; the tests run on the
# multiarch one.
packages=(crossbuild-essential-"$deb" libstdc++6:"$deb" libssl-dev:"$deb" libgtest-dev:"$deb"
  libpython3.14-dev:"$deb")
packages+=(qemu-user)
# i686 code can be timed where it runs natively: the peers built for it, for the bench.
[ "$arch" = i686 ] && packages+=(libsodium-dev:"$deb" lib25519-dev:"$deb")
apt-get install -y --no-install-recommends "${packages[@]}"

prefix=/opt/cross/$arch
rm -rf "$prefix"
mkdir -p "$prefix/bin" "$prefix/debs"
(cd "$prefix/debs" &&
  apt-get download python3.14-minimal:"$deb" python3-cryptography:"$deb" python3-cffi-backend:"$deb" \
    python3-bcrypt:"$deb")
for package in "$prefix"/debs/*.deb; do dpkg-deb -x "$package" "$prefix/root"; done
rm -rf "$prefix/debs"

# A kernel built without 32-bit emulation, or started with it off, refuses i386 code:
# then it runs under qemu like the foreign targets, and is not timed.
if [ "$arch" = i686 ] && "$prefix/root/usr/bin/python3.14" -c pass 2>/dev/null; then qemu=; fi
echo "$qemu" > "$prefix/emulator"

# The interpreter's own name in argv[0] (qemu's -0) makes sys.executable this script, so
# the tests' child interpreters run under qemu too. Its packages come before the root's.
site=$prefix/root/usr/lib/python3/dist-packages
if [ -n "$qemu" ]; then
  run="exec $qemu -0 \"\$0\" $prefix/root/usr/bin/python3.14 \"\$@\""
else
  run="exec -a \"\$0\" $prefix/root/usr/bin/python3.14 \"\$@\""
fi
cat > "$prefix/bin/python3.14" <<SCRIPT
#!/bin/bash
# $arch's python3.14 (tools/cross_provision.sh)
export PYTHONPATH=$site\${PYTHONPATH:+:\$PYTHONPATH}
$run
SCRIPT
chmod +x "$prefix/bin/python3.14"
ln -sf python3.14 "$prefix/bin/python3"
"$prefix/bin/python3.14" -c 'import sys, sysconfig, cryptography; print(sys.executable, sysconfig.get_config_var("EXT_SUFFIX"))'
apt-get clean
