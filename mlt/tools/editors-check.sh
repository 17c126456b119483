#!/usr/bin/env bash
# By hand, not a test (no GUI in CI): Debian's Kdenlive lists and applies the effect from a
# scratch install of a build (cmake --install --prefix), under a real X server (Xvfb):
# its Effects panel searched for "zelquin", and a project whose clip carries the effect,
# opened with the effect's sliders in the clip's effect stack. Screenshots (PNG) go to OUT_DIR.
# (Shotcut's listing is checked by the mlt.melt_editors test, from its log.)
# Usage: mlt/tools/editors-check.sh BUILD_DIR OUT_DIR
# Needs: kdenlive, xvfb, xdotool, imagemagick (import), dbus; installed by hand, not by
# tools/install-deps.sh.
set -euo pipefail
build_dir=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
for program in kdenlive Xvfb xdpyinfo xdotool import dbus-run-session ffmpeg; do
    command -v "$program" >/dev/null || { echo "$program is not installed" >&2; exit 1; }
done
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    [ -n "${KEEP:-}" ] || rm -rf "$work"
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
# Kdenlive's environment: a home of its own, this MLT repository, the install's data folder.
editor_env=(env HOME="$work/home" XDG_RUNTIME_DIR="$work/home" MLT_REPOSITORY="$work/repository"
            XDG_DATA_DIRS="$prefix/share:/usr/share")

# A real X server of our own: the first free display number from 97.
display=97
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1600x1000x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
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

# A project as Kdenlive writes one, the effect on its clip (made as the tests make it).
tests=$here/../../tests/mlt
ffmpeg -v error -f lavfi -i "testsrc2=s=64x48:r=25:d=2.4,noise=alls=40:allf=t+u" -frames:v 60 -c:v ffv1 -pix_fmt bgr0 \
    "$work/clip.mkv"
python3 "$tests/editor_files.py" kdenlive-filter "$here/../kdenlive/zelquin.xml" threshold=4.5 blend_radius=3 \
    >"$work/filter.xml"
python3 "$tests/editor_files.py" fill "$tests/kdenlive-project.kdenlive" "$work/project.kdenlive" \
    FILTER="$work/filter.xml" ROOT="$work"

# Kdenlive 22.12 needs a D-Bus session; it asks once that the project's version cannot be
# read (the template names none) and opens it. The clicks are for its default layout on
# this 1600x1000 screen: the Effects tab, its search field, the clip, the effect stack tab.
"${editor_env[@]}" dbus-run-session -- kdenlive "$work/project.kdenlive" >"$out/kdenlive.log" 2>&1 &
pids+=($!)
wait_window 'Kdenlive' 90 >/dev/null || { shot kdenlive-failed; echo "Kdenlive opened no window" >&2; exit 1; }
sleep 10
if xdotool search --onlyvisible --name 'Incorrect project file' >/dev/null 2>&1; then xdotool key Return; sleep 10; fi
xdotool mousemove 195 466 click 1 && sleep 2                   # the Effects tab
xdotool mousemove 200 77 click 1 && sleep 0.5                  # its search field
xdotool type --delay 80 zelquin && sleep 2
shot kdenlive-search                                           # "Zelquin time-lapse cleaner"
xdotool mousemove 186 615 click 1 && sleep 2                   # the clip on V1
xdotool mousemove 1094 785 click 1 && sleep 3                  # Effect/Composition Stack
shot kdenlive-effect                                           # its sliders, list and values
grep -q 'parsing of  "zelquin" . found' "$out/kdenlive.log" && echo "Kdenlive's log: it parsed the zelquin effect"
