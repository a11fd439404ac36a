#!/usr/bin/env bash
# The Windows build under Wine: the cross build at zero warnings, the core's unit tests as a
# Windows program, pelk.exe's box when there is no MIDI (and its exit code 0), the demo's window
# and dialogs checked against their templates (with pictures in docs/ when asked), and the
# settings pelk.exe writes read back from Wine's registry.
# Usage: wine-tests.sh [--screenshots]. Exit 77 when MinGW-w64 or Wine is not installed.
set -euo pipefail
cd "$(dirname "$0")/../.."

if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null || ! command -v wine >/dev/null \
   || ! command -v xvfb-run >/dev/null; then
  echo "Windows tests skipped: they need g++-mingw-w64-x86-64-posix, wine and xvfb (scripts/install-deps.sh installs them)"
  exit 77
fi
screenshots=no
[ "${1:-}" = "--screenshots" ] && screenshots=yes

work=$(mktemp -d)
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
failed=0
check() { if "$@"; then echo "PASS: $description"; else echo "FAIL: $description"; failed=1; fi; }

description="the Windows build has no warnings"
cmake --preset windows >/dev/null
build_ok() {
  cmake --build --preset windows -j 4 >"$work/build.log" 2>&1 || { cat "$work/build.log"; return 1; }
  ! grep -E "warning:" "$work/build.log"
}
check build_ok
exe=build/windows
[ -x $exe/apps/pelk.exe ] || { echo "FAIL: pelk.exe was not built"; exit 1; }

wineboot -i >/dev/null 2>&1 || true
# Wine draws the frames itself, as there is no window manager on the virtual display.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1

description="the unit tests pass as pelk_unit_tests.exe"
check wine $exe/tests/unit/pelk_unit_tests.exe --gtest_brief=1

in_display() { xvfb-run -a -s "-screen 0 800x600x24" "$@"; }

description="with no MIDI, pelk.exe says so in \"Not Installed?\" and ends with 0"
no_midi() {
  wine $exe/apps/pelk.exe & local pelk=$!
  local text; text=$(wine $exe/tests/windows/pelk-probe.exe box "Not Installed?" | tr -d '\r')
  local code=0; wait $pelk || code=$?
  echo "  box: $text; exit code $code"
  [ "$text" = "No MIDI output device found." ] && [ $code -eq 0 ]
}
check in_display bash -c "$(declare -f no_midi); exe=$exe; no_midi"

description="the demo's window, MIDI Setup and a request dialog are as their templates say, and settings reach the registry"
demo() {
  local sync=$work/sync; mkdir -p "$sync"
  wine reg delete 'HKCU\Software\Brantmoor Audio' /f >/dev/null 2>&1 || true
  wine $exe/apps/pelk.exe --demo --keep-settings & local pelk=$!
  wine $exe/tests/windows/pelk-probe.exe demo "$(winepath -w "$sync")" & local probe=$!
  local step
  for step in main midi-setup request; do
    for _ in $(seq 1 600); do [ -e "$sync/$step.ready" ] && break; sleep 0.1; done
    if [ "$screenshots" = yes ]; then
      mkdir -p docs
      import -window root "docs/windows-$step.png" || true
    fi
    rm -f "$sync/$step.ready"
  done
  local probed=0; wait $probe || probed=$?
  [ $probed -eq 0 ] || kill $pelk 2>/dev/null || true
  local code=0; wait $pelk || code=$?
  echo "  probe $probed, pelk.exe exit code $code"
  [ $probed -eq 0 ] && [ $code -eq 0 ] || return 1
  local stored; stored=$(wine reg query 'HKCU\Software\Brantmoor Audio\Pelk\Settings' 2>/dev/null | tr -d '\r')
  echo "$stored" | sed 's/^/  /'
  echo "$stored" | grep -q "Default Out Name.*REG_SZ"
}
check in_display bash -c "$(declare -f demo); exe=$exe work=$work screenshots=$screenshots; demo"

exit $failed
