#!/usr/bin/env bash
# The engine and the tool on a machine that other work shares, in one command:
#   1. the engine held across 4K frames on 1 core, on 4 cores, on 4 cores with a busy loop
#      pinned to one of them, on every core, on every core with one busy, and the one-shot
#      processFrame against the held engine (zelquin_busy_bench, medians of ROUNDS rounds);
#   2. the peak memory (and wall time) of zelquin next to ffmpeg's tmedian pipeline with the
#      same encoder and settings: 24 frames of 4K 10-bit H.265, 24 frames of 1080p 8-bit
#      H.264, and 6 photos of 24 MP to H.264 (median of ROUNDS runs, each after an untimed one).
# Usage: bench/machine-table.sh [BUILD_DIR]   (default build/release; ROUNDS=5; MEMORY=no
# leaves out part 2, ENGINE=no part 1; BEFORE=/path/to/zelquin adds rows of another build of
# the tool, run in the same rounds). Linux only; needs ffmpeg with libx264 and libx265.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
rounds=${ROUNDS:-5}
zelquin=$build/cli/zelquin
sky=samples/storm-sky.jpg

echo "$(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
if [ "${ENGINE:-yes}" != no ]; then
  echo
  "$build/bench/zelquin_busy_bench" --rounds="$rounds" --frames=10
fi
[ "${MEMORY:-yes}" != no ] || exit 0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo
echo "making the clips in $work ..." >&2
# A slow pan over the sky photo with grain in every frame.
clip() {  # clip WIDTH HEIGHT FRAMES OUTPUT ENCODER-ARGS...
  local width=$1 height=$2 frames=$3 output=$4
  shift 4
  ffmpeg -nostdin -loglevel error -loop 1 -i "$sky" -frames:v "$frames" -r 25 \
    -vf "scale=$((width + 96)):-2,crop=$width:$height:t*24:0,noise=alls=6:allf=t" "$@" "$output"
}
clip 3840 2160 24 "$work/4k10.mkv" -c:v libx265 -crf 18 -pix_fmt yuv420p10le -x265-params log-level=error
clip 1920 1080 24 "$work/1080p.mp4" -c:v libx264 -crf 18 -pix_fmt yuv420p
mkdir -p "$work/photos"
ffmpeg -nostdin -loglevel error -i "$work/4k10.mkv" -frames:v 6 -vf scale=6000:4000 -q:v 2 "$work/photos/IMG_%04d.jpg"

# peak NAME COMMAND...: one untimed run, then one timed; appends "name seconds peak-kB".
peak() {
  local name=$1
  shift
  rm -rf "$work/out" && mkdir -p "$work/out"
  "$@" >/dev/null 2>&1 || true
  rm -rf "$work/out" && mkdir -p "$work/out"
  /usr/bin/time -o "$work/time" -f "%e %M" "$@" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
  echo "$name $(cat "$work/time")" >> "$work/runs"
}
x265=(-c:v libx265 -crf 18 -pix_fmt yuv420p10le -x265-params log-level=error)
x264=(-c:v libx264 -crf 18 -pix_fmt yuv420p)
for ((round = 0; round < rounds; ++round)); do
  for tool in "$zelquin" ${BEFORE:+"$BEFORE"}; do
    name=zelquin
    [ "$tool" = "$zelquin" ] || name=before
    peak "4K-10-bit-H.265|$name" "$tool" --quiet --codec libx265 --crf 18 "$work/4k10.mkv" "$work/out/clean.mkv"
    peak "1080p-8-bit-H.264|$name" "$tool" --quiet "$work/1080p.mp4" "$work/out/clean.mp4"
    peak "24-MP-photos-x6-H.264|$name" "$tool" --quiet "$work/photos" "$work/out/clean.mp4"
  done
  peak "4K-10-bit-H.265|ffmpeg-tmedian" ffmpeg -nostdin -loglevel error -i "$work/4k10.mkv" -vf tmedian=radius=1 \
    "${x265[@]}" "$work/out/clean.mkv"
  peak "1080p-8-bit-H.264|ffmpeg-tmedian" ffmpeg -nostdin -loglevel error -i "$work/1080p.mp4" -vf tmedian=radius=1 \
    "${x264[@]}" "$work/out/clean.mp4"
  peak "24-MP-photos-x6-H.264|ffmpeg-tmedian" ffmpeg -nostdin -loglevel error -framerate 25 \
    -i "$work/photos/IMG_%04d.jpg" -vf tmedian=radius=1 "${x264[@]}" "$work/out/clean.mp4"
done
echo "| case | program | seconds | peak MB | peak against ffmpeg |"
echo "|---|---|---|---|---|"
awk '
  { key = $1; if (!(key in n)) order[++keys] = key; i = ++n[key]; s[key, i] = $2; m[key, i] = $3 }
  function median(a, key,   c, i, j, t, v) {
    c = n[key]; for (i = 1; i <= c; ++i) v[i] = a[key, i]
    for (i = 2; i <= c; ++i) for (j = i; j > 1 && v[j - 1] > v[j]; --j) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    return c % 2 ? v[(c + 1) / 2] : (v[c / 2] + v[c / 2 + 1]) / 2 }
  END {
    for (k = 1; k <= keys; ++k) { key = order[k]; split(key, p, "|"); mem[key] = median(m, key) }
    for (k = 1; k <= keys; ++k) { split(order[k], p, "|"); if (!(p[1] in seen)) { seen[p[1]] = 1; cases[++ncases] = p[1] } }
    for (c = 1; c <= ncases; ++c) for (k = 1; k <= keys; ++k) {
      key = order[k]; split(key, p, "|"); if (p[1] != cases[c]) continue; peer = p[1] "|ffmpeg-tmedian"
      gsub(/-/, " ", p[1]); gsub(/-/, " ", p[2])
      printf "| %s | %s | %.2f | %.0f | %.2fx |\n", p[1], p[2], median(s, key), mem[key] / 1024, mem[key] / mem[peer] }
  }' "$work/runs"
