#!/usr/bin/env bash
# Cross-builds the Windows module and runs its tests under Wine in a fresh prefix:
#   1. builds the native reference program, which writes the Linux build's output of the
#      generated test clip (the Windows suite compares the module's output with it),
#   2. cross-builds the module and the Windows test programs (preset `windows`),
#   3. starts a virtual X display and a fresh Wine prefix, runs the Windows suite with CTest,
#   4. stops Wine and the display and removes the prefix, also when a step fails.
# The build folders: ZELQUIN_WINDOWS_BUILD_DIR (default build/windows) and ZELQUIN_NATIVE_BUILD_DIR
# (the native build the reference program is a target of, default build/release).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

absolute() { case "$1" in /*) echo "$1" ;; *) echo "$root/$1" ;; esac; }
build_dir=$(absolute "${ZELQUIN_WINDOWS_BUILD_DIR:-build/windows}")
native_build_dir=$(absolute "${ZELQUIN_NATIVE_BUILD_DIR:-build/release}")
jobs=${ZELQUIN_JOBS:-$(nproc)}  # ZELQUIN_JOBS: fewer build jobs on a shared machine

step() { printf '\n---- %s\n' "$*"; }

step "native reference program"
# A target of the native build (the one run-all-tests.sh has just built and tested).
if [ ! -f "$native_build_dir/CMakeCache.txt" ]; then
    cmake --preset release -B "$native_build_dir" >/dev/null
fi
cmake --build "$native_build_dir" -j "$jobs" --target zelquin_clip_reference
reference_program="$native_build_dir/windows/reference/zelquin_clip_reference"

step "cross-building the Windows module and its tests"
# --fresh: the cache always starts from the toolchain file's flags.
cmake --preset windows -B "$build_dir" --fresh -DZELQUIN_NATIVE_REFERENCE="$reference_program" >/dev/null
cmake --build "$build_dir" -j "$jobs"

step "starting a virtual display and a fresh Wine prefix"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zelquin-wine.XXXXXX")
xvfb_pid=""
cleanup() {
    local status=$?
    set +e
    if [ -n "${WINEPREFIX:-}" ]; then wineserver -k >/dev/null 2>&1; wineserver -w >/dev/null 2>&1; fi
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
    rm -rf "$scratch"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export WINEPREFIX="$scratch/prefix"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=d;mshtml=d;winedbg.exe=d;winemenubuilder.exe=d"

# A virtual X display on the first free number: the dialog tests open real windows on it.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
xvfb_pid=$!
# Up to 30 s: a fresh machine's first start (font and keymap caches) can be slow on few cores.
for _ in $(seq 300); do
    [ -s "$scratch/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
done
if [ ! -s "$scratch/display" ]; then
    echo "Xvfb did not start:" >&2
    cat "$scratch/xvfb.log" >&2
    exit 1
fi
export DISPLAY=":$(head -n1 "$scratch/display")"

# One persistent server for the whole suite, started first: the services wineboot starts stay
# under it, so no test program starts them again (they would hold CTest's output pipe open).
start=$(date +%s)
mkdir -p "$WINEPREFIX"
wineserver -p
wineboot -i >/dev/null 2>&1 </dev/null
# Windows open inside one virtual desktop window: drawn complete (caption included) without
# a window manager, and shown and hidden at once instead of after a wait for one.
wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1 </dev/null
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1 </dev/null
# Restart the prefix's server, services and desktop so the setting holds from here on.
wineserver -k
wineserver -w
wineserver -p
wineboot >/dev/null 2>&1 </dev/null
echo "Wine prefix ready in $(( $(date +%s) - start )) s"

step "Windows suite under Wine"
ctest --test-dir "$build_dir" -j "$jobs" --output-on-failure --no-tests=error
