#!/usr/bin/env bash
# Builds the fuzz harnesses (clang, preset fuzz) and, for each harness:
# replays every input of its committed corpus, tests/fuzz/corpus/<harness>/
# (coverage seeds, and finding-* inputs that once found a fault), one process
# per input; then fuzzes for SECONDS (default 60) from the seeds that pass.
# Prints one line per harness with its executions and findings, and the
# first report of each finding; exits 1 when there is any. A new finding's
# input is kept in build/fuzz/runs/<harness>/findings/, its report in
# .../log. FUZZ_KEEP_GOING=1 fuzzes on after a finding (libFuzzer's fork
# mode) to collect more than the first. FUZZ_SEED=N fixes libFuzzer's random
# seed, so that a run explores the same inputs as an earlier one with it.
# Usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
bash scripts/deps.sh fuzz
cmake --preset fuzz >/dev/null
mkdir -p build
cmake --build --preset fuzz >build/fuzz-build.log 2>&1 || { cat build/fuzz-build.log; exit 1; }

options=(-max_total_time="$seconds" -timeout=10 -print_final_stats=1)
[ -z "${FUZZ_SEED:-}" ] || options+=(-seed="$FUZZ_SEED")
if [ "${FUZZ_KEEP_GOING:-0}" = 1 ]; then
  options+=(-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
fi
export UBSAN_OPTIONS=print_stacktrace=1
status=0
for harness in sort special sampletests linalg fft fitting session; do
  binary=build/fuzz/tests/fuzz/fuzz_$harness
  run=build/fuzz/runs/$harness
  rm -rf "$run"
  mkdir -p "$run/corpus" "$run/findings"
  reports=()

  # Replay: a seed that fails is a finding (a regression, or a fault not yet
  # mended); the others start the fuzzing.
  seeds=0
  for seed in tests/fuzz/corpus/"$harness"/*; do
    seeds=$((seeds + 1))
    if timeout 60 "$binary" -timeout=10 "$seed" >"$run/replay.log" 2>&1; then
      cp "$seed" "$run/corpus/"
    else
      reports+=("$(basename "$seed"): $(grep -m 1 -e '^FINDING' -e 'ERROR: ' -e 'runtime error' "$run/replay.log" ||
                  echo "exit status $?")")
    fi
  done

  dictionary=()
  [ -f "tests/fuzz/$harness.dict" ] && dictionary=(-dict="tests/fuzz/$harness.dict")
  "$binary" "$run/corpus" "${options[@]}" "${dictionary[@]}" -artifact_prefix="$run/findings/" >"$run/log" 2>&1 || true
  executions=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$run/log" | tail -n 1 | grep -o '[0-9]*$' || true)
  [ -n "$executions" ] || executions=$(grep -o '^#[0-9]*' "$run/log" | tail -n 1 | tr -d '#' || true)
  new=$(find "$run/findings" -type f | wc -l)
  ((new == 0)) || reports+=("new: $(grep -m 1 -e '^FINDING' -e 'ERROR: ' -e 'runtime error' "$run/log" || true)")

  findings=$((${#reports[@]} - (new > 0 ? 1 : 0) + new))
  printf '%-18s %4d seeds %10d executions %4d findings\n' "fuzz_$harness" "$seeds" "$((seeds + ${executions:-0}))" \
    "$findings"
  for report in "${reports[@]}"; do echo "    $report" | cut -c 1-300; done
  ((findings == 0)) || status=1
done
exit $status
