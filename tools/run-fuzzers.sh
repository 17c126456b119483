#!/usr/bin/env bash
# Builds the libFuzzer targets (preset `fuzz`: clang, ASan, UBSan) and runs each for a
# bounded time on a scratch copy of its seed corpus, all at once; fails when any target
# finds a crash, a sanitizer report, a leak, a timeout or an out-of-memory input.
#   tools/run-fuzzers.sh [SECONDS [TARGET...]]   (default 45 s each, every target)
# Runs are reproducible: a fixed seed (FUZZ_SEED, default 1), the engine's loops on one
# thread, and at most a fixed number of inputs per target (FUZZ_RUNS=unlimited lifts it), so
# a bounded run is the same sequence of inputs on every machine, cut short on a slow one.
# The findings (crash-*, timeout-*, oom-* inputs) and each target's log are kept in
# build/fuzz/runs/. For a long run by hand, see README.md ("Fuzzing").
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=${1:-45}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    targets=(host_callbacks dialog_text media_input options engine_levels tune_request sequence_pattern profile_primaries)
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(( $(nproc) < 8 ? $(nproc) : 8 ))"

runs="$root/build/fuzz/runs"
rm -rf "$runs"
mkdir -p "$runs"
export LSAN_OPTIONS="suppressions=$root/tools/lsan-suppressions.txt:print_suppressions=0"
# The engine's OpenMP workers sleep between frames instead of spinning: the targets share
# the cores.
export OMP_WAIT_POLICY=passive
export OMP_NUM_THREADS=1
seed=${FUZZ_SEED:-1}
# Inputs per target in a bounded run: about what 45 s gives on a busy 15-core machine.
max_runs() {
    case "$1" in
        host_callbacks) echo 40000 ;;
        dialog_text) echo 400000 ;;
        media_input) echo 3000 ;;
        options) echo 200000 ;;
        engine_levels) echo 20000 ;;
        tune_request) echo 30000 ;;
        sequence_pattern) echo 400000 ;;
        profile_primaries) echo 400000 ;;
        *) echo 100000 ;;
    esac
}
pids=()
for target in "${targets[@]}"; do
    work="$runs/$target"
    mkdir -p "$work/corpus"
    cp "fuzz/corpus/$target"/* "$work/corpus/"
    dict=()
    if [ -f "fuzz/$target.dict" ]; then dict=("-dict=$root/fuzz/$target.dict"); fi
    limit=()
    if [ "${FUZZ_RUNS:-}" != "unlimited" ]; then limit=("-runs=$(max_runs "$target")"); fi
    (
        cd "$work"
        exec "$root/build/fuzz/fuzz/zelquin_fuzz_$target" "${dict[@]}" "${limit[@]}" -seed="$seed" \
            -max_total_time="$seconds" \
            -timeout=60 -rss_limit_mb=3072 -print_final_stats=1 corpus >"$work/log.txt" 2>&1
    ) &
    pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
    target=${targets[$i]}
    if wait "${pids[$i]}"; then
        status="ok"
    else
        status="FAILED"
        failed=1
    fi
    log="$runs/$target/log.txt"
    runs_done=$(grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -Eo '[0-9]+$' || echo "?")
    coverage=$(grep -Eo 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1 || echo "?")
    printf '%-16s %-6s %s executions, %s\n' "$target" "$status" "$runs_done" "$coverage"
    if [ "$status" = "FAILED" ]; then tail -n 40 "$log"; fi
done
exit "$failed"
