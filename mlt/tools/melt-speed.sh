#!/usr/bin/env bash
# The filter's cost in a real melt render: the same clip and consumer with and without
# `-filter zelquin`, side by side in one run (alternating, after a warm-up of each), the
# median wall time of ROUNDS runs each, and the peak memory (maximum resident set) of each.
# A benchmark, not a test: nothing is asserted.
# Usage: mlt/tools/melt-speed.sh BUILD_DIR [SIZE...]     SIZE: 1080p, 4k (both by default)
#   ROUNDS=5  runs of each kind after the warm-up;  FRAMES=75 (1080p), 30 (4K)
#   CONSUMER="vcodec=libx264 preset=medium crf=18"  the avformat consumer's properties
#   REAL_TIME=-1  melt's render threads (real_time on the consumer)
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

module_dir="$build_dir/mlt/module"
[ -f "$module_dir/libmltzelquin.so" ] || { echo "no $module_dir/libmltzelquin.so: build first" >&2; exit 1; }
mkdir -p "$work/repository"
ln -s "$(pkg-config --variable=moduledir mlt-framework-7)"/*.so "$work/repository/"
ln -s "$module_dir/libmltzelquin.so" "$module_dir/filter_zelquin.yml" "$work/repository/"
export MLT_REPOSITORY="$work/repository"

median() { sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

# run KIND SOURCE PROFILE -> "seconds kilobytes" of one render
run() {
    local kind=$1 source=$2 profile=$3 filter=()
    [ "$kind" = filter ] && filter=(-filter zelquin)
    # shellcheck disable=SC2086
    /usr/bin/time -f '%e %M' -o "$work/time" melt -silent -profile "$profile" "$source" "${filter[@]}" \
        -consumer "avformat:$work/out.mkv" $consumer an=1 real_time="$real_time" >/dev/null 2>"$work/melt.log" ||
        { cat "$work/melt.log" >&2; exit 1; }
    cat "$work/time"
}

echo "melt $(melt --version 2>&1 | head -1 | cut -d' ' -f2), $(nproc) processors, consumer avformat $consumer real_time=$real_time, medians of $rounds after a warm-up"
printf '%-6s %7s %11s %11s %9s %9s %7s %12s %12s\n' size frames "plain s" "filter s" "plain fps" "filter fps" ratio "plain MiB" "filter MiB"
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
    run plain "$source" "$profile" >/dev/null
    run filter "$source" "$profile" >/dev/null
    : >"$work/plain" && : >"$work/filter"
    for ((i = 0; i < rounds; i++)); do
        run plain "$source" "$profile" >>"$work/plain"
        run filter "$source" "$profile" >>"$work/filter"
    done
    plain_s=$(cut -d' ' -f1 "$work/plain" | median)
    filter_s=$(cut -d' ' -f1 "$work/filter" | median)
    plain_kb=$(cut -d' ' -f2 "$work/plain" | sort -g | tail -1)
    filter_kb=$(cut -d' ' -f2 "$work/filter" | sort -g | tail -1)
    awk -v size="$size" -v frames="$frames" -v ps="$plain_s" -v fs="$filter_s" -v pk="$plain_kb" -v fk="$filter_kb" \
        'BEGIN {printf "%-6s %7d %11.2f %11.2f %9.1f %10.1f %6.2fx %12.0f %12.0f\n", size, frames, ps, fs, frames/ps, frames/fs, ps/fs, pk/1024, fk/1024}'
done
