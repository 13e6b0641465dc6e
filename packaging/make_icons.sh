#!/usr/bin/env bash
# Renders the icon's PNGs (packaging/icons/trelvo-SIZE.png, the sizes the
# icon theme and the window use) from packaging/icons/trelvo.svg. Run it after
# changing the SVG and commit the PNGs: the build uses them as they are, so it
# needs no SVG renderer.
set -euo pipefail
cd "$(dirname "$0")"
../build.sh install librsvg2-bin
cd icons
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert --width "$size" --height "$size" trelvo.svg --output "trelvo-$size.png"
done
echo "rendered: $(ls trelvo-*.png | tr '\n' ' ')"
