#!/usr/bin/env bash
# Line coverage of the plug-in's own code (frame/ host/ png/ read/ write/ ui/), twice: by the whole
# test suite, then by the fuzz inputs alone (the corpus that `make fuzz` grew in FUZZBUILD/corpus/
# when there is one, the seeds, and the kept regressions) replayed through the gcc-built targets.
# Reports go to COVBUILD/coverage/{tests,fuzz}.txt; the summaries are printed.
#
# Usage: coverage.sh COVBUILD [FUZZBUILD]   (COVBUILD configured with --coverage and built)
set -euo pipefail
cd "$(dirname "$0")/.."

cov=${1:?usage: coverage.sh COVBUILD [FUZZBUILD]}
fuzzbuild=${2:-build-fuzz}
out="$cov/coverage"
mkdir -p "$out"
filters=()
for dir in frame host png read write ui; do filters+=(--filter "$PWD/$dir/"); done

report() {
  local name=$1
  # Each object's counts are read from the tree they were built in; only the plug-in's files count.
  gcovr --root "$PWD" "${filters[@]}" --txt "$out/$name.txt" --print-summary "$cov" > "$out/$name.summary"
  echo "== $name"
  cat "$out/$name.summary"
}

find "$cov" -name '*.gcda' -delete
ctest --test-dir "$cov" -j "$(nproc)" > "$out/ctest.log" 2>&1 || echo "some tests failed: see $out/ctest.log"
report tests

find "$cov" -name '*.gcda' -delete
python3 fuzz/make_seeds.py "$cov/seeds" > /dev/null
for target in open roundtrip; do
  inputs=("$cov/seeds/$target" fuzz/regressions/$target)
  [ -d "$fuzzbuild/corpus/$target" ] && inputs+=("$fuzzbuild/corpus/$target")
  "$cov/bin/fuzz_${target}_replay" "${inputs[@]}" > "$out/replay-$target.log" 2>&1
done
report fuzz
