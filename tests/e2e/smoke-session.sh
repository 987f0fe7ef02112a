#!/bin/sh
# The smoke run inside its private D-Bus session (see smoke.sh).
set -u
app="$1"
size="${TAMVEL_SMOKE_SCREEN:-1280x800}"
shots="${TAMVEL_SCREENSHOT_DIR:-}"

work="$(mktemp -d)"
. "$(dirname "$0")/desktop-session.sh"

start_application "$app"
answer_first_start_question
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

quit_application "$main"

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
