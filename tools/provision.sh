#!/usr/bin/env bash
# Builds a Debian testing root with every package the project needs.
# The root is assembled under a temporary name and moved into place only when
# complete, so a half-built root is never taken for a finished one.
set -euo pipefail
root=$1 packages_file=$2 stamp=$3
partial=$root.partial

. "$(dirname "$0")/host_archive.sh"
uri=$(archive_uri provision)
ensure_debootstrap

rm -rf "$partial" "$root"
mkdir -p "$(dirname "$root")"
script=/usr/share/debootstrap/scripts/sid   # serves testing too
debootstrap --variant=minbase forky "$partial" "$uri" "$script"

configure_root_apt "$partial"

unshare --mount --propagation private bash -c '
  set -e
  partial=$1 packages_file=$2
  mount -t proc proc "$partial/proc"
  mount --rbind /dev "$partial/dev"
  chroot "$partial" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
    apt-get update
  chroot "$partial" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
    apt-get install -y --no-install-recommends $(grep -v "^#" "$packages_file")
  chroot "$partial" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin bash -s < "$3"
  chroot "$partial" apt-get clean
' _ "$partial" "$packages_file" "$(dirname "$0")/openssh_tests.sh"

echo "$stamp" > "$partial/.vorn-delta-env"
mv "$partial" "$root"
echo "provision: environment ready in $root" >&2
