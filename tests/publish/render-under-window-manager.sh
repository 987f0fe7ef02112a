#!/bin/sh
# The rendered-pages PDF on a real X server (Xvfb) with a window manager, as
# a person's desktop has them: the render's page is drawn in a window the
# window manager never places. One placed off every screen would be pulled
# back until a corner of it shows over the menus. Runs the PDF tests' render
# that checks each window while the pages go by.
# Usage: render-under-window-manager.sh <tst_render_preview_pdf>
set -u
if [ -z "${TAMVEL_IN_SESSION:-}" ]; then
    TAMVEL_IN_SESSION=1 exec dbus-run-session -- sh "$0" "$@"
fi
test_binary="$1"
work="$(mktemp -d)"
. "$(dirname "$0")/../e2e/desktop-session.sh"
# As the application chooses for a renderer in software (SceneGraphChoice), as Xvfb's is.
QT_QUICK_BACKEND=software QT_QPA_PLATFORM=xcb QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu" \
    "$test_binary" --gtest_filter='RenderPreviewPDF.AStoppedRenderWritesThePagesDoneAndSaysItsProgress' >"$work/stdout" 2>&1 &
other_pids="$!"
wait "$other_pids"
status=$?
other_pids=""
[ "$status" -eq 0 ] || { cat "$work/stdout" >&2; fail "the render under a window manager failed"; }
finish 0
