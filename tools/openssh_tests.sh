#!/usr/bin/env bash
# Runs inside the root at provisioning. Of OpenSSH's regression suite only the software security
# key (sk-dummy.so, which ssh-keygen loads in place of a token) and the sshsig test data are
# wanted, so the package is unpacked aside instead of installed with its heavy dependencies.
set -euo pipefail
work=$(mktemp -d)
cd "$work"
apt-get download openssh-tests
dpkg-deb -x openssh-tests_*.deb unpacked
dest=/opt/openssh-tests
rm -rf "$dest" && mkdir -p "$dest"
cp "$(find unpacked -name sk-dummy.so | head -n1)" "$dest/sk-dummy.so"
cp -r "$(find unpacked -type d -path '*sshsig/testdata' | head -n1)" "$dest/sshsig-testdata"
dpkg-deb -f openssh-tests_*.deb Version > "$dest/VERSION"
cd / && rm -rf "$work"
