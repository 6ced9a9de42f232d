#!/usr/bin/env bash
# Redraws the packaging icons under icons/ from the logo's geometry (interface/logo.svg):
# a rounded dark square, a violet chevron and a green crossbar. Run by hand when the
# logo changes; the build only uses the committed files. Needs ImageMagick and python3.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Drawn at 1024 px (the 96-unit view box scaled by 1024/96), then reduced.
/usr/bin/convert -size 1024x1024 xc:none \
  -fill '#13141a' -draw "roundrectangle 0,0 1023,1023 213,213" \
  -fill none -stroke '#5b3fbf' -strokewidth 117 -draw "stroke-linecap round stroke-linejoin round polyline 235,832 512,235 789,832" \
  -stroke '#0e8a66' -strokewidth 96 -draw "stroke-linecap round line 352,619 672,619" \
  PNG32:"$work/1024.png"

for size in 32 128 256 512; do
  /usr/bin/convert "$work/1024.png" -resize ${size}x${size} PNG32:"$work/$size.png"
done
cp "$work/32.png" icons/32x32.png
cp "$work/128.png" icons/128x128.png
cp "$work/256.png" icons/128x128@2x.png

# An .icns file is a header ("icns", total length) followed by typed PNG entries.
python3 - "$work" icons/icon.icns <<'PY'
import struct, sys
work, out = sys.argv[1], sys.argv[2]
entries = [(b"ic07", "128"), (b"ic08", "256"), (b"ic09", "512"), (b"ic10", "1024")]
body = b""
for kind, size in entries:
    data = open(f"{work}/{size}.png", "rb").read()
    body += kind + struct.pack(">I", len(data) + 8) + data
open(out, "wb").write(b"icns" + struct.pack(">I", len(body) + 8) + body)
PY
