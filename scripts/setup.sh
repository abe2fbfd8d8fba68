#!/usr/bin/env bash
# Installs everything the build, the tests, the fuzzers and the benchmarks need on a fresh
# Debian 12 machine. Run as root (or with sudo available).
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

packages=(
  build-essential cmake ninja-build pkg-config git
  googletest libgtest-dev libbenchmark-dev
  g++-multilib
  clang clang-format libclang-rt-14-dev libfuzzer-14-dev
  libgif-dev libtiff-dev libtiff-tools libpng-dev libstb-dev
  imagemagick gifsicle python3 python3-pil
  g++-mingw-w64-i686-posix binutils-mingw-w64-i686
)
wine_packages=(wine wine32:i386)

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
  "${packages[@]}" "${wine_packages[@]}"
echo "setup: done"
