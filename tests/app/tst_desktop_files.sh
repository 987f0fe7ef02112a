#!/usr/bin/env bash
# The desktop entry and the AppStream description pass the desktop's own
# validators without a hint (pedantic hints aside), offline.
set -euo pipefail
folder="$1"
failed=0
if ! out="$(desktop-file-validate "$folder/com.kelvoran.Tamvel.desktop" 2>&1)" || [[ -n $out ]]; then
  echo "$out"
  echo "FAIL: desktop-file-validate"
  failed=1
fi
if ! out="$(appstreamcli validate --no-net --strict "$folder/com.kelvoran.Tamvel.metainfo.xml" 2>&1)"; then
  echo "$out"
  echo "FAIL: appstreamcli validate"
  failed=1
fi
if ((failed)); then
  echo "0 passed, 1 failed"
  exit 1
fi
echo "1 passed, 0 failed"
