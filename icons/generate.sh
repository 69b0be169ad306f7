#!/usr/bin/env bash
# Renders the committed icon images from the SVG sources beside this script. Run it after editing
# an SVG; the build only reads the results. Needs rsvg-convert, ImageMagick and python3.
set -euo pipefail
cd "$(dirname "$0")"
rsvg-convert -w 1024 -h 1024 app-icon.svg -o icon.png
rsvg-convert -w 32 -h 32 app-icon.svg -o 32x32.png
rsvg-convert -w 128 -h 128 app-icon.svg -o 128x128.png
rsvg-convert -w 256 -h 256 app-icon.svg -o 128x128@2x.png
rsvg-convert -w 64 -h 64 tray-icon.svg -o tray-icon.png
rsvg-convert -w 64 -h 64 tray-icon-recording.svg -o tray-icon-recording.png
for size in 16 24 32 48 64 256; do rsvg-convert -w $size -h $size app-icon.svg -o ico-$size.png; done
/usr/bin/convert ico-16.png ico-24.png ico-32.png ico-48.png ico-64.png ico-256.png icon.ico
rm -f ico-*.png
# ICNS: the "icns" header, then one PNG per entry under its type code.
python3 - <<'PY'
import struct, subprocess
entries = []
for code, size in ((b'ic07', 128), (b'ic08', 256), (b'ic09', 512), (b'ic10', 1024)):
    png = subprocess.run(['rsvg-convert', '-w', str(size), '-h', str(size), 'app-icon.svg'],
                         check=True, capture_output=True).stdout
    entries.append(code + struct.pack('>I', len(png) + 8) + png)
body = b''.join(entries)
open('icon.icns', 'wb').write(b'icns' + struct.pack('>I', len(body) + 8) + body)
PY
cp icon.png ../ui/public/app-icon.png
