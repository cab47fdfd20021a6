#!/usr/bin/env bash
# One step of the build (a configure, a compile) run quietly: its output goes to a log, and only a
# failure shows it (its last lines), so that `make run` and `make test` stay short. The compilers'
# warnings are shown either way. With V=1 the step prints everything as it comes, as it always did.
# Usage: quietly.sh LABEL LOG COMMAND...
set -uo pipefail

label=$1
log=$2
shift 2

if [ "${V:-0}" != 0 ]; then
  exec "$@"
fi

mkdir -p "$(dirname "$log")"
status=0
"$@" >"$log" 2>&1 || status=$?

# A compiler's warning is worth a look even when the step succeeded.
warnings=$(grep -E ': warning: ' "$log" | sort -u)
if [ -n "$warnings" ]; then
  count=$(printf '%s\n' "$warnings" | wc -l)
  printf '%s\n' "$warnings" | head -n 20
  echo "$label: $count compiler warning(s); all in $log"
fi

if [ $status -ne 0 ]; then
  echo "$label: FAILED (exit $status); its last lines (all of them in $log, or run again with V=1):" >&2
  tail -n 60 "$log" >&2
fi
exit $status
