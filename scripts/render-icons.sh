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
