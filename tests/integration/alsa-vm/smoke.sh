#!/usr/bin/env bash
# Runs inside the virtual machine (run-in-vm.sh smoke.sh PELK_INSTRUMENT): the kernel's virtual raw
# MIDI device carries bytes to sequencer clients and back, and pelk-instrument answers a request
# that amidi sends through it, byte for byte what it says it sent, at the pace asked for.
set -euo pipefail
. "$(dirname "$0")/checks.sh"

instrument=$1
raw=hw:0,0
port="Virtual Raw MIDI 0-0"
work=$(mktemp -d)

# Starts pelk-instrument connected to the virtual port; waits for its ready line.
start_instrument() {
    local name=$1
    shift
    "$instrument" --connect "$port" --record "$work/$name.received" --record-sent "$work/$name.sent" "$@" \
        >"$work/$name.out" 2>"$work/$name.err" &
    instrument_pid=$!
    await_instrument "$name" 10
}

stop_instrument() {
    kill -TERM "$instrument_pid"
    wait "$instrument_pid" || true
    cat "$work/$1.err"
}

hex_of() { od -An -v -tx1 "$1" | tr -d ' \n'; }

# 1. amidi writes into the raw device; aseqdump sees the bytes come from the virtual port.
aseqdump -p "$port" >"$work/aseqdump.txt" 2>&1 &
dump_pid=$!
sleep 0.5
amidi -p "$raw" -S 'F0 7D 01 02 03 F7'
sleep 0.5
kill -TERM "$dump_pid"
wait "$dump_pid" || true
check "aseqdump sees what amidi wrote into $raw" grep -qi 'System exclusive *F0 7D 01 02 03 F7' "$work/aseqdump.txt"

# 2. pelk-instrument answers a Matrix 6 Master Data request sent with amidi, as fast as it can.
start_instrument fast --pace fast
printf '\xf0\x10\x06\x04\x03\x00\xf7' >"$work/request.syx"
amidi -p "$raw" -s "$work/request.syx" -r "$work/reply.syx" -t 2 >/dev/null
stop_instrument fast
check "the request arrived byte for byte" cmp -s "$work/request.syx" "$work/fast.received"
check "the reply is 479 bytes" test "$(stat -c %s "$work/reply.syx")" -eq 479
check "amidi received what pelk-instrument sent" cmp -s "$work/reply.syx" "$work/fast.sent"
check "the reply is a Matrix 6 master dump" test "$(hex_of "$work/reply.syx" | cut -c 1-8)" = f0100603

# 3. At wire pace a TX81Z voice bank (4104 bytes) takes at least its cable time of 1.31 s.
start_instrument wire --pace wire
printf '\xf0\x43\x20\x04\xf7' >"$work/request.syx"
start=$(date +%s%N)
amidi -p "$raw" -s "$work/request.syx" -r "$work/reply.syx" -t 1 >/dev/null
stop_instrument wire
check "the voice bank is 4104 bytes" test "$(stat -c %s "$work/reply.syx")" -eq 4104
check "amidi received what pelk-instrument sent" cmp -s "$work/reply.syx" "$work/wire.sent"
elapsed_ms=$((($(date +%s%N) - start) / 1000000))
echo "voice bank at wire pace: ${elapsed_ms} ms, amidi's 1 s idle timeout included"
check "no faster than a cable" test "$elapsed_ms" -ge $((1313 + 1000))

# 4. A request the rack does not know gets no answer.
start_instrument unknown --pace fast
amidi -p "$raw" -S 'F0 10 06 04 07 00 F7' -r "$work/reply.syx" -t 1 >/dev/null
stop_instrument unknown
check "an unknown request is not answered" test ! -s "$work/reply.syx"
check "but recorded" test "$(hex_of "$work/unknown.received")" = f01006040700f7
rm -rf "$work"
[ "$failures" -eq 0 ]
