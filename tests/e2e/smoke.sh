#!/bin/sh
# Starts the built application as its own process, the way a person starts it
# for the first time: a real X server (Xvfb) with a window manager, an empty
# home folder and a fresh unlocked keyring. Waits for the main window, answers
# the first-start question with Escape, checks no other window stays in front,
# takes a screenshot, quits with Ctrl+Q and checks standard error
# holds only expected lines.
# Usage: smoke.sh <tamvel executable>   (TAMVEL_SCREENSHOT_DIR: where the PNG goes)
set -eu
app="$1"
here="$(cd "$(dirname "$0")" && pwd)"
exec dbus-run-session -- sh "$here/smoke-session.sh" "$app"
