#!/usr/bin/env bash
# The program as a person installs it: builds the Debian package from the
# build folder, checks it (lintian, its Depends, no path of this machine in
# the program, no run path), unpacks it with dpkg -x into an empty folder and
# runs the unpacked program with the build folder and the checkout hidden (a
# private mount namespace puts empty folders over both) through a short
# flow: a fixture site opens, the code editor's page loads its editor, the
# preview renders.
# Usage: installed.sh <build folder> <source folder>
#   (TAMVEL_SCREENSHOT_DIR: where the screenshot goes)
set -euo pipefail
build="$(cd "$1" && pwd)"
checkout="$(cd "$2" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() {
  echo "installed: $*" >&2
  exit 1
}

# The package, built as ./scripts/package builds it.
(cd "$build" && cpack -G DEB -B "$work/pack") >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack failed"; }
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
deb="$work/pack/tamvel_${version}_amd64.deb"
[[ -f $deb ]] || fail "no $(basename "$deb") among: $(ls "$work/pack")"

# What it needs: the libraries it links (from dpkg-shlibdeps) and the tools
# it runs; nothing only the tests use.
depends="$(dpkg-deb -f "$deb" Depends)"
for needed in git zip xdg-utils libqt6webenginecore6 libqt6widgets6 libssh-4 libqt6keychain1 libjavascriptcoregtk-4.1-0; do
  [[ ", $depends," == *", $needed"[\ ,]* ]] || fail "Depends lacks $needed: $depends"
done
for test_only in libgtest libgmock libbenchmark xvfb xdotool openssh-server python3-pyftpdlib lintian; do
  [[ $depends != *"$test_only"* ]] || fail "Depends names the test-only $test_only: $depends"
done

# Its temporary files (mldbm-elf-…) go with the run's folder, not into /tmp.
mkdir "$work/lintian-tmp"
if ! TMPDIR="$work/lintian-tmp" lintian --fail-on error --display-info --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1; then
  cat "$work/lintian.txt"
  fail "lintian reports errors"
fi
# Built with Debian's usual hardening: no hardening tag, even among the notes.
if grep -q 'hardening-' "$work/lintian.txt"; then
  cat "$work/lintian.txt"
  fail "lintian finds the program built without some of Debian's hardening"
fi

mkdir "$work/root"
dpkg -x "$deb" "$work/root"
program="$work/root/usr/bin/tamvel"
[[ -x $program ]] || fail "no usr/bin/tamvel in the package"
[[ -f $work/root/usr/share/tamvel/Monaco.bundle/vs/loader.js ]] || fail "the editor page is not in usr/share/tamvel"
found="$(strings -a "$program" | grep -F -e "$build" -e "$checkout" || true)"
[[ -z $found ]] || fail "the program holds paths of this machine:
$found"
if readelf -d "$program" | grep -qE 'R(UN)?PATH'; then
  fail "the program carries a run path: $(readelf -d "$program" | grep -E 'R(UN)?PATH')"
fi

# A small site to open.
mkdir -p "$work/site"
cat >"$work/site/index.html" <<'HTML'
<!DOCTYPE html>
<html><head><title>Fixture Site</title><link rel="stylesheet" href="style.css"></head>
<body><h1>Installed and running</h1><p>A fixture page.</p></body></html>
HTML
printf 'h1 { color: #3050c0; }\n' >"$work/site/style.css"

# Everything the run reads comes from the unpacked tree: the build folder and
# the checkout are covered by empty folders in a mount namespace of its own
# (as root; a user maps themselves to root in a user namespace for it).
cp "$here/installed-session.sh" "$here/desktop-session.sh" "$work/"
cd "$work"
hide='mount -t tmpfs tamvel-hidden "$1" && mount -t tmpfs tamvel-hidden "$2" && exec dbus-run-session -- bash "$3/installed-session.sh" "$3"'
if [[ "$(id -u)" == 0 ]]; then
  unshare --mount --propagation private bash -c "$hide" hide "$build" "$checkout" "$work"
else
  unshare --map-root-user --mount --propagation private bash -c "$hide" hide "$build" "$checkout" "$work"
fi
echo "1 passed, 0 failed"
