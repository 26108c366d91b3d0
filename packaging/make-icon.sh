#!/usr/bin/env bash
# Redraws packaging/korvana-ruvara.ico (the Windows icon) from the same shapes as
# korvana-ruvara.svg, with ImageMagick's own drawing (no SVG renderer needed).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
convert -size 256x256 xc:none \
  -fill '#0f172a' -draw 'roundrectangle 8,8 247,247 48,48' \
  -fill '#f59e0b' -draw 'roundrectangle 40,56 87,199 10,10' \
  -fill '#3b82f6' -draw 'roundrectangle 104,56 151,159 10,10' \
  -fill '#10b981' -draw 'roundrectangle 168,56 215,127 10,10' \
  -fill '#6366f1' -draw 'roundrectangle 40,212 215,221 5,5' "$tmp/icon.png"
convert "$tmp/icon.png" -define icon:auto-resize=256,48,32,16 korvana-ruvara.ico
# The window and tray icon carried in the program's resources.
convert "$tmp/icon.png" -resize 64x64 ../src/ui/resources/korvana-ruvara.png
