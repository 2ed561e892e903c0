#!/usr/bin/env bash
# Whole-process wall time of kvenc against ffmpeg encoding the same 1080p YUY2 input to H.264
# with libx264 at the same settings (preset, threads, bit rate, B-frames, key-frame interval).
# Usage: bench_kvenc [frames] [runs]   (run from the module folder or with it as $KV_BIN)
set -euo pipefail
bin=${KV_BIN:-$(cd "$(dirname "$0")" && pwd)}
frames=${1:-240}
runs=${2:-3}
threads=${KV_BENCH_THREADS:-4}
kbps=8000
bframes=2
gop=60
quality=2                      # kvenc's H.264 quality level 2 is libx264's preset veryfast
preset=veryfast
if ! command -v ffmpeg >/dev/null; then echo "bench_kvenc: ffmpeg not installed, skipped"; exit 0; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KV_REGISTRY="$work/registry.ini"
"$bin/kvregsvr" KVLogServer.so KVVEncoderPro.ax >/dev/null
ffmpeg -v error -f lavfi -i "testsrc2=size=1920x1080:rate=25" -frames:v "$frames" -pix_fmt yuyv422 -f rawvideo "$work/in.yuy2"

now() { date +%s.%N; }
best() { sort -g | head -1; }
time_runs() {  # command... : prints each run's seconds
  for _ in $(seq "$runs"); do
    local t0 t1
    t0=$(now); "$@" >/dev/null 2>&1; t1=$(now)
    echo "$t1 - $t0" | bc -l
  done
}
kv=$(time_runs "$bin/kvenc" -q -f yuy2 -S 1920x1080 -r 25 -n "$frames" -c h264 -b $kbps -B $bframes -g $gop \
      -p $quality -t "$threads" -o "$work/kv.h264" "$work/in.yuy2" | best)
ff=$(time_runs ffmpeg -v error -y -f rawvideo -pix_fmt yuyv422 -s 1920x1080 -r 25 -i "$work/in.yuy2" \
      -frames:v "$frames" -c:v libx264 -preset $preset -threads "$threads" -b:v ${kbps}k -bf $bframes -g $gop \
      -f h264 "$work/ff.h264" | best)
printf "%-34s %10s %10s %8s\n" "1080p YUY2 -> H.264, $frames frames" "seconds" "frames/s" "ratio"
printf "%-34s %10.2f %10.1f %8.2f\n" "kvenc (best of $runs)" "$kv" "$(echo "$frames / $kv" | bc -l)" "$(echo "$kv / $ff" | bc -l)"
printf "%-34s %10.2f %10.1f %8.2f\n" "ffmpeg libx264 (best of $runs)" "$ff" "$(echo "$frames / $ff" | bc -l)" 1
