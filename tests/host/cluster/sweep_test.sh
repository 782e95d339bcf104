#!/bin/sh
# Sweeps of the sample split into 4 shards, run by the private cluster as a job
# array from the scripts `fmlhost slurm --submit` wrote and merged by the job
# that waits for them: results.csv, best.json and optimize.html are those of
# the same sweep run locally, for a grid, a random sample and a genetic island
# search. Then one grid shard is lost and run again alone, as the docs tell,
# and the merge gives the same files again.
#   sweep_test.sh CLUSTER_SH FMLHOST PLUGIN BARS
set -u
cluster=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
fmlhost=$2 plugin=$3 bars=$4

dir=$(mktemp -d /tmp/fmlslurm.XXXXXX) || exit 2
trap 'sh "$cluster" stop "$dir" && rm -rf "$dir"' EXIT
trap 'exit 3' INT TERM HUP
sh "$cluster" start "$dir" || exit $?
export SLURM_CONF="$dir/slurm.conf"

# The sample's sessions: its per-day figures by trading day, through the scripts.
market="--tick 0.2 --digits 1 --tz CST-8 --sessions 21:00-23:00,09:00-10:15,10:30-11:30,13:30-15:00"
space="--param FastLength=2:20:2 --param SlowLength=10:60:5"

fail() {
  echo "FAILED: $*"
  for f in "$dir"/*/logs/*.out; do [ -f "$f" ] && { echo "--- $f"; tail -n 20 "$f"; }; done
  squeue 2>/dev/null
  exit 1
}

# Waits until the private cluster has no job left (bounded).
wait_idle() {
  i=0
  while [ -n "$(squeue -h -o %i)" ]; do
    i=$((i + 1))
    [ $i -lt 900 ] || fail "jobs still queued after 90 s"
    # A merge whose shards failed never starts: Slurm says so in the reason.
    squeue -h -o %r | grep -q DependencyNeverSatisfied && fail "a shard failed, the merge cannot run"
    sleep 0.1
  done
}

same() {  # NAME: the cluster's merged files are the local run's
  for f in results.csv best.json optimize.html; do
    [ -f "$dir/$1/merged/$f" ] || fail "$1: the merge wrote no $f"
    cmp "$dir/$1.local/$f" "$dir/$1/merged/$f" ||
      { diff "$dir/$1.local/$f" "$dir/$1/merged/$f" | head -n 20; fail "$1: $f differs from the local run's"; }
  done
  echo "$1: results.csv, best.json and optimize.html as the local run's"
}

sweep() {  # NAME OPTIMIZE_OPTIONS...: local run, then 4 shards on the cluster
  name=$1
  shift
  "$fmlhost" optimize "$plugin" --bars "$bars" "$@" --jobs 4 --out "$dir/$name.local" >"$dir/$name.local.log" 2>&1 ||
    { cat "$dir/$name.local.log"; fail "$name: the local sweep"; }
  "$fmlhost" slurm "$plugin" --bars "$bars" --shards 4 --cpus-per-task 2 --out "$dir/$name" --submit -- "$@" \
    >"$dir/$name.submit.log" 2>&1 || { cat "$dir/$name.submit.log"; fail "$name: fmlhost slurm --submit"; }
  grep -q '^sweep job [0-9]* (shards 0-3), merge job [0-9]* after it$' "$dir/$name.submit.log" ||
    { cat "$dir/$name.submit.log"; fail "$name: no job ids in the submission's output"; }
}

# About a hundred combinations each, seconds in all; the three run side by side.
sweep grid $market --method grid $space --constraint "FastLength < SlowLength"
sweep random $market --method random --samples 60 --seed 7 $space
sweep genetic $market --method genetic --seed 11 --islands 4 --population 8 --generations 3 $space
wait_idle
for name in grid random genetic; do same $name; done

# A grid shard lost: run it again alone and merge once more.
rm -rf "$dir/grid/shards/2" "$dir/grid/merged"
again=$(sbatch --parsable --array=2 "$dir/grid/sweep.sbatch") || fail "resubmitting shard 2"
sbatch --parsable --dependency="afterok:${again%%;*}" "$dir/grid/merge.sbatch" >/dev/null || fail "merging again"
wait_idle
same grid
echo "(shard 2 run again alone)"
