#!/usr/bin/env bash
# Once everything is installed, deps.sh must neither need root nor the network:
# stand-ins for apt-get and npm fail the run if they are called at all. A
# checkout whose node_modules holds what the lock names runs no npm, however
# new the lock file's time; one that lacks a package asks npm for it from the
# cache first.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
stubs="$(mktemp -d)"
checkout="$(mktemp -d)"
trap 'rm -rf "$stubs" "$checkout"' EXIT
for tool in apt-get apt npm; do
  printf '#!/bin/sh\necho "deps.sh called %s $*" >&2\nexit 97\n' "$tool" > "$stubs/$tool"
  chmod +x "$stubs/$tool"
done
failed=0
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }
# npm must still be found by `command -v`, so the stand-in sits first on PATH.
if ! out="$(PATH="$stubs:$PATH" "$root/scripts/deps.sh" --test 2>&1)"; then
  echo "$out"
  fail "deps.sh tried to install although everything is there"
elif [[ -n "$out" ]]; then
  echo "$out"
  fail "deps.sh printed output on an installed machine"
fi

# A new checkout of the same lock: the packages' folders are there and npm's
# record of them matches the lock, the lock's time is newer.
mkdir -p "$checkout/scripts" "$checkout/node_modules"
cp "$root/scripts/deps.sh" "$checkout/scripts/"
cp "$root/package.json" "$root/package-lock.json" "$checkout/"
cp "$root/node_modules/.package-lock.json" "$checkout/node_modules/"
for package in "$root"/node_modules/*/; do
  mkdir -p "$checkout/node_modules/$(basename "$package")"
done
touch -d '+1 minute' "$checkout/package-lock.json"
if ! out="$(PATH="$stubs:$PATH" "$checkout/scripts/deps.sh" 2>&1)" || [[ -n "$out" ]]; then
  echo "$out"
  fail "deps.sh ran npm for node_modules that match the lock"
fi

# A package gone: npm is asked, from its cache first; when it can't, the run
# says what the first run downloads.
rm -rf "$checkout/node_modules/monaco-editor"
if out="$(PATH="$stubs:$PATH" "$checkout/scripts/deps.sh" 2>&1)"; then
  fail "deps.sh went on without the missing package"
fi
grep -q -- 'deps.sh called npm ci --prefer-offline' <<<"$out" || fail "npm was not asked to prefer its cache: $out"
grep -q 'The first run downloads them from the npm registry' <<<"$out" || fail "the failure does not say what is fetched: $out"

if ((failed)); then
  exit 1
fi
echo "3 passed, 0 failed"
