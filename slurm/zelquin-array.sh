#!/usr/bin/env bash
# Runs one zelquin job on a Slurm cluster as a job array: the clip's frames are split into
# N consecutive ranges, one array task each (zelquin --frames A-B). A video is then joined
# by a task that waits for the array (zelquin --join, without re-encoding); the images of a
# sequence are written by the tasks straight under their final names, so nothing is joined.
# Every frame is the same as in a whole run.
#
#   slurm/zelquin-array.sh [-n TASKS] [-z ZELQUIN] [-w] [-s SBATCH-OPTION]... INPUT OUTPUT [ZELQUIN-OPTION]...
#
#   -n TASKS    the number of ranges (4; fewer for a clip of fewer frames)
#   -z ZELQUIN  the zelquin program the tasks run (zelquin on PATH)
#   -w          wait until the job has finished; the exit status is the job's
#   -s OPTION   an option for every sbatch call (-s --partition=render -s --time=2:00:00)
#
# The parts of a video go to OUTPUT's folder as .NAME.parts/part-NNNN.EXT and are removed
# once joined. The options after OUTPUT go to every task (--codec ffv1, --gap 2 ...).
# Each task's messages go to Slurm's slurm-JOB_TASK.out in the folder sbatch runs from.
# Prints the job ids: the array's, then the join's.
set -euo pipefail

tasks=4
zelquin=zelquin
wait=()
sbatchOptions=()
while getopts "n:z:ws:" option; do
    case $option in
        n) tasks=$OPTARG ;;
        z) zelquin=$OPTARG ;;
        w) wait=(--wait) ;;
        s) sbatchOptions+=("$OPTARG") ;;
        *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
if [ $# -lt 2 ]; then
    sed -n '2,19s/^# \{0,1\}//p' "$0" >&2
    exit 2
fi
input=$1
output=$2
shift 2
if ! [[ $tasks =~ ^[1-9][0-9]*$ ]]; then
    echo "zelquin-array: -n needs a positive number of tasks, not '$tasks'" >&2
    exit 2
fi
zelquin=$(command -v "$zelquin") || { echo "zelquin-array: no zelquin program $zelquin" >&2; exit 2; }

frames=$("$zelquin" --count-frames "$input")
if [ "$frames" -lt 1 ]; then
    echo "zelquin-array: $input holds no frames" >&2
    exit 1
fi
[ "$tasks" -le "$frames" ] || tasks=$frames

# An image sequence: a number pattern, a folder, or a name without an extension.
sequence=no
case $output in
    *%*d* | */) sequence=yes ;;
    *) if [ -d "$output" ] || [[ $(basename "$output") != *.* ]]; then sequence=yes; fi ;;
esac

options=""
joinOptions=""
for option in "$@"; do
    options+=" $(printf '%q' "$option")"
    case $option in --overwrite | -y) joinOptions=" --overwrite" ;; esac
done
q() { printf '%q' "$1"; }

# Every value the user gives goes into the task scripts quoted (printf %q): a name with
# $(...), $VAR, quotes or spaces is a name, never shell code.
if [ $sequence = yes ]; then
    target=$(q "$output")
else
    parts="$(dirname "$output")/.$(basename "$output").parts"
    mkdir -p "$parts"
    extension=${output##*.}
    target="$(q "$parts")/part-\$(printf %04d \$SLURM_ARRAY_TASK_ID).$(q "$extension")"
fi

# Task i of n writes frames i * frames / n to (i + 1) * frames / n - 1.
arrayScript="#!/usr/bin/env bash
set -eu
first=\$(( SLURM_ARRAY_TASK_ID * $frames / $tasks ))
last=\$(( (SLURM_ARRAY_TASK_ID + 1) * $frames / $tasks - 1 ))
exec $(q "$zelquin") --quiet --frames \$first-\$last$options $(q "$input") $target
"
arrayWait=()
[ $sequence = yes ] && arrayWait=("${wait[@]}")
set +e
arrayJob=$(printf '%s' "$arrayScript" | sbatch --parsable --job-name=zelquin --array=0-$((tasks - 1)) \
    "${sbatchOptions[@]}" "${arrayWait[@]}")
status=$?
set -e
arrayJob=${arrayJob%%;*}
echo "$arrayJob"
[ $sequence = yes ] && exit $status
[ $status -eq 0 ] || exit $status

partList=""
for ((i = 0; i < tasks; i++)); do partList+=" $(q "$(printf '%s/part-%04d.%s' "$parts" "$i" "$extension")")"; done
joinScript="#!/usr/bin/env bash
set -eu
$(q "$zelquin") --quiet$joinOptions --join$partList $(q "$output")
rm -r $(q "$parts")
"
printf '%s' "$joinScript" | sbatch --parsable --job-name=zelquin-join --dependency=afterok:"$arrayJob" \
    --kill-on-invalid-dep=yes "${sbatchOptions[@]}" "${wait[@]}" | sed 's/;.*//'
