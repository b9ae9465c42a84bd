#!/usr/bin/env bash
# Builds the Debian 12 (bookworm) root that ./dev wheel compiles in: g++ 12, CMake and OpenSSL's
# static libcrypto of Debian 12, whose C library (glibc 2.36) and libcrypto.a (at most
# GLIBC_2.34) keep the module's needs within manylinux_2_34. Made under a temporary name and moved into place only
# when complete, like tools/provision.sh's root.
# A foreign target's compiler and libssl-dev are added to the finished root on its first use
# (tools/wheel_target.sh, run inside it).
#   tools/wheel_provision.sh ROOT STAMP
set -euo pipefail
root=$1 stamp=$2
partial=$root.partial

. "$(dirname "$0")/host_archive.sh"
uri=$(archive_uri wheel_provision)
ensure_debootstrap

# python3 makes the pinned key's tables; make and the libraries after it build the Python 3.13
# of ./dev wheel --debian12.
packages=(g++ cmake ninja-build libssl-dev python3 make xz-utils zlib1g-dev libffi-dev)
rm -rf "$partial" "$root"
mkdir -p "$(dirname "$root")"
debootstrap --variant=minbase bookworm "$partial" "$uri"
configure_root_apt "$partial"

unshare --mount --propagation private bash -c '
  set -e
  partial=$1; shift
  mount -t proc proc "$partial/proc"
  mount --rbind /dev "$partial/dev"
  run() { chroot "$partial" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "$@"; }
  run apt-get update
  run apt-get install -y --no-install-recommends "$@"
  run apt-get clean
' _ "$partial" "${packages[@]}"
echo "$stamp" > "$partial/.vorn-delta-wheel-env"
mv "$partial" "$root"
echo "wheel_provision: Debian 12 build root ready in $root" >&2
