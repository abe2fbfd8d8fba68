#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for a bounded time from its seed corpus; the crashers
# that were ever found (fuzz/<target>/crashers/) are replayed first as regression cases.
# FUZZ_SECONDS sets the time per target (default 60).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-60}"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

status=0
for dir in fuzz/*/; do
  target="$(basename "${dir}")"
  bin="build/fuzz/bin/fuzz_${target}"
  [ -x "${bin}" ] || continue
  work="build/fuzz/corpus/${target}"
  mkdir -p "${work}"
  seeds=()
  [ -d "${dir}seeds" ] && seeds+=("${dir}seeds")
  if [ -d "${dir}crashers" ] && [ -n "$(ls -A "${dir}crashers")" ]; then
    echo "=== fuzz ${target}: replaying crashers ==="
    "${bin}" -runs=0 "${dir}crashers"/* || status=1
  fi
  echo "=== fuzz ${target}: ${seconds} s ==="
  "${bin}" -max_total_time="${seconds}" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="build/fuzz/" "${work}" "${seeds[@]}" 2>"build/fuzz/${target}.log" \
    || { status=1; tail -50 "build/fuzz/${target}.log"; }
  tail -1 "build/fuzz/${target}.log"
done
exit "${status}"
