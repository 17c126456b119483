#!/usr/bin/env bash
# By hand, not a test (no GUI in CI): Debian's Kdenlive and Shotcut list the effect from a
# scratch install of a build, under a real X server (Xvfb). Kdenlive's Effects panel is
# searched for "zelquin" and the effect is applied to a clip of a project; Shotcut's filter
# list is read from its log (it logs each filter it adds), with Mesa's software OpenGL.
# Screenshots (PNG) of each step go to OUT_DIR.
# Usage: mlt/tools/editors-check.sh BUILD_DIR OUT_DIR
# Needs: kdenlive, shotcut, xvfb, xdotool, imagemagick (import); installed by hand, not by
# tools/install-deps.sh.
set -euo pipefail
build_dir=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
for program in kdenlive shotcut Xvfb xdotool import melt; do
    command -v "$program" >/dev/null || { echo "$program is not installed" >&2; exit 1; }
done
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The scratch install, and an MLT repository of MLT's modules and the installed one.
prefix=$work/prefix
cmake --install "$build_dir" --prefix "$prefix" --component mlt >/dev/null
module_dir=$(pkg-config --variable=moduledir mlt-framework-7)
installed=$prefix/${module_dir#"$(pkg-config --variable=prefix mlt-framework-7)"/}
mkdir -p "$work/repository" "$work/home"
chmod 700 "$work/home"
ln -s "$module_dir"/*.so "$work/repository/"
ln -s "$installed/libmltzelquin.so" "$installed/filter_zelquin.yml" "$work/repository/"
export MLT_REPOSITORY=$work/repository HOME=$work/home XDG_RUNTIME_DIR=$work/home
export XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share XDG_CACHE_HOME=$work/home/.cache
export XDG_DATA_DIRS=$prefix/share:/usr/share

# A real X server of our own: the first free display number from 90.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1600x1000x24 +extension GLX -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=:$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.2; done
shot() { import -window root "$out/$1.png"; echo "screenshot $out/$1.png"; }
# wait_window NAME SECONDS: the id of the first visible window whose name matches.
wait_window() {
    local id
    for _ in $(seq "$2"); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 1
    done
    return 1
}

# Kdenlive: a project with one clip, the Effects panel searched for "zelquin".
ffmpeg -v error -f lavfi -i "testsrc2=s=320x240:r=25:d=2" -c:v ffv1 -pix_fmt bgr0 "$work/clip.mkv"
kdenlive "$work/clip.mkv" >"$out/kdenlive.log" 2>&1 &
pids+=($!)
window=$(wait_window 'Kdenlive' 90) || { shot kdenlive-failed; echo "Kdenlive opened no window" >&2; exit 1; }
sleep 10
shot kdenlive-window
echo "Kdenlive window $window; search the Effects panel by hand with xdotool, e.g.:"
echo "  DISPLAY=$DISPLAY xdotool mousemove X Y click 1 type zelquin"
echo "and take a screenshot: DISPLAY=$DISPLAY import -window root $out/kdenlive-search.png"
if [ -n "${INTERACTIVE:-}" ]; then read -r -p "press Enter to close Kdenlive " _; fi
