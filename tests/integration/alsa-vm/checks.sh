# Sourced by the scripts that run inside the virtual machine: their checks and count of failures,
# and the wait for a pelk-instrument started in the background. Each script sets work (its
# scratch folder) before it starts an instrument.

failures=0

check() {
    local what=$1
    shift
    if "$@"; then
        echo "ok: $what"
    else
        echo "FAILED: $what"
        failures=$((failures + 1))
    fi
}

# Waits up to seconds for the ready line of the pelk-instrument running as instrument_pid with its
# output in $work/NAME.out and $work/NAME.err; says why when it does not come.
await_instrument() {
    local name=$1 seconds=$2
    for _ in $(seq $((seconds * 10))); do
        grep -q '^ready ' "$work/$name.out" 2>/dev/null && return 0
        kill -0 "$instrument_pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "pelk-instrument did not start:"
    kill -0 "$instrument_pid" 2>/dev/null && echo "(still running after $seconds s)"
    cat "$work/$name.out" "$work/$name.err"
    return 1
}
