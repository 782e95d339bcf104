// The batch scripts of a sharded sweep, for fixed inputs: what sbatch reads and
// what each shard and the merge run.
#include <gtest/gtest.h>

#include "slurm_script.h"

namespace {

using fmlhost::ShellQuote;

fmlhost::SlurmSweep Sweep() {
  fmlhost::SlurmSweep s;
  s.Fmlhost = "/shared/bin/fmlhost";
  s.Plugin = "/shared/plug ins/dualma.so";
  s.Bars = {"/shared/bars/a.csv", "/shared/bars/b.csv"};
  s.Inputs = {s.Fmlhost, s.Plugin, s.Bars[0], s.Bars[1]};
  s.OutDir = "/shared/sweeps/s1";
  s.OptimizeArgs = {"--param", "FastLength=2:20:1", "--constraint", "FastLength < SlowLength"};
  s.Shards = 8;
  s.CpusPerTask = 16;
  s.Partition = "batch";
  s.Time = "02:00:00";
  s.ShardSbatch = {"--exclusive"};
  return s;
}

TEST(SlurmScript, ShardScriptRunsItsArrayTaskAsOneShardOnAllItsCpus) {
  EXPECT_EQ(fmlhost::ShardScript(Sweep()),
            R"(#!/bin/bash
# Shard $SLURM_ARRAY_TASK_ID of 8 of an fmlhost sweep; merge.sbatch joins them.
# Run one shard K again alone: sbatch --array=K /shared/sweeps/s1/sweep.sbatch
#SBATCH --job-name=fmlsweep
#SBATCH --chdir=/shared/sweeps/s1
#SBATCH --output=/shared/sweeps/s1/logs/shard-%a.out
#SBATCH --partition=batch
#SBATCH --time=02:00:00
#SBATCH --array=0-7
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=16
#SBATCH --exclusive
set -eu
shard=$SLURM_ARRAY_TASK_ID
# Every node reads these: they must be on storage that all nodes share.
for f in /shared/bin/fmlhost '/shared/plug ins/dualma.so' /shared/bars/a.csv /shared/bars/b.csv; do
  if [ ! -r "$f" ]; then
    echo "fmlhost sweep: $f is not readable on $(hostname): every node must see it" >&2
    exit 2
  fi
done
exec /shared/bin/fmlhost optimize '/shared/plug ins/dualma.so' --bars /shared/bars/a.csv --bars /shared/bars/b.csv \
  --param FastLength=2:20:1 \
  --constraint 'FastLength < SlowLength' \
  --shard "$shard/8" --jobs "$SLURM_CPUS_PER_TASK" --out /shared/sweeps/s1/shards/"$shard"
)");
}

TEST(SlurmScript, MergeJobJoinsEveryShardIntoTheSweepFolder) {
  EXPECT_EQ(fmlhost::MergeScript(Sweep()),
            R"(#!/bin/bash
# Merges the 8 shards of the sweep into /shared/sweeps/s1/merged, as one run of
# fmlhost optimize would have written it. After a shard was run again, run this again:
#   sbatch --dependency=afterok:<that job> /shared/sweeps/s1/merge.sbatch
#SBATCH --job-name=fmlsweep-merge
#SBATCH --chdir=/shared/sweeps/s1
#SBATCH --output=/shared/sweeps/s1/logs/merge.out
#SBATCH --partition=batch
#SBATCH --time=02:00:00
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
set -eu
shards=()
for ((k = 0; k < 8; k++)); do shards+=(/shared/sweeps/s1/shards/"$k"); done
exec /shared/bin/fmlhost merge "${shards[@]}" --out /shared/sweeps/s1/merged
)");
}

TEST(SlurmScript, SubmitChainsTheMergeAfterTheWholeArray) {
  EXPECT_EQ(fmlhost::SubmitScript(Sweep()),
            R"(#!/bin/sh
# Submits the sweep: its 8 shards as one job array, then the merge once all have succeeded.
set -eu
sweep=$(sbatch --parsable /shared/sweeps/s1/sweep.sbatch)
sweep=${sweep%%;*}
merge=$(sbatch --parsable --dependency=afterok:"$sweep" /shared/sweeps/s1/merge.sbatch) || {
  echo "the merge was not submitted; the shards run as job $sweep: sbatch --dependency=afterok:$sweep /shared/sweeps/s1/merge.sbatch" >&2
  exit 1
}
merge=${merge%%;*}
echo "sweep job $sweep (shards 0-7), merge job $merge after it"
echo "results in /shared/sweeps/s1/merged when job $merge has finished; logs in /shared/sweeps/s1/logs"
)");
}

TEST(SlurmScript, ShellQuoteKeepsPlainWordsAndQuotesTheRest) {
  const struct {
    const char *in, *out;
  } cases[] = {
      {"/a/b-c_d.csv", "/a/b-c_d.csv"},
      {"X=1:2,3", "X=1:2,3"},
      {"", "''"},
      {"a b", "'a b'"},
      {"FastLength < SlowLength && x>1", "'FastLength < SlowLength && x>1'"},
      {"it's", "'it'\\''s'"},
      {"$HOME", "'$HOME'"},
      {"`id`", "'`id`'"},
      {"a\"b", "'a\"b'"},
      {"*.csv", "'*.csv'"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShellQuote(c.in), c.out) << c.in;
}

TEST(SlurmScript, OneShardIsAnArrayOfOne) {
  auto s = Sweep();
  s.Shards = 1;
  EXPECT_NE(fmlhost::ShardScript(s).find("#SBATCH --array=0-0\n"), std::string::npos);
  EXPECT_NE(fmlhost::ShardScript(s).find("--shard \"$shard/1\""), std::string::npos);
}

}  // namespace
