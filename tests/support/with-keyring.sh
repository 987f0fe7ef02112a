#!/bin/sh
# Runs a test binary inside a private D-Bus session with an unlocked
# gnome-keyring, so the keychain store talks to a real Secret Service.
exec dbus-run-session -- sh -c '
  export HOME="$(mktemp -d)"
  printf tamvel-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  "$@"; status=$?
  pkill -u "$(id -u)" -f "gnome-keyring-daemon.*$HOME" 2>/dev/null
  rm -rf "$HOME"
  exit $status
' sh "$@"
