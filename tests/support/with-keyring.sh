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
  printf tamvel-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  "$@"; status=$?
  pkill -u "$(id -u)" -f "gnome-keyring-daemon.*$HOME" 2>/dev/null
  rm -rf "$HOME"
  exit $status
' sh "$@"
