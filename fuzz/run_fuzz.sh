#!/usr/bin/env bash
# Runs each libFuzzer target for a while, at the lowest priority, one worker each: the open target
# with the chunk dictionary, both from their seeds. Each target keeps a growing corpus in
# BUILD/corpus/TARGET; crashes land in BUILD/artifacts/TARGET/ (copy them to fuzz/regressions/TARGET/
# so that the replay tests keep them).
#
# Usage: run_fuzz.sh [--background] BUILD SECONDS
#   --background  runs the targets side by side in the background, logs in BUILD/logs/, and returns.
# Without it, the targets run one after the other, and the exit status is 1 when any found a crash.
# FUZZ_TARGETS (default "open roundtrip inflate") picks the targets.
set -euo pipefail
cd "$(dirname "$0")/.."

background=0
if [ "${1:-}" = --background ]; then
  background=1
  shift
fi
build=${1:?usage: run_fuzz.sh [--background] BUILD SECONDS}
seconds=${2:-60}
targets=${FUZZ_TARGETS:-open roundtrip inflate}

python3 fuzz/make_seeds.py "$build/seeds" > /dev/null
mkdir -p "$build/logs"

run_target() {
  local target=$1
  local corpus="$build/corpus/$target" artifacts="$build/artifacts/$target/"
  mkdir -p "$corpus" "$artifacts"
  local extra=()
  [ "$target" = open ] && extra+=("-dict=fuzz/png.dict")
  # Crashes, leaks of the process's own memory and time-outs all stop a run; rss and malloc limits
  # keep one input from taking the machine (the harness refuses buffers above 16 MiB itself).
  # The runtime is a shared library loaded through the run path, not the first of the libraries.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:allocator_may_return_null=1:verify_asan_link_order=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  nice -n 19 "$build/bin/fuzz_$target" "${extra[@]}" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -malloc_limit_mb=512 -print_final_stats=1 -artifact_prefix="$artifacts" \
    "$corpus" "$build/seeds/$target" > "$build/logs/$target.log" 2>&1
}

if [ $background -eq 1 ]; then
  for target in $targets; do
    ( run_target $target; echo "exit $?" >> "$build/logs/$target.log" ) < /dev/null > /dev/null 2>&1 &
    echo "fuzz_$target: pid $!, log $build/logs/$target.log"
  done
  exit 0
fi

status=0
for target in $targets; do
  echo "fuzz_$target for ${seconds}s ..."
  if ! run_target $target; then
    status=1
    echo "fuzz_$target stopped on a finding:"
    grep -E "ERROR|invariant broken|Test unit written" "$build/logs/$target.log" | head -5
  fi
  grep -E "stat::number_of_executed_units|stat::average_exec_per_sec|stat::peak_rss_mb" "$build/logs/$target.log" || true
done
exit $status
