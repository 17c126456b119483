#!/usr/bin/env bash
# The MLT module with Debian's real melt: renders of a lossless RGB clip through
# `melt SOURCE -filter zelquin ...` against the zelquin tool's output on the same clip and
# settings, frame by frame (every frame, the ends included).
# Usage: mlt-test.sh CASE MODULE_DIR ZELQUIN SOURCE_DIR SCRATCH    (exit 77: a program is missing)
#   SOURCE_DIR: this folder (the project templates, editor_files.py); the module's sources
#   (the editors' descriptions) are in SOURCE_DIR/../../mlt.
set -euo pipefail
case_name=$1
module_dir=$2
zelquin=$3
source_dir=$4
scratch=$5

for program in melt ffmpeg; do
    command -v "$program" >/dev/null || { echo "skipped: $program is not installed"; exit 77; }
done
fail() { echo "FAIL: $*" >&2; exit 1; }

mlt_dir=$(cd "$source_dir/../../mlt" && pwd)
rm -rf "$scratch"
mkdir -p "$scratch/repository"
cd "$scratch"

# MLT_REPOSITORY names one folder: the MLT modules the renders use (the core services, FFmpeg,
# the XML projects, and xine, without which melt's RGB renders are not lossless: tried module
# by module) and this one, side by side.
system_modules=$(pkg-config --variable=moduledir mlt-framework-7 2>/dev/null || echo /usr/lib/x86_64-linux-gnu/mlt-7)
for module in core avformat xml xine; do
    [ -f "$system_modules/libmlt$module.so" ] || { echo "skipped: MLT's $module module is not installed"; exit 77; }
    ln -s "$system_modules/libmlt$module.so" repository/
done
ln -s "$module_dir"/libmltzelquin.so "$module_dir"/filter_zelquin.yml repository/
export MLT_REPOSITORY=$scratch/repository

# A module built with AddressSanitizer (the asan preset) runs in Debian's melt only with the
# sanitizer's runtime loaded first; MLT's own allocations at exit are not this module's leaks.
asan_runtime=$(ldd "$module_dir/libmltzelquin.so" | awk '/libasan/ {print $3}')
loading_module() {  # PROGRAM ARGS...: a program that loads the module
    if [ -n "$asan_runtime" ]; then
        LD_PRELOAD=$asan_runtime ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 "$@"
    else
        "$@"
    fi
}
melt() { loading_module command melt "$@"; }

# A 64x48, 60-frame clip whose every pixel moves (the pattern) and flickers (temporal noise),
# so that the filter marks and repairs pixels on every frame: ffv1 in RGB, lossless.
frames=60
ffmpeg -v error -f lavfi -i "testsrc2=s=64x48:r=25:d=2.4,noise=alls=40:allf=t+u" -frames:v $frames \
    -c:v ffv1 -pix_fmt bgr0 clip.mkv
cat >profile.txt <<'PROFILE'
description=64x48 at 25 frames a second
frame_rate_num=25
frame_rate_den=1
width=64
height=48
progressive=1
sample_aspect_num=1
sample_aspect_den=1
display_aspect_num=4
display_aspect_den=3
colorspace=709
PROFILE

# melt ARGS... -> OUT.mkv, lossless RGB, with the consumer properties of $consumer_extra.
# Its log goes to OUT.log. real_time=-1: one render thread that never drops a frame (the
# avformat consumer's default, named so that the renders do not depend on it).
consumer_extra="real_time=-1"
# melt_to OUT LOG ARGS...: melt ARGS, which render to OUT, with its output in LOG. Under heavy
# load melt 7.12 now and then ends a render with no frame written and a status of 0, or waits
# for ever on a consumer thread that has ended (its main thread alone, asleep in main()); such
# a render is run again, three times at most. Any other failure is returned at once.
melt_to() {
    local out=$1 log=$2 attempt status
    shift 2
    for attempt in 1 2 3; do
        rm -f "$out"
        status=0
        loading_module timeout -k 5 60 melt "$@" >"$log" 2>&1 || status=$?
        if [ "$status" -eq 0 ] && [ "$(frame_count "$out")" -gt 0 ]; then return 0; fi
        [ "$status" -eq 0 ] || [ "$status" -eq 124 ] || return "$status"
        echo "melt left no frames in $out or did not end within 60 s (attempt $attempt)" >&2
    done
    return 1
}
render() {
    local out=$1
    shift
    # shellcheck disable=SC2086
    melt_to "$out" "${out%.mkv}.log" -silent -profile profile.txt "$@" -consumer "avformat:$out" vcodec=ffv1 \
        pix_fmt=bgr0 an=1 $consumer_extra || { cat "${out%.mkv}.log" >&2; fail "melt $* failed"; }
}
# The frames of a video as one md5 a line (RGB samples only).
frame_sums() {
    ffmpeg -v error -i "$1" -f framemd5 -pix_fmt rgb24 - | grep -v '^#' | cut -d, -f6
}
# tool OUT.mkv OPTIONS...: the tool's render of the clip (or of $tool_input).
tool_input=clip.mkv
tool() {
    local out=$1
    shift
    "$zelquin" -q -y "$@" --codec ffv1 "$tool_input" "$out" || fail "zelquin $* failed"
}
same_frames() {  # WHAT A.mkv B.mkv [FIRST LAST]: B equals frames FIRST..LAST (from 0) of A
    local a b
    a=$(frame_sums "$2")
    b=$(frame_sums "$3")
    [ -n "$a" ] || fail "$1: no frames in $2"
    if [ $# -ge 5 ]; then a=$(sed -n "$(($4 + 1)),$(($5 + 1))p" <<<"$a"); fi
    [ "$a" = "$b" ] || { diff <(echo "$a") <(echo "$b") | head -20 >&2; fail "$1: $3 differs from $2"; }
}
frame_count() { frame_sums "$1" 2>/dev/null | wc -l; }

# Settings as melt takes them | as the tool takes them.
declare -A settings_table=(
    [default]="|"
    [tuned]="threshold=3.25 search_radius=2.9 padding_radius=1.5 blend_radius=3|--threshold 3.25 --search-radius 2.9 --padding-radius 1.5 --blend-radius 3"
    [detected]="view=detected threshold=4|--view detected --threshold 4"
    [alpha]="view=alpha|--view alpha"
    [outline]="view=outline search_radius=3|--view outline --search-radius 3"
    [gap3]="gap=3|--gap 3"
    [view_index]="view=3|--view outline"
)
# ROW [TABLE]: a row of settings_table (or of TABLE) as melt takes it, as the tool takes it.
melt_settings() { local -n table=${2:-settings_table}; echo "${table[$1]%%|*}"; }
tool_settings() { local -n table=${2:-settings_table}; echo "${table[$1]#*|}"; }

# The options beyond the plug-in, on a clip that needs them: two scenes (a cut before frame
# 30), a flash at frames 10 and 44 (light added to the whole frame), and an exposure that
# flickers from frame to frame; testsrc2's pattern and temporal noise as in clip.mkv.
make_scene_clip() {
    ffmpeg -v error -f lavfi -i "testsrc2=s=64x48:r=25:d=1.2" -f lavfi -i "smptehdbars=s=64x48:r=25:d=1.2" \
        -filter_complex "[0][1]concat=n=2:v=1,noise=alls=30:allf=t+u,format=gbrp,geq=\
r='clip(r(X,Y)*(0.94+0.04*mod(N*7,4))+90*(eq(N,10)+eq(N,44)),0,255)':\
g='clip(g(X,Y)*(0.94+0.04*mod(N*7,4))+90*(eq(N,10)+eq(N,44)),0,255)':\
b='clip(b(X,Y)*(0.94+0.04*mod(N*7,4))+90*(eq(N,10)+eq(N,44)),0,255)'" \
        -frames:v $frames -c:v ffv1 -pix_fmt bgr0 scene.mkv
}
declare -A options_table=(
    [scene]="max_marked=30|--max-marked 30"
    [exposure]="match_exposure=1|--match-exposure"
    [whole]="whole=1|--whole --gap 1"
    [scene_exposure]="max_marked=30 match_exposure=1|--max-marked 30 --match-exposure"
    [all_gap2]="max_marked=20 match_exposure=1 whole=1 gap=2 view=detected|--max-marked 20 --match-exposure --whole --gap 2 --view detected"
)
# The settings as the properties of a filter element in MLT XML.
option_properties() {
    local pair
    for pair in $(melt_settings "$1" options_table); do
        echo "<property name=\"${pair%%=*}\">${pair#*=}</property>"
    done
}

case "$case_name" in
query)
    # The description lists every parameter with its default.
    description=$(melt -query filter=zelquin 2>/dev/null)
    for parameter in threshold:6.5 search_radius:7 padding_radius:1 blend_radius:2 view:none gap:1 max_marked:-1 \
        match_exposure:0 whole:0; do
        name=${parameter%%:*}
        default=${parameter#*:}
        grep -q "identifier: $name\$" <<<"$description" || fail "melt -query filter=zelquin lacks $name"
        awk -v name="$name" '$0 ~ "identifier: " name "$" {found=1} found && /default:/ {print $2; exit}' \
            <<<"$description" | grep -qx -- "$default" || fail "$name has not the default $default"
    done
    ;;
settings)
    # Every frame as the tool gives it, for each row of the settings table.
    for row in "${!settings_table[@]}"; do
        # shellcheck disable=SC2086
        render "melt-$row.mkv" clip.mkv -filter zelquin $(melt_settings "$row")
        # shellcheck disable=SC2086
        tool "tool-$row.mkv" $(tool_settings "$row")
        [ "$(frame_count "melt-$row.mkv")" -eq $frames ] || fail "$row: not $frames frames"
        same_frames "$row" "tool-$row.mkv" "melt-$row.mkv"
        grep -q "filter zelquin" "melt-$row.log" && { cat "melt-$row.log" >&2; fail "$row: a log line for good values"; }
    done
    # Each frame is decoded once in a straight run: by the neighbours' copy of the clip, whose
    # cache holds it for the frames around it and gives the frame's own picture too (the
    # clip does not decode it a second time).
    melt_to debug.mkv debug.log -debug -profile profile.txt clip.mkv -filter zelquin -consumer avformat:debug.mkv \
        vcodec=ffv1 an=1 real_time=-1 || fail "melt -debug failed"
    decoded=$(grep -c 'zelquin: decoding frame' debug.log || true)
    distinct=$(grep -o 'zelquin: decoding frame [0-9]*' debug.log | sort -u | wc -l)
    own=$(grep -c 'zelquin: the clip decodes frame' debug.log || true)
    [ "$decoded" -eq $frames ] && [ "$distinct" -eq $frames ] && [ "$own" -eq 0 ] ||
        fail "a straight run decoded $decoded frames ($distinct positions) and the clip $own, not each of the $frames once"
    # The filter did something: the repaired clip is not the source.
    [ "$(frame_sums clip.mkv)" != "$(frame_sums melt-default.mkv)" ] || fail "the filter changed nothing"
    ;;
in_out)
    # A clip's in and out points: frames 30 to 41 are the whole run's, their neighbours taken
    # from beyond the cut; also with the neighbours three frames away.
    for row in default gap3; do
        # shellcheck disable=SC2086
        tool "whole-$row.mkv" $(tool_settings "$row")
        # shellcheck disable=SC2086
        render "cut-$row.mkv" clip.mkv in=30 out=41 -filter zelquin $(melt_settings "$row")
        [ "$(frame_count "cut-$row.mkv")" -eq 12 ] || fail "$row: the cut is not 12 frames"
        same_frames "in/out $row" "whole-$row.mkv" "cut-$row.mkv" 30 41
        # The ends: the first frames and the last of the clip.
        # shellcheck disable=SC2086
        render "head-$row.mkv" clip.mkv in=0 out=2 -filter zelquin $(melt_settings "$row")
        same_frames "head $row" "whole-$row.mkv" "head-$row.mkv" 0 2
        # shellcheck disable=SC2086
        render "tail-$row.mkv" clip.mkv in=57 out=59 -filter zelquin $(melt_settings "$row")
        same_frames "tail $row" "whole-$row.mkv" "tail-$row.mkv" 57 59
    done
    ;;
seek)
    # One filter instance on one producer, played 40-45, then back to 10-20, then 44-47: a
    # backwards seek past the cache and a return into it give the straight run's frames.
    tool whole.mkv
    cat >seek.mlt <<XML
<?xml version="1.0" encoding="utf-8"?>
<mlt>
  <producer id="clip">
    <property name="resource">clip.mkv</property>
    <property name="mlt_service">avformat</property>
    <filter id="zelquin0"><property name="mlt_service">zelquin</property></filter>
  </producer>
  <playlist id="playlist0">
    <entry producer="clip" in="40" out="45"/>
    <entry producer="clip" in="10" out="20"/>
    <entry producer="clip" in="44" out="47"/>
  </playlist>
</mlt>
XML
    render seek.mkv seek.mlt
    whole=$(frame_sums whole.mkv)
    expected=$(sed -n '41,46p' <<<"$whole"; sed -n '11,21p' <<<"$whole"; sed -n '45,48p' <<<"$whole")
    got=$(frame_sums seek.mkv)
    [ "$expected" = "$got" ] || { diff <(echo "$expected") <(echo "$got") >&2; fail "the seeks changed frames"; }
    ;;
order)
    # A filter before this one on the clip changes the pictures it gets: the frame comes
    # through it (a threshold that marks nothing shows the frame as it arrives), not from
    # the neighbours' copy of the clip.
    render brightness.mkv clip.mkv -filter brightness level=0.6
    render before.mkv clip.mkv -filter brightness level=0.6 -filter zelquin threshold=1e40
    same_frames "brightness before" brightness.mkv before.mkv
    ;;
threads)
    # Four render threads at once on one instance give the straight run's frames.
    for row in default outline gap3; do
        # shellcheck disable=SC2086
        tool "whole-$row.mkv" $(tool_settings "$row")
        consumer_extra="real_time=-4"
        # shellcheck disable=SC2086
        render "threads-$row.mkv" clip.mkv -filter zelquin $(melt_settings "$row")
        consumer_extra="real_time=-1"
        same_frames "real_time=-4 $row" "whole-$row.mkv" "threads-$row.mkv"
    done
    ;;
projects)
    # Project files as Kdenlive 22.12 and Shotcut 22.12 write them (MLT XML), the effect on a
    # timeline clip; the filter element of the Kdenlive one is made from Kdenlive's effect
    # description, its defaults and keyframed values as Kdenlive writes them.
    python3 "$source_dir/editor_files.py" kdenlive-filter "$mlt_dir/kdenlive/zelquin.xml" threshold=4.5 \
        blend_radius=3 whole=1 >kdenlive-filter.xml
    python3 "$source_dir/editor_files.py" fill "$source_dir/kdenlive-project.kdenlive" project.kdenlive \
        FILTER=kdenlive-filter.xml ROOT="$scratch"
    tool kdenlive-tool.mkv --threshold 4.5 --blend-radius 3 --whole --gap 1
    # Kdenlive composites its tracks with qtblend, from MLT's Qt module (headless here).
    if [ -f "$system_modules/libmltqt.so" ]; then ln -s "$system_modules/libmltqt.so" repository/; fi
    DISPLAY=${DISPLAY:-:0} QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$scratch render kdenlive.mkv project.kdenlive
    same_frames "Kdenlive project" kdenlive-tool.mkv kdenlive.mkv
    cat >shotcut-properties.xml <<'XML'
<property name="threshold">5</property>
      <property name="search_radius">4</property>
      <property name="padding_radius">1</property>
      <property name="blend_radius">2</property>
      <property name="view">detected</property>
      <property name="gap">2</property>
      <property name="max_marked">40</property>
      <property name="match_exposure">1</property>
XML
    python3 "$source_dir/editor_files.py" fill "$source_dir/shotcut-project.mlt" project.mlt \
        PROPERTIES=shotcut-properties.xml ROOT="$scratch"
    tool shotcut-tool.mkv --threshold 5 --search-radius 4 --view detected --gap 2 --max-marked 40 --match-exposure
    render shotcut.mkv project.mlt
    same_frames "Shotcut project" shotcut-tool.mkv shotcut.mkv
    ;;
editors)
    # Kdenlive's effect description has the structure of the effects Kdenlive ships (their
    # parameter types, read from Kdenlive's effects folder where Kdenlive is installed) and
    # the filter's parameters, lists and defaults.
    melt -query filter=zelquin 2>/dev/null | sed -n '/^---/,$p' >description.yml
    python3 "$source_dir/editor_files.py" kdenlive-check "$mlt_dir/kdenlive/zelquin.xml" description.yml \
        /usr/share/kdenlive/effects
    # Shotcut's form and its list entry are QML that parses (qmllint, where Qt's tools are).
    if command -v qmllint >/dev/null; then
        qmllint "$mlt_dir/shotcut/zelquin/ui.qml" "$mlt_dir/shotcut/zelquin/meta.qml" || fail "Shotcut's QML does not parse"
    else
        echo "qmllint is not installed: Shotcut's form is not parsed"
    fi
    # Shotcut (where installed) lists the filter: it reads the filter folders beside its own
    # executable (APP/../share/shotcut/qml/filters) and adds a filter whose MLT service exists.
    # A copy of its executable in a scratch prefix sees this filter beside its own ones.
    # (Not with the sanitizer's runtime preloaded: Shotcut then hangs loading MLT's modules.)
    if [ -n "$asan_runtime" ]; then
        echo "a sanitizer build: Shotcut's listing of the filter is checked by the release suite"
    elif command -v shotcut >/dev/null && [ -d /usr/share/shotcut/qml/filters ]; then
        mkdir -p prefix/bin prefix/lib prefix/share/shotcut/qml/filters home
        chmod 700 home
        cp "$(command -v shotcut)" prefix/bin/
        [ -d /usr/lib/shotcut ] && ln -s /usr/lib/shotcut prefix/lib/shotcut
        for entry in /usr/share/shotcut/qml/*; do
            [ "$(basename "$entry")" = filters ] || ln -s "$entry" prefix/share/shotcut/qml/
        done
        ln -s /usr/share/shotcut/qml/filters/* prefix/share/shotcut/qml/filters/
        ln -s "$mlt_dir/shotcut/zelquin" prefix/share/shotcut/qml/filters/zelquin
        # Shotcut stops once it finds no OpenGL (offscreen): after it has read its filters.
        HOME=$scratch/home XDG_RUNTIME_DIR=$scratch/home QT_QPA_PLATFORM=offscreen \
            timeout 60 prefix/bin/shotcut >shotcut.log 2>&1 </dev/null || true
        grep -q 'added filter "Zelquin' shotcut.log || { tail -20 shotcut.log >&2; fail "Shotcut did not add the filter"; }
    else
        echo "Shotcut is not installed: its listing of the filter is not checked"
    fi
    ;;
parameters)
    # Values the dialog would store as typed: read as it reads them, each named in one log
    # line for the whole render (not one a frame); the frames as the tool gives them for the
    # value read, or the source itself where the value marks nothing.
    rows=(
        "threshold=abc|--threshold 0|threshold"
        "threshold=1e40||threshold"
        "threshold=nan||threshold"
        "threshold=inf||threshold"
        "search_radius=3px|--search-radius 3|search_radius"
        "padding_radius=|--padding-radius 0|padding_radius"
        "blend_radius=-1e9|--blend-radius -1e9|"
        "view=purple||view"
        "view=7||view"
        "gap=500|--gap 100|gap"
        "gap=-5||gap"
        "gap=2.5|--gap 2|gap"
        "max_marked=abc||max_marked"
        "max_marked=nan||max_marked"
        "max_marked=500|--max-marked 100|max_marked"
        "max_marked=-5||"
        "match_exposure=maybe||match_exposure"
        "whole=2||whole"
    )
    for row in "${rows[@]}"; do
        IFS='|' read -r setting options logged <<<"$row"
        out="bad-${setting%%=*}-$(md5sum <<<"$setting" | cut -c1-8).mkv"
        render "$out" clip.mkv -filter zelquin "$setting"
        log=${out%.mkv}.log
        lines=$(grep -c "filter zelquin\] " "$log" || true)
        if [ -n "$logged" ]; then
            [ "$lines" -eq 1 ] && grep -q "\] $logged: " "$log" ||
                { cat "$log" >&2; fail "$setting: not one log line naming $logged"; }
        else
            [ "$lines" -eq 0 ] || { cat "$log" >&2; fail "$setting: a log line for a plain number"; }
        fi
        case "$setting" in
        threshold=1e40 | threshold=nan | threshold=inf) same_frames "$setting" clip.mkv "$out" ;;
        *)
            # shellcheck disable=SC2086
            tool "tool-$out" $options
            same_frames "$setting" "tool-$out" "$out"
            ;;
        esac
    done
    ;;
alpha)
    # An rgba source: the colour as the tool gives it, the alpha of every pixel untouched.
    ffmpeg -v error -i clip.mkv -vf "format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='mod(X*7+Y*3+N*5,256)'" \
        -c:v ffv1 -pix_fmt bgra alpha.mkv
    render_alpha() {
        melt_to alpha-out.mkv alpha.log -silent -profile profile.txt alpha.mkv -filter zelquin "$@" \
            -consumer avformat:alpha-out.mkv vcodec=ffv1 pix_fmt=bgra an=1 real_time=-1 ||
            { cat alpha.log >&2; fail "melt failed"; }
    }
    alpha_sums() { ffmpeg -v error -i "$1" -vf alphaextract -f framemd5 - | grep -v '^#' | cut -d, -f6; }
    tool_input=alpha.mkv
    for view in none outline; do
        render_alpha view=$view
        tool "tool-$view.mkv" --view $view
        same_frames "rgba $view" "tool-$view.mkv" alpha-out.mkv
        [ "$(alpha_sums alpha.mkv)" = "$(alpha_sums alpha-out.mkv)" ] || fail "view $view changed the alpha"
    done
    ;;
options)
    # The options beyond the plug-in give the tool's frames: every frame of the straight run
    # (the ends, the flashes and the cut included), and with four render threads.
    make_scene_clip
    tool_input=scene.mkv
    tool plain.mkv
    for row in "${!options_table[@]}"; do
        # shellcheck disable=SC2086
        tool "tool-$row.mkv" $(tool_settings "$row" options_table)
        # shellcheck disable=SC2086
        render "melt-$row.mkv" scene.mkv -filter zelquin $(melt_settings "$row" options_table)
        [ "$(frame_count "melt-$row.mkv")" -eq $frames ] || fail "$row: not $frames frames"
        same_frames "$row" "tool-$row.mkv" "melt-$row.mkv"
        grep -q "filter zelquin" "melt-$row.log" && { cat "melt-$row.log" >&2; fail "$row: a log line for good values"; }
        # The option changes what the filter gives on this clip.
        [ "$(frame_sums plain.mkv)" != "$(frame_sums "tool-$row.mkv")" ] || fail "$row changes nothing on the clip"
    done
    for row in scene all_gap2; do
        consumer_extra="real_time=-4"
        # shellcheck disable=SC2086
        render "threads-$row.mkv" scene.mkv -filter zelquin $(melt_settings "$row" options_table)
        consumer_extra="real_time=-1"
        same_frames "real_time=-4 $row" "tool-$row.mkv" "threads-$row.mkv"
    done
    # A straight run with the scene-aware choice decodes each frame once too: the cache holds
    # the frames the flags and cuts are decided from.
    melt_to debug.mkv debug.log -debug -profile profile.txt scene.mkv -filter zelquin max_marked=30 \
        -consumer avformat:debug.mkv vcodec=ffv1 an=1 real_time=-1 || fail "melt -debug failed"
    decoded=$(grep -c 'zelquin: decoding frame' debug.log || true)
    own=$(grep -c 'zelquin: the clip decodes frame' debug.log || true)
    [ "$decoded" -eq $frames ] && [ "$own" -eq 0 ] ||
        fail "max_marked: a straight run decoded $decoded frames and the clip $own, not each of the $frames once"
    ;;
options_in_out)
    # In and out points (the cut's first frames, the clip's ends) and a backwards seek give the
    # straight run's frames with each option.
    make_scene_clip
    tool_input=scene.mkv
    for row in "${!options_table[@]}"; do
        # shellcheck disable=SC2086
        tool "whole-$row.mkv" $(tool_settings "$row" options_table)
        for part in 30:41 0:2 57:59 8:12; do
            first=${part%%:*}
            last=${part#*:}
            # shellcheck disable=SC2086
            render "part-$row-$first.mkv" scene.mkv in=$first out=$last -filter zelquin $(melt_settings "$row" options_table)
            same_frames "$row frames $first to $last" "whole-$row.mkv" "part-$row-$first.mkv" "$first" "$last"
        done
        cat >"seek-$row.mlt" <<XML
<?xml version="1.0" encoding="utf-8"?>
<mlt>
  <producer id="clip">
    <property name="resource">scene.mkv</property>
    <property name="mlt_service">avformat</property>
    <filter id="zelquin0"><property name="mlt_service">zelquin</property>$(option_properties "$row")</filter>
  </producer>
  <playlist id="playlist0">
    <entry producer="clip" in="40" out="47"/>
    <entry producer="clip" in="5" out="14"/>
    <entry producer="clip" in="27" out="33"/>
  </playlist>
</mlt>
XML
        render "seek-$row.mkv" "seek-$row.mlt"
        whole=$(frame_sums "whole-$row.mkv")
        expected=$(sed -n '41,48p' <<<"$whole"; sed -n '6,15p' <<<"$whole"; sed -n '28,34p' <<<"$whole")
        got=$(frame_sums "seek-$row.mkv")
        [ "$expected" = "$got" ] || { diff <(echo "$expected") <(echo "$got") >&2; fail "$row: the seeks changed frames"; }
    done
    ;;
yuv)
    # A YUV 4:2:0 source: melt's frames differ from the tool's by MLT's own conversion to RGB
    # alone. The tool on melt's RGB render of the source gives the filter's frames exactly
    # (the neighbours converted as the current frame is), and the two conversions differ.
    ffmpeg -v error -i clip.mkv -c:v libx264 -qp 10 -pix_fmt yuv420p yuv.mp4
    render yuv-rgb.mkv yuv.mp4
    render yuv-filter.mkv yuv.mp4 -filter zelquin
    tool_input=yuv-rgb.mkv
    tool yuv-tool.mkv
    same_frames "YUV source" yuv-tool.mkv yuv-filter.mkv
    tool_input=yuv.mp4
    tool yuv-tool-own.mkv
    [ "$(frame_sums yuv-tool-own.mkv)" != "$(frame_sums yuv-filter.mkv)" ] ||
        echo "note: the tool's conversion and MLT's agree on this clip"
    ;;
normalised)
    # MLT's normalisers bring each picture to the render's frame, the neighbours' as the
    # frame's own: a clip whose pixels are not square (padded to the frame's aspect), and a
    # render at a smaller size than the clip's (an editor's preview). The tool on melt's
    # render of the clip gives the filter's frames exactly.
    ffmpeg -v error -i clip.mkv -vf setsar=3/2 -c:v ffv1 -pix_fmt bgr0 wide.mkv
    for row in "wide wide.mkv real_time=-1" "small clip.mkv real_time=-1 width=32 height=24"; do
        read -r name input consumer_extra <<<"$row"
        render "$name-rgb.mkv" "$input"
        render "$name-filter.mkv" "$input" -filter zelquin
        tool_input=$name-rgb.mkv
        tool "$name-tool.mkv"
        same_frames "$name" "$name-tool.mkv" "$name-filter.mkv"
    done
    ;;
*)
    fail "no case '$case_name'"
    ;;
esac
echo "ok: $case_name"
