#!/bin/sh
# The switch-window run inside its private D-Bus session (see switch-window.sh).
set -u
app="$1"
shots="${TAMVEL_SCREENSHOT_DIR:-}"

work="$(mktemp -d)"
. "$(dirname "$0")/desktop-session.sh"

# Both asked the first-start question before; both edit a site of their own.
mkdir -p "$XDG_CONFIG_HOME/Tamvel" "$work/yard" "$work/xeno"
printf 'TamvelModelDiscoveryPermissionAsked=true\n' >>"$XDG_CONFIG_HOME/Tamvel/Tamvel.ini"
printf '<h1>Yard</h1>\n' >"$work/yard/index.html"
printf '<h1>Xeno</h1>\n' >"$work/xeno/index.html"

# The visible main window of the process $1.
main_window_of() {
    found="" i=0
    while [ -z "$found" ] && [ $i -lt 1800 ]; do
        found="$(xdotool search --all --onlyvisible --pid "$1" --name '^Tamvel$' 2>/dev/null | head -n 1)"
        [ -n "$found" ] && break
        i=$((i + 1)); sleep 0.1
    done
    echo "$found"
}

# The process of the active window, as the window manager says, and of the
# window with the keyboard's focus; "none" for either without one.
active_pid() {
    xdotool getactivewindow getwindowpid 2>/dev/null || echo none
}
focused_pid() {
    xdotool getwindowfocus getwindowpid 2>/dev/null || echo none
}

# Makes the window $1 of the process $2 the active one, with the keyboard's focus, as a click on it does.
activate_window() {
    i=0
    until [ "$(active_pid)" = "$2" ] && [ "$(focused_pid)" = "$2" ]; do
        xdotool windowactivate --sync "$1" >/dev/null 2>&1 || true
        i=$((i + 1)); [ $i -gt 1800 ] && fail "the window of $2 did not become the active one"
        sleep 0.1
    done
}

# Waits up to 3 minutes for the line $2 in the log $1.
wait_for_line() {
    i=0
    until grep -q "$2" "$1"; do
        i=$((i + 1)); [ $i -gt 1800 ] && fail "within 3 minutes, no \"$2\" in $(basename "$1"):
$(tail -n 20 "$1")"
        sleep 0.1
    done
}

# The first one started: it holds the hand-off socket, and edits yard.
start_application "$app"
first_pid=$app_pid first="$main"
activate_window "$first" "$first_pid"
open_folder "$first" "$work/yard"
wait_for_line "$work/stderr" "loadProjectDirectoryAsync found 1 files"

# The second one edits xeno.
QT_QPA_PLATFORM=xcb QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu" \
    "$app" >"$work/stdout-second" 2>"$work/stderr-second" &
second_pid=$!
other_pids="$second_pid"
second="$(main_window_of "$second_pid")"
[ -n "$second" ] || fail "the second window did not appear within 3 minutes"
wait_for_line "$work/stderr-second" "painted its first frame"
activate_window "$second" "$second_pid"
open_folder "$second" "$work/xeno"
wait_for_line "$work/stderr-second" "loadProjectDirectoryAsync found 1 files"

# The first one is asked to open xeno: it says the other window edits it.
activate_window "$first" "$first_pid"
open_folder "$first" "$work/xeno"
question="$(window_named 'Project Open in Another Window' 1800)"
[ -n "$question" ] || fail "no question that another window edits the folder"
xdotool windowactivate --sync "$question" >/dev/null 2>&1 || true
sleep 0.5
[ "$(active_pid)" = "$first_pid" ] && [ "$(focused_pid)" = "$first_pid" ] || fail "the question is not the active window"
if [ -n "$shots" ]; then
    mkdir -p "$shots"
    import -window root "$shots/switch-window-question.png" 2>/dev/null || fail "no screenshot"
fi

# Return is Switch to Other Window: the second one's window comes forward.
xdotool key Return
i=0
until [ "$(active_pid)" = "$second_pid" ] && [ "$(focused_pid)" = "$second_pid" ]; do
    i=$((i + 1)); [ $i -gt 1800 ] && fail "the active window belongs to $(active_pid) and the focus to $(focused_pid), not to the Tamvel that edits xeno ($second_pid)"
    sleep 0.1
done
[ "$(xdotool getactivewindow getwindowname 2>/dev/null)" = Tamvel ] \
    || fail "another window of the second Tamvel came forward: $(xdotool getactivewindow getwindowname 2>&1)"
! xdotool search --onlyvisible --name '^Project Open in Another Window$' >/dev/null 2>&1 \
    || fail "the question stayed open"
grep -q "loadProjectDirectoryAsync starting for $work/xeno" "$work/stderr" && fail "the first window opened xeno too"
if [ -n "$shots" ]; then
    import -window root "$shots/switch-window-forward.png" 2>/dev/null || fail "no screenshot"
fi

# Both quit with Ctrl+Q.
quit_application "$second" "$second_pid"
other_pids=""
quit_application "$first"
finish 0
