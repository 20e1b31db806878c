#!/usr/bin/env bash
# Builds the library, the host double and the tests, and runs every test.
# Usage: scripts/test.sh [dev|sanitize|clang|tsan|aarch64]
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-dev}
bash scripts/deps.sh "$preset"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset"
