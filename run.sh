#!/usr/bin/env bash
# Installs what building and running Pelk needs and this machine lacks (no test tools), builds
# Pelk whole (so that `cmake --install build/release` can follow) and starts its window.
# Usage: ./run.sh [-j N | --jobs N] [pelk's own options and files]. The build runs N jobs at once:
# -j's, else PELK_JOBS's, else one for each processor here.
set -euo pipefail
cd "$(dirname "$0")"

jobs=${PELK_JOBS:-}
args=()
while [ $# -gt 0 ]; do
  case $1 in
    -j|--jobs)
      [ $# -ge 2 ] || { echo "run.sh: $1 needs a number of jobs" >&2; exit 2; }
      jobs=$2
      shift 2
      ;;
    -j*) jobs=${1#-j}; shift ;;
    --jobs=*) jobs=${1#--jobs=}; shift ;;
    *) args+=("$1"); shift ;;
  esac
done
if [ -n "$jobs" ] && ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "run.sh: the number of build jobs must be a whole number from 1 up, not \"$jobs\"" >&2
  exit 2
fi

./scripts/install-deps.sh run
if [ -z "$jobs" ]; then
  jobs=$(nproc)
  echo "Building Pelk with $jobs parallel jobs (the processors here; -j N or PELK_JOBS=N for another number)."
else
  echo "Building Pelk with $jobs parallel jobs."
fi
configure_log=$(mktemp)
if ! cmake --preset release >"$configure_log"; then
  cat "$configure_log"
  rm -f "$configure_log"
  exit 1
fi
# What this configuration builds, in configure's own words.
grep -E '^-- Pelk builds: ' "$configure_log" | sed 's/^-- //' || true
rm -f "$configure_log"
cmake --build --preset release -j "$jobs"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Pelk needs a display. On a machine without one, run it under a virtual X server:" >&2
  echo "    xvfb-run -a ./run.sh" >&2
  exit 1
fi

pelk=./build/release/apps/pelk
demo=()
case " ${args[*]:-} " in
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
exec "$pelk" "${demo[@]}" "${args[@]}"
