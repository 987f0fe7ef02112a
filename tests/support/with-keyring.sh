#!/bin/sh
# Runs a test binary inside a private D-Bus session with an unlocked
# gnome-keyring, so the keychain store talks to a real Secret Service.
exec dbus-run-session -- sh -c '
  export HOME="$(mktemp -d)"
  # Temporary files the code under test leaves behind go with the home.
  export TMPDIR="$HOME/tmp"
  # The keyring keeps its files and its control socket under these: a value
  # inherited from the caller would let parallel tests share one keyring.
  export XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache" XDG_RUNTIME_DIR="$HOME/run"
  mkdir -p "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$TMPDIR" && mkdir -m 700 "$XDG_RUNTIME_DIR"
  printf tamvel-test | gnome-keyring-daemon --unlock --components=secrets --foreground >/dev/null 2>&1 &
  keyring=$!
  # The keyring takes its name on the bus a moment after it starts. A test
  # that asked before then would have D-Bus start a second keyring for it,
  # a locked one, which refuses every write.
  status=1 i=0
  until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; do
    i=$((i + 1))
    if [ $i -gt 3600 ] || ! kill -0 "$keyring" 2>/dev/null; then
      echo "with-keyring: the keyring did not come up on the session bus" >&2
      i=-1
      break
    fi
    sleep 0.05
  done
  if [ $i -ge 0 ]; then
    "$@"; status=$?
  fi
  kill "$keyring" 2>/dev/null
  wait "$keyring" 2>/dev/null
  rm -rf "$HOME"
  exit $status
' sh "$@"
