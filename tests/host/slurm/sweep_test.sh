#!/bin/sh
# A sweep of the sample split into 4 shards, run by the private cluster as a job
# array from the scripts `fmlhost slurm --submit` wrote, merged by the job that
# waits for them: its results.csv and best.json are those of the same sweep run
# locally. Then one shard is lost and run again alone, as the docs tell, and
# the merge gives the same files again.
#   sweep_test.sh CLUSTER_SH FMLHOST PLUGIN BARS
set -u
cluster=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
fmlhost=$2 plugin=$3 bars=$4

commands=$("$fmlhost" --help | sed -n 's/^  \([a-z]*\) .*/\1/p')
if ! echo "$commands" | grep -qx optimize || ! echo "$commands" | grep -qx merge; then
  echo "SKIPPED: this fmlhost has no optimize/merge yet"
  exit 77
fi

dir=$(mktemp -d /tmp/fmlslurm.XXXXXX) || exit 2
trap 'sh "$cluster" stop "$dir" && rm -rf "$dir"' EXIT
trap 'exit 3' INT TERM HUP
sh "$cluster" start "$dir" || exit $?
export SLURM_CONF="$dir/slurm.conf"

# 100 combinations of the sample, a few seconds in all.
set -- --tick 0.2 --digits 1 --tz CST-8 --method grid \
  --param FastLength=2:20:2 --param SlowLength=10:60:5 --constraint "FastLength < SlowLength"

fail() {
  echo "FAILED: $*"
  for f in "$dir"/sweep/logs/*.out; do [ -f "$f" ] && { echo "--- $f"; tail -n 20 "$f"; }; done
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

"$fmlhost" optimize "$plugin" --bars "$bars" "$@" --jobs 4 --out "$dir/local" >"$dir/local.log" 2>&1 ||
  { cat "$dir/local.log"; fail "the local sweep"; }

"$fmlhost" slurm "$plugin" --bars "$bars" --shards 4 --cpus-per-task 2 --out "$dir/sweep" --submit -- "$@" \
  >"$dir/submit.log" 2>&1 || { cat "$dir/submit.log"; fail "fmlhost slurm --submit"; }
cat "$dir/submit.log"
grep -q '^sweep job [0-9]* (shards 0-3), merge job [0-9]* after it$' "$dir/submit.log" ||
  fail "no job ids in the submission's output"
wait_idle

same() {
  for f in results.csv best.json; do
    [ -f "$dir/sweep/$f" ] || fail "$1: the merge wrote no $f"
    cmp "$dir/local/$f" "$dir/sweep/$f" || { diff "$dir/local/$f" "$dir/sweep/$f" | head -n 20; fail "$1: $f differs from the local run's"; }
  done
  echo "$1: results.csv and best.json as the local run's"
}
same "4 shards on the cluster"

# Shard 2 lost: run it again alone and merge once more.
rm -rf "$dir/sweep/shards/2" "$dir/sweep/results.csv" "$dir/sweep/best.json"
again=$(sbatch --parsable --array=2 "$dir/sweep/sweep.sbatch") || fail "resubmitting shard 2"
sbatch --parsable --dependency="afterok:${again%%;*}" "$dir/sweep/merge.sbatch" >/dev/null || fail "merging again"
wait_idle
same "shard 2 run again"
