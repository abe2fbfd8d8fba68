#!/usr/bin/env bash
# Checks the export and import tables of the Windows build.
#   VORNLZW.DLL must export exactly the names and ordinals below, undecorated, with no forwarders
#   and no other ordinal in use; VORNLZW.DLL and the host modules beside it may import only
#   system DLLs.
# Usage: scripts/check-exports.sh [VORNLZW.DLL]   (default: build/windows/bin/VORNLZW.DLL)
set -euo pipefail
cd "$(dirname "$0")/.."

dll="${1:-build/windows/bin/VORNLZW.DLL}"
if [ ! -f "${dll}" ]; then
  echo "check-exports: ${dll} not found" >&2
  exit 1
fi

if command -v i686-w64-mingw32-objdump >/dev/null 2>&1; then
  objdump_bin=i686-w64-mingw32-objdump
elif command -v objdump >/dev/null 2>&1; then
  objdump_bin=objdump
else
  echo "check-exports: no objdump found" >&2
  exit 1
fi

expected="$(cat <<'EOF'
1 VornExtEntryProc
2 VornExtInfoGet
3 VornExtInfoSet
100 GIF_read
101 GIF_header_read
102 GIF_detect
103 GIF_page_count
104 GIF_write
105 TIF_Proc_LZW_Comp
EOF
)"
# System DLLs an import may name (compared case-insensitively).
system_dlls="kernel32.dll msvcrt.dll"

status=0
fail() { echo "check-exports: $*" >&2; status=1; }

dump="$("${objdump_bin}" -p "${dll}")"

# Ordinal base: the name pointer table prints ordinal minus base.
base="$(awk '/^Ordinal Base/ { print $3; exit }' <<<"${dump}")"
if [ -z "${base}" ]; then
  fail "${dll} has no export table"
  base=1
fi

# Every address table entry in use, by real ordinal: "[   0] +base[   1] 14b0 Export RVA".
used="$(awk '/\+base\[/ {
    line = $0
    sub(/.*\+base\[ */, "", line); ord = line; sub(/\].*/, "", ord)
    kind = (line ~ /Forwarder RVA/) ? "forwarder" : "export"
    print ord, kind
  }' <<<"${dump}" | sort -n)"
# Named entries, from the [Ordinal/Name Pointer] table: "[  99] GIF_read".
named="$(awk -v base="${base}" '
    /^\[Ordinal\/Name Pointer\] Table/ { in_names = 1; next }
    in_names && /^[[:space:]]*$/ { in_names = 0 }
    in_names && /^[[:space:]]*\[ *[0-9]+\]/ {
      line = $0; sub(/^[[:space:]]*\[ */, "", line)
      idx = line; sub(/\].*/, "", idx)
      name = line; sub(/^[0-9]+\] /, "", name)
      print idx + base, name
    }' <<<"${dump}" | sort -n)"

if [ "${named}" != "${expected}" ]; then
  fail "named exports of ${dll} differ from the table (< expected, > found):"
  diff <(echo "${expected}") <(echo "${named}") >&2 || true
fi
expected_ordinals="$(awk '{ print $1, "export" }' <<<"${expected}")"
if [ "${used}" != "${expected_ordinals}" ]; then
  fail "ordinals in use in ${dll} differ (< expected, > found):"
  diff <(echo "${expected_ordinals}") <(echo "${used}") >&2 || true
fi
if grep -q '@' <<<"${named}"; then fail "decorated export names in ${dll}"; fi

# Imports of the extension and of the host modules built beside it.
dir="$(dirname "${dll}")"
for module in "${dll}" "${dir}"/VORNHOST*; do
  [ -f "${module}" ] || continue
  imports="$("${objdump_bin}" -p "${module}" | awk '/DLL Name:/ { print $3 }')"
  echo "check-exports: $(basename "${module}") imports: $(echo ${imports})"
  for imp in ${imports}; do
    lower="$(tr '[:upper:]' '[:lower:]' <<<"${imp}")"
    case " ${system_dlls} " in
      *" ${lower} "*) ;;
      *) fail "$(basename "${module}") imports non-system DLL ${imp}" ;;
    esac
  done
done

if [ "${status}" -eq 0 ]; then
  echo "check-exports: $(basename "${dll}") exports the 9 names at ordinals 1-3 and 100-105"
fi
exit "${status}"
