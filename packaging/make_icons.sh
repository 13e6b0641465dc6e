#!/usr/bin/env bash
# Renders the icon's PNGs (packaging/icons/trelvo-SIZE.png, the sizes the
# icon theme and the window use) from packaging/icons/trelvo.svg, except the
# 16 px one: scaled down, the SVG's three lines, the hop and the check mark
# blur into each other, so that size is drawn pixel by pixel with simpler
# shapes (two bars less detail, a square hop, a check of single pixels). Run
# it after changing the SVG and commit the PNGs: the build uses them as they
# are, so it needs no SVG renderer.
set -euo pipefail
cd "$(dirname "$0")"
../build.sh install librsvg2-bin imagemagick
cd icons
for size in 22 24 32 48 64 128 256; do
  rsvg-convert --width "$size" --height "$size" trelvo.svg --output "trelvo-$size.png"
done
# 16 px: the tile; the list's lines on whole pixels; the hop from the first
# line over and down into the badge; the badge with a check of single pixels.
check=()
for point in 14,10 13,10 13,11 12,11 12,12 11,12 11,13 10,12 10,13 9,11 9,12; do check+=(-draw "point $point"); done
convert -size 16x16 xc:none \
  -fill '#2a72bf' -stroke '#123a6b' -strokewidth 1 -draw 'roundrectangle 0.5,0.5 15.5,15.5 3,3' \
  +antialias -stroke none -fill white -draw 'rectangle 3,3 7,4' \
  -fill '#d0e0f2' -draw 'rectangle 3,7 5,8' -draw 'rectangle 3,11 5,12' \
  -fill white -draw 'rectangle 9,3 12,4' -draw 'rectangle 11,5 12,6' \
  -antialias -fill '#2fa84f' -stroke '#1d7a36' -strokewidth 1 -draw 'circle 11.5,11.5 11.5,15' \
  +antialias -stroke none -fill white "${check[@]}" \
  -strip -define png:exclude-chunks=date,time "PNG32:trelvo-16.png"
echo "rendered: $(ls trelvo-*.png | tr '\n' ' ')"
