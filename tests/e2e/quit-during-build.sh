#!/bin/sh
# Quits the built application with Ctrl+Q while its preview build of a large
# site runs, again and again, each a fresh process started as a person
# starts it: every run must end with status 0 (no crash in the teardown).
# Usage: quit-during-build.sh <tamvel executable> [runs]
set -eu
app="$1"
here="$(cd "$(dirname "$0")" && pwd)"
exec dbus-run-session -- sh "$here/quit-during-build-session.sh" "$app" "${2:-20}"
