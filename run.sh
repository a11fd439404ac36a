#!/usr/bin/env bash
# Installs what building and running Pelk needs and this machine lacks (no test tools), builds
# Pelk and starts its window.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh run
jobs=$(nproc)
echo "Building Pelk with $jobs parallel jobs (the processors here)."
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" --target pelk pelk-cli

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Pelk needs a display. On a machine without one, run it under a virtual X server:" >&2
  echo "    xvfb-run -a ./run.sh" >&2
  exit 1
fi

pelk=./build/release/apps/pelk
demo=()
case " $* " in
  *" --demo "*) ;;
  *)
    status=0
    "$pelk" --probe-midi >/dev/null 2>&1 || status=$?
    if [ "$status" -eq 3 ]; then
      echo "No MIDI system here (no ALSA sequencer, no JACK server): starting the demo on the virtual instrument."
      demo=(--demo)
    fi
    ;;
esac
echo "Pelk runs until its window is closed (under xvfb-run the window cannot be seen: end it with Ctrl+C)."
exec "$pelk" "${demo[@]}" "$@"
