#!/usr/bin/env bash
# Run after the shared ledger's tests: fails when a PostgreSQL server that they
# started (in a directory /tmp/vela-pg-TAG-*) still runs, found by the working
# directory every server process keeps in its data directory, and removes the
# directories a killed test left behind.
set -u
tag="$1"
tmp="${TMPDIR:-/tmp}"
status=0
for cwd in /proc/[0-9]*/cwd; do
  dir=$(readlink "$cwd" 2>/dev/null) || continue
  case "$dir" in
    "$tmp"/vela-pg-"$tag"-*)
      pid=${cwd#/proc/}; pid=${pid%/cwd}
      echo "a test server is still running: pid $pid in $dir" >&2
      status=1 ;;
  esac
done
if [ "$status" -eq 0 ]; then rm -rf "$tmp"/vela-pg-"$tag"-*; fi
exit "$status"
