#!/usr/bin/env bash
# Fails when clang-format, with the repository's .clang-format, would change a checked C++ file,
# and lists those files with the diff clang-format would make.
# Usage: scripts/check-format.sh [file...]   (default: every tracked C++ file)
#
# Every tracked *.cpp and *.h file of the tree is checked; a file that must keep a layout of its
# own (an include order a system header needs) marks it with clang-format off / on.
set -euo pipefail
cd "$(dirname "$0")/.."

format_paths=(.)

if ! command -v clang-format >/dev/null 2>&1; then
  echo "format: clang-format not installed (see scripts/setup.sh)" >&2
  exit 1
fi

if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files -- "${format_paths[@]}" | grep -E '\.(cpp|h)$')
fi

status=0
for f in "${files[@]}"; do
  if ! clang-format --style=file --dry-run --Werror "${f}" >/dev/null 2>&1; then
    echo "format: ${f} is not formatted; clang-format -i ${f} would change:" >&2
    clang-format --style=file "${f}" | diff -u "${f}" - | tail -n +3 >&2 || true
    status=1
  fi
done
if [ "${status}" -eq 0 ]; then
  echo "format: ${#files[@]} files formatted ($(clang-format --version | grep -o 'version [0-9.]*'))"
fi
exit "${status}"
