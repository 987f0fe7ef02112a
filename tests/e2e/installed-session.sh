#!/usr/bin/env bash
# The installed program's flow inside its private D-Bus session and mount
# namespace (see installed.sh): opens the fixture site with Ctrl+O and the
# folder dialog, waits for the project, the code editor's page and the
# preview, and quits.
set -u
work="$1"
size=1280x800
. "$work/desktop-session.sh"

start_application "$work/root/usr/bin/tamvel"
answer_first_start_question

open_folder "$main" "$work/site"

# The project, the editor's page and the preview say so in the log.
seen() { grep -q "$1" "$work/stderr"; }
i=0
until seen 'loadProjectDirectoryAsync found 2 files' && seen 'Code editor page ready' \
    && seen 'Preview web view finished navigation'; do
    i=$((i + 1))
    [ $i -gt 1800 ] && fail "within 3 minutes: project opened: $(seen 'found 2 files' && echo yes || echo no), editor ready: $(seen 'editor page ready' && echo yes || echo no), preview loaded: $(seen 'finished navigation' && echo yes || echo no)"
    kill -0 "$app_pid" 2>/dev/null || fail "the application ended during the flow"
    sleep 0.1
done
sleep 1
if [ -n "${TAMVEL_SCREENSHOT_DIR:-}" ]; then
    mkdir -p "$TAMVEL_SCREENSHOT_DIR"
    import -window root "$TAMVEL_SCREENSHOT_DIR/installed-project-open.png" 2>/dev/null || fail "no screenshot"
fi
! seen 'Code editor unavailable' || fail "the code editor's page was not found"

quit_application "$main"
finish 0
