#!/usr/bin/env bash
# Removes exactly the files that the last `make install` put, as its list (LIST, one path a line,
# DESTDIR included) names them, then plughost's own folder lib/plughost once it is empty. Folders
# that other software shares (bin, share/man/man1, ...) stay.
# Usage: uninstall.sh LIST
set -euo pipefail
list=${1:?usage: uninstall.sh LIST}
if [ ! -f "$list" ]; then
  echo "uninstall: nothing to remove: $list is missing (make install writes it)" >&2
  exit 1
fi
removed=0
own=""
while IFS= read -r path || [ -n "$path" ]; do
  [ -n "$path" ] || continue
  if [ -e "$path" ] || [ -L "$path" ]; then
    rm -f -- "$path"
    removed=$((removed + 1))
  fi
  case $path in */lib/plughost/*) own=${path%/*} ;; esac
done <"$list"
if [ -n "$own" ] && [ -d "$own" ]; then rmdir -- "$own" 2>/dev/null || true; fi
rm -f -- "$list"
echo "uninstalled: $removed file(s) removed"
