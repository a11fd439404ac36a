#!/usr/bin/env bash
# ./run.sh against stand-ins for the package installer, CMake and the window: the number of build
# jobs (-j N, --jobs N, PELK_JOBS, else the processors), configure's summary shown, the whole
# release build made (so that `cmake --install build/release` can follow), pelk given the other
# arguments, and a bad number or a failed configure stopping it before any build.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

tree=$work/tree
mkdir -p "$tree/scripts" "$tree/build/release/apps" "$work/bin"
cp "$source_dir/run.sh" "$tree/run.sh"
log=$work/calls
cat >"$tree/scripts/install-deps.sh" <<EOF
#!/usr/bin/env bash
echo "install-deps \$*" >>"$log"
EOF
cat >"$tree/build/release/apps/pelk" <<EOF
#!/usr/bin/env bash
[ "\${1:-}" = --probe-midi ] && exit 0
echo "pelk \$*" >>"$log"
EOF
cat >"$work/bin/cmake" <<EOF
#!/usr/bin/env bash
echo "cmake \$*" >>"$log"
if [ "\$1" = --preset ]; then
  echo "-- The CXX compiler identification is GNU"
  if [ -n "\${FAIL_CONFIGURE:-}" ]; then
    echo "-- Could NOT find Qt6 (missing: Qt6_DIR)"
    echo "CMake Error: Qt6 was not found" >&2
    exit 1
  fi
  echo "-- Pelk builds: programs pelk, pelk-cli, pelk-instrument; MIDI drivers simulated, alsa"
fi
exit 0
EOF
cat >"$work/bin/nproc" <<'EOF'
#!/usr/bin/env bash
echo 7
EOF
chmod +x "$tree/scripts/install-deps.sh" "$tree/build/release/apps/pelk" "$work/bin/cmake" "$work/bin/nproc"

# Runs ./run.sh with the arguments; its output is in $work/out, its exit code in $code.
run() {
    : >"$log"
    code=0
    env PATH="$work/bin:$PATH" DISPLAY=:99 "$@" >"$work/out" 2>&1 || code=$?
}

# case: what PELK_JOBS holds ("" for unset), the arguments, the jobs the build must run, pelk's arguments.
check_jobs() {
    local environment=$1 jobs=$3 pelk_args=$4
    local -a arguments
    read -r -a arguments <<<"$2"
    if [ -n "$environment" ]; then
        run env PELK_JOBS="$environment" "$tree/run.sh" "${arguments[@]}"
    else
        run env -u PELK_JOBS "$tree/run.sh" "${arguments[@]}"
    fi
    local what="PELK_JOBS='$environment' run.sh $2"
    [ "$code" -eq 0 ] || { fail "$what ended with $code: $(cat "$work/out")"; return; }
    grep -qx "cmake --build --preset release -j $jobs" "$log" ||
        fail "$what: the build did not run $jobs jobs over the whole tree: $(grep -- --build "$log")"
    grep -qx "pelk $pelk_args" "$log" || fail "$what: pelk got \"$(sed -n 's/^pelk //p' "$log")\", not \"$pelk_args\""
    grep -qx "Pelk builds: programs pelk, pelk-cli, pelk-instrument; MIDI drivers simulated, alsa" "$work/out" ||
        fail "$what: configure's summary is not shown: $(cat "$work/out")"
    grep -q "CXX compiler identification" "$work/out" && fail "$what: the rest of configure's output is shown"
    grep -qx "install-deps run" "$log" || fail "$what: the run profile was not installed"
}

check_jobs "" "" 7 ""
check_jobs "" "-j 3 dump.syx" 3 "dump.syx"
check_jobs "" "-j5" 5 ""
check_jobs "" "--jobs 2 --demo" 2 "--demo"
check_jobs "" "--jobs=4 a.syx b.syx" 4 "a.syx b.syx"
check_jobs 6 "" 6 ""
check_jobs 6 "-j 2 --send x.syx" 2 "--send x.syx"

for bad in "-j 0" "-j x" "--jobs=-3" "-j"; do
    read -r -a arguments <<<"$bad"
    run "$tree/run.sh" "${arguments[@]}"
    [ "$code" -eq 2 ] || fail "run.sh $bad ended with $code, not 2"
    grep -q "run.sh: " "$work/out" || fail "run.sh $bad said nothing of the number"
    grep -q "^cmake" "$log" && fail "run.sh $bad built"
done
run env PELK_JOBS=many "$tree/run.sh"
[ "$code" -eq 2 ] || fail "PELK_JOBS=many ended with $code, not 2"

run env FAIL_CONFIGURE=1 "$tree/run.sh"
[ "$code" -ne 0 ] || fail "a failed configure ended with 0"
grep -q "CMake Error: Qt6 was not found" "$work/out" || fail "a failed configure's error is not shown: $(cat "$work/out")"
grep -q "Could NOT find Qt6" "$work/out" || fail "a failed configure's findings are not shown: $(cat "$work/out")"
grep -q -- "--build" "$log" && fail "a failed configure was followed by a build"

if [ "$failures" -ne 0 ]; then
    echo "$failures run.sh checks failed" >&2
    exit 1
fi
echo "run.sh: every check passed"
