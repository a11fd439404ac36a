#!/usr/bin/env bash
# Builds Pelk, starts its window under a virtual X server and saves a picture of the window
# (menu, client text and status bar) as docs/screenshot.png, or as the file given.
# With --view first: a picture of the message view over a small made-up dump instead, as
# docs/message-view.png or the file given.
set -euo pipefail
cd "$(dirname "$0")/.."

# Inside the virtual display: start Pelk, wait until its window is mapped and painted, take the
# picture of that window alone, then end Pelk.
capture() {
    local output=$1 window
    XDG_RUNTIME_DIR=$(mktemp -d) ./build/dev/apps/pelk --demo &
    pelk_pid=$!
    trap 'kill "$pelk_pid" 2>/dev/null || true; wait "$pelk_pid" 2>/dev/null || true' EXIT
    window=
    for _ in $(seq 1 100); do
        window=$(xwininfo -root -tree | awk '/"Pelk": \("pelk"/ { print $1; exit }')
        [ -n "$window" ] && break
        sleep 0.1
    done
    if [ -z "$window" ]; then
        echo "Pelk's window did not appear" >&2
        exit 1
    fi
    sleep 1  # let the first paint finish
    import -window "$window" "$output"
}

if [ "${1:-}" = "--inside-display" ]; then
    capture "$2"
    exit 0
fi

./scripts/install-deps.sh test  # the virtual X server and ImageMagick come with the test tools
cmake --preset dev >/dev/null

if [ "${1:-}" = "--view" ]; then
    cmake --build --preset dev -j "$(nproc)" --target pelk-view-picture >/dev/null
    output=${2:-docs/message-view.png}
    mkdir -p "$(dirname "$output")"
    xvfb-run -a -s "-screen 0 800x600x24" ./build/dev/tests/gui/pelk-view-picture "$output"
    echo "Saved $output"
    exit 0
fi

cmake --build --preset dev -j "$(nproc)" --target pelk >/dev/null

output=${1:-docs/screenshot.png}
mkdir -p "$(dirname "$output")"
xvfb-run -a -s "-screen 0 640x400x24" "$0" --inside-display "$output"
echo "Saved $output"
