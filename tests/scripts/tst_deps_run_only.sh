#!/usr/bin/env bash
# On a machine that has nothing yet, deps.sh without --test (what
# ./scripts/run calls) asks for no server or other test-only package; run by
# a user other than root (a real one: nobody, when this runs as root) it
# installs nothing, touches nothing of the system's and names the command to
# run as root. Stand-ins for dpkg-query, apt-get and npm (and id for root's
# run): nothing is installed for real.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
stubs="$(mktemp -d)"
trap 'rm -rf "$stubs"' EXIT
# Open to the user the second half runs as; the stand-in's log too.
chmod 755 "$stubs"
mkdir -m 1777 "$stubs/log"
# A checkout of deps.sh alone: with no package.json it leaves npm out, and
# root's run (a stand-in id says root) keeps nothing in the system's folders.
checkout="$stubs/checkout"
mkdir -p "$checkout/scripts"
cp "$root/scripts/deps.sh" "$checkout/scripts/"
printf '#!/bin/sh\nexit 0\n' > "$stubs/dpkg-query"
# It speaks as apt and dpkg do, on both outputs, and fails when asked to.
printf '#!/bin/sh\necho "$*" >> "%s/log/apt-get.log"\necho "Unpacking $*"\necho "debconf: delaying package configuration" >&2\n[ -z "$APT_FAILS" ] || { echo "E: Unable to locate package $*" >&2; exit 100; }\n' \
  "$stubs" > "$stubs/apt-get"
printf '#!/bin/sh\nexit 0\n' > "$stubs/npm"
chmod +x "$stubs/dpkg-query" "$stubs/apt-get" "$stubs/npm"
as_user() {
  printf '#!/bin/sh\necho %s\n' "$1" > "$stubs/id"
  chmod +x "$stubs/id"
}
failed=0

as_user 0
out="$(PATH="$stubs:$PATH" "$checkout/scripts/deps.sh" 2>&1)" || { echo "FAIL: root's run failed: $out"; failed=1; }
# A run that installs says which packages and nothing of apt's own lines.
[[ $out == "Installing Debian packages: "* && $out != *$'\n'* ]] \
  || { echo "FAIL: root's run said more than what it installs: $out"; failed=1; }
installed="$(grep '^install' "$stubs/log/apt-get.log")"
for package in qt6-base-dev libssh-dev xdg-utils; do
  [[ " $installed " == *" $package "* ]] || { echo "FAIL: $package is not installed for running"; failed=1; }
done
for package in openssh-server python3-pyftpdlib xvfb libgtest-dev gnome-keyring lintian desktop-file-utils unzip; do
  [[ " $installed " != *" $package "* ]] || { echo "FAIL: $package is installed for running"; failed=1; }
done
((failed == 0)) || echo "$installed"
# When apt fails, all it said is shown, and the run fails.
if out="$(APT_FAILS=1 PATH="$stubs:$PATH" "$checkout/scripts/deps.sh" 2>&1)"; then
  echo "FAIL: root's run went on after apt failed"; failed=1
fi
[[ $out == *"debconf: delaying package configuration"*"E: Unable to locate package"*"apt couldn't install them"* ]] \
  || { echo "FAIL: root's failed run hid what apt said: $out"; failed=1; }

rm -f "$stubs/log/apt-get.log" "$stubs/id"
as_user=()
if [[ "$(id -u)" == 0 ]]; then
  # A machine without /usr/sbin/policy-rc.d (this one may have one): a user can't write there.
  as_user=(unshare --mount --propagation private sh -c 'mount -t tmpfs -o mode=755 tamvel-test-sbin /usr/sbin && exec "$@"' sh
           setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
for mode in "" --test; do
  if out="$("${as_user[@]}" env PATH="$stubs:$PATH" "$checkout/scripts/deps.sh" $mode 2>&1)"; then
    echo "FAIL: deps.sh $mode as a user with packages missing succeeded"; failed=1
  fi
  [[ ! -e $stubs/log/apt-get.log ]] || { echo "FAIL: deps.sh $mode ran apt-get as a user"; failed=1; }
  expected="Missing Debian packages: "*$'\n'"Install them as root, then run this again:"$'\n'"  sudo $checkout/scripts/deps.sh${mode:+ $mode}"
  [[ $out == $expected ]] || { echo "FAIL: deps.sh $mode as a user said more or less than the packages and the command for root: $out"; failed=1; }
done
((failed == 0)) || { echo "0 passed, 1 failed"; exit 1; }
echo "1 passed, 0 failed"
