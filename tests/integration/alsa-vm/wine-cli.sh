#!/usr/bin/env bash
# Runs inside the virtual machine (PELK_VM_MEMORY=2048 run-in-vm.sh --cpu Haswell-noTSX
# wine-cli.sh PELK_CLI_EXE PELK_INSTRUMENT; Wine's prefix needs 700 MB of the machine's /tmp):
# pelk-cli.exe under Wine, through winmm and Wine's ALSA driver, sees the sequencer's ports, backs
# up Matrix 6 dumps from pelk-instrument into files byte-exact (one of them filling many input
# buffers), sends them back to a second stand-in byte-exact at the slowest and fastest speeds, and
# fails in plain words on a port that never answers.
set -euo pipefail
. "$(dirname "$0")/checks.sh"

cli=$1
instrument=$2
# The guest's /tmp is a tmpfs: Wine's server socket cannot live on the 9p share.
work=$(mktemp -d)
export WINEPREFIX=$work/prefix TMPDIR=$work WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# The Windows name of a file of this machine (Wine's drive Z: is its root).
windows_name() { printf 'Z:%s' "${1//\//\\}"; }

size_of() { stat -c %s "$1" 2>/dev/null || echo 0; }

# Starts pelk-instrument as a sequencer client of its own; waits for its ready line.
start_instrument() {
    local name=$1
    shift
    "$instrument" --name "$name" --quiet "$@" >"$work/$name.out" 2>"$work/$name.err" &
    instrument_pid=$!
    await_instrument "$name" 30
}

started=$(date +%s)
wineboot -i >/dev/null 2>&1 || true
echo "Wine's prefix made in $(($(date +%s) - started)) s"

# Wine's ALSA driver lists the sequencer's ports when winmm starts in each run of the tool, each
# as "client - port".
matrix="matrix - matrix"
target="target - target"
start_instrument matrix --pace wire --record-sent "$work/matrix.sent"

ports_status=0
wine "$cli" ports >"$work/ports.txt" 2>"$work/ports.err" || ports_status=$?
tr -d '\r' <"$work/ports.txt" | sed 's/^/  /'
check "winmm lists the stand-in as an output" grep -q "^  [0-9]*  $matrix" "$work/ports.txt"
check "and as an input" sh -c "sed -n '/^Input devices/,\$p' '$work/ports.txt' | grep -q '  $matrix'"
check "and the tool ends with 0" test "$ports_status" -eq 0

# 1. Dumps requested through winmm, saved once the core says each is complete.
requests=("Oberheim/Matrix 6/Master Data||master.syx|479"
          "Oberheim/Matrix 6/Single Voice|--number 42|voice.syx|275"
          "Oberheim/Matrix 6/All Data||all.syx|30404")
: >"$work/expected.syx"
for entry in "${requests[@]}"; do
    IFS='|' read -r name fields file size <<<"$entry"
    # shellcheck disable=SC2086
    if wine "$cli" request "$name" $fields --out "$(windows_name "$work/$file")" --out-device "$matrix" \
        --in-device "$matrix" --timeout 20 >"$work/request.out" 2>"$work/request.err"; then
        check "$name saved" grep -q "^Saved $size bytes" "$work/request.out"
    else
        check "$name saved" false
        cat "$work/request.out" "$work/request.err"
    fi
    check "$file holds $size bytes" test "$(size_of "$work/$file")" -eq "$size"
    cat "$work/$file" >>"$work/expected.syx" 2>/dev/null || true
done
kill -TERM "$instrument_pid"
wait "$instrument_pid" || true
check "the files hold what the stand-in sent, in order" test -s "$work/expected.syx"
check "byte for byte" cmp "$work/expected.syx" "$work/matrix.sent"

# 2. Sent back through winmm, byte-exact, at the fastest speed and a slower one.
total=$(size_of "$work/expected.syx")
start_instrument target --record "$work/target.received" --until-received "$total"
speed=0
for entry in "${requests[@]}"; do
    IFS='|' read -r name fields file size <<<"$entry"
    if wine "$cli" send "$(windows_name "$work/$file")" --speed $speed --out-device "$target" \
        --in-device "$target" >"$work/send.out" 2>"$work/send.err"; then
        check "$file sent" grep -q "^Sent $size bytes" "$work/send.out"
    else
        check "$file sent" false
        cat "$work/send.out" "$work/send.err"
    fi
    speed=$((6 - speed))
done
timeout 20 tail --pid="$instrument_pid" -f /dev/null || kill -TERM "$instrument_pid"
wait "$instrument_pid" || true
check "the stand-in received the files byte-exact" test -s "$work/target.received"
check "byte for byte" cmp "$work/expected.syx" "$work/target.received"

# 3. A port nobody answers on: the virtual raw MIDI device.
status=0
wine "$cli" request "Oberheim/Matrix 6/Master Data" --out "$(windows_name "$work/never.syx")" \
    --out-device "VirMIDI 0-0" --in-device "VirMIDI 0-0" --timeout 1 >/dev/null 2>"$work/never.err" || status=$?
tr -d '\r' <"$work/never.err" | sed 's/^/  /'
check "a request nobody answers fails with 1" test "$status" -eq 1
check "with a clear message" grep -q "no answer from the instrument within 1 second" "$work/never.err"
check "and saves nothing" test ! -e "$work/never.syx"

wineserver -k >/dev/null 2>&1 || true
echo "done in $(($(date +%s) - started)) s"
rm -rf "$work"
[ "$failures" -eq 0 ]
