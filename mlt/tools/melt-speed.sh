#!/usr/bin/env bash
# The filter's cost in a real melt render: the same clip and consumer with and without
# `-filter zelquin`, side by side in one run (alternating, after a warm-up of each), the
# median wall time of ROUNDS runs each, and the peak memory (maximum resident set) of each.
# A benchmark, not a test: nothing is asserted.
# Usage: mlt/tools/melt-speed.sh BUILD_DIR [SIZE...]     SIZE: 1080p, 4k (both by default)
#   ROUNDS=5  runs of each kind after the warm-up;  FRAMES=75 (1080p), 30 (4K)
#   CONSUMER="vcodec=libx264 preset=medium crf=18"  the avformat consumer's properties
#   REAL_TIME=-1  melt's render threads (real_time on the consumer)
#   BEFORE=DIR    also a second build's module (DIR holds libmltzelquin.so and its YAML),
#                 in the same rounds: a change's before and after side by side
# The source: the repository's storm-birds.mp4 (real sky with birds) scaled to the size with
# FFmpeg's Lanczos and encoded as H.264 4:2:0 (as a camera or proxy gives it).
set -euo pipefail
build_dir=$(cd "$1" && pwd)
shift
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1080p 4k)
rounds=${ROUNDS:-5}
consumer=${CONSUMER:-vcodec=libx264 preset=medium crf=18}
real_time=${REAL_TIME:--1}
here=$(cd "$(dirname "$0")" && pwd)
sample="$here/../../samples/storm-birds.mp4"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# repository NAME MODULE_DIR: an MLT repository folder of MLT's modules and that build's one.
repository() {
    [ -f "$2/libmltzelquin.so" ] || { echo "no $2/libmltzelquin.so: build first" >&2; exit 1; }
    mkdir -p "$work/repository-$1"
    ln -s "$(pkg-config --variable=moduledir mlt-framework-7)"/*.so "$work/repository-$1/"
    ln -s "$2/libmltzelquin.so" "$2/filter_zelquin.yml" "$work/repository-$1/"
}
repository filter "$build_dir/mlt/module"
kinds=(plain filter)
if [ -n "${BEFORE:-}" ]; then
    repository before "$(cd "$BEFORE" && pwd)"
    kinds+=(before)
fi

median() { sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

# run KIND SOURCE PROFILE -> "seconds kilobytes" of one render
run() {
    local kind=$1 source=$2 profile=$3 filter=()
    [ "$kind" = plain ] || filter=(-filter zelquin)
    # shellcheck disable=SC2086
    MLT_REPOSITORY="$work/repository-${kind/plain/filter}" /usr/bin/time -f '%e %M' -o "$work/time" melt -silent -profile "$profile" "$source" "${filter[@]}" \
        -consumer "avformat:$work/out.mkv" $consumer an=1 real_time="$real_time" >/dev/null 2>"$work/melt.log" ||
        { cat "$work/melt.log" >&2; exit 1; }
    cat "$work/time"
}

echo "melt $(melt --version 2>&1 | head -1 | cut -d' ' -f2), $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg), consumer avformat $consumer real_time=$real_time, medians of $rounds after a warm-up"
printf '%-6s %7s %-7s %9s %8s %7s %9s\n' size frames kind seconds fps ratio "peak MiB"
for size in "${sizes[@]}"; do
    case "$size" in
    1080p) width=1920 height=1080 frames=${FRAMES:-75} ;;
    4k) width=3840 height=2160 frames=${FRAMES:-30} ;;
    *) echo "no size $size (1080p, 4k)" >&2; exit 2 ;;
    esac
    source="$work/source-$size.mp4"
    ffmpeg -v error -y -stream_loop -1 -i "$sample" -frames:v "$frames" -vf "scale=$width:$height:flags=lanczos" \
        -c:v libx264 -preset veryfast -crf 16 -pix_fmt yuv420p -an "$source"
    profile="$work/profile-$size"  # melt needs a description (it crashes cloning a profile without one)
    printf 'description=%s\nwidth=%d\nheight=%d\nframe_rate_num=25\nframe_rate_den=1\nprogressive=1\nsample_aspect_num=1\nsample_aspect_den=1\ndisplay_aspect_num=%d\ndisplay_aspect_den=%d\ncolorspace=709\n' \
        "$size" "$width" "$height" "$width" "$height" >"$profile"
    for kind in "${kinds[@]}"; do run "$kind" "$source" "$profile" >/dev/null; : >"$work/$kind"; done
    for ((i = 0; i < rounds; i++)); do
        for kind in "${kinds[@]}"; do run "$kind" "$source" "$profile" >>"$work/$kind"; done
    done
    plain_s=$(cut -d' ' -f1 "$work/plain" | median)
    for kind in "${kinds[@]}"; do
        seconds=$(cut -d' ' -f1 "$work/$kind" | median)
        kilobytes=$(cut -d' ' -f2 "$work/$kind" | sort -g | tail -1)
        awk -v size="$size" -v frames="$frames" -v kind="$kind" -v s="$seconds" -v ps="$plain_s" -v kb="$kilobytes" \
            'BEGIN {printf "%-6s %7d %-7s %9.2f %8.1f %6.2fx %9.0f\n", size, frames, kind, s, frames/s, ps/s, kb/1024}'
    done
    echo "  load after: $(cut -d' ' -f1-3 /proc/loadavg)"
done
