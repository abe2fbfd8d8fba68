#!/usr/bin/env bash
# Checks the dynamic symbol tables: the extension exports exactly its nine entry points, and the
# reference host exports all 46 services.
set -euo pipefail
ext="$1"; host="$2"

expected_ext="GIF_detect GIF_header_read GIF_page_count GIF_read GIF_write TIF_Proc_LZW_Comp VornExtEntryProc VornExtInfoGet VornExtInfoSet"
actual_ext="$(nm -D --defined-only "${ext}" | awk '$2 ~ /^[TtDdBbRrVvWwi]$/ {print $3}' | sed 's/@.*//' | sort | tr '\n' ' ' | sed 's/ $//')"
if [ "${actual_ext}" != "${expected_ext}" ]; then
  echo "extension exports differ:"; echo "  expected: ${expected_ext}"; echo "  actual:   ${actual_ext}"
  exit 1
fi

services="Hst_IO_read Hst_IO_write Hst_IO_seek Hst_IO_tell Hst_IO_byte_read Hst_IO_byte_write
Hst_IO_byte_order_set Hst_IO_word_read Hst_IO_word_write Hst_IO_tag_set_exists Hst_IO_tag_get_exists
Hst_IO_tag_set Hst_IO_tag_byte_set Hst_IO_tag_word_set Hst_IO_tag_dword_set Hst_IO_tag_get
Hst_IO_tag_byte_get Hst_IO_tag_word_get Hst_IO_tag_dword_get Hst_IO_DIB_create Hst_IO_DIB_get
Hst_IO_raster_set Hst_IO_raster_get Hst_IO_attribute_set Hst_IO_attribute_get
Hst_AF_mem_unique_tag_get Hst_AF_mem_alloc Hst_AF_mem_realloc Hst_AF_mem_free Hst_AF_mem_free_all
Hst_AF_error_set Hst_AF_error_check Hst_DIB_init Hst_IO_inst_lookup Hst_IO_open Hst_IO_close
Hst_TIF_tag_val_return Hst_TIF_tag_data_get Hst_ii_word_swap Hst_mm_word_swap Hst_ii_dword_swap
Hst_mm_dword_swap Hst_DIB_bytes_per_raster_get Hst_IO_alpha_raster_set Hst_IO_byte_order_get
VR_color_space_level_get"
host_syms="$(nm -D --defined-only "${host}" | awk '{print $3}')"
missing=0
for s in ${services}; do
  if ! grep -qx "${s}" <<<"${host_syms}"; then echo "host does not export ${s}"; missing=1; fi
done
[ "${missing}" -eq 0 ] || exit 1
echo "exports: extension 9 names, host 46 services"
