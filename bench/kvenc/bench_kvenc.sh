#!/usr/bin/env bash
# Whole-process wall time, size and PSNR of kvenc against ffmpeg with the same libavcodec
# encoder at the same settings, one row per codec, on the same input (testsrc2, 1080p or the
# format's own size): first with every processor, then both held to KV_BENCH_THREADS of them.
# The H.264 row takes 1080p YUY2 (kvenc converts it; ffmpeg does too), the others I420.
# Then the H.264 table of kvbench_h264: kvenc's quality levels against libx264's presets at the
# record's settings, every processor and 4 threads, a YUY2 and an I420 file.
# Usage: bench_kvenc [frames] [runs]   (run from the module folder or with it as $KV_BIN)
set -euo pipefail
bin=${KV_BIN:-$(cd "$(dirname "$0")" && pwd)}
frames=${1:-240}
runs=${2:-3}
threads=${KV_BENCH_THREADS:-4}
if ! command -v ffmpeg >/dev/null; then echo "bench_kvenc: ffmpeg not installed, skipped"; exit 0; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KV_REGISTRY="$work/registry.ini"
"$bin/kvregsvr" KVLogServer.so KVVEncoderPro.ax >/dev/null

now() { date +%s.%N; }
best() { sort -g | head -1; }
time_runs() {  # command... : prints each run's seconds
  for _ in $(seq "$runs"); do
    local t0 t1
    t0=$(now); "$@" >/dev/null 2>&1; t1=$(now)
    echo "$t1 - $t0" | bc -l
  done
}
input() {  # size pixfmt: makes the input once, prints its path
  local file="$work/in-$1.$2"
  [ -f "$file" ] || ffmpeg -v error -f lavfi -i "testsrc2=size=$1:rate=25" -frames:v "$frames" -pix_fmt "$2" -f rawvideo "$file"
  echo "$file"
}
psnr() {  # stream demuxer size source pixfmt: the mean PSNR over all planes, picture by picture
  local align="format=yuv420p,settb=1/25,setpts=N"
  ffmpeg -nostdin -f "$2" -i "$1" -f rawvideo -pix_fmt "$5" -s "$3" -i "$4" \
    -lavfi "[0:v]$align[a];[1:v]$align[b];[a][b]psnr" -f null - 2>&1 |
    sed -n 's/.*average:\([0-9.inf]*\).*/\1/p' | tail -1
}

# row name size fps pixfmt demuxer "kvenc options" "ffmpeg options"
row() {
  local name=$1 size=$2 fps=$3 pixfmt=$4 demuxer=$5 kv=$6 ff=$7 in kvfmt muxer=$5
  [ "$demuxer" = mpegvideo ] && muxer=mpeg2video
  in=$(input "$size" "$pixfmt")
  kvfmt=$([ "$pixfmt" = yuyv422 ] && echo yuy2 || echo i420)
  for cores in all "$threads"; do
    local pin=()
    [ "$cores" = all ] || pin=(taskset -c "0-$((cores - 1))")
    local tkv tff
    rm -f "$work/kv.es" "$work/ff.es"
    tkv=$(time_runs "${pin[@]}" "$bin/kvenc" -q -f "$kvfmt" -S "$size" -r "$fps" -n "$frames" $kv -o "$work/kv.es" "$in" | best)
    # shellcheck disable=SC2086
    tff=$(time_runs "${pin[@]}" ffmpeg -v error -y -f rawvideo -pix_fmt "$pixfmt" -s "$size" -r "$fps" -i "$in" \
          -frames:v "$frames" $ff -f "$muxer" "$work/ff.es" | best)
    printf "%-10s %-9s %5s | %7.2f %8.1f %6.2f %9d | %7.2f %8.1f %6.2f %9d | %5.2f\n" "$name" "$size" "$cores" \
      "$tkv" "$(echo "$frames / $tkv" | bc -l)" "$(psnr "$work/kv.es" "$demuxer" "$size" "$in" "$pixfmt")" "$(stat -c %s "$work/kv.es")" \
      "$tff" "$(echo "$frames / $tff" | bc -l)" "$(psnr "$work/ff.es" "$demuxer" "$size" "$in" "$pixfmt")" "$(stat -c %s "$work/ff.es")" \
      "$(echo "$tkv / $tff" | bc -l)"
  done
}

# The settings each library derives from kvenc's record, spelled out for ffmpeg.
mpeg="-mbd rd -motion_est epzs -trellis 0 -sc_threshold 1000000000"
cbr() { echo "-b:v ${1}k -minrate ${1}k -maxrate ${1}k"; }
jpeg_luma=16,11,10,16,24,40,51,61,12,12,14,19,26,58,60,55,14,13,16,24,40,57,69,56,14,17,22,29,51,87,80,62,18,22,37,56,68,109,103,77,24,35,55,64,81,104,113,92,49,64,78,87,103,121,120,101,72,92,95,98,112,100,103,99
jpeg_chroma=17,18,24,47,99,99,99,99,18,21,26,66,99,99,99,99,24,26,56,99,99,99,99,99,47,66,99,99,99,99,99,99$(printf ',99%.0s' $(seq 32))

echo "frames: $frames, best of $runs; cores: all, then $threads (taskset); load: $(uptime | sed 's/.*load average: //')"
printf "%-10s %-9s %5s | %-35s | %-35s | %5s\n" codec size cores "kvenc: s  frames/s  PSNR  bytes" "ffmpeg: s  frames/s  PSNR  bytes" ratio
row h264 1920x1080 25 yuyv422 h264 "-c h264 -b 8000 -B 2 -g 60 -p 2" \
  "-c:v libx264 -preset veryfast -b:v 8000k -bf 2 -g 60"
row mpeg1 1920x1080 25 yuv420p mpegvideo "-c mpeg1 -b 8000" "-c:v mpeg1video $(cbr 8000) -g 16 -bf 2 -flags +cgop $mpeg"
row vcd 352x288 25 yuv420p mpegvideo "-c vcd" \
  "-c:v mpeg1video $(cbr 1150) -bufsize 327680 -g 13 -bf 2 -flags +cgop $mpeg -aspect 4:3"
row mpeg2 1920x1080 25 yuv420p mpegvideo "-c mpeg2 -b 8000" \
  "-c:v mpeg2video $(cbr 8000) -g 16 -bf 0 -flags +cgop $mpeg -video_format ntsc -color_primaries 5 -color_trc 4 -colorspace 5"
row svcd 480x480 29.97 yuv420p mpegvideo "-c svcd" \
  "-c:v mpeg2video $(cbr 2600) -bufsize 1835008 -g 16 -bf 2 -flags +cgop -scan_offset 1 $mpeg -video_format ntsc -color_primaries 5 -color_trc 4 -colorspace 5"
row dvd 720x480 29.97 yuv420p mpegvideo "-c dvd -b 6000" \
  "-c:v mpeg2video $(cbr 6000) -bufsize 1835008 -g 16 -bf 2 -flags +cgop $mpeg -video_format ntsc -color_primaries 5 -color_trc 4 -colorspace 5"
row mpeg4 1920x1080 25 yuv420p m4v "-c mpeg4 -b 8000" \
  "-c:v mpeg4 -b:v 8000k -g 30 -bf 0 -flags +cgop+mv4 -me_range 64 -qmin 2 $mpeg"
# kvenc codes each JPEG picture on one thread (its pictures leave one encode call each); ffmpeg
# runs its frame threads.
row mjpeg 1920x1080 25 yuv420p mjpeg "-c mjpeg" \
  "-c:v mjpeg -pix_fmt yuvj420p -b:v 5000k -qmin 1 -intra_matrix $jpeg_luma -chroma_intra_matrix $jpeg_chroma"
row h263 704x576 25 yuv420p h263 "-c h263" "-c:v h263 -q:v 3 -g 30 $mpeg"

echo
"$bin/kvbench_h264" "$frames" "$runs"
