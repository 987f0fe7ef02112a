#!/usr/bin/env bash
# On a machine that has nothing yet, deps.sh without --test (what
# ./scripts/run calls) asks for no server or other test-only package; with
# stand-ins for dpkg-query, apt-get and npm, nothing is installed for real.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
stubs="$(mktemp -d)"
trap 'rm -rf "$stubs"' EXIT
printf '#!/bin/sh\nexit 0\n' > "$stubs/dpkg-query"
printf '#!/bin/sh\necho "$*" >> "%s/apt-get.log"\n' "$stubs" > "$stubs/apt-get"
printf '#!/bin/sh\nexit 0\n' > "$stubs/npm"
chmod +x "$stubs/dpkg-query" "$stubs/apt-get" "$stubs/npm"
PATH="$stubs:$PATH" "$root/scripts/deps.sh" >/dev/null
installed="$(grep '^install' "$stubs/apt-get.log")"
failed=0
for package in qt6-base-dev libssh-dev; do
  [[ " $installed " == *" $package "* ]] || { echo "FAIL: $package is not installed for running"; failed=1; }
done
for package in openssh-server python3-pyftpdlib xvfb libgtest-dev gnome-keyring; do
  [[ " $installed " != *" $package "* ]] || { echo "FAIL: $package is installed for running"; failed=1; }
done
((failed == 0)) || { echo "$installed"; exit 1; }
echo "1 passed, 0 failed"
