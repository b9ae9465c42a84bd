#!/usr/bin/env bash
# Writes armored signatures made by OpenSSH's ssh-keygen -Y sign, with the keys'
# public lines and the signed messages. Private keys live only in a temporary
# directory and are discarded.
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

printf 'a message signed by ssh-keygen\n' >"$out/message.txt"
printf '' >"$out/empty.txt"

ssh-keygen -q -t ed25519 -N '' -C 'ed25519@test' -f "$tmp/ed25519"
ssh-keygen -q -t rsa -b 3072 -N '' -C 'rsa@test' -f "$tmp/rsa"
ssh-keygen -q -t ecdsa -b 384 -N '' -C 'ecdsa@test' -f "$tmp/ecdsa"

# sign KEY NAMESPACE MESSAGE OUTPUT [OPTION...]
sign() {
  local key=$1 namespace=$2 message=$3 output=$4
  shift 4
  cp "$out/$message" "$tmp/$output"
  ssh-keygen -q -Y sign -n "$namespace" -f "$tmp/$key" "$@" "$tmp/$output"
  mv "$tmp/$output.sig" "$out/$output.sig"
}

sign ed25519 file message.txt ed25519-default
sign ed25519 git@example.org message.txt ed25519-sha256 -O hashalg=sha256
sign ed25519 file empty.txt ed25519-empty-message
sign rsa file message.txt rsa-default
sign rsa 'a namespace with spaces' message.txt rsa-sha256 -O hashalg=sha256
sign ecdsa file message.txt ecdsa-default

for key in ed25519 rsa ecdsa; do cp "$tmp/$key.pub" "$out/$key.pub"; done
