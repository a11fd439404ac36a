#!/usr/bin/env bash
# Runs every libFuzzer target in a build folder for a bounded number of inputs.
set -euo pipefail
build=${1:-build/fuzz}
runs=${FUZZ_RUNS:-20000}
sources=$(cd "$(dirname "$0")/../tests/fuzz" && pwd)
found=0
for target in "$build"/tests/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  found=1
  name=$(basename "$target")
  corpus=$(mktemp -d)
  # Seeds in tests/fuzz/corpus/<target>/ and a dictionary tests/fuzz/<target>.dict, when present.
  [ -d "$sources/corpus/$name" ] && cp "$sources/corpus/$name"/* "$corpus"/
  # The description loader starts from the built-in descriptions, which are larger than a message.
  max_len=4096
  if [ "$name" = fuzz_instrument_descriptions ]; then
    cp "$sources/../../data/instruments"/*.toml "$corpus"/
    max_len=16384
  fi
  dict=()
  [ -f "$sources/$name.dict" ] && dict=(-dict="$sources/$name.dict")
  echo "fuzzing $name for $runs inputs"
  "$target" -runs="$runs" -max_len="$max_len" "${dict[@]}" "$corpus" >"$corpus.log" 2>&1 || { cat "$corpus.log"; exit 1; }
  rm -rf "$corpus" "$corpus.log"
done
[ $found = 1 ] || echo "no fuzz targets built"
