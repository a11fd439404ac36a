#!/usr/bin/env bash
# Runs inside the virtual machine (run-in-vm.sh cli.sh PELK_CLI PELK_INSTRUMENT REFUSE_SENDS):
# pelk-cli on the kernel's ALSA sequencer backs up every Matrix 6 request from pelk-instrument into
# files, sends them back to a second stand-in byte-exact, describes them with info, gives up on a
# port that never answers within its time limit, refuses bad arguments with status 2, saves to
# standard output and /dev/null, refuses a FIFO and /dev/zero at once, fails with the system's
# reason when the sequencer refuses what it sends (REFUSE_SENDS, loaded ahead of the library),
# saves the dump alone from a stand-in whose clock runs through it, and keeps what arrived of a
# dump whose stand-in leaves in the middle of it.
set -euo pipefail
. "$(dirname "$0")/checks.sh"

cli=$1
instrument=$2
refuse_sends=$3
work=$(mktemp -d)
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_DATA_DIRS=$work/data-dirs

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

# 7. The sequencer refuses the third piece of a file: the send fails with the system's reason, and
# the stand-in got the two pieces before it and nothing more.
start_instrument refused --record "$work/refused.received"
status=0
# A sanitizer build of pelk-cli wants its runtime loaded first; the preloaded calls need none of it.
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 \
    LD_PRELOAD=$refuse_sends PELK_REFUSE_SYSEX_AFTER=2 "$cli" send "$work/all.syx" --speed 1 --out-device refused \
    --in-device refused >"$work/refused.out" 2>"$work/refused.err" || status=$?
cat "$work/refused.err"
check "a refused send fails" test "$status" -eq 1
check "with the system's reason" grep -q "Operation not permitted" "$work/refused.err"
check "and does not say it was sent" sh -c "! grep -q '^Sent ' '$work/refused.out'"
kill -TERM "$instrument_pid"
wait "$instrument_pid" || true
tr -d '\377' <"$work/refused.received" >"$work/refused.bytes"
head -c 128 "$work/all.syx" >"$work/refused.expected"
check "the stand-in got the pieces before the refused one" cmp -s "$work/refused.expected" "$work/refused.bytes"

# 8. A stand-in that runs its clock while it dumps (0xF8 every 20 ms and 0xFE every 300 ms, at wire
# pace, so inside its SysEx too): each saved file is the dump alone, for a known size and for an
# unknown one, whose quiet time the clock does not hold open.
start_instrument clocked --clock --pace wire --record-sent "$work/clocked.sent"
aseqdump -p clocked >"$work/clocked.dump" 2>&1 &
dump_pid=$!
: >"$work/clocked.expected"
clocked=("Korg/Prophecy/Global Data|--timeout 20|clocked-known.syx|663"
         "Korg/S3 Rhythm Workstation/All Data|--silence 0.5 --timeout 20|clocked-unknown.syx|2972")
for entry in "${clocked[@]}"; do
    IFS='|' read -r name fields file size <<<"$entry"
    # shellcheck disable=SC2086
    if "$cli" request "$name" $fields --out "$work/$file" --out-device clocked --in-device clocked \
        >"$work/clocked.out" 2>"$work/clocked.err"; then
        check "$name saved with the clock running" grep -q "^Saved $size bytes" "$work/clocked.out"
    else
        check "$name saved with the clock running" false
        cat "$work/clocked.err"
    fi
    cat "$work/$file" >>"$work/clocked.expected" 2>/dev/null || true
done
kill -TERM "$instrument_pid"
wait "$instrument_pid" || true
kill -TERM "$dump_pid"
wait "$dump_pid" || true
check "the files hold the dumps alone, as the stand-in sent them" cmp -s "$work/clocked.expected" "$work/clocked.sent"
check "the clock ran" grep -q "Clock" "$work/clocked.dump"
check "and active sensing" grep -q "Active Sensing" "$work/clocked.dump"

# 9. The stand-in leaves in the middle of a dump (30404 bytes at a cable's pace take about ten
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
