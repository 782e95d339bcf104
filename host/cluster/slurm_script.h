// The batch scripts of a sweep split over a Slurm cluster: one job array whose
// task K runs shard K of N with `fmlhost optimize --shard K/N`, a merge job
// run after every shard has succeeded, and a submit script chaining the two.
// Text only: the caller checks the paths and writes the files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "text_format.h"  // ShellQuote

namespace fmlhost {

struct SlurmSweep {
  // Absolute paths, as every node sees them.
  std::string Fmlhost;
  std::string Plugin;
  std::vector<std::string> Bars;
  std::vector<std::string> Inputs;  // every file the shards read (plug-in, bars, extra histories)
  std::string OutDir;
  // `fmlhost optimize` options other than the plug-in, --bars, --out, --shard and --jobs.
  std::vector<std::string> OptimizeArgs;
  int Shards = 1;
  int CpusPerTask = 1;
  std::string JobName = "fmlsweep";
  std::string Partition, Time, Account;  // empty: the cluster's defaults
  std::vector<std::string> ShardSbatch;  // further #SBATCH lines of the shard job, e.g. --exclusive
};

// The options of `fmlhost optimize` that the shard script sets for each shard.
inline constexpr std::string_view kScriptSetOptions[] = {"--out", "--shard", "--jobs"};

// The file names inside OutDir.
inline constexpr std::string_view kShardScript = "sweep.sbatch";
inline constexpr std::string_view kMergeScript = "merge.sbatch";
inline constexpr std::string_view kSubmitScript = "submit.sh";
inline constexpr std::string_view kLogDir = "logs";
inline constexpr std::string_view kShardDir = "shards";
inline constexpr std::string_view kMergedDir = "merged";

// Shard K writes to OutDir/shards/K; the merge writes the sweep's results to
// OutDir/merged, a folder of its own: OutDir is the slurm command's.
std::string ShardOutDir(const SlurmSweep& sweep, int shard);

std::string ShardScript(const SlurmSweep& sweep);
std::string MergeScript(const SlurmSweep& sweep);
std::string SubmitScript(const SlurmSweep& sweep);

}  // namespace fmlhost
