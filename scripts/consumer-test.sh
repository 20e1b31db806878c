#!/usr/bin/env bash
# Builds and runs an outside program (tests/consumer) against mapbatcher three
# ways: through find_package and through pkg-config against the dev build
# installed into a temporary prefix (each with both include forms,
# "numerics/stat.h" and <mapbatcher/numerics/stat.h>; pkg-config also exactly
# as the README shows it, with its rpath, and through LD_LIBRARY_PATH), and
# through add_subdirectory of this source tree. Then builds the installed
# numerics examples against the same prefix and checks that each prints its
# committed output.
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

echo "-- find_package(mapbatcher CONFIG) from the installed copy, both include forms"
build tests/consumer "$work/find_package" "$prefix" -DCMAKE_PREFIX_PATH="$prefix"
"$work/find_package/consumer"
"$work/find_package/consumer_prefixed"

# The README's pkg-config commands, word for word but for the program's name
# and the prefix: the program must start without LD_LIBRARY_PATH, through the
# rpath the README adds, and also through LD_LIBRARY_PATH without one.
echo "-- pkg-config as the README shows it, from the installed copy, both include forms"
PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name mapbatcher.pc)")
export PKG_CONFIG_PATH
libdir=$(pkg-config --variable=libdir mapbatcher)
version=-DMAPBATCHER_EXPECTED_VERSION="\"$(pkg-config --modversion mapbatcher)\""
cp tests/consumer/consumer.cpp "$work/my_program.cpp"
cp tests/consumer/consumer_plugin.cpp "$work/my_plugin_half.cpp"
# shellcheck disable=SC2046,SC2086  # pkg-config's flags are meant to be split
(cd "$work" &&
 c++ my_program.cpp my_plugin_half.cpp $(pkg-config --cflags --libs mapbatcher) -Wl,-rpath,$(pkg-config --variable=libdir mapbatcher) &&
 env -u LD_LIBRARY_PATH ./a.out &&
 c++ my_program.cpp my_plugin_half.cpp $(pkg-config --cflags --libs mapbatcher) -o no-rpath &&
 LD_LIBRARY_PATH=$libdir ./no-rpath)
# The same strictly, with the version to expect, in both include forms.
for form in "" -DMAPBATCHER_PREFIXED_INCLUDES; do
  # shellcheck disable=SC2046,SC2086
  "${CXX:-c++}" -Wall -Wextra -Wpedantic -Werror "$version" $form tests/consumer/consumer.cpp tests/consumer/consumer_plugin.cpp \
    $(pkg-config --cflags --libs mapbatcher) -Wl,-rpath,"$libdir" -o "$work/pkg-config-consumer"
  "$work/pkg-config-consumer"
done

echo "-- <mapbatcher/numerics/stat.h> with -I<prefix>/include alone"
"${CXX:-c++}" -Wall -Wextra -Wpedantic -Werror "$version" -DMAPBATCHER_PREFIXED_INCLUDES \
  -I"$prefix/include" tests/consumer/consumer.cpp tests/consumer/consumer_plugin.cpp -L"$libdir" -lmapbatcher -Wl,-rpath,"$libdir" \
  -o "$work/prefix-include-consumer"
"$work/prefix-include-consumer"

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
