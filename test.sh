#!/usr/bin/env bash
# Installs what is missing, builds Pelk with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test: unit, GUI (offscreen), integration (JACK, ALSA), the install and package
# checks, and the fuzz targets.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh test

jobs=$(nproc)
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$jobs"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --preset sanitize -j "$jobs" --timeout 900

PELK_JOBS=$jobs tests/install/check-install.sh

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
./scripts/run-fuzzers.sh build/fuzz

# The Windows build under Wine (exit 77: MinGW-w64 or Wine missing, the tests are skipped; in
# continuous integration, CI=true, nothing is skipped).
status=0
./tests/windows/wine-tests.sh || status=$?
if [ $status -eq 77 ] && [ "${CI:-}" = true ]; then
  echo "FAIL: the Windows tests were skipped; with CI=true that is a failure" >&2
  exit 1
fi
[ $status -eq 0 ] || [ $status -eq 77 ] || exit $status
