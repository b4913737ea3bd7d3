#!/usr/bin/env bash
# Draws the application icon (a blue hexagon bearing a white monitor with a line chart) at
# 256 px with ImageMagick and scales it to the six window-icon sizes. The PNGs are committed;
# run this again only to change the design.
set -euo pipefail
cd "$(dirname "$0")"

convert -size 256x256 xc:none \
  -fill '#1f6fd1' -stroke '#155bb0' -strokewidth 4 \
  -draw 'polygon 128,6 233,67 233,189 128,250 23,189 23,67' \
  -fill none -stroke white -strokewidth 12 \
  -draw 'roundrectangle 62,70 194,160 10,10' \
  -fill white -stroke none \
  -draw 'rectangle 116,160 140,186' \
  -draw 'roundrectangle 88,182 168,196 6,6' \
  -fill none -stroke white -strokewidth 9 -draw 'stroke-linejoin round stroke-linecap round polyline 84,140 108,114 128,128 152,96 174,108' \
  -fill white -stroke none -draw 'circle 152,96 152,103' \
  PNG32:icon-256.png

for size in 128 64 48 32 16; do
  convert icon-256.png -filter Lanczos -resize "${size}x${size}" PNG32:"icon-${size}.png"
done
