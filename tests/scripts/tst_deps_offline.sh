#!/usr/bin/env bash
# Once everything is installed, deps.sh must neither need root nor the network:
# stand-ins for apt-get and npm fail the run if they are called at all.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
stubs="$(mktemp -d)"
trap 'rm -rf "$stubs"' EXIT
for tool in apt-get apt npm; do
  printf '#!/bin/sh\necho "deps.sh called %s $*" >&2\nexit 97\n' "$tool" > "$stubs/$tool"
  chmod +x "$stubs/$tool"
done
# npm must still be found by `command -v`, so the stand-in sits first on PATH.
if ! out="$(PATH="$stubs:$PATH" "$root/scripts/deps.sh" --test 2>&1)"; then
  echo "$out"
  echo "FAIL: deps.sh tried to install although everything is there"
  exit 1
fi
if [[ -n "$out" ]]; then
  echo "$out"
  echo "FAIL: deps.sh printed output on an installed machine"
  exit 1
fi
echo "1 passed, 0 failed"
