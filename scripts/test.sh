#!/usr/bin/env bash
# Builds and tests every preset: x86_64, -m32 and the sanitizer build, then runs the fuzz targets
# for a bounded time, then the Windows build under wine when its toolchain is installed.
# Usage: scripts/test.sh [preset...]   (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."

jobs="$(nproc)"
presets=("$@")
if [ ${#presets[@]} -eq 0 ]; then presets=(default m32 asan fuzz windows); fi

run_preset() {
  local preset="$1"
  echo "=== preset ${preset} ==="
  cmake --preset "${preset}" >/dev/null
  cmake --build --preset "${preset}" -j "${jobs}"
  ctest --preset "${preset}" -j "${jobs}"
}

for preset in "${presets[@]}"; do
  case "${preset}" in
    fuzz) scripts/fuzz.sh ;;
    windows)
      if [ -x scripts/windows-test.sh ]; then scripts/windows-test.sh; else echo "windows: skipped"; fi ;;
    *) run_preset "${preset}" ;;
  esac
done
echo "test.sh: all presets passed"
