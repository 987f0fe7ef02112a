#!/bin/sh
# Runs a test binary with a home and a temporary folder of its own, removed
# afterwards, so nothing a test or the code under it leaves behind (settings,
# caches, temporary files) stays on the machine.
private="$(mktemp -d)" || exit 1
mkdir -p "$private/home" "$private/tmp"
# Open like the system's own temporary folder: tests that run a process as
# another user hand it files there.
chmod 755 "$private" && chmod 1777 "$private/tmp"
HOME="$private/home" TMPDIR="$private/tmp" "$@"
status=$?
rm -rf "$private"
exit $status
