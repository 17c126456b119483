#!/usr/bin/env bash
# The job-array script's task scripts, without Slurm: sbatch and zelquin stand-ins record the
# scripts and the words each task would run. Names with $(...), $VAR, quotes and spaces in
# the input, the output and an option reach zelquin as they were given, and no name runs as
# shell code.
#
#   slurm-script-quoting-test.sh ARRAY-SCRIPT
set -euo pipefail

arrayScript=$(realpath "$1")
work=$(mktemp -d /tmp/zelquin-slurm-quoting.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAILED: $*"
    exit 1
}

mkdir "$work/bin"
# sbatch: keeps each script it is given, prints a job id.
cat >"$work/bin/sbatch" <<'STUB'
#!/usr/bin/env bash
n=$(ls "$STUB_DIR" | grep -c '^script-' || true)
cat >"$STUB_DIR/script-$n"
echo "$((100 + n))"
STUB
# zelquin: counts 8 frames; otherwise writes its words, one a line.
cat >"$work/bin/zelquin" <<'STUB'
#!/usr/bin/env bash
if [ "$1" = --count-frames ]; then echo 8; exit 0; fi
printf '%s\n' "$@" >"$STUB_DIR/words"
STUB
chmod +x "$work/bin/sbatch" "$work/bin/zelquin"
export STUB_DIR=$work/stub PATH=$work/bin:$PATH

words() { tr '\n' '|' <"$STUB_DIR/words"; }
check() {
    local output=$1 expectedTarget=$2
    local input='in $(touch ran-here) $HOME "q" '"'"'s.mp4'
    local report='r $(touch ran-here) $y.json'
    rm -rf "$STUB_DIR" && mkdir "$STUB_DIR"
    (cd "$work/run" && bash "$arrayScript" -n 2 -z zelquin "$input" "$output" --report "$report" >/dev/null) ||
        fail "the script refused $output"
    (cd "$work/run" && SLURM_ARRAY_TASK_ID=1 bash "$STUB_DIR/script-0") || fail "task 1 of $output failed"
    local expected
    expected="--quiet|--frames|4-7|--report|$report|$input|$expectedTarget|"
    [ "$(words)" = "$expected" ] || fail "task 1 of $output ran: $(words)"
    if [ -f "$STUB_DIR/script-1" ]; then
        (cd "$work/run" && bash "$STUB_DIR/script-1") || fail "the join of $output failed"
        local parts
        parts="$(dirname "$output")/.$(basename "$output").parts"
        expected="--quiet|--join|$parts/part-0000.mkv|$parts/part-0001.mkv|$output|"
        [ "$(words)" = "$expected" ] || fail "the join of $output ran: $(words)"
        [ ! -e "$work/run/$parts" ] || fail "the parts folder of $output was left behind"
    fi
    [ -z "$(find "$work" -name ran-here)" ] || fail "a name ran as a command ($output)"
}

mkdir "$work/run"
for name in 'o$(touch ran-here).mkv' 'o $HOME $y.mkv' 'o"q.mkv' "o'q.mkv" 'o `touch ran-here`.mkv'; do
    check "$name" "./.$name.parts/part-0001.mkv"
done
check 'photos $(touch ran-here) "q"/' 'photos $(touch ran-here) "q"/'
echo "PASSED: names with \$(...), \$VAR, quotes, backquotes and spaces reach every task as given"
