#!/usr/bin/env bash
# Fails when clang-format, with the repository's .clang-format, would change a checked C++ file,
# and lists those files with the diff clang-format would make.
# Usage: scripts/check-format.sh [file...]   (default: the checked paths below)
#
# The tree comes under the check part by part. format_paths names the files and folders checked
# today; every tracked *.cpp and *.h file under them must be formatted. To widen the check, run
# clang-format -i on a folder's files, commit that alone, and add the folder here; once the whole
# tree is formatted, the list becomes (.) and covers every file.
set -euo pipefail
cd "$(dirname "$0")/.."

format_paths=(
  src/common
  src/extension_entry/host.h
  src/gifread/gif_entry.cpp
  src/gifread/gif_extensions.cpp
  src/gifread/gif_page.cpp
  src/gifread/gif_read_for_writer.h
  src/gifread/gif_read_internal.h
  src/gifread/gif_stream.cpp
  src/gifwrite
  tests/extension_entry
  tests/gifwrite/gif_lzw_encode_test.cpp
)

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
