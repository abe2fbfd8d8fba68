#!/usr/bin/env bash
# The README's demo: builds the default preset, makes a sample picture, converts it to GIF and
# to an LZW TIFF through the extension, reads both back, and prints what the GIF holds.
# Usage: tools/vornimg/demo.sh [work folder]   (default: build/demo)
# VORN_DEMO_BUILD names another build folder than the default preset's build/default.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="${1:-$root/build/demo}"
mkdir -p "$work"

build="${VORN_DEMO_BUILD:-$root/build/default}"
(cd "$root" && cmake --preset default -B "$build" >/dev/null)
cmake --build "$build" -j "$(nproc)" --target vornimg >/dev/null
vornimg="$build/bin/vornimg"

"$root/tools/vornimg/make_sample.sh" "$work/sample.ppm"
"$vornimg" convert "$work/sample.ppm" "$work/sample.gif"
"$vornimg" convert "$work/sample.gif" "$work/back.png"
"$vornimg" convert "$work/sample.ppm" "$work/sample.tif" --predictor
"$vornimg" convert "$work/sample.tif" "$work/back.ppm"
cmp -s "$work/sample.ppm" "$work/back.ppm" && echo "demo: the TIFF round trip is exact"
"$vornimg" info "$work/sample.gif"
echo "demo: files in $work"
