# Sourced by tools/provision.sh and tools/wheel_provision.sh, which both debootstrap a root from
# the archive the host already uses: its address comes from the host's apt sources, never from
# the repo.

# Prints the archive URI; NAME (the caller's) heads the error line when there is none.
archive_uri() {  # NAME
  local uri
  uri=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
  [ -n "$uri" ] || uri=$(awk '/^deb / {print $2; exit}' /etc/apt/sources.list 2>/dev/null || true)
  [ -n "$uri" ] || { echo "$1: no archive URI in the host's apt sources" >&2; return 1; }
  printf '%s\n' "$uri"
}

ensure_debootstrap() {
  command -v debootstrap >/dev/null 2>&1 && return 0
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y debootstrap
}

# apt in a fresh root: the archive's snapshot dates are not checked, no recommended packages,
# and the host's resolver.
configure_root_apt() {  # ROOT
  cat > "$1/etc/apt/apt.conf.d/99vorn-delta" <<'CONF'
Acquire::Check-Valid-Until "false";
Acquire::Check-Date "false";
APT::Install-Recommends "false";
CONF
  cp /etc/resolv.conf "$1/etc/resolv.conf"
}
