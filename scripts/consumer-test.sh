#!/usr/bin/env bash
# Builds and runs an outside program (tests/consumer) against mapbatcher three
# ways: through find_package and through pkg-config against the dev build
# installed into a temporary prefix, and through add_subdirectory of this
# source tree. Then builds the installed numerics examples against the same
# prefix and checks that each prints its committed output.
# Usage: scripts/consumer-test.sh   (after scripts/test.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --build --preset dev --target mapbatcher mapbatcher-host >/dev/null
cmake --install build/dev --prefix "$prefix" >/dev/null

# Configures and builds a CMake project, and makes sure that it took
# mapbatcher from where it should.
build() {  # build <source> <binary> <expected mapbatcher_DIR prefix> [cmake args...]
  local src=$1 bin=$2 from=$3
  shift 3
  cmake -S "$src" -B "$bin" "$@" >"$bin.log" 2>&1 || { cat "$bin.log"; exit 1; }
  if [ -n "$from" ] && ! grep -q "^mapbatcher_DIR:PATH=$from/" "$bin/CMakeCache.txt"; then
    grep "^mapbatcher_DIR" "$bin/CMakeCache.txt"
    echo "mapbatcher was not found in $from"
    exit 1
  fi
  cmake --build "$bin" -j 2 >>"$bin.log" 2>&1 || { cat "$bin.log"; exit 1; }
}

echo "-- find_package(mapbatcher CONFIG) from the installed copy"
build tests/consumer "$work/find_package" "$prefix" -DCMAKE_PREFIX_PATH="$prefix"
"$work/find_package/consumer"

echo "-- pkg-config --cflags --libs mapbatcher from the installed copy"
PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name mapbatcher.pc)")
export PKG_CONFIG_PATH
libdir=$(pkg-config --variable=libdir mapbatcher)
# shellcheck disable=SC2046  # pkg-config's flags are meant to be split
"${CXX:-c++}" -Wall -Wextra -Wpedantic -Werror \
  -DMAPBATCHER_EXPECTED_VERSION="\"$(pkg-config --modversion mapbatcher)\"" \
  tests/consumer/consumer.cpp $(pkg-config --cflags --libs mapbatcher) -Wl,-rpath,"$libdir" \
  -o "$work/pkg-config-consumer"
"$work/pkg-config-consumer"

echo "-- add_subdirectory(<source tree>)"
build tests/consumer "$work/add_subdirectory" "" -DMAPBATCHER_ROUTE=add_subdirectory \
  -DMAPBATCHER_SOURCE_DIR="$source_dir"
"$work/add_subdirectory/consumer"

echo "-- the installed numerics examples"
examples=$(find "$prefix" -path '*/examples/numerics' -type d)
build "$examples" "$work/examples" "$prefix" -DCMAKE_PREFIX_PATH="$prefix"
ctest --test-dir "$work/examples" --output-on-failure

echo "-- the installed host double loads a plug-in folder's copy of the library"
mkdir "$work/plugins"
cp -L "$libdir/libmapbatcher.so" "$work/plugins/"
sessions=$(dirname "$examples")
(cd "$work/plugins" && "$prefix/bin/mapbatcher-host" "$work/plugins/libmapbatcher.so" "$sessions/all-commands.json" | tail -n 1)
