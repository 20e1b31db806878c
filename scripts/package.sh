#!/usr/bin/env bash
# Builds the Debian package from the dev build and checks that it holds
# exactly the expected files.
# Usage: scripts/package.sh   (after scripts/test.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/dev
cmake --build --preset dev --target mapbatcher mapbatcher-host >/dev/null
if [ -d "$build/python/mapbatcher" ]; then
  cmake --build --preset dev --target mapbatcher_python >/dev/null
fi
rm -f "$build"/mapbatcher_*.deb
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || { cat "$build/cpack.log"; exit 1; }
deb=$(echo "$build"/mapbatcher_*.deb)
echo "built $deb"
dpkg-deb -f "$deb" Package Version Architecture Depends

# Paths (and symlink targets) of everything but the directories.
dpkg-deb -c "$deb" | awk '{ for (i = 6; i <= NF; ++i) printf "%s%s", $i, (i < NF ? " " : "\n") }' |
  grep -v '/$' | LC_ALL=C sort >"$build/deb-contents.actual"
# (Blank lines: the Python package's place when it is not built.)
grep -v '^$' "$build/deb-contents.txt" | LC_ALL=C sort >"$build/deb-contents.expected"
if ! diff -u "$build/deb-contents.expected" "$build/deb-contents.actual"; then
  echo "the package's file list differs from cmake/deb-contents.txt.in (- expected, + packed)"
  exit 1
fi
echo "file list as expected: $(wc -l <"$build/deb-contents.actual") files"

