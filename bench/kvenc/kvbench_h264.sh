#!/usr/bin/env bash
# H.264 through kvenc against ffmpeg with libx264 on the same 1080p file at the settings the
# encoder record asks for: kvenc's quality levels 0, 2 and 4 against the presets ultrafast,
# veryfast and medium; with every processor (no thread count given) and with 4 threads; from a
# YUY2 file (each side converts it itself) and from an I420 file. The two encoders run by
# turns, and each row gives the best of the wall times, their ratio, the mean size of the
# streams and their mean PSNR against the frames each encoder was given (ffmpeg's psnr filter,
# all planes; both vary a little from run to run, as frame threads finish in another order),
# and the settings that differ between the encoder settings lines of the two streams.
# Usage: kvbench_h264 [frames] [runs]   (from the module folder, or with it as $KV_BIN)
set -euo pipefail
bin=${KV_BIN:-$(cd "$(dirname "$0")" && pwd)}
frames=${1:-240}
runs=${2:-3}
size=1920x1080
fps=25
if ! command -v ffmpeg >/dev/null; then echo "kvbench_h264: ffmpeg not installed, skipped"; exit 0; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KV_REGISTRY="$work/registry.ini"
"$bin/kvregsvr" KVLogServer.so KVVEncoderPro.ax >/dev/null

# The record's defaults, spelled out for ffmpeg: 3000 kbit/s under a 4500 kbit/s peak in a
# 4500 kbit buffer that starts half full, a key picture every 15, no B pictures, one
# reference, Main at level 4.1, CAVLC, no scene-cut key pictures, no weighted prediction,
# access-unit delimiters and a search range of 32.
record="-b:v 3000k -maxrate 4500k -bufsize 4500k -rc_init_occupancy 2250k -g 15 -bf 0 -refs 1 -profile:v main"
record+=" -level 4.1 -coder cavlc -sc_threshold 0 -weightp 0 -x264-params aud=1:merange=32"

ffmpeg -v error -f lavfi -i "testsrc2=size=$size:rate=$fps" -frames:v "$frames" -pix_fmt yuyv422 -f rawvideo "$work/in.yuy2"
ffmpeg -v error -f lavfi -i "testsrc2=size=$size:rate=$fps" -frames:v "$frames" -pix_fmt yuv420p -f rawvideo "$work/in.i420"
# The frames each encoder is given from the YUY2 file: the filter's conversion, ffmpeg's own.
"$bin/kvbench_planes" yuy2 "$size" "$work/in.yuy2" "$work/kv-given.yuy2.i420"
ffmpeg -v error -f rawvideo -pix_fmt yuyv422 -s "$size" -i "$work/in.yuy2" -pix_fmt yuv420p -f rawvideo \
  "$work/ff-given.yuy2.i420"
ln -s "$work/in.i420" "$work/kv-given.i420.i420"
ln -s "$work/in.i420" "$work/ff-given.i420.i420"

seconds() {  # command...: the wall time of one run
  local t0 t1
  t0=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc -l
}
mean() {  # numbers...: their mean
  printf '%s\n' "$@" | awk '{ sum += $1 } END { printf "%.4f", sum / NR }'
}
psnr() {  # stream given: mean PSNR over every plane and picture
  local align="settb=1/$fps,setpts=N"
  ffmpeg -nostdin -f h264 -i "$1" -f rawvideo -pix_fmt yuv420p -s "$size" -i "$2" \
    -lavfi "[0:v]$align[a];[1:v]$align[b];[a][b]psnr" -f null - 2>&1 | sed -n 's/.*average:\([0-9.inf]*\).*/\1/p' | tail -1
}
settings() {  # stream: the encoder's settings line, one key=value a line
  strings -n 16 "$1" | grep -m1 -o 'options: .*' | tr ' ' '\n' | tail -n +2 | sort
}
differences() {  # two settings files: "key kvenc/ffmpeg" for every key that differs
  join -t= -a1 -a2 -e- -o 0,1.2,2.2 "$1" "$2" | awk -F= '$2 != $3 { printf "%s %s/%s ", $1, $2, $3 }'
}

echo "H.264, $size, $frames frames, best of $runs; load before: $(uptime | sed 's/.*load average: //')"
printf "%-5s %-5s %-10s %-7s | %8s %8s %6s | %9s %9s %6s | %7s %7s %6s | %s\n" input kvenc ffmpeg threads \
  "kvenc s" "ffmpeg s" ratio "kv bytes" "ff bytes" size "kv dB" "ff dB" dB "settings that differ"
for input in yuy2 i420; do
  pixfmt=$([ $input = yuy2 ] && echo yuyv422 || echo yuv420p)
  for pair in 0:ultrafast 2:veryfast 4:medium; do
    level=${pair%%:*} preset=${pair#*:}
    for threads in auto 4; do
      kvt=() fft=()
      [ $threads = auto ] || { kvt=(-t "$threads"); fft=(-threads "$threads"); }
      kv_times=() ff_times=() kv_bytes=() ff_bytes=() kv_db=() ff_db=()
      for _ in $(seq "$runs"); do
        kv_times+=("$(seconds "$bin/kvenc" -q -f $input -S $size -r $fps -n "$frames" -c h264 -p "$level" "${kvt[@]}" \
                      -o "$work/kv.h264" "$work/in.$input")")
        # shellcheck disable=SC2086
        ff_times+=("$(seconds ffmpeg -v error -y -f rawvideo -pix_fmt $pixfmt -s $size -r $fps -i "$work/in.$input" \
                      -frames:v "$frames" -pix_fmt yuv420p -c:v libx264 -preset "$preset" "${fft[@]}" $record -f h264 "$work/ff.h264")")
        kv_bytes+=("$(stat -c %s "$work/kv.h264")") ff_bytes+=("$(stat -c %s "$work/ff.h264")")
        kv_db+=("$(psnr "$work/kv.h264" "$work/kv-given.$input.i420")")
        ff_db+=("$(psnr "$work/ff.h264" "$work/ff-given.$input.i420")")
      done
      kv=$(printf '%s\n' "${kv_times[@]}" | sort -g | head -1)
      ff=$(printf '%s\n' "${ff_times[@]}" | sort -g | head -1)
      kvb=$(mean "${kv_bytes[@]}") ffb=$(mean "${ff_bytes[@]}")
      kvp=$(mean "${kv_db[@]}") ffp=$(mean "${ff_db[@]}")
      settings "$work/kv.h264" >"$work/kv.set"
      settings "$work/ff.h264" >"$work/ff.set"
      printf "%-5s %-5s %-10s %-7s | %8.2f %8.2f %6.2f | %9.0f %9.0f %+5.1f%% | %7.2f %7.2f %+6.2f | %s\n" $input "-p $level" \
        "$preset" $threads "$kv" "$ff" "$(echo "$kv / $ff" | bc -l)" "$kvb" "$ffb" "$(echo "($kvb - $ffb) * 100 / $ffb" | bc -l)" \
        "$kvp" "$ffp" "$(echo "$kvp - $ffp" | bc -l)" "$(differences "$work/kv.set" "$work/ff.set")"
    done
  done
done
echo "load after: $(uptime | sed 's/.*load average: //')"
