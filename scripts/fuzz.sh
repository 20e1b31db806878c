#!/usr/bin/env bash
# Builds the fuzz harnesses (clang, preset fuzz) and runs each one: first
# every input of its committed corpus, tests/fuzz/corpus/<harness>/ (seeds
# and the inputs that once found a fault), then new inputs for SECONDS
# (default 60). Prints one line per harness with its executions and
# findings; exits 1 when any harness found something, whose input is then in
# build/fuzz/runs/<harness>/findings/ and whose report is in .../log.
# FUZZ_KEEP_GOING=1 goes on after a finding (libFuzzer's fork mode) to collect
# more than the first.
# Usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
bash scripts/deps.sh fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >build/fuzz-build.log 2>&1 || { cat build/fuzz-build.log; exit 1; }

options=(-max_total_time="$seconds" -timeout=10 -print_final_stats=1)
if [ "${FUZZ_KEEP_GOING:-0}" = 1 ]; then
  options+=(-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
fi
export UBSAN_OPTIONS=print_stacktrace=1
status=0
for harness in sort special sampletests linalg fft fitting session; do
  run=build/fuzz/runs/$harness
  rm -rf "$run"
  mkdir -p "$run/corpus" "$run/findings"
  dictionary=()
  [ -f "tests/fuzz/$harness.dict" ] && dictionary=(-dict="tests/fuzz/$harness.dict")
  # New inputs go to the first folder; the committed corpus is only read.
  "build/fuzz/tests/fuzz/fuzz_$harness" "$run/corpus" "tests/fuzz/corpus/$harness" "${options[@]}" \
    "${dictionary[@]}" -artifact_prefix="$run/findings/" >"$run/log" 2>&1 || true
  executions=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$run/log" | tail -n 1 | grep -o '[0-9]*$' || true)
  [ -n "$executions" ] || executions=$(grep -o '^#[0-9]*' "$run/log" | tail -n 1 | tr -d '#' || true)
  findings=$(find "$run/findings" -type f | wc -l)
  printf '%-18s %10s executions %4d findings\n' "fuzz_$harness" "${executions:-0}" "$findings"
  if ((findings > 0)); then
    status=1
    grep -h -m 3 -e '^FINDING' -e 'ERROR: ' -e 'runtime error' "$run/log" | sed 's/^/    /' || true
  fi
done
exit $status
