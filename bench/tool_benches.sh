#!/usr/bin/env bash
# The whole-command benchmarks of plughost beside the tools a person would use instead (netpbm,
# xargs): every bench/tool_*.py in turn, each printing its figures and its PASS/MISS rows.
# Usage: tool_benches.sh BUILD_BENCH_DIR CORPUS_DIR [--quick]
set -euo pipefail
build=$1 corpus=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
status=0
for script in "$here"/tool_*.py; do
  [ -e "$script" ] || continue
  echo
  echo "== $(basename "$script" .py) =="
  python3 "$script" --bin "$build/bin" --corpus "$corpus" --work "$build/tool-bench" "$@" || status=1
done
exit $status
