#!/usr/bin/env bash
# Builds the library and the host double, then lets the host double drive the
# plug-in through an example session that uses every command.
# Usage: scripts/example.sh [--trace] [session.json]
set -euo pipefail
cd "$(dirname "$0")/.."
trace=()
if [ "${1:-}" = "--trace" ]; then trace=(--trace); shift; fi
session=$(realpath "${1:-examples/all-commands.json}")
bash scripts/deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev --target mapbatcher mapbatcher-host
mkdir -p build/session
cd build/session
../dev/host/mapbatcher-host "${trace[@]}" ../dev/libmapbatcher.so "$session"
