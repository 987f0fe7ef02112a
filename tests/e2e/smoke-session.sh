#!/bin/sh
# The smoke run inside its private D-Bus session (see smoke.sh).
set -u
app="$1"
size="${TAMVEL_SMOKE_SCREEN:-1280x800}"
shots="${TAMVEL_SCREENSHOT_DIR:-}"

work="$(mktemp -d)"
export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# The backend's address points at a closed loopback port: the run never leaves this computer.
export TAMVEL_SERVICE_BASE_URL="http://127.0.0.1:9/"

xvfb_pid="" wm_pid="" app_pid="" keyring_pid=""
finish() {
    status=$1
    for pid in $app_pid $wm_pid $xvfb_pid $keyring_pid; do
        kill "$pid" 2>/dev/null
    done
    wait 2>/dev/null
    rm -rf "$work"
    exit "$status"
}
fail() {
    echo "smoke: $*" >&2
    [ -f "$work/stderr" ] && { echo "--- application's standard error:" >&2; cat "$work/stderr" >&2; }
    finish 1
}

printf tamvel-test | gnome-keyring-daemon --unlock --components=secrets --foreground >/dev/null 2>&1 &
keyring_pid=$!

# A free display number.
display=""
for n in $(seq 91 160); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
        display=":$n"
        break
    fi
done
[ -n "$display" ] || fail "no free X display"
Xvfb "$display" -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY="$display"
i=0
until xdotool getdisplaygeometry >/dev/null 2>&1; do
    i=$((i + 1)); [ $i -gt 100 ] && fail "Xvfb did not start"; sleep 0.1
done
openbox >/dev/null 2>&1 &
wm_pid=$!
sleep 0.5

QT_QPA_PLATFORM=xcb QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu" \
    "$app" >"$work/stdout" 2>"$work/stderr" &
app_pid=$!

main=""
i=0
while [ -z "$main" ]; do
    main="$(xdotool search --onlyvisible --name '^Tamvel$' 2>/dev/null | head -n 1)"
    i=$((i + 1)); [ $i -gt 300 ] && fail "the main window did not appear within 30 s"
    kill -0 "$app_pid" 2>/dev/null || fail "the application ended before its window appeared"
    sleep 0.1
done

# The first-start question comes up over the window; Escape means "Not Now" and closes it.
question=""
i=0
while [ -z "$question" ] && [ $i -lt 100 ]; do
    question="$(xdotool search --onlyvisible --name '^Look for local AI models\?$' 2>/dev/null | head -n 1)"
    i=$((i + 1)); sleep 0.1
done
[ -n "$question" ] || fail "the first-start question about local models did not come up"
xdotool windowactivate --sync "$question" >/dev/null 2>&1 || true
xdotool key Escape
i=0
while xdotool search --onlyvisible --name '^Look for local AI models\?$' >/dev/null 2>&1; do
    i=$((i + 1)); [ $i -gt 50 ] && fail "the first-start question stayed open after Escape"
    sleep 0.1
done
sleep 1.5

# Nothing but the main window may be left in front of it.
others=""
for id in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
    [ "$id" = "$main" ] && continue
    name="$(xdotool getwindowname "$id" 2>/dev/null)"
    case "$name" in
        ""|openbox|Openbox) ;;
        *) others="$others [$name]" ;;
    esac
done
[ -z "$others" ] || fail "windows left in front of the main window:$others"

if [ -n "$shots" ]; then
    mkdir -p "$shots"
    import -window root "$shots/smoke-first-start-$size.png" 2>/dev/null || fail "no screenshot"
fi

xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
xdotool key ctrl+q
i=0
while kill -0 "$app_pid" 2>/dev/null; do
    i=$((i + 1)); [ $i -gt 100 ] && fail "the application did not quit within 10 s of Ctrl+Q"
    sleep 0.1
done
wait "$app_pid"
code=$?
app_pid=""
[ "$code" -eq 0 ] || fail "the application ended with status $code"

grep -q '^TamvelModelDiscoveryPermissionAsked=true' "$XDG_CONFIG_HOME/Tamvel/Tamvel.ini" \
    || fail "the answer to the first-start question was not remembered"

# Standard error: the application's own log lines at info level and the lines
# of smoke-expected-stderr.txt (the web engine's start-up report; the hang
# watchdog, whose lines follow the machine's load: speed is for benchmarks).
unexpected="$(grep -Ev '^[0-9T:.+-]+ \[info\] com\.kelvoran\.Tamvel\.' "$work/stderr" \
    | grep -Ev -f "$(dirname "$0")/smoke-expected-stderr.txt" || true)"
[ -z "$unexpected" ] || fail "unexpected lines on standard error:
$unexpected"
[ -s "$work/stdout" ] && fail "unexpected standard output: $(cat "$work/stdout")"
finish 0
