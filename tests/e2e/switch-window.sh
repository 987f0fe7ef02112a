#!/bin/sh
# Two Tamvels on one desktop, each editing a folder of its own: the first
# one started (which also holds the sign-in hand-off) is asked to open the
# second one's folder, and Return on its question (Switch to Other Window)
# brings the second one's window forward, checked by the process that owns
# the active window.
# Usage: switch-window.sh <tamvel executable>   (TAMVEL_SCREENSHOT_DIR: where the PNG goes)
set -eu
app="$1"
here="$(cd "$(dirname "$0")" && pwd)"
exec dbus-run-session -- sh "$here/switch-window-session.sh" "$app"
