#!/usr/bin/env bash
# The Windows build under Wine: the cross build at zero warnings, the core's unit tests as a
# Windows program, pelk.exe's box when there is no MIDI (and its exit code 0), the demo's window
# and dialogs checked against their templates (with pictures in docs/ when asked), and the
# settings pelk.exe writes read back from Wine's registry; pelk-cli.exe on the simulated driver
# against pelk-cli, and with no MIDI; then pelk-cli.exe through winmm and Wine's ALSA driver in the
# ALSA virtual machine (tests/integration/alsa-vm/wine-cli.sh).
# Usage: wine-tests.sh [--screenshots]. Exit 77 when MinGW-w64 or Wine is not installed; in
# continuous integration (CI=true) that is a failure, exit 1.
set -euo pipefail
cd "$(dirname "$0")/../.."

if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null || ! command -v wine >/dev/null \
   || ! command -v xvfb-run >/dev/null; then
  needs="they need g++-mingw-w64-x86-64-posix, wine and xvfb (scripts/install-deps.sh installs them)"
  if [ "${CI:-}" = true ]; then
    echo "FAIL: the Windows tests cannot run: $needs; with CI=true nothing is skipped"
    exit 1
  fi
  echo "Windows tests skipped: $needs"
  exit 77
fi
screenshots=no
[ "${1:-}" = "--screenshots" ] && screenshots=yes

work=$(mktemp -d)
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The Linux programs compared with read settings and instrument descriptions of their own, never the user's.
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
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
cli=$exe/apps/pelk-cli/pelk-cli.exe
[ -x $cli ] || { echo "FAIL: pelk-cli.exe was not built"; exit 1; }

# A Linux program of this tree, to compare with: the sanitizer build's or the dev build's, or
# built in the dev build when neither has it.
linux_program() {
    local target=$1 folder=$2 preset
    for preset in sanitize dev; do
        [ -x "build/$preset/apps/$folder/$target" ] && { echo "build/$preset/apps/$folder/$target"; return; }
    done
    cmake --preset dev >/dev/null && cmake --build --preset dev -j 4 --target "$target" >/dev/null &&
        echo "build/dev/apps/$folder/$target"
}

wineboot -i >/dev/null 2>&1 || true
# Wine draws the frames itself, as there is no window manager on the virtual display.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1

description="pelk.exe and pelk-cli.exe carry their icon, version information and manifest, and no debug sections"
version=$(sed -n 's/^project(Pelk VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
resources() {
    local program=$1 name text
    name=$(basename "$program")
    text=$(wine $exe/tests/windows/pelk-probe.exe resources "$(winepath -w "$program")" | tr -d '\r')
    echo "$text" | grep -v '^ ' | sed "s/^/  $name: /" | head -8
    echo "$text" | grep -qx "icon 16 32 48 64 128 256" &&
    echo "$text" | grep -qx "CompanyName=Brantmoor Audio" &&
    echo "$text" | grep -qx "ProductName=Pelk" &&
    echo "$text" | grep -qx "FileVersion=$version" &&
    echo "$text" | grep -qx "OriginalFilename=$name" &&
    echo "$text" | grep -q 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' &&
    echo "$text" | grep -q '<dpiAwareness[^>]*>PerMonitorV2</dpiAwareness>' &&
    echo "$text" | grep -q '<longPathAware[^>]*>true</longPathAware>' &&
    echo "$text" | grep -q '<activeCodePage[^>]*>UTF-8</activeCodePage>' &&
    ! x86_64-w64-mingw32-objdump -h "$program" | grep -q '\.debug_'
}
check resources $exe/apps/pelk.exe
check resources $cli

description="the unit tests pass as pelk_unit_tests.exe"
# Left out: pelk-cli's tests on names only POSIX has (/dev/null, a '"' in a file name).
posix_names="CliOptions.SendTakesSpeedAndRemapAnswers:*CliBadArguments*AnswersWithoutRemap:CliMidi.JsonListsEveryMessageWithTheTotals"
check wine $exe/tests/unit/pelk_unit_tests.exe --gtest_brief=1 --gtest_filter="-$posix_names"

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
  echo "$stored" | grep -q "Default Out Name.*REG_SZ" || return 1
  # The folder dumps are saved to: one kind of separator throughout.
  local folder; folder=$(echo "$stored" | sed -n 's/.*Read Write Path *REG_[A-Z]* *//p' | head -1)
  case "$folder" in *[!0-9a-fA-F]*) ;; *) folder=$(echo "$folder" | xxd -r -p | tr -d '\0');; esac
  echo "  read-write folder: $folder"
  [[ "$folder" == *'\SysEx Files\' && "$folder" != */* ]]
}
check in_display bash -c "$(declare -f demo); exe=$exe work=$work screenshots=$screenshots; demo"

description="pelk.exe FILE opens the file in a message view window: its columns, every row of a large file, the hex lines, the totals; Esc closes it"
message_view() {
    local big=$work/big.syx probe=$exe/tests/windows/pelk-probe.exe
    for _ in $(seq 1 1200); do printf '\xF0\x42\x30\x19\x10\xF7'; done >"$big"
    printf '\xF0\x43\x10' >>"$big"
    wine $exe/apps/pelk.exe --demo "$(winepath -w "$big")" & local pelk=$!
    local text probed=0; text=$(wine $probe view big.syx | tr -d '\r') || probed=$?
    echo "$text" | sed 's/^/  /'
    wine $probe close; wait $pelk || true
    [ $probed -eq 0 ] &&
    echo "$text" | grep -qx "columns Offset Length Maker Model Kind Whole" &&
    echo "$text" | grep -qx "rows 1201" &&
    echo "$text" | grep -qx "selected 0" &&
    echo "$text" | grep -qx "first 0|6|Korg|.*|yes" &&
    echo "$text" | grep -qx "last 7200|3|Yamaha|.*|missing F7" &&
    echo "$text" | grep -qx "hex 00000000  F0 42 30 19 10 F7  *\.B0\.\.\." &&
    echo "$text" | grep -qx "totals 1201 messages, 7203 bytes, 1 problem" &&
    echo "$text" | grep -qx "closed"
}
check in_display bash -c "$(declare -f message_view); exe=$exe work=$work; message_view"

description="a message view of the receive buffer lists a dump as it arrives"
follow_buffer() {
    wine $exe/apps/pelk.exe --demo & local pelk=$!
    local text probed=0; text=$(wine $exe/tests/windows/pelk-probe.exe follow | tr -d '\r') || probed=$?
    echo "$text" | sed 's/^/  /'
    # The dump was never saved: the window would ask about it before closing.
    kill $pelk 2>/dev/null; wineserver -k >/dev/null 2>&1 || true
    wait $pelk 2>/dev/null || true
    [ $probed -eq 0 ] && echo "$text" | grep -qx "before: rows 0, totals 0 messages, 0 bytes, 0 problems" &&
        echo "$text" | grep -qx "after: rows 1, totals 1 message, [0-9]* bytes, 0 problems"
}
check in_display bash -c "$(declare -f follow_buffer); exe=$exe; follow_buffer"

description="pelk.exe FILE hands the file to the running window and ends with 0, two files are refused with the window's words and 1, a file handed while a dialog is open waits for it, a dropped file is shown; one window throughout"
hand_over() {
    local big=$work/big.syx small=$work/small.syx probe=$exe/tests/windows/pelk-probe.exe
    printf '\xF0\x7E\x00\x06\x01\xF7\xF0\x42\x30\x19\x10\xF7' >"$small"
    wine $exe/apps/pelk.exe --demo & local pelk=$!
    local ok=0 code=0 said text
    text=$(wine $probe windows | tr -d '\r'); echo "  before the second start: $text"
    [ "$text" = "main windows 1" ] || ok=1
    said=$(wine $exe/apps/pelk.exe --demo "$(winepath -w "$small")" 2>&1) || code=$?
    text=$(wine $probe view small.syx ctrl-w | tr -d '\r') || ok=1
    echo "  second start: exit code $code $said"; echo "$text" | sed 's/^/  /'
    [ $code -eq 0 ] && echo "$text" | grep -qx "rows 2" && echo "$text" | grep -qx "closed" || ok=1
    text=$(wine $probe windows | tr -d '\r'); echo "  after it: $text"
    [ "$text" = "main windows 1" ] || ok=1
    code=0
    wine $exe/apps/pelk.exe --demo "$(winepath -w "$small")" "$(winepath -w "$big")" >"$work/two.out" 2>&1 & local two=$!
    wine $probe box "Transmit File" >/dev/null || ok=1
    wait $two || code=$?
    said=$(tr -d '\r' <"$work/two.out")
    echo "  two files: exit code $code $said"
    [ $code -eq 1 ] && [ "$said" = "pelk: the Pelk window already open did not take the file: Transmit File: Pelk sends one file at a time: drop a single file to send it." ] || ok=1
    # While MIDI Setup is open the starter is told the file waits, and ends once it is closed.
    wine $probe dialog 40024 | sed 's/^/  /'
    code=0
    wine $exe/apps/pelk.exe --demo "$(winepath -w "$small")" >"$work/wait.out" 2>&1 & local later=$!
    for _ in $(seq 1 300); do grep -q "waits for an answer" "$work/wait.out" && break; sleep 0.1; done
    said=$(tr -d '\r' <"$work/wait.out")
    wine $probe cancel >/dev/null || ok=1
    wait $later || code=$?
    echo "  handed while MIDI Setup is open: exit code $code $said"
    [ $code -eq 0 ] && echo "$said" | grep -q "waits for an answer to a box of its own" || ok=1
    text=$(wine $probe view small.syx | tr -d '\r') || ok=1
    echo "$text" | grep -qx "rows 2" || ok=1
    wine $probe drop "$(winepath -w "$small")" | sed 's/^/  /'
    text=$(wine $probe view small.syx | tr -d '\r') || ok=1
    echo "$text" | sed 's/^/  /'
    echo "$text" | grep -qx "totals 2 messages, 12 bytes, 0 problems" || ok=1
    wine $probe close
    code=0; wait $pelk || code=$?
    echo "  pelk.exe exit code $code"
    [ $ok -eq 0 ] && [ $code -eq 0 ]
}
check in_display bash -c "$(declare -f hand_over); exe=$exe work=$work; hand_over"

description="the per-user installer puts Pelk in place with its shortcut and .syx files, the installed pelk.exe runs, and uninstalling leaves the settings"
installer() {
    cmake --build --preset windows --target msi >"$work/msi.log" 2>&1 || { cat "$work/msi.log"; return 1; }
    local msi; msi=$(winepath -w build/windows/pelk-*-x64.msi)
    local programs="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/Programs/Pelk"
    local shortcut="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Pelk.lnk"
    local settings='HKCU\Software\Brantmoor Audio\Pelk\Settings'
    wine msiexec /i "$msi" /qn || { echo "  msiexec /i failed"; return 1; }
    [ -f "$programs/pelk.exe" ] && [ -f "$programs/pelk-cli.exe" ] && [ -f "$programs/README.md" ] && [ -f "$shortcut" ] ||
        { echo "  not installed: $(ls "$programs" 2>&1)"; return 1; }
    local open; open=$(wine reg query 'HKCU\Software\Classes\Pelk.SysExFile\shell\open\command' /ve 2>/dev/null | tr -d '\r')
    echo "$open" | grep -q 'Pelk\\pelk.exe" "%1"' || { echo "  .syx files: $open"; return 1; }
    wine "$programs/pelk.exe" & local pelk=$!
    local text; text=$(wine $exe/tests/windows/pelk-probe.exe box "Not Installed?" | tr -d '\r')
    local code=0; wait $pelk || code=$?
    echo "  installed pelk.exe: \"$text\", exit code $code"
    [ "$text" = "No MIDI output device found." ] && [ $code -eq 0 ] || return 1
    wine reg add "$settings" /v "Install Test" /t REG_SZ /d kept /f >/dev/null 2>&1
    wine msiexec /x "$msi" /qn || { echo "  msiexec /x failed"; return 1; }
    [ ! -e "$programs/pelk.exe" ] && [ ! -e "$shortcut" ] || { echo "  left after uninstalling: $(ls "$programs" "$shortcut" 2>&1)"; return 1; }
    wine reg query 'HKCU\Software\Classes\.syx' >/dev/null 2>&1 && { echo "  .syx still offered to Pelk"; return 1; }
    wine reg query "$settings" /v "Install Test" 2>/dev/null | grep -q "kept" || { echo "  the settings went with the programs"; return 1; }
    wine reg delete 'HKCU\Software\Brantmoor Audio' /f >/dev/null 2>&1 || true
}
check in_display bash -c "$(declare -f installer); exe=$exe work=$work; installer"

description="the portable zip holds the programs and the README, and its pelk-cli.exe runs"
portable_zip() {
    cmake --build --preset windows --target zip >"$work/zip.log" 2>&1 || { cat "$work/zip.log"; return 1; }
    rm -rf "$work/zip" && mkdir -p "$work/zip"
    (cd "$work/zip" && cmake -E tar xf "$OLDPWD"/build/windows/pelk-*-windows-x64.zip) || return 1
    local folder; folder=$(echo "$work"/zip/Pelk-*)
    ls "$folder" | sed 's/^/  /'
    [ "$(ls "$folder" | tr '\n' ' ')" = "README.md pelk-cli.exe pelk.exe " ] && wine "$folder/pelk-cli.exe" --help >/dev/null
}
check portable_zip

description="at 144 dpi the main window, its menu bar, its text and the dialogs grow with the density and nothing is cut"
high_dpi() {
    wineserver -k >/dev/null 2>&1 || true
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
    wine $exe/apps/pelk.exe --demo & local pelk=$!
    local text probed=0
    text=$(wine $exe/tests/windows/pelk-probe.exe layout | tr -d '\r') || probed=$?
    echo "$text" | sed 's/^/  /'
    import -window root "$work/dpi.png" || true
    kill $pelk 2>/dev/null || true
    wait $pelk 2>/dev/null || true
    [ $probed -eq 0 ] && echo "$text" | grep -qx "dpi 144" && echo "$text" | grep -qx "menu rows 1" || return 1
    # The client text, between the menu bar and the status bar, has blank room on every side.
    local left top right bottom status_top
    read -r left top right bottom <<<"$(echo "$text" | sed -n 's/^client //p')"
    status_top=$(echo "$text" | sed -n 's/^status [0-9-]* \([0-9-]*\) .*/\1/p')
    local width=$((right - left)) height=$((status_top - top))
    local box; box=$(convert "$work/dpi.png" -crop "${width}x${height}+${left}+${top}" +repage -trim \
                     -format '%w %h %X %Y' info: | tr -d '+')
    echo "  client text ${box% * *} at ${box#* * } in ${width}x${height}"
    local w h x y; read -r w h x y <<<"$box"
    [ "$x" -gt 0 ] && [ "$y" -gt 0 ] && [ $((x + w)) -lt "$width" ] && [ $((y + h)) -lt "$height" ] || return 1
    # MIDI Setup and a request dialog at this density: every control in its place, every label whole.
    demo
}
check in_display bash -c "$(declare -f high_dpi demo); exe=$exe work=$work screenshots=no; high_dpi"
wineserver -k >/dev/null 2>&1 || true
wine reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1 || true

unix_cli=$(linux_program pelk-cli pelk-cli)
windows_name() { printf 'Z:%s' "${1//\//\\}"; }

description="with no MIDI, pelk-cli.exe ports lists no devices and ends with 0"
no_ports() {
    local text code=0
    text=$(wine $cli ports 2>/dev/null) || code=$?
    echo "$text" | sed 's/^/  /'
    [ $code -eq 0 ] && [ "$(echo "$text" | grep -c '^  none$')" -eq 2 ]
}
check no_ports

description="pelk-cli.exe --sim requests lists what pelk-cli lists, with the same line ends"
check cmp <(wine $cli --sim requests 2>/dev/null) <($unix_cli --sim requests)

description="pelk-cli.exe --sim request saves the dump byte-exact, as pelk-cli does"
sim_request() {
    local request=("Oberheim/Matrix 6/All Data") code=0
    wine $cli --sim request "${request[@]}" --out "$(windows_name "$work/all.syx")" >"$work/all.out" 2>&1 || code=$?
    $unix_cli --sim request "${request[@]}" --out "$work/all-linux.syx" >/dev/null 2>&1
    tr -d '\r' <"$work/all.out" | sed 's/^/  /'
    [ $code -eq 0 ] && [ -s "$work/all.syx" ] && cmp "$work/all.syx" "$work/all-linux.syx"
}
check sim_request

description="pelk-cli.exe --sim request to standard output and to NUL keeps every byte"
sim_streams() {
    local request=("Oberheim/Matrix 6/Master Data")
    wine $cli --sim request "${request[@]}" --out - >"$work/stdout.syx" 2>/dev/null || return 1
    $unix_cli --sim request "${request[@]}" --out - >"$work/stdout-linux.syx" 2>/dev/null
    cmp "$work/stdout.syx" "$work/stdout-linux.syx" || return 1
    local said; said=$(wine $cli --sim request "${request[@]}" --out NUL 2>&1) || return 1
    echo "$said" | sed 's/^/  /'
    echo "$said" | grep -q "^Saved 479 bytes to NUL"
}
check sim_streams

description="pelk-cli.exe --sim send sends a file, and refuses a missing one with the system's reason and 1"
sim_send() {
    local said code=0
    said=$(wine $cli --sim send "$(windows_name "$work/all.syx")" 2>&1) || return 1
    echo "  $said"
    echo "$said" | grep -q "^Sent $(stat -c %s "$work/all.syx") bytes"
    said=$(wine $cli --sim send "$(windows_name "$work/missing.syx")" 2>&1) || code=$?
    echo "  $said"
    [ $code -eq 1 ] && echo "$said" | grep -q "No such file or directory"
}
check sim_send

description="pelk-cli.exe refuses bad arguments with 2, as pelk-cli does"
bad_arguments() {
    local code=0 linux=0
    wine $cli --sim request 40017 --channel 17 --out NUL >/dev/null 2>&1 || code=$?
    $unix_cli --sim request 40017 --channel 17 --out /dev/null >/dev/null 2>&1 || linux=$?
    echo "  exit codes $code and $linux"
    [ $code -eq 2 ] && [ $linux -eq 2 ]
}
check bad_arguments

description="pelk-cli.exe refuses --out CON as a device and a name ending in a quote (--out \"dir\\\") before anything is sent; its help names - and NUL"
cli_names() {
    local said code=0 ok=0
    said=$(wine $cli --sim request "Oberheim/Matrix 6/All Data" --out CON 2>&1 | tr -d '\r') || code=$?
    echo "  $said (exit $code)"
    [ $code -eq 1 ] && [ "$said" = "pelk-cli: cannot save to CON (--out): it is a device, not a regular file; nothing was sent" ] || ok=1
    code=0
    said=$(wine $cli --sim request "Oberheim/Matrix 6/All Data" --out "$(windows_name "$work")\\dir\"" 2>&1 | tr -d '\r') || code=$?
    echo "  $said (exit $code)"
    [ $code -eq 1 ] && echo "$said" | grep -q 'dir" (--out): a Windows file name cannot hold a double quote.*; nothing was sent$' || ok=1
    said=$(wine $cli request --help 2>&1 | tr -d '\r')
    echo "$said" | grep -o -- "- for standard output, or a device such as NUL" | sed 's/^/  help: /'
    echo "$said" | grep -q -- "- for standard output, or a device such as NUL" && ! echo "$said" | grep -q "/dev/" || ok=1
    [ $ok -eq 0 ]
}
check cli_names

description="pelk-cli.exe ends the lines of standard output and standard error with LF alone, and writes no escape where no terminal reads it"
cli_line_ends() {
    wine $cli --sim request "Oberheim/Matrix 6/Master Data" --out NUL >"$work/lf.out" 2>"$work/lf.err" || return 1
    wine $cli --sim request 40017 --channel 17 --out NUL >>"$work/lf.out" 2>>"$work/lf.err" && return 1
    head -c 300 "$work/lf.err" | sed 's/^/  /'
    [ -s "$work/lf.out" ] && [ -s "$work/lf.err" ] && ! grep -q $'\r' "$work/lf.out" "$work/lf.err" &&
        ! grep -q $'\e' "$work/lf.out" "$work/lf.err"
}
check cli_line_ends

description="Ctrl+C during pelk-cli.exe receive ends it with 130 saying nothing had arrived, as on Linux"
cli_ctrl_c() {
    local code said wait_for
    # Ctrl+C reaches the console's handler once the tool has set it; a signal that comes earlier
    # ends the program the system's way, and is sent again later.
    for wait_for in 2 4 8; do
        wine $cli --sim receive --out "$(windows_name "$work/r.syx")" --keep-partial "$(windows_name "$work/p.syx")" \
            >"$work/ctrl-c.out" 2>&1 & local receiving=$!
        sleep $wait_for
        kill -INT $receiving
        code=0; wait $receiving || code=$?
        said=$(tr -d '\r' <"$work/ctrl-c.out")
        grep -q "stopped by" <<<"$said" && break
    done
    echo "  exit code $code: $said"
    [ $code -eq 130 ] && [ "$said" = "pelk-cli: stopped by SIGINT before anything arrived; nothing was saved" ] &&
        [ ! -e "$work/r.syx" ]
}
check cli_ctrl_c

description="pelk-cli.exe through winmm and Wine's ALSA driver, in the ALSA virtual machine"
if command -v qemu-system-x86_64 >/dev/null && command -v busybox >/dev/null; then
    instrument=$(linux_program pelk-instrument pelk-instrument)
    wineserver -k >/dev/null 2>&1 || true
    # Wine's prefix takes 700 MB of the machine's /tmp, which is half its memory.
    export PELK_VM_MEMORY=${PELK_VM_MEMORY:-2048}
    check tests/integration/alsa-vm/run-in-vm.sh --cpu Haswell-noTSX --timeout 480 \
        tests/integration/alsa-vm/wine-cli.sh "$PWD/$cli" "$PWD/$instrument"
else
    echo "SKIP: $description: the virtual machine needs qemu-system-x86_64 and busybox"
fi

exit $failed
