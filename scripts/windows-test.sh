#!/usr/bin/env bash
# Builds the 32-bit Windows preset with mingw-w64, checks the export and import tables of
# VORNLZW.DLL, and runs the test suites under wine in a fresh 32-bit prefix.
# Skips (exit 0) when the cross compiler or wine is not installed.
# VORN_CORPUS_DIGEST names the Linux build's corpus digest (default: build/default's, if any).
# WINDOWS_JOBS sets the parallelism of build and tests (default: nproc).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"

for tool in i686-w64-mingw32-g++-posix wine wineserver wineboot; do
  if ! command -v "${tool}" >/dev/null 2>&1; then
    echo "windows: skipped (${tool} not installed; see scripts/setup.sh)"
    exit 0
  fi
done

jobs="${WINDOWS_JOBS:-$(nproc)}"

export WINEPREFIX="${root}/build/windows-wine"
export WINEARCH=win32
# Keep err+module: without it a DLL that cannot be found fails silently.
export WINEDEBUG=-all,err+module
# No .NET or HTML engine installers at prefix creation.
export WINEDLLOVERRIDES="mscoree,mshtml="

# A fresh prefix each run: stop a server left over from an earlier run first.
if [ -d "${WINEPREFIX}" ]; then
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "${WINEPREFIX}"
fi
mkdir -p "${WINEPREFIX}"

# Start the server persistent and detached from our output: wine's helpers inherit stdout and
# stderr, and a pipe held open by them would stall every test run until the server idles out.
stop_wine() { wineserver -k >/dev/null 2>&1 || true; }
trap stop_wine EXIT
wineserver -p </dev/null >/dev/null 2>&1
echo "=== windows: creating wine prefix ==="
# wineboot also starts wine's helper processes (services, explorer) with their output detached.
# Started later by the first test program instead, they would hold ctest's pipe open and its
# test discovery would wait for its timeout.
if ! wineboot -i </dev/null >/dev/null 2>&1 || [ ! -d "${WINEPREFIX}/drive_c/windows" ]; then
  echo "windows: wineboot could not create the prefix (is wine32:i386 installed?)" >&2
  exit 1
fi

# The corpus digest of the Linux build (written by its ctest run, scripts/test.sh runs that
# preset first): the Windows tests compare their own with it, and skip when there is none.
if [ -z "${VORN_CORPUS_DIGEST:-}" ] && [ -f build/default/tests/windows/corpus-digest.txt ]; then
  export VORN_CORPUS_DIGEST="${root}/build/default/tests/windows/corpus-digest.txt"
fi
echo "windows: Linux corpus digest: ${VORN_CORPUS_DIGEST:-none (run the default preset first)}"

echo "=== preset windows ==="
cmake --preset windows >/dev/null
cmake --build --preset windows -j "${jobs}"
scripts/check-exports.sh build/windows/bin/VORNLZW.DLL
ctest --preset windows -j "${jobs}"
echo "windows: passed"
