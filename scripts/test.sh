#!/usr/bin/env bash
# Checks the formatting of the C++ files (scripts/check-format.sh), then builds and tests every
# preset: x86_64, -m32 and the sanitizer build, then runs the fuzz targets for a bounded time, then
# the Windows build under wine when its toolchain is installed.
# Usage: scripts/test.sh [preset...]   (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."

jobs="$(nproc)"
presets=("$@")
if [ ${#presets[@]} -eq 0 ]; then presets=(default m32 asan fuzz windows); fi

summary="$(mktemp)"
trap 'rm -f "${summary}"' EXIT

# Runs ctest with its arguments, echoing its output and keeping its closing counts.
run_ctest() {
  local log
  log="$(mktemp)"
  local status=0
  ctest "$@" 2>&1 | tee "${log}" || status=1
  [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
  grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "${log}" >>"${summary}" || true
  rm -f "${log}"
  return "${status}"
}

run_preset() {
  local preset="$1"
  echo "=== preset ${preset} ==="
  cmake --preset "${preset}" >/dev/null || return 1
  cmake --build --preset "${preset}" -j "${jobs}" || return 1
  run_ctest --preset "${preset}" -j "${jobs}"
}

# Runs a script, echoing its output and keeping the closing counts of the ctest runs inside it.
run_script() {
  local log
  log="$(mktemp)"
  local status=0
  "$@" 2>&1 | tee "${log}" || status=1
  grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "${log}" >>"${summary}" || true
  rm -f "${log}"
  return "${status}"
}

# Every preset runs even when an earlier one failed; the exit status tells whether all passed.
failed_presets=()
scripts/check-format.sh || failed_presets+=(format)
for preset in "${presets[@]}"; do
  case "${preset}" in
    fuzz) run_script scripts/fuzz.sh || failed_presets+=("${preset}") ;;
    windows)
      if [ -x scripts/windows-test.sh ]; then
        run_script scripts/windows-test.sh || failed_presets+=("${preset}")
      else
        echo "windows: skipped"
      fi ;;
    *) run_preset "${preset}" || failed_presets+=("${preset}") ;;
  esac
done
# One closing line over every ctest run: "tests: N passed, N failed".
awk '{ for (i = 1; i <= NF; i++) if ($i == "out" && $(i+1) == "of") { total += $(i+2) }
       for (i = 1; i <= NF; i++) if ($i == "tests" && $(i+1) == "failed") { failed += $(i-1) } }
     END { printf "tests: %d passed, %d failed\n", total - failed, failed }' "${summary}"
if [ ${#failed_presets[@]} -ne 0 ]; then
  echo "test.sh: failed presets: ${failed_presets[*]}" >&2
  exit 1
fi
