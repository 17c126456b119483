#!/usr/bin/env bash
# Starts a single-node Slurm on this machine (munged, slurmctld and slurmd on 127.0.0.1, with
# a generated slurm.conf and everything in a temporary folder), runs the job-array script on
# a small clip with 4 tasks (ffv1 parts, then the join) and on a photo sequence (4 tasks into
# one folder), and checks both against a whole run: frame for frame, file for file. Stops
# the daemons it started, by their process ids, whatever happens.
#
#   slurm-array-test.sh ZELQUIN ARRAY-SCRIPT
# Exit status: 0 passed, 1 failed, 77 skipped (Slurm cannot start here; the reason is printed).
set -euo pipefail

zelquin=$(realpath "$1")
arrayScript=$(realpath "$2")
skip() {
    echo "SKIPPED: Slurm cannot start here: $*"
    exit 77
}
fail() {
    echo "FAILED: $*"
    exit 1
}

[ "$(id -u)" -eq 0 ] || skip "slurmd must run as root to start jobs (run the suite as root, as CI does)"
for program in munged munge slurmctld slurmd sbatch sinfo squeue scancel ffmpeg python3; do
    command -v "$program" >/dev/null || skip "$program is not installed (tools/install-deps.sh installs slurm-wlm and munge)"
done

work=$(mktemp -d /tmp/zelquin-slurm.XXXXXX)
chmod 755 "$work"
daemons=()
# The daemons' ids, also in a file for the watchdog below.
started() {
    daemons+=("$1")
    echo "$1" >>"$work/pids"
}
# Should this script be killed outright (a test runner's timeout sends SIGKILL), a watchdog
# stops the daemons it started and removes the folder.
scriptPid=$$
(
    set +e
    trap '' INT TERM HUP
    while kill -0 "$scriptPid" 2>/dev/null; do sleep 1; done
    if [ -f "$work/pids" ]; then
        # Jobs first, while slurmd can still end their steps.
        export SLURM_CONF=$work/slurm.conf
        jobs=$(timeout 10 squeue -h -o %A 2>/dev/null)
        [ -n "$jobs" ] && timeout 10 scancel $jobs && sleep 2
        for pid in $(tac "$work/pids"); do kill -TERM "$pid" 2>/dev/null; done
        sleep 3
        for pid in $(tac "$work/pids"); do kill -KILL "$pid" 2>/dev/null; done
        rm -rf "$work"
    fi
) </dev/null >/dev/null 2>&1 &
watchdog=$!
stopDaemons() {
    set +e
    if [ -n "${SLURM_CONF:-}" ] && [ ${#daemons[@]} -gt 1 ]; then
        jobs=$(timeout 10 squeue -h -o %A 2>/dev/null)
        [ -n "$jobs" ] && timeout 10 scancel $jobs 2>/dev/null
    fi
    # Last started, first stopped: slurmd, slurmctld, then munged.
    for ((i = ${#daemons[@]} - 1; i >= 0; i--)); do
        pid=${daemons[i]}
        kill -TERM "$pid" 2>/dev/null || continue
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    rm -f "$work/pids"
    kill "$watchdog" 2>/dev/null
    rm -rf "$work"
}
trap stopDaemons EXIT
trap 'exit 1' INT TERM

logs() {
    for log in "$work"/log/*; do
        [ -s "$log" ] || continue
        echo "---- $log"
        tail -n 20 "$log"
    done
}

# Two free ports on the loopback interface.
read -r controlPort nodePort < <(python3 -c '
import socket
sockets = [socket.socket() for _ in range(2)]
for s in sockets: s.bind(("127.0.0.1", 0))
print(*[s.getsockname()[1] for s in sockets])')
node=$(hostname -s)
mkdir -p "$work"/{munge,state,spool,log,job}
chmod 755 "$work/munge"
dd if=/dev/urandom of="$work/munge/key" bs=1024 count=1 status=none
chmod 600 "$work/munge/key"
socket=$work/munge/socket

munged --foreground --force --socket="$socket" --key-file="$work/munge/key" --log-file="$work/log/munged.log" \
    --pid-file="$work/munge/pid" --seed-file="$work/munge/seed" >"$work/log/munged.out" 2>&1 &
started $!
for _ in $(seq 50); do [ -S "$socket" ] && break; sleep 0.2; done
munge -S "$socket" -n </dev/null | unmunge -S "$socket" >/dev/null 2>&1 || { logs; skip "munged does not answer"; }

cat >"$work/slurm.conf" <<CONF
ClusterName=zelquintest
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$controlPort
SlurmdPort=$nodePort
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$socket
CredType=cred/munge
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SwitchType=switch/none
MpiDefault=none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
JobCompType=jobcomp/none
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
MinJobAge=600
NodeName=$node NodeAddr=127.0.0.1 CPUs=4 State=UNKNOWN
PartitionName=zelquin Nodes=$node Default=YES MaxTime=INFINITE State=UP OverSubscribe=YES
CONF
export SLURM_CONF=$work/slurm.conf
slurmctld -D -f "$SLURM_CONF" >"$work/log/slurmctld.out" 2>&1 &
started $!
slurmd -D -f "$SLURM_CONF" -N "$node" >"$work/log/slurmd.out" 2>&1 &
started $!
up=no
for _ in $(seq 120); do
    if [ "$(timeout 5 sinfo -h -n "$node" -o %t 2>/dev/null)" = idle ]; then up=yes; break; fi
    for pid in "${daemons[@]}"; do kill -0 "$pid" 2>/dev/null || { logs; skip "a daemon (pid $pid) stopped at start"; }; done
    sleep 0.5
done
[ $up = yes ] || { logs; skip "the node did not come up within a minute"; }

cd "$work/job"
# A clip with B-frames, and photos, with noise so that every frame differs.
ffmpeg -v error -f lavfi -i "testsrc2=size=160x120:rate=25,noise=alls=20:allf=t" -frames:v 30 \
    -c:v libx264 -bf 3 -g 8 clip.mp4
mkdir photos
ffmpeg -v error -f lavfi -i "testsrc2=size=96x64:rate=25,noise=alls=20:allf=t" -frames:v 13 -start_number 101 \
    photos/IMG_%04d.png

"$zelquin" --quiet --codec ffv1 clip.mp4 whole.mkv
"$zelquin" --quiet 'photos/IMG_%04d.png' whole/
# The tasks and the join run under Slurm; -w waits for the last of them. A stuck job fails
# the test after two and a half minutes instead of hanging it.
submit() {
    timeout 150 bash "$arrayScript" -n 4 -z "$zelquin" -w "$@" &
    started $!  # stopped with the daemons should the test end first
    wait $!
}
# The output's name is a name, never shell code.
split='split $(touch ran-here) $y "q".mkv'
submit clip.mp4 "$split" --codec ffv1 || { logs; cat slurm-*.out 2>/dev/null; fail "the video job failed"; }
submit 'photos/IMG_%04d.png' split/ || { logs; cat slurm-*.out 2>/dev/null; fail "the sequence job failed"; }

frames() { ffmpeg -v error -i "$1" -map 0:v -vsync passthrough -f framemd5 - | grep -v '^#' | cut -d, -f3,6; }
[ "$(frames whole.mkv | wc -l)" -eq 30 ] || fail "the whole run has $(frames whole.mkv | wc -l) frames, not 30"
[ "$(frames whole.mkv)" = "$(frames "$split")" ] || fail "the joined video differs from the whole run"
[ ! -e ".$split.parts" ] || fail "the parts were left behind"
[ ! -e ran-here ] || fail "the output's name ran as a command"
jobs=$(squeue -h -o %A | wc -l)
[ "$jobs" -eq 0 ] || fail "$jobs jobs still queued"
diff -r whole split || fail "the images of the job differ from the whole run's"
[ "$(ls split | wc -l)" -eq 13 ] || fail "the job wrote $(ls split | wc -l) images, not 13"
echo "PASSED: 4 tasks and a join equal a whole run (30 frames, ffv1); 4 tasks of photos fill one folder as a whole run does"
