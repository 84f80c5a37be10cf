#!/usr/bin/env bash
# Builds the libFuzzer targets (build/fuzz, clang with ASan and UBSan), writes their seed corpora
# and runs each target for a bounded time; fails when a target finds a crash, a hang, a leak or a
# sanitizer report.
#   scripts/fuzz.sh [seconds per target] [target...]   (default: 20 seconds, every target)
#   FUZZ_JOBS=N   targets run at once (default 1)
# New inputs a target finds stay in build/fuzz/corpus/<target> and are tried again by the next
# run; a finding is saved as build/fuzz/findings/<target>-crash-<hash> (or -timeout-, -leak-,
# -oom-) and replays with: build/fuzz/tests/fuzz/<target> <that file>
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
shift || true
jobs=${FUZZ_JOBS:-1}
# libFuzzer reads 0 seconds as "no limit": a run here always ends.
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ] || ! [[ "$jobs" =~ ^[0-9]+$ ]] || [ "$jobs" -lt 1 ]; then
  echo "usage: $0 [seconds per target, at least 1] [target...]  (FUZZ_JOBS at least 1)" >&2
  exit 1
fi

"$top/scripts/build.sh" fuzz
# Stack traces with file and line in every report.
symbolizer=/usr/lib/llvm-14/bin/llvm-symbolizer
if [ -x "$symbolizer" ]; then
  export ASAN_SYMBOLIZER_PATH=$symbolizer UBSAN_SYMBOLIZER_PATH=$symbolizer
fi
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
dir="$top/build/fuzz"
bin="$dir/tests/fuzz"
if [ $# -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < "$bin/targets.txt"
fi
rm -rf "$dir/seeds"
"$bin/fuzz_seed_corpus" "$dir/seeds"
mkdir -p "$dir/corpus" "$dir/findings" "$dir/logs"

# One target: its own corpus first (new inputs go there), then its seeds. A single input may take
# at most 10 s and 2 GiB.
run_target() {
  local target=$1
  mkdir -p "$dir/corpus/$target" "$dir/seeds/$target"
  "$bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$dir/findings/$target-" "$dir/corpus/$target" "$dir/seeds/$target" \
    > "$dir/logs/$target.log" 2>&1
}

# The figures of one finished run: executions, their rate and the corpus size.
summary() {
  local log="$dir/logs/$1.log"
  local runs rate corpus
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  corpus=$(find "$dir/corpus/$1" -type f | wc -l)
  echo "fuzz $1: ${seconds}s, ${runs:-?} runs (${rate:-?}/s), corpus $corpus"
}

passed=0
failed=0
pending=()
finish() {
  local target=$1 status=$2
  if [ "$status" -eq 0 ]; then
    passed=$((passed + 1))
    summary "$target"
  else
    failed=$((failed + 1))
    echo "fuzz $target: FAILED (exit $status); log: $dir/logs/$target.log"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*FUZZ_CHECK failed|.*runtime error|artifact_prefix|Test unit written)' \
      "$dir/logs/$target.log" | head -20 || true
    tail -n 40 "$dir/logs/$target.log"
  fi
}

declare -A pids=()
for target in "${targets[@]}"; do
  if [ ! -x "$bin/$target" ]; then
    echo "fuzz: no target $target" >&2
    exit 1
  fi
  run_target "$target" &
  pids[$target]=$!
  pending+=("$target")
  while [ ${#pending[@]} -ge "$jobs" ]; do
    first=${pending[0]}
    status=0
    wait "${pids[$first]}" || status=$?
    finish "$first" "$status"
    pending=("${pending[@]:1}")
  done
done
for target in "${pending[@]}"; do
  status=0
  wait "${pids[$target]}" || status=$?
  finish "$target" "$status"
done

echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
