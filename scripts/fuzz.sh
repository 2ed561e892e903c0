#!/usr/bin/env bash
# Runs each fuzz target of a libFuzzer build (make fuzz) for a bounded time, from its corpus in
# tests/fuzz/corpus and what earlier runs of this build grew. A finding fails the run: the
# input is kept in BUILD/fuzz/NAME/findings, to be added to the target's corpus once mended.
# Usage: scripts/fuzz.sh BUILD SECONDS [NAME...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
seconds=$2
shift 2
list="$build/fuzz-targets.txt"
[ -s "$list" ] || { echo "fuzz: no targets in $list (configure with KV_FUZZ=ON)" >&2; exit 2; }

work="$build/fuzz"
mkdir -p "$work/windows"
export KV_REGISTRY="$work/registry.ini"
export KV_WINDOW_DIR="$work/windows"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp"

passed=0
failed=0
while read -r name exe corpus; do
  if [ $# -gt 0 ] && [[ " $* " != *" $name "* ]]; then continue; fi
  mkdir -p "$work/$name/corpus" "$work/$name/findings"
  # Leaks are looked for once, when the run ends (with the rules of lsan.supp), not after each
  # input: a check per input costs a heap scan and cuts the inputs tried to a few a second.
  options=(-max_total_time="$seconds" -timeout=60 -rss_limit_mb=4096 -max_len=8192 -detect_leaks=0 -print_final_stats=1
           -artifact_prefix="$work/$name/findings/")
  [ -f "tests/fuzz/$name.dict" ] && options+=(-dict="tests/fuzz/$name.dict")
  log="$work/$name/log"
  if "$exe" "${options[@]}" "$work/$name/corpus" "$corpus" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    edges=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
    echo "fuzz $name: ${runs:-0} inputs in ${seconds}s, ${edges:-0} edges, no finding"
    passed=$((passed + 1))
  else
    echo "fuzz $name: FINDING (log $log)"
    grep -E 'ERROR:|runtime error:|fuzz check failed|SUMMARY:|Test unit written' "$log" | head -20 || true
    failed=$((failed + 1))
  fi
done <"$list"
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
