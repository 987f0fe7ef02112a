#!/bin/sh
# The quit-during-build runs inside their private D-Bus session (see quit-during-build.sh).
set -u
app="$1"
runs="$2"

work="$(mktemp -d)"
. "$(dirname "$0")/desktop-session.sh"

# The first-start question was answered before. The site's page shows
# thousands of pictures, each of which the build looks at on its thread.
printf 'TamvelModelDiscoveryPermissionAsked=true\n' >>"$XDG_CONFIG_HOME/Tamvel/Tamvel.ini"
site="$work/site"
mkdir -p "$site/img"
python3 - "$site" <<'PY'
import sys, pathlib
site = pathlib.Path(sys.argv[1])
count = 20000
for i in range(count):
    (site / "img" / f"{i}.svg").write_text(f'<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><text>{i}</text></svg>')
page = "".join(f'<img src="img/{i}.svg" alt="{i}">\n' for i in range(count))
(site / "index.html").write_text(f"<!doctype html><html><head><title>Many</title></head><body>\n{page}</body></html>\n")
PY

# The build's start is said in the hang watchdog's debug line.
export QT_LOGGING_RULES="com.kelvoran.Tamvel.HangWatchdog.debug=true"

# Waits up to 3 minutes for a line holding $1 in the log.
wait_for_line() {
    i=0
    until grep -q "$1" "$work/stderr"; do
        i=$((i + 1)); [ $i -gt 1800 ] && fail "within 3 minutes, no \"$1\" in the log:
$(tail -n 20 "$work/stderr")"
        sleep 0.1
    done
}

# Waits up to 3 minutes for a build that has begun and not yet ended.
wait_for_running_build() {
    i=0
    while :; do
        begun="$(grep -c "BEGIN schedulePreviewUpdate.build" "$work/stderr")"
        ended="$(grep -c "END schedulePreviewUpdate.build" "$work/stderr")"
        [ "$begun" -gt "$ended" ] && return
        i=$((i + 1)); [ $i -gt 9000 ] && fail "within 3 minutes, no preview build of the site began:
$(tail -n 20 "$work/stderr")"
        sleep 0.02
    done
}

run=1
while [ "$run" -le "$runs" ]; do
    start_application "$app"
    open_folder "$main" "$site"
    wait_for_line "loadProjectDirectoryAsync found"
    wait_for_running_build
    quit_application "$main"
    echo "run $run of $runs: Ctrl+Q while a build ran, status 0"
    run=$((run + 1))
done
finish 0
