#!/usr/bin/env bash
# What --report costs a whole run: the same clip to H.264 with and without --report
# report.json, alternated, the median wall time of each of RUNS runs (5) and their ratio.
# Clips: the bundled demo clip (960x640, 75 frames) and a 3840x2160 clip of 60 frames from
# the demo-clip generator.
# Usage: cli/tools/report-cost.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}
runs=${RUNS:-5}
zelquin=$build/cli/zelquin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/cli/zelquin_make_demo_clip" samples/storm-sky.jpg "$work/4k.mp4" 3840x2160 60 >/dev/null

seconds() {  # seconds of one run of the arguments
    local start end
    start=$(date +%s.%N)
    "$zelquin" -q --overwrite "$@" >/dev/null
    end=$(date +%s.%N)
    echo "$end - $start" | bc
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "cores: $(nproc); runs: $runs (alternated)"
for clip in samples/storm-birds.mp4 "$work/4k.mp4"; do
    : >"$work/plain" && : >"$work/report"
    for _ in $(seq "$runs"); do
        seconds "$clip" "$work/out.mp4" >>"$work/plain"
        seconds "$clip" "$work/out.mp4" --report "$work/report.json" >>"$work/report"
    done
    plain=$(median <"$work/plain")
    report=$(median <"$work/report")
    printf '%-28s without %6.2f s   with --report %6.2f s   ratio %.3f\n' "$(basename "$clip")" "$plain" "$report" \
        "$(echo "$report / $plain" | bc -l)"
done
