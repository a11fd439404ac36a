#!/usr/bin/env bash
# Runs inside the virtual machine (run-in-vm.sh cli.sh PELK_CLI PELK_INSTRUMENT): pelk-cli on the
# kernel's ALSA sequencer backs up every Matrix 6 request from pelk-instrument into files, sends
# them back to a second stand-in byte-exact, describes them with info, gives up on a port that
# never answers within its time limit, refuses bad arguments with status 2, saves to standard
# output and /dev/null, refuses a FIFO and /dev/zero at once, and keeps what arrived of a dump
# whose stand-in leaves in the middle of it.
set -euo pipefail
. "$(dirname "$0")/checks.sh"

cli=$1
instrument=$2
work=$(mktemp -d)
export XDG_CONFIG_HOME=$work/config

# Starts pelk-instrument as a sequencer client of its own; waits for its ready line.
start_instrument() {
    local name=$1
    shift
    "$instrument" --name "$name" --quiet "$@" >"$work/$name.out" 2>"$work/$name.err" &
    instrument_pid=$!
    await_instrument "$name" 10
}

"$cli" ports >"$work/ports.txt"
cat "$work/ports.txt"

# 1. Every Matrix 6 request, saved when the core's end-of-dump test says the dump is complete. The
# stand-in answers no faster than a MIDI cable, as the instrument does.
start_instrument matrix --pace wire --record-sent "$work/matrix.sent"
requests=("Oberheim/Matrix 6/Single Voice|--number 42|voice.syx|275"
          "Oberheim/Matrix 6/Splits Data|--number 7|split.syx|43"
          "Oberheim/Matrix 6/Master Data||master.syx|479"
          "Oberheim/Matrix 6/All Data||all.syx|30404")
: >"$work/expected.syx"
for entry in "${requests[@]}"; do
    IFS='|' read -r name fields file size <<<"$entry"
    # shellcheck disable=SC2086
    if "$cli" request "$name" $fields --out "$work/$file" --out-device matrix --in-device matrix --timeout 10 \
        >"$work/request.out" 2>"$work/request.err"; then
        check "$name saved" grep -q "^Saved $size bytes" "$work/request.out"
    else
        check "$name saved" false
        cat "$work/request.err"
    fi
    check "$file holds $size bytes" test "$(stat -c %s "$work/$file" 2>/dev/null || echo 0)" -eq "$size"
    cat "$work/$file" >>"$work/expected.syx" 2>/dev/null || true
done
kill -TERM "$instrument_pid"
wait "$instrument_pid" || true
check "the files hold what the stand-in sent, in order" cmp -s "$work/expected.syx" "$work/matrix.sent"

# 2. info on the files written.
"$cli" info "$work/voice.syx" >"$work/info.txt"
check "info names the Matrix 6 preset" grep -q "Oberheim Matrix 6, Matrix 6 preset" "$work/info.txt"
"$cli" info "$work/all.syx" >"$work/info-all.txt"
check "info counts the All Data messages" grep -q "^.*: 30404 bytes, 152 messages" "$work/info-all.txt"
check "no message lacks its F7" sh -c "! grep -q 'no F7' '$work/info-all.txt'"

# 3. Sent back, at different speeds, byte-exact.
total=$(stat -c %s "$work/expected.syx")
start_instrument target --record "$work/target.received" --until-received "$total"
speed=0
for entry in "${requests[@]}"; do
    IFS='|' read -r name fields file size <<<"$entry"
    check "$file sent" "$cli" send "$work/$file" --speed $((speed % 7)) --out-device target --in-device target
    speed=$((speed + 2))
done
wait "$instrument_pid" || true
check "the stand-in received the files byte-exact" cmp -s "$work/expected.syx" "$work/target.received"

# 4. An instrument that never answers: the virtual raw MIDI port, which nobody reads.
raw_port="VirMIDI 0-0"
start=$(date +%s%N)
status=0
"$cli" request 40072 --out "$work/never.syx" --out-device "$raw_port" --in-device "$raw_port" --timeout 1 \
    2>"$work/never.err" || status=$?
elapsed_ms=$((($(date +%s%N) - start) / 1000000))
cat "$work/never.err"
check "a request nobody answers fails" test "$status" -eq 1
check "with a clear message" grep -q "no answer from the instrument within 1 second" "$work/never.err"
check "within its time limit (${elapsed_ms} ms)" test "$elapsed_ms" -lt 5000
check "and saves nothing" test ! -e "$work/never.syx"

# 5. Bad arguments.
status=0
"$cli" request 40017 --channel 17 --out "$work/x.syx" 2>"$work/bad.err" || status=$?
check "a channel of 17 is refused with status 2" test "$status" -eq 2
check "in plain words" grep -q -- "--channel" "$work/bad.err"
status=0
"$cli" request "Alesis/MIDIVerb 4/Single program" --number 200 --out "$work/x.syx" 2>"$work/range.err" || status=$?
check "a number beyond its field's range is refused with status 2" test "$status" -eq 2
check "naming the range" grep -q -- "takes --number from 0 to 127" "$work/range.err"
check "the settings were never written" test ! -e "$XDG_CONFIG_HOME/pelk/settings.reg"

# 6. Standard output and /dev/null take a dump; a FIFO is refused before anything is sent, and
# info refuses /dev/zero instead of reading it for ever.
start_instrument spare --pace wire
"$cli" request "Oberheim/Matrix 6/Master Data" --out - --out-device spare --in-device spare --timeout 10 \
    >"$work/stdout.syx" 2>"$work/stdout.err" || true
check "standard output takes the dump" test "$(stat -c %s "$work/stdout.syx")" -eq 479
check "and the tool's words go to standard error" grep -q "^Saved 479 bytes to standard output" "$work/stdout.err"
"$cli" request "Oberheim/Matrix 6/Master Data" --out /dev/null --out-device spare --in-device spare --timeout 10 \
    >"$work/null.out" 2>"$work/null.err" || true
check "/dev/null takes it too" grep -q "^Saved 479 bytes to /dev/null" "$work/null.out"
mkfifo "$work/fifo"
status=0
timeout 10 "$cli" request "Oberheim/Matrix 6/Master Data" --out "$work/fifo" --out-device spare --in-device spare \
    2>"$work/fifo.err" || status=$?
check "a FIFO is refused" test "$status" -eq 1
check "before anything is sent" grep -q "nothing was sent" "$work/fifo.err"
status=0
timeout 10 "$cli" info /dev/zero >/dev/null 2>"$work/zero.err" || status=$?
check "info refuses /dev/zero at once" test "$status" -eq 1
kill -TERM "$instrument_pid"
wait "$instrument_pid" || true

# 7. The stand-in leaves in the middle of a dump (30404 bytes at a cable's pace take about ten
# seconds): what arrived is kept beside --out and said on standard error, and never discarded.
start_instrument leaver --pace wire
status=0
"$cli" request "Oberheim/Matrix 6/All Data" --out "$work/cut.syx" --out-device leaver --in-device leaver \
    --timeout 10 >"$work/cut.out" 2>"$work/cut.err" &
cli_pid=$!
sleep 2
kill -TERM "$instrument_pid"
wait "$instrument_pid" || true
wait "$cli_pid" || status=$?
cat "$work/cut.err"
check "a stand-in that leaves mid-dump fails the request" test "$status" -eq 1
check "what arrived is kept beside --out" test -s "$work/cut.syx.partial"
check "and said on standard error" grep -q "^Saved [0-9]* bytes to $work/cut.syx.partial" "$work/cut.err"
check "never asked whether to discard it" sh -c "! grep -q Discard '$work/cut.err'"
check "nothing goes to --out" test ! -e "$work/cut.syx"

rm -rf "$work"
[ "$failures" -eq 0 ]
