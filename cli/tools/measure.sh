#!/usr/bin/env bash
# Whole-program speed and peak memory of zelquin on generated 1920x1080 clips of two lengths
# (150 and 600 frames), with H.264 and with PNG-sequence output: the peak memory must be the
# same for both lengths. Needs a built tree (default build/release):
#   cli/tools/measure.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for frames in 150 600; do
  "$build/cli/zelquin_make_demo_clip" samples/storm-sky.jpg "$work/in-$frames.mp4" 1920x1080 "$frames"
  for output in clean.mp4 frames/; do
    /usr/bin/time -o "$work/time" -f "%e %M" "$build/cli/zelquin" --quiet "$work/in-$frames.mp4" "$work/$frames-$output"
    read -r seconds peak < "$work/time"
    awk -v f="$frames" -v o="$output" -v s="$seconds" -v m="$peak" \
      'BEGIN { printf "1920x1080, %d frames -> %-10s %6.1f s  %5.1f fps  peak %4.0f MB\n", f, o, s, f / s, m / 1024 }'
  done
done
