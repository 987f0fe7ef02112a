#!/bin/sh
# Asked from a terminal, tamvel --version and --help answer there and end
# with status 0, without a display and with one, opening no window; an
# unknown option (beside --version too) or a folder is refused with a
# sentence and status 2; a start without a display, or with one that can't
# be reached, says why (in our sentence alone) and ends with status 1, never
# with Qt's abort.
# Usage: command-line.sh <tamvel executable> <version>
set -u
app="$1"
version="$2"
here="$(cd "$(dirname "$0")" && pwd)"

if [ -z "${TAMVEL_COMMAND_LINE_DESKTOP:-}" ]; then
    work="$(mktemp -d)"
    trap 'rm -rf "$work"' EXIT
    fail() { echo "command-line: $*" >&2; exit 1; }
    # No display of any kind, and an empty home: nothing of the person's is touched.
    bare() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$work" XDG_RUNTIME_DIR="$work" "$@"; }

    bare "$app" --version >"$work/out" 2>"$work/err"; code=$?
    [ $code -eq 0 ] || fail "--version without a display ended with status $code: $(cat "$work/err")"
    [ "$(cat "$work/out")" = "Tamvel $version" ] || fail "--version printed: $(cat "$work/out")"
    [ -s "$work/err" ] && fail "--version wrote to standard error: $(cat "$work/err")"

    bare "$app" --help >"$work/out" 2>"$work/err"; code=$?
    [ $code -eq 0 ] || fail "--help without a display ended with status $code"
    head -n 1 "$work/out" | grep -q '^Usage: tamvel' || fail "--help printed: $(cat "$work/out")"
    grep -q -- '--version' "$work/out" || fail "--help does not name --version"

    for asked in "" --version; do
        bare "$app" $asked --frobnicate >"$work/out" 2>"$work/err"; code=$?
        [ $code -eq 2 ] || fail "an unknown option${asked:+ beside $asked} ended with status $code"
        [ "$(cat "$work/err")" = 'tamvel: unknown option "--frobnicate". Run tamvel --help to see the options.' ] \
            || fail "an unknown option${asked:+ beside $asked} said: $(cat "$work/err")"
        [ -s "$work/out" ] && fail "an unknown option${asked:+ beside $asked} printed: $(cat "$work/out")"
    done
    bare "$app" "$work" >"$work/out" 2>"$work/err"; code=$?
    [ $code -eq 2 ] || fail "a folder argument ended with status $code"
    grep -q "^tamvel: \"$work\" was not opened: Tamvel opens project folders from its window" "$work/err" \
        || fail "a folder argument said: $(cat "$work/err")"

    bare "$app" >"$work/out" 2>"$work/err"; code=$?
    [ $code -eq 1 ] || fail "a start without a display ended with status $code"
    grep -q 'Tamvel needs a display to open its window on' "$work/err" || fail "it said: $(cat "$work/err")"

    # A display named but with no server behind it. A server also listens on
    # an abstract socket, which a server whose /tmp isn't ours has too.
    for n in $(seq 161 220); do
        [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ] \
            && ! grep -q "@/tmp/.X11-unix/X$n\$" /proc/net/unix && break
    done
    bare env DISPLAY=":$n" "$app" >"$work/out" 2>"$work/err"; code=$?
    [ $code -eq 1 ] || fail "a start on an unreachable display ended with status $code"
    # Our sentence alone: Qt's lines ("Reinstalling the application may fix
    # this problem") would send the person the wrong way.
    [ "$(cat "$work/err")" = "Tamvel couldn't open its window: the display (DISPLAY=:$n) can't be reached." ] \
        || fail "it said: $(cat "$work/err")"

    # exec leaves no shell to run the trap: the folder goes first.
    rm -rf "$work"
    trap - EXIT
    TAMVEL_COMMAND_LINE_DESKTOP=1 exec dbus-run-session -- sh "$0" "$@"
fi

# On a desktop: the same answers, and no window comes up.
work="$(mktemp -d)"
. "$here/desktop-session.sh"
for question in --version --help; do
    QT_QPA_PLATFORM=xcb "$app" "$question" >"$work/stdout" 2>"$work/stderr"; code=$?
    [ $code -eq 0 ] || fail "$question on a desktop ended with status $code"
    case "$question" in
        --version) [ "$(cat "$work/stdout")" = "Tamvel $version" ] || fail "--version printed: $(cat "$work/stdout")" ;;
        --help) head -n 1 "$work/stdout" | grep -q '^Usage: tamvel' || fail "--help printed: $(cat "$work/stdout")" ;;
    esac
    [ -n "$(xdotool search --name '^Tamvel$' 2>/dev/null)" ] && fail "$question opened a window"
done

# Root with the web engine's sandbox on: told why, on the terminal and in a
# window, instead of the engine ending the program at its first page.
if [ "$(id -u)" = 0 ]; then
    env -u QTWEBENGINE_DISABLE_SANDBOX -u QTWEBENGINE_CHROMIUM_FLAGS QT_QPA_PLATFORM=xcb "$app" \
        >"$work/stdout" 2>"$work/stderr" &
    app_pid=$!
    box="$(window_named Tamvel 1800)"
    [ -n "$box" ] || fail "no window said why root can't start the web views"
    xdotool windowactivate --sync "$box" >/dev/null 2>&1 || true
    xdotool key Return
    i=0
    while kill -0 "$app_pid" 2>/dev/null; do
        i=$((i + 1)); [ $i -gt 1800 ] && fail "the program did not end after its message"
        sleep 0.1
    done
    wait "$app_pid"; code=$?
    app_pid=""
    [ $code -eq 1 ] || fail "root's refused start ended with status $code"
    grep -q "^Tamvel can't start its preview and code editor as root" "$work/stderr" || fail "it said: $(cat "$work/stderr")"
fi
finish 0
