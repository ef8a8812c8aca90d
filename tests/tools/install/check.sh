#!/usr/bin/env bash
# Installs a build tree into a fresh prefix, as `make install PREFIX=...`
# does, then builds and runs a small program against the installed tree,
# once through find_package(qbgraphics) and once through pkg-config.
# Usage: check.sh BUILD_DIR SCRATCH_DIR
set -euo pipefail
build=$(realpath "$1")
scratch=$(realpath -m "$2")
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$scratch"
mkdir -p "$scratch"
prefix="$scratch/prefix"

cmake --install "$build" --prefix "$prefix" > "$scratch/install.log"
for f in bin/qbgfx lib/libqbgraphics.a include/qbgraphics/platform/vcl/PngImage.h \
         lib/cmake/qbgraphics/qbgraphicsConfig.cmake lib/pkgconfig/qbgraphics.pc; do
  [ -e "$prefix/$f" ] || { echo "install: $f is missing"; exit 1; }
done
"$prefix/bin/qbgfx" --version

# The CMake package.
cmake -S "$here" -B "$scratch/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Debug > "$scratch/cmake.log"
cmake --build "$scratch/cmake-build" > "$scratch/cmake-build.log"
"$scratch/cmake-build/consumer"

# The pkg-config file.
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
c++ $(pkg-config --cflags qbgraphics) "$here/consumer.cpp" -o "$scratch/consumer-pc" $(pkg-config --libs qbgraphics)
"$scratch/consumer-pc"
echo "installed tree builds with find_package and with pkg-config"
