#!/usr/bin/env bash
# Draws the application icon images with ImageMagick: a rounded blue tile with a white USB drive
# and a downward arrow. Run again after changing the drawing; the images are committed.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

convert -size 1024x1024 xc:none \
  -fill '#1f5fbf' -draw 'roundrectangle 48,48 975,975 200,200' \
  -fill '#3d86e6' -draw 'roundrectangle 48,48 975,560 200,200' \
  -fill '#1f5fbf' -draw 'rectangle 48,420 975,560' \
  -fill white -draw 'roundrectangle 332,420 692,860 56,56' \
  -fill white -draw 'rectangle 402,230 622,440' \
  -fill '#1f5fbf' -draw 'rectangle 448,290 486,340' -draw 'rectangle 538,290 576,340' \
  -fill '#1f5fbf' -draw 'polygon 512,800 412,660 472,660 472,500 552,500 552,660 612,660' \
  "PNG32:$tmp/master.png"

for size in 16 24 32 48 64 256; do
  convert "$tmp/master.png" -filter Lanczos -resize ${size}x${size} -strip \
    -define png:color-type=6 -define png:bit-depth=8 "PNG32:icon-$size.png"
done
cp icon-32.png 32x32.png
convert "$tmp/master.png" -filter Lanczos -resize 128x128 -strip "PNG32:128x128.png"
convert "$tmp/master.png" -filter Lanczos -resize 256x256 -strip "PNG32:128x128@2x.png"

# The icon file and the Apple icon container hold the PNG images unchanged: every image of the
# icon group is a PNG with 8-bit RGBA colour (a 256-pixel image is listed as 0 x 0).
python3 - <<'PY'
import struct
sizes = [16, 24, 32, 48, 64, 256]
pngs = [open(f"icon-{s}.png", "rb").read() for s in sizes]
head = struct.pack("<HHH", 0, 1, len(pngs))
offset = len(head) + 16 * len(pngs)
entries = b""
for size, png in zip(sizes, pngs):
    edge = 0 if size >= 256 else size
    entries += struct.pack("<BBBBHHII", edge, edge, 0, 0, 1, 32, len(png), offset)
    offset += len(png)
open("icon.ico", "wb").write(head + entries + b"".join(pngs))

chunks = [(b"icp4", "icon-16.png"), (b"icp5", "icon-32.png"), (b"icp6", "icon-64.png"),
          (b"ic07", "128x128.png"), (b"ic08", "icon-256.png")]
body = b""
for kind, name in chunks:
    data = open(name, "rb").read()
    body += kind + struct.pack(">I", len(data) + 8) + data
open("icon.icns", "wb").write(b"icns" + struct.pack(">I", len(body) + 8) + body)
PY
