#!/usr/bin/env bash
# Writes the public-key lines the tests read, made by OpenSSH's ssh-keygen.
# The private halves live only in a temporary directory and are discarded.
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ssh-keygen -q -t ed25519 -N '' -C 'test key with a comment of several words' -f "$tmp/ed25519"
ssh-keygen -q -t rsa -b 2048 -N '' -C 'rsa@test' -f "$tmp/rsa"
ssh-keygen -q -t ecdsa -b 256 -N '' -C 'ecdsa@test' -f "$tmp/ecdsa"
ssh-keygen -q -t ed25519 -N '' -C 'ca' -f "$tmp/ca"
cp "$tmp/ed25519.pub" "$tmp/user.pub"
ssh-keygen -q -s "$tmp/ca" -I test-certificate -n alice "$tmp/user.pub"
cp "$tmp/ed25519.pub" "$out/ed25519.pub"
cp "$tmp/rsa.pub" "$out/rsa.pub"
cp "$tmp/ecdsa.pub" "$out/ecdsa.pub"
cp "$tmp/user-cert.pub" "$out/ed25519-cert.pub"
