#!/bin/sh
# Writes a 96 x 64 binary PPM with 125 colours (stripes over a checker), using python3 only.
set -eu
out="${1:-sample.ppm}"
python3 - "$out" <<'PY'
import sys
w, h = 96, 64
rows = bytearray()
for y in range(h):
    for x in range(w):
        band = (x // 16) % 6
        shade = (y // 8) % 8
        r = (40 * band) % 256
        g = 32 * shade
        b = 255 - 30 * band if (x // 8 + y // 8) % 2 else 60
        rows += bytes((r, g, b))
with open(sys.argv[1], "wb") as f:
    f.write(b"P6\n%d %d\n255\n" % (w, h))
    f.write(rows)
PY
