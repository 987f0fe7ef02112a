#!/usr/bin/env bash
# On a machine that has nothing yet, deps.sh without --test (what
# ./scripts/run calls) asks for no server or other test-only package; run by
# a user other than root it installs nothing and names the command to run as
# root. Stand-ins for dpkg-query, apt-get, npm and id: nothing is installed
# for real.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
stubs="$(mktemp -d)"
trap 'rm -rf "$stubs"' EXIT
printf '#!/bin/sh\nexit 0\n' > "$stubs/dpkg-query"
printf '#!/bin/sh\necho "$*" >> "%s/apt-get.log"\n' "$stubs" > "$stubs/apt-get"
printf '#!/bin/sh\nexit 0\n' > "$stubs/npm"
chmod +x "$stubs/dpkg-query" "$stubs/apt-get" "$stubs/npm"
as_user() {
  printf '#!/bin/sh\necho %s\n' "$1" > "$stubs/id"
  chmod +x "$stubs/id"
}
failed=0

as_user 0
PATH="$stubs:$PATH" "$root/scripts/deps.sh" >/dev/null
installed="$(grep '^install' "$stubs/apt-get.log")"
for package in qt6-base-dev libssh-dev xdg-utils; do
  [[ " $installed " == *" $package "* ]] || { echo "FAIL: $package is not installed for running"; failed=1; }
done
for package in openssh-server python3-pyftpdlib xvfb libgtest-dev gnome-keyring lintian desktop-file-utils unzip; do
  [[ " $installed " != *" $package "* ]] || { echo "FAIL: $package is installed for running"; failed=1; }
done
((failed == 0)) || echo "$installed"

rm -f "$stubs/apt-get.log"
as_user 1000
for mode in "" --test; do
  if out="$(PATH="$stubs:$PATH" "$root/scripts/deps.sh" $mode 2>&1)"; then
    echo "FAIL: deps.sh $mode as a user with packages missing succeeded"; failed=1
  fi
  [[ ! -e $stubs/apt-get.log ]] || { echo "FAIL: deps.sh $mode ran apt-get as a user"; failed=1; }
  [[ $out == *"sudo $root/scripts/deps.sh${mode:+ $mode}"* ]] || { echo "FAIL: deps.sh $mode named no command for root: $out"; failed=1; }
done

((failed == 0)) || { echo "0 passed, 1 failed"; exit 1; }
echo "1 passed, 0 failed"
