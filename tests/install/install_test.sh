#!/usr/bin/env bash
# Installs the build to a fresh prefix and uses it as another project would.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR WORK_DIR CXX_COMPILER
set -euo pipefail
build="$1" src="$2" work="$3" cxx="$4"
rm -rf "$work"
mkdir -p "$work"
prefix="$work/prefix"

fail() { echo "install test: $*" >&2; exit 1; }

echo "== cmake --install"
cmake --install "$build" --prefix "$prefix" >"$work/install.log"
for f in lib/libvornlzw.so.1.0.0 lib/libvornlzw.so.1 lib/libvornlzw.so \
         lib/libvornhost.so.1.0.0 lib/libvornhost.so.1 lib/libvornhost.so \
         lib/libvornhost-vbx.so.1.0.0 lib/libvornhost-ocx.so.1.0.0 \
         include/vornlzw/vornlzw.h include/vornlzw/host_services.h include/vornhost/control.h \
         include/vornhost/services.h bin/vornimg share/man/man1/vornimg.1 \
         lib/cmake/vornlzw/vornlzwConfig.cmake lib/cmake/vornlzw/vornlzwConfigVersion.cmake \
         lib/pkgconfig/vornlzw.pc; do
  [ -e "$prefix/$f" ] || fail "$f was not installed"
done
for lib in vornlzw vornhost vornhost-vbx vornhost-ocx; do
  readelf -d "$prefix/lib/lib$lib.so.1.0.0" | grep -q "Library soname: \[lib$lib.so.1\]" || fail "lib$lib has no SONAME lib$lib.so.1"
done
[ ! -e "$prefix/lib/libvornhost-incomplete.so" ] || fail "the test-only host module was installed"

echo "== the installed vornimg finds its extension in the library folder"
"$prefix/bin/vornimg" --version
"$src/tools/vornimg/make_sample.sh" "$work/sample.ppm"
"$prefix/bin/vornimg" convert "$work/sample.ppm" "$work/sample.gif"
"$prefix/bin/vornimg" convert "$work/sample.gif" "$work/reference.ppm"
cmp "$work/sample.ppm" "$work/reference.ppm" || fail "the installed vornimg does not round-trip the sample"

echo "== the example host, with find_package(vornlzw)"
cmake -S "$src/examples/gif_host" -B "$work/example" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_CXX_COMPILER="$cxx" >"$work/example-configure.log"
cmake --build "$work/example" >"$work/example-build.log"
"$work/example/gif_host" "$work/sample.gif" "$work/example.ppm"
cmp "$work/example.ppm" "$work/reference.ppm" || fail "the example decodes the GIF differently"

echo "== the example host, with pkg-config"
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
extension="$(pkg-config --variable=extension vornlzw)"
[ -e "$extension" ] || fail "pkg-config names an extension that is not there: $extension"
# shellcheck disable=SC2046  # the flags are words
"$cxx" -std=c++17 "$src/examples/gif_host/gif_host.cpp" -o "$work/gif_host_pc" $(pkg-config --cflags --libs vornlzw) \
       -ldl "-DGIF_HOST_EXTENSION=\"$extension\"" -Wl,-rpath,"$prefix/lib"
"$work/gif_host_pc" "$work/sample.gif" "$work/example-pc.ppm"
cmp "$work/example-pc.ppm" "$work/reference.ppm" || fail "the pkg-config build decodes the GIF differently"

echo "== the manual page"
grep -q '^\.TH VORNIMG 1' "$prefix/share/man/man1/vornimg.1" || fail "vornimg.1 is not a manual page"
if command -v man >/dev/null; then
  MANWIDTH=100 man -l "$prefix/share/man/man1/vornimg.1" 2>&1 | grep -q -- "--coalesce" || fail "vornimg.1 does not render"
fi

echo "== cpack -G DEB"
cpack -G DEB -B "$work/deb" --config "$build/CPackConfig.cmake" >"$work/cpack.log"
deb="$(ls "$work"/deb/*.deb)"
echo "$deb:"
dpkg-deb -c "$deb" | tee "$work/deb-files.txt"
for f in ./usr/bin/vornimg ./usr/lib/libvornlzw.so.1.0.0 ./usr/lib/libvornhost.so.1 ./usr/include/vornlzw/vornlzw.h \
         ./usr/include/vornhost/control.h ./usr/lib/cmake/vornlzw/vornlzwConfig.cmake ./usr/lib/pkgconfig/vornlzw.pc \
         ./usr/share/man/man1/vornimg.1; do
  grep -q " $f\( \|$\)" "$work/deb-files.txt" || fail "the package lacks $f"
done
dpkg-deb -f "$deb" Package Version Depends
echo "install test: passed"
