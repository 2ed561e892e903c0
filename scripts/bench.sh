#!/usr/bin/env bash
# Runs every benchmark program that was built.
set -u
bin=${1:-build/bin}
status=0
for b in "$bin"/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" || status=1
done
exit $status
