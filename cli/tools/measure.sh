#!/usr/bin/env bash
# Whole-program speed, CPU time and peak memory of zelquin next to the ffmpeg program on the
# same clips and encoder settings, medians of 3 runs (ROUNDS) taken side by side:
#   - a 1920x1080 clip of 120 frames and a 3840x2160 clip of 40 frames (the demo-clip
#     generator) to H.264;
#   - a folder of 6000x4000 (24 MP) JPEG photos to H.264, to PNG and to TIFF images.
# The runs are rounds of every program in turn, each round starting one program later,
# each timed run right after an untimed one of its own.
# zelquin runs with the filter's defaults and at its cheapest settings ($cheap below: the
# passes then cost least, which shows the limits of the pipeline around the filter); ffmpeg
# runs the same decode and encode without a filter (the floor) and, for videos, with its
# tmedian filter. For PNG and TIFF images ffmpeg also runs with zelquin's colour conversion
# ("same pixels": its -sws_flags make the very pixels zelquin writes for an unchanged
# frame; the floor's default conversion is a cheaper one with coarser chroma, whose images
# also compress faster); "x same" compares with that row.
# Usage: cli/tools/measure.sh [BUILD_DIR] [PHOTOS]   (default build/release, 6 photos)
# BEFORE=/path/to/zelquin adds rows for another build of the tool; VIDEOS=no measures the
# photo cases alone, PHOTOS=no the video cases alone; ROUNDS=N takes medians of N runs;
# WITH="--align" adds a row of zelquin with those options (its cost side by side with the
# default run's; with BEFORE, a row of the other build with them too); WHOLE=yes adds rows of zelquin --whole (whole objects) beside the default run.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}
photos=${2:-6}
videos=${VIDEOS:-yes}
photos_too=${PHOTOS:-yes}
rounds=${ROUNDS:-3}
read -r -a with_options <<< "${WITH:-}"
zelquin=$build/cli/zelquin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
x264=(-c:v libx264 -crf 18 -pix_fmt yuv420p)
cheap=(--search-radius 1 --padding-radius 0 --blend-radius 0)
same_pixels=(-sws_flags bicubic+accurate_rnd+full_chroma_int)

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
echo "generating clips in $work ..." >&2
[ "$videos" = no ] || "$build/cli/zelquin_make_demo_clip" samples/storm-sky.jpg "$work/1080p.mp4" 1920x1080 120 >/dev/null
"$build/cli/zelquin_make_demo_clip" samples/storm-sky.jpg "$work/4k.mp4" 3840x2160 40 >/dev/null
mkdir -p "$work/photos"
[ "$photos_too" = no ] || ffmpeg -loglevel error -i "$work/4k.mp4" -frames:v "$photos" -vf scale=6000:4000:flags=bicubic -q:v 2 \
  "$work/photos/IMG_%04d.jpg"

# run NAME FRAMES COMMAND...: one timed run, after an untimed one of the same command;
# appends "name seconds cpu-seconds peak-kB". On a virtual machine a run that needs more
# memory than the run before it handed back waits for the host to back the rest (a
# smaller program's run costs the next larger one up to a second of system time); after
# a run of itself every program meets the memory it needs ready. WARM=no leaves it out.
run() {
  local name=$1 frames=$2
  shift 2
  if [ "${WARM:-yes}" != no ]; then
    rm -rf "$work/out" && mkdir -p "$work/out"
    "$@" >/dev/null 2>&1 || true
  fi
  rm -rf "$work/out" && mkdir -p "$work/out"
  /usr/bin/time -o "$work/time" -f "%e %U %S %M" "$@" >/dev/null 2>"$work/err" || {
    cat "$work/err" >&2
    exit 1
  }
  read -r seconds user system peak < "$work/time"
  echo "$name $frames $seconds $user $system $peak" >> "$work/runs"
}

# One case: the same input and output for every program. same: "yes" adds the ffmpeg run
# with zelquin's colour conversion.
measure() {
  local case=$1 frames=$2 input=$3 output=$4 ffin=$5 ffout=$6 tmedian=$7 same=$8
  shift 8
  local ffenc=("$@")
  local programs=("zelquin" "zelquin, cheapest filter")
  if [ ${#with_options[@]} -gt 0 ]; then programs+=("zelquin ${with_options[*]}"); fi
  if [ -n "${BEFORE:-}" ]; then programs+=("before" "before, cheapest filter"); fi
  if [ -n "${BEFORE:-}" ] && [ ${#with_options[@]} -gt 0 ]; then programs+=("before ${with_options[*]}"); fi
  if [ "${WHOLE:-no}" = yes ]; then programs+=("zelquin --whole"); fi
  if [ "$tmedian" = yes ]; then programs+=("ffmpeg tmedian"); fi
  programs+=("ffmpeg (floor)")
  if [ "$same" = yes ]; then programs+=("ffmpeg, same pixels"); fi
  # Each round starts one program later, so that no program always runs after the same one.
  local count=${#programs[@]} round k program
  for ((round = 0; round < rounds; ++round)); do
    for ((k = 0; k < count; ++k)); do
      program=${programs[$(( (k + round) % count ))]}
      case $program in
        "zelquin") run "$case|$program" "$frames" "$zelquin" --quiet "$input" "$work/out/$output" ;;
        "zelquin --whole") run "$case|$program" "$frames" "$zelquin" --quiet --whole "$input" "$work/out/$output" ;;
        "zelquin, cheapest filter")
          run "$case|$program" "$frames" "$zelquin" --quiet "${cheap[@]}" "$input" "$work/out/$output" ;;
        "zelquin ${with_options[*]}")
          run "$case|$program" "$frames" "$zelquin" --quiet "${with_options[@]}" "$input" "$work/out/$output" ;;
        "before") run "$case|$program" "$frames" "$BEFORE" --quiet "$input" "$work/out/$output" ;;
        "before ${with_options[*]}")
          run "$case|$program" "$frames" "$BEFORE" --quiet "${with_options[@]}" "$input" "$work/out/$output" ;;
        "before, cheapest filter")
          run "$case|$program" "$frames" "$BEFORE" --quiet "${cheap[@]}" "$input" "$work/out/$output" ;;
        "ffmpeg tmedian")
          run "$case|$program" "$frames" ffmpeg -nostdin -loglevel error $ffin -vf tmedian=radius=1 "${ffenc[@]}" \
            "$work/out/$ffout" ;;
        "ffmpeg (floor)")
          run "$case|$program" "$frames" ffmpeg -nostdin -loglevel error $ffin "${ffenc[@]}" "$work/out/$ffout" ;;
        "ffmpeg, same pixels")
          run "$case|$program" "$frames" ffmpeg -nostdin -loglevel error $ffin "${same_pixels[@]}" "${ffenc[@]}" \
            "$work/out/$ffout" ;;
      esac
    done
  done
}

if [ "$videos" != no ]; then
  measure "1080p 120 frames -> H.264" 120 "$work/1080p.mp4" clean.mp4 "-i $work/1080p.mp4" clean.mp4 yes no "${x264[@]}"
  measure "4K 40 frames -> H.264" 40 "$work/4k.mp4" clean.mp4 "-i $work/4k.mp4" clean.mp4 yes no "${x264[@]}"
fi
seq_in="-framerate 25 -i $work/photos/IMG_%04d.jpg"
if [ "$photos_too" != no ]; then
measure "24 MP JPEG x$photos -> H.264" "$photos" "$work/photos" clean.mp4 "$seq_in" clean.mp4 no no "${x264[@]}"
measure "24 MP JPEG x$photos -> PNG" "$photos" "$work/photos" frames/ "$seq_in" frame_%06d.png no yes \
  -pix_fmt rgb24 -compression_level 3 -pred paeth
measure "24 MP JPEG x$photos -> TIFF" "$photos" "$work/photos" "frame_%06d.tif" "$seq_in" frame_%06d.tif no yes \
  -pix_fmt rgb24
fi

echo "$(nproc) processors; load average $load_before before the runs, $(cut -d' ' -f1-3 /proc/loadavg) after;"
echo "medians of $rounds runs side by side; CPU = user + system seconds per frame;"
echo "x ffmpeg = frames per second against the ffmpeg floor (the same decode and encode, no filter);"
echo "x same = against ffmpeg with zelquin's colour conversion (the same pixels, no filter)"
awk '
  { split($0, f, " "); n = NF
    name = $0; sub(/ [^ ]+ [^ ]+ [^ ]+ [^ ]+ [^ ]+$/, "", name)
    frames = $(n-4); key = name
    if (!(key in count)) order[++keys] = key
    i = ++count[key]; fr[key] = frames
    wall[key, i] = $(n-3); cpu[key, i] = $(n-2) + $(n-1); mem[key, i] = $n }
  function median(a, key,   n, i, j, t, v) {
    n = count[key]
    for (i = 1; i <= n; ++i) v[i] = a[key, i]
    for (i = 2; i <= n; ++i)
      for (j = i; j > 1 && v[j - 1] > v[j]; --j) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2 }
  END {
    printf "%-30s %-27s %7s %9s %7s %10s %8s\n", "case", "program", "fps", "x ffmpeg", "x same", "CPU s/fr", "peak MB"
    for (k = 1; k <= keys; ++k) {
      key = order[k]; split(key, part, "|")
      w = median(wall, key); fps[key] = fr[key] / w
      floor = part[1] "|ffmpeg (floor)"
      if (!(floor in fps)) { fw = median(wall, floor); fps[floor] = fr[floor] / fw }
      same = part[1] "|ffmpeg, same pixels"; x = ""
      if (same in count) {
        if (!(same in fps)) { sw = median(wall, same); fps[same] = fr[same] / sw }
        x = sprintf("%.2fx", fps[key] / fps[same]) }
      printf "%-30s %-27s %7.2f %8.2fx %7s %10.2f %8.0f\n", part[1], part[2], fps[key], fps[key] / fps[floor], x,
             median(cpu, key) / fr[key], median(mem, key) / 1024 }
  }' "$work/runs"
