#!/usr/bin/env bash
# Renders Pelk's icon (data/icons/org.pelk.Pelk.svg) at the sizes the desktop's icon theme and
# the window use, into data/icons/hicolor/; run it again after changing the drawing, or give a
# folder to render into elsewhere (the install test compares the two).
set -euo pipefail
cd "$(dirname "$0")/.."
source=data/icons/org.pelk.Pelk.svg
out=${1:-data/icons/hicolor}
for size in 16 32 48 64 128 256; do
  mkdir -p "$out/${size}x${size}/apps"
  rsvg-convert --width "$size" --height "$size" "$source" --output "$out/${size}x${size}/apps/org.pelk.Pelk.png"
done

# The Windows programs' icon: the same pictures in one .ico, each entry a PNG (16 to 256 pixels).
le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))"; }
le32() { le16 $(($1 & 65535)); le16 $((($1 >> 16) & 65535)); }
write_ico() {
  local folder=$1 sizes=(16 32 48 64 128 256) offset size bytes
  le16 0; le16 1; le16 ${#sizes[@]}
  offset=$((6 + 16 * ${#sizes[@]}))
  for size in "${sizes[@]}"; do
    bytes=$(stat -c %s "$folder/${size}x${size}/apps/org.pelk.Pelk.png")
    printf "\\x$(printf %02x $((size & 255)))\\x$(printf %02x $((size & 255)))\\x00\\x00"
    le16 1; le16 32; le32 "$bytes"; le32 "$offset"
    offset=$((offset + bytes))
  done
  for size in "${sizes[@]}"; do cat "$folder/${size}x${size}/apps/org.pelk.Pelk.png"; done
}
if [ $# -eq 0 ]; then
  write_ico "$out" >data/icons/org.pelk.Pelk.ico
fi
