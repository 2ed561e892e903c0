#!/usr/bin/env bash
# Registers the module in a registry of its own and encodes a few frames of the pattern: the run
# must succeed and, in a sanitizer build, report nothing (no leak, no error) with no option set.
set -euo pipefail
bin=$1
work=$2
rm -rf "$work"
mkdir -p "$work/windows"
export KV_REGISTRY="$work/registry.ini" KV_WINDOW_DIR="$work/windows"
unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS
"$bin/kvregsvr" KVLogServer.so KVVEncoderPro.ax >"$work/register.log" 2>&1
if ! "$bin/kvenc" -n 5 -S 160x120 -q -o "$work/out.h264" >"$work/kvenc.log" 2>&1; then
  cat "$work/kvenc.log"
  exit 1
fi
if grep -E 'Sanitizer|runtime error' "$work/register.log" "$work/kvenc.log"; then exit 1; fi
[ -s "$work/out.h264" ]
