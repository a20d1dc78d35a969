#!/bin/bash
# The screenshot pass of the desktop program: every window, at scale 1 and at QT_SCALE_FACTOR=2,
# under a private Xvfb display with openbox, driven with xdotool against a site served on
# 127.0.0.1 (site_server.py, an ephemeral port). Nothing of the user's is touched: the
# configuration, the project and the copy live in a temporary directory.
#
#   tools/screenshots/take.sh [BUILD_DIR] [OUT_DIR]     (defaults: build, build/screenshots)
#
# Needs xvfb, openbox, xdotool, imagemagick (import) and python3. Look at the pictures after a
# change to a window: at both scales every control must be readable and nothing cut off.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
out=${2:-$build/screenshots}
app=$build/src/app/arvenstow
cli=$build/src/cli/arvenstow-cli
mkdir -p "$out"
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# A display number nobody uses.
display=
for n in $(seq 91 140); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "no free display" >&2; exit 1; }
Xvfb "$display" -screen 0 1440x900x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
pids+=($!)

python3 "$here/site_server.py" "$work/port" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")

# The newest visible window whose title matches, once it exists. (Searched again and again rather
# than with --sync: a window closing during the search makes that fail.)
window() {
    local id
    for _ in $(seq 200); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -1) || true
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    echo "no window '$1'" >&2
    return 1
}
shot() {  # name, title pattern
    local id
    id=$(window "$2")
    xdotool windowactivate --sync "$id" >/dev/null 2>&1 || true
    sleep 0.4  # let the window paint
    import -window "$id" "$out/$scale/$1.png"
    echo "$out/$scale/$1.png"
}
waitFor() {  # a file and a text it must hold
    for _ in $(seq 300); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
    echo "timed out waiting for '$2' in $1" >&2
    return 1
}

for scale in 1 2; do
    mkdir -p "$out/$scale"
    config=$work/config-$scale
    project=$work/site-$scale.krv
    base=$work/copy-$scale
    "$cli" --config-dir "$config" new "$project" --base "$base" --remove-unused \
        --description "Screenshot site" >/dev/null
    "$cli" --config-dir "$config" add "$project" "http://127.0.0.1:$port/index.htm" \
        --preset site-text >/dev/null

    QT_SCALE_FACTOR=$scale ARVENSTOW_CONFIG_DIR=$config "$app" >/dev/null 2>&1 &
    appPid=$!
    pids+=($appPid)
    shot main-empty '— Arvenstow$'

    # Open the project through the file dialog.
    xdotool key ctrl+o
    window '^Open Project$' >/dev/null
    sleep 0.3
    xdotool type --delay 5 "$project"
    xdotool key Return
    shot main "site-$scale.krv"

    xdotool key Insert
    shot add-entry '^Add Entry$'
    xdotool key alt+l
    shot add-entry-limits '^Add Entry$'
    xdotool key alt+i
    shot add-entry-login '^Add Entry$'
    xdotool key alt+a
    shot add-entry-advanced '^Add Entry$'
    xdotool key Escape
    xdotool key F6
    shot project-options '^Project Options$'
    xdotool key Escape
    xdotool key ctrl+comma
    shot preferences '^Preferences$'
    xdotool key ctrl+Tab
    shot preferences-connections '^Preferences$'
    xdotool key ctrl+Tab
    shot preferences-budgets '^Preferences$'
    xdotool key ctrl+Tab
    shot preferences-advanced '^Preferences$'
    xdotool key Escape
    window "site-$scale.krv" >/dev/null
    xdotool key alt+f
    sleep 0.4
    import -window root "$out/$scale/menu-file.png"
    xdotool key Escape
    xdotool key alt+h
    sleep 0.2
    xdotool key a
    shot about '^About Arvenstow$'
    xdotool key Escape

    # A crawl: one page is slow, so the window is seen at work and with the cancel question.
    window "site-$scale.krv" >/dev/null
    xdotool key F4
    window '^Downloading$' >/dev/null
    sleep 1.5
    shot crawl-running '^Downloading$'
    xdotool key Escape
    sleep 0.6
    import -window "$(xdotool getactivewindow)" "$out/$scale/cancel-question.png"
    xdotool key alt+o  # Continue
    # The failure page of the missing page is offered for removal.
    shot removal-question '^Arvenstow$'
    xdotool key alt+k  # Keep
    waitFor "$base/site-$scale.log" "Finished in"
    shot crawl-finished '^Downloading$'
    xdotool key alt+l
    shot log "^site-$scale.log$"
    xdotool key Escape
    xdotool windowactivate --sync "$(window '^Downloading$')" >/dev/null 2>&1 || true
    xdotool key Escape
    window "site-$scale.krv" >/dev/null
    xdotool key F7
    shot quick-view '^Stored Pages$'
    xdotool key Escape

    xdotool key ctrl+q
    for _ in $(seq 50); do kill -0 "$appPid" 2>/dev/null || break; sleep 0.1; done
    kill "$appPid" 2>/dev/null || true
done
echo "screenshots in $out"
