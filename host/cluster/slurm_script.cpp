#include "slurm_script.h"

namespace fmlhost {

namespace {

std::string Join(const std::vector<std::string>& words) {
  std::string s;
  for (const std::string& w : words) {
    if (!s.empty()) s += ' ';
    s += ShellQuote(w);
  }
  return s;
}

std::string Path(const SlurmSweep& sweep, std::string_view name) { return sweep.OutDir + "/" + std::string(name); }

// The lines both jobs share; sbatch reads directives up to the first command.
std::string CommonDirectives(const SlurmSweep& sweep, const std::string& jobName, const std::string& log) {
  std::string s = "#SBATCH --job-name=" + jobName + "\n";
  s += "#SBATCH --chdir=" + sweep.OutDir + "\n";
  s += "#SBATCH --output=" + log + "\n";
  if (!sweep.Partition.empty()) s += "#SBATCH --partition=" + sweep.Partition + "\n";
  if (!sweep.Account.empty()) s += "#SBATCH --account=" + sweep.Account + "\n";
  if (!sweep.Time.empty()) s += "#SBATCH --time=" + sweep.Time + "\n";
  return s;
}

std::string LastIndex(const SlurmSweep& sweep) { return std::to_string(sweep.Shards - 1); }

}  // namespace

std::string ShardOutDir(const SlurmSweep& sweep, int shard) {
  return Path(sweep, kShardDir) + "/" + std::to_string(shard);
}

std::string ShardScript(const SlurmSweep& sweep) {
  const std::string n = std::to_string(sweep.Shards);
  std::string s = "#!/bin/bash\n";
  s += "# Shard $SLURM_ARRAY_TASK_ID of " + n + " of an fmlhost sweep; " + std::string(kMergeScript) +
       " joins them.\n";
  s += "# Run one shard K again alone: sbatch --array=K " + Path(sweep, kShardScript) + "\n";
  s += CommonDirectives(sweep, sweep.JobName, Path(sweep, kLogDir) + "/shard-%a.out");
  s += "#SBATCH --array=0-" + LastIndex(sweep) + "\n";
  s += "#SBATCH --ntasks=1\n";
  s += "#SBATCH --cpus-per-task=" + std::to_string(sweep.CpusPerTask) + "\n";
  for (const std::string& line : sweep.ShardSbatch) s += "#SBATCH " + line + "\n";
  s += "set -eu\n";
  s += "shard=$SLURM_ARRAY_TASK_ID\n";
  s += "# Every node reads these: they must be on storage that all nodes share.\n";
  s += "for f in " + Join(sweep.Inputs) + "; do\n";
  s += "  if [ ! -r \"$f\" ]; then\n";
  s += "    echo \"fmlhost sweep: $f is not readable on $(hostname): every node must see it\" >&2\n";
  s += "    exit 2\n";
  s += "  fi\n";
  s += "done\n";
  std::string command = "exec " + ShellQuote(sweep.Fmlhost) + " optimize " + ShellQuote(sweep.Plugin);
  for (const std::string& bars : sweep.Bars) command += " --bars " + ShellQuote(bars);
  // One option and its values per line.
  for (const std::string& arg : sweep.OptimizeArgs)
    command += (arg.rfind("--", 0) == 0 ? " \\\n  " : " ") + ShellQuote(arg);
  command += " \\\n  --shard \"$shard/" + n + "\" --jobs \"$SLURM_CPUS_PER_TASK\" --out " +
             ShellQuote(Path(sweep, kShardDir) + "/") + "\"$shard\"\n";
  return s + command;
}

std::string MergeScript(const SlurmSweep& sweep) {
  std::string s = "#!/bin/bash\n";
  s += "# Merges the " + std::to_string(sweep.Shards) + " shards of the sweep into " + Path(sweep, kMergedDir) +
       ", as one run of\n";
  s += "# fmlhost optimize would have written it. After a shard was run again, run this again:\n";
  s += "#   sbatch --dependency=afterok:<that job> " + Path(sweep, kMergeScript) + "\n";
  s += CommonDirectives(sweep, sweep.JobName + "-merge", Path(sweep, kLogDir) + "/merge.out");
  s += "#SBATCH --ntasks=1\n";
  s += "#SBATCH --cpus-per-task=1\n";
  s += "set -eu\n";
  s += "shards=()\n";
  s += "for ((k = 0; k < " + std::to_string(sweep.Shards) + "; k++)); do shards+=(" +
       ShellQuote(Path(sweep, kShardDir) + "/") + "\"$k\"); done\n";
  s += "exec " + ShellQuote(sweep.Fmlhost) + " merge \"${shards[@]}\" --out " + ShellQuote(Path(sweep, kMergedDir)) + "\n";
  return s;
}

std::string SubmitScript(const SlurmSweep& sweep) {
  const std::string shards = ShellQuote(Path(sweep, kShardScript)), merge = ShellQuote(Path(sweep, kMergeScript));
  std::string s = "#!/bin/sh\n";
  s += "# Submits the sweep: its " + std::to_string(sweep.Shards) +
       " shards as one job array, then the merge once all have succeeded.\n";
  s += "set -eu\n";
  s += "sweep=$(sbatch --parsable " + shards + ")\n";
  s += "sweep=${sweep%%;*}\n";
  s += "merge=$(sbatch --parsable --dependency=afterok:\"$sweep\" " + merge + ") || {\n";
  s += "  echo \"the merge was not submitted; the shards run as job $sweep: sbatch --dependency=afterok:$sweep " +
       Path(sweep, kMergeScript) + "\" >&2\n";
  s += "  exit 1\n";
  s += "}\n";
  s += "merge=${merge%%;*}\n";
  s += "echo \"sweep job $sweep (shards 0-" + LastIndex(sweep) + "), merge job $merge after it\"\n";
  s += "echo \"results in " + Path(sweep, kMergedDir) + " when job $merge has finished; logs in " + Path(sweep, kLogDir) +
       "\"\n";
  return s;
}

}  // namespace fmlhost
