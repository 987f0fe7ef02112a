# Sourced by the flows that start the real program: a desktop of its own for
# it, as a person's first start has one. Sets HOME and the XDG folders to an
# empty home under $work, starts an unlocked keyring, a free Xvfb display and
# a window manager, and gives helpers to wait for windows and to end it all.
# Needs: $work (a folder the caller made for the run, removed whole by
# finish with everything the run wrote into it), set -u.

export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# The backend's address, in the program's own settings, points at a closed
# loopback port: the run never leaves this computer.
mkdir -p "$XDG_CONFIG_HOME/Tamvel" && chmod 700 "$XDG_CONFIG_HOME/Tamvel"
(umask 077 && printf '[General]\nTamvelServiceBaseURL=http://127.0.0.1:9/\n' >"$XDG_CONFIG_HOME/Tamvel/Tamvel.ini")

xvfb_pid="" wm_pid="" app_pid="" keyring_pid="" other_pids=""
finish() {
    status=$1
    for pid in $app_pid $other_pids $wm_pid $xvfb_pid $keyring_pid; do
        kill "$pid" 2>/dev/null
    done
    wait 2>/dev/null
    rm -rf "$work"
    exit "$status"
}
fail() {
    echo "$(basename "$0" .sh): $*" >&2
    [ -f "$work/stderr" ] && { echo "--- application's standard error:" >&2; cat "$work/stderr" >&2; }
    [ -f "$work/stderr-second" ] && { echo "--- the second one's standard error:" >&2; cat "$work/stderr-second" >&2; }
    finish 1
}

printf tamvel-test | gnome-keyring-daemon --unlock --components=secrets --foreground >/dev/null 2>&1 &
keyring_pid=$!
# Its name on the bus comes a moment later; the program asking before then
# would have D-Bus start a second, locked keyring for it.
i=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; do
    kill -0 "$keyring_pid" 2>/dev/null || fail "the keyring did not start"
    i=$((i + 1)); [ $i -gt 3600 ] && fail "the keyring did not come up on the session bus"; sleep 0.05
done

# A free display: the server takes the first number it can listen on and
# says which. Picking one by looking for its files first lets two runs at
# once take the same number, and one then drives the other's display.
Xvfb -displayfd 3 -screen 0 "${size:-1280x800}x24" -nolisten tcp >/dev/null 2>&1 3>"$work/display" &
xvfb_pid=$!
i=0
until [ -n "$(sed -n 1p "$work/display" 2>/dev/null)" ]; do
    kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start"
    i=$((i + 1)); [ $i -gt 1800 ] && fail "Xvfb did not start"; sleep 0.1
done
display=":$(sed -n 1p "$work/display")"
export DISPLAY="$display"
i=0
until xdotool getdisplaygeometry >/dev/null 2>&1; do
    i=$((i + 1)); [ $i -gt 1800 ] && fail "Xvfb did not start"; sleep 0.1
done
# The window manager runs its start-up command once it manages the screen.
openbox --startup "touch '$work/window-manager-ready'" >/dev/null 2>&1 &
wm_pid=$!
i=0
until [ -e "$work/window-manager-ready" ]; do
    kill -0 "$wm_pid" 2>/dev/null || fail "the window manager did not start"
    i=$((i + 1)); [ $i -gt 1800 ] && fail "the window manager did not start"; sleep 0.1
done

# Starts the program $1 on the display, its output kept in $work, and waits
# for its main window (in $main).
start_application() {
    QT_QPA_PLATFORM=xcb QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu" \
        "$1" >"$work/stdout" 2>"$work/stderr" &
    app_pid=$!
    main="$(window_named Tamvel 1800)"
    [ -n "$main" ] || fail "the main window did not appear within 3 minutes"
}

# The first visible window whose whole title is $1; waits up to $2 tenths of a second.
window_named() {
    found="" i=0
    while [ -z "$found" ] && [ $i -lt "$2" ]; do
        found="$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)"
        [ -n "$found" ] && break
        if [ -n "$app_pid" ] && ! kill -0 "$app_pid" 2>/dev/null; then
            fail "the application ended while waiting for the window \"$1\""
        fi
        i=$((i + 1)); sleep 0.1
    done
    echo "$found"
}

# The first-start question comes up over the window; Escape means "Not Now" and closes it.
answer_first_start_question() {
    question="$(window_named 'Look for local AI models\?' 1800)"
    [ -n "$question" ] || fail "the first-start question about local models did not come up"
    xdotool windowactivate --sync "$question" >/dev/null 2>&1 || true
    xdotool key Escape
    i=0
    while xdotool search --onlyvisible --name '^Look for local AI models\?$' >/dev/null 2>&1; do
        i=$((i + 1)); [ $i -gt 1800 ] && fail "the first-start question stayed open after Escape"
        sleep 0.1
    done
}

# Ctrl+O to the window $1, the folder $2 typed into the chooser, Return.
# A key sent the moment a window is activated can reach the program before it
# has taken the activation in, and be lost as a person's never is: with no
# chooser after a while, the keys are pressed again, as a person would.
open_folder() {
    chooser="" tries=0
    while [ -z "$chooser" ] && [ $tries -lt 12 ]; do
        xdotool windowactivate --sync "$1" >/dev/null 2>&1 || true
        xdotool key ctrl+o
        chooser="$(window_named 'Choose Project Folder' 150)"
        tries=$((tries + 1))
    done
    [ -n "$chooser" ] || fail "Ctrl+O brought no folder chooser"
    i=0
    until [ "$(xdotool getactivewindow 2>/dev/null)" = "$chooser" ]; do
        xdotool windowactivate --sync "$chooser" >/dev/null 2>&1 || true
        i=$((i + 1)); [ $i -gt 1800 ] && fail "the folder chooser did not become the active window"
        sleep 0.1
    done
    sleep 0.5
    xdotool type --delay 5 "$2"
    xdotool key Return
}

# Ctrl+Q to the window $1 of the application (or of the process $2); it must
# end with status 0 (given three minutes).
quit_application() {
    pid="${2:-$app_pid}"
    xdotool windowactivate --sync "$1" >/dev/null 2>&1 || true
    xdotool key ctrl+q
    i=0
    while kill -0 "$pid" 2>/dev/null; do
        i=$((i + 1)); [ $i -gt 1800 ] && fail "the application did not quit within 3 minutes of Ctrl+Q"
        sleep 0.1
    done
    wait "$pid"
    code=$?
    [ "$pid" = "$app_pid" ] && app_pid=""
    [ "$code" -eq 0 ] || fail "the application ended with status $code"
}
