#include "slurm_command.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <thread>

#include "exit_status.h"
#include "output_folder.h"
#include "utf8_path.h"
#include "shard_plan.h"
#include "slurm_script.h"
#include "utf8_path.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace fmlhost {

namespace fs = std::filesystem;

std::string NodePath(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(path), ec);
  return (ec ? fs::path(path) : p).lexically_normal().generic_string();
}

std::string NodeExtra(const std::string& extra) {
  const std::size_t eq = extra.find('=');
  return eq == std::string::npos ? extra : extra.substr(0, eq + 1) + NodePath(extra.substr(eq + 1));
}

#if defined(_WIN32)

int RunSlurm(const SlurmOptions&, std::ostream&, std::ostream& err) {
  err << "fmlhost: slurm runs on Linux: cluster nodes run the Linux fmlhost and plug-in\n";
  return kExitBadInput;
}

#else

namespace {

// A file the shards read: absolute, a regular file, and readable here, which
// is one node of the cluster.
bool CheckInput(const std::string& what, const std::string& path, std::string* error) {
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    *error = what + " " + path + ": not found";
    return false;
  }
  if (!fs::is_regular_file(path, ec)) {
    *error = what + " " + path + ": not a file";
    return false;
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    *error = what + " " + path + ": not readable";
    return false;
  }
  std::fclose(f);
  return true;
}

// The scripts carry the output folder in #SBATCH lines and sbatch's file
// patterns, which know no quoting: it must need none.
bool PlainOutDir(const std::string& dir) {
  for (char c : dir)
    if (c == '%' || ShellQuote(std::string_view(&c, 1)).size() != 1) return false;
  return true;
}

// The nodes load the plug-in with dlopen: a Windows DLL given by mistake
// would fail in every shard, after the queue wait.
bool IsElf(const std::string& path) {
  char magic[4] = {};
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  const bool elf = std::fread(magic, 1, 4, f) == 4 && std::string_view(magic, 4) == "\x7f" "ELF";
  std::fclose(f);
  return elf;
}

void AddInput(std::vector<std::string>& inputs, const std::string& path) {
  if (std::find(inputs.begin(), inputs.end(), path) == inputs.end()) inputs.push_back(path);
}

// The files the sweep's own options name (more bars, other symbols'
// histories), already as NodePath names them.
bool CheckSweepFiles(const optimize::OptimizeOptions& o, std::vector<std::string>& inputs, std::string* error) {
  for (const std::string& bars : o.Bars) {
    if (!CheckInput("bars", bars, error)) return false;
    AddInput(inputs, bars);
  }
  for (const std::string& extra : o.Market.Extras) {
    const std::size_t eq = extra.find('=');
    if (eq == std::string::npos) {
      *error = "--extra " + extra + ": expected SYMBOL=FILE";
      return false;
    }
    if (!CheckInput("extra", extra.substr(eq + 1), error)) return false;
    AddInput(inputs, extra.substr(eq + 1));
  }
  return true;
}

// What optimize would refuse per shard, refused before the queue wait, by
// the optimiser's own rule.
bool CheckShardable(const optimize::OptimizeOptions& o, int shards, std::string* error) {
  optimize::Method method;
  if (!optimize::ParseMethod(o.Method, &method, error)) return false;
  switch (optimize::CheckShardPlan(!o.WalkForward.empty(), method, o.Genetic.Islands, shards)) {
    case optimize::ShardRefusal::None: return true;
    case optimize::ShardRefusal::WalkForward:
      *error = "--walk-forward cannot be sharded (each window's search needs the previous one's whole): run it with "
               "fmlhost optimize on one node";
      return false;
    case optimize::ShardRefusal::TooFewIslands:
      *error = "a genetic sweep is split by island: --islands " + std::to_string(o.Genetic.Islands) +
               " leaves shards without one; give --islands " + std::to_string(shards) +
               " (or a multiple of it) or fewer --shards";
      return false;
  }
  return false;
}

// The jobs: N shards of C cores over at least one bar file, and the words of
// their #SBATCH lines.
bool JobSettings(const SlurmOptions& o, SlurmSweep* s, std::string* error) {
  const char* wrong = o.Shards < 1         ? "--shards must be at least 1"
                      : o.CpusPerTask < 0  ? "--cpus-per-task must be at least 1"
                      : o.Bars.empty()     ? "--bars: at least one bar file"
                                           : nullptr;
  if (wrong) {
    *error = wrong;
    return false;
  }
  s->Shards = o.Shards;
  s->CpusPerTask =
      o.CpusPerTask > 0 ? o.CpusPerTask : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  s->JobName = o.JobName;
  s->Partition = o.Partition;
  s->Time = o.Time;
  s->Account = o.Account;
  s->ShardSbatch = o.Sbatch;
  for (const std::string* word : {&s->JobName, &s->Partition, &s->Time, &s->Account})
    if (ShellQuote(*word) != *word && !word->empty()) {
      *error = "'" + *word + "' cannot stand in an #SBATCH line: use letters, digits and _-+./:=,@";
      return false;
    }
  return true;
}

// Everything the shards run and read, as the nodes name it, checked here;
// and the sweep, checked by the optimiser's rule.
bool CheckInputs(const SlurmOptions& o, SlurmSweep* s, std::string* error) {
  s->Fmlhost = NodePath(o.Fmlhost.empty() ? SelfPath() : o.Fmlhost);
  if (access(s->Fmlhost.c_str(), X_OK) != 0) {
    *error = "fmlhost " + s->Fmlhost + ": not executable";
    return false;
  }
  s->Plugin = NodePath(o.Plugin);
  if (!CheckInput("plug-in", s->Plugin, error)) return false;
  if (!IsElf(s->Plugin)) {
    *error = "plug-in " + s->Plugin + ": not a Linux shared library (the nodes run the Linux build's .so)";
    return false;
  }
  s->Inputs = {s->Fmlhost, s->Plugin};
  for (const std::string& bars : o.Bars) {
    s->Bars.push_back(NodePath(bars));
    if (!CheckInput("bars", s->Bars.back(), error)) return false;
    AddInput(s->Inputs, s->Bars.back());
  }
  if (!CheckSweepFiles(o.Sweep, s->Inputs, error) || !CheckShardable(o.Sweep, s->Shards, error)) return false;
  // The market options as every shard reads them: fees refused together or
  // an unknown product fail here, not on the nodes.
  if (MarketOptions market = o.Sweep.Market; !market.Finish(error)) return false;
  s->OptimizeArgs = o.SweepArgs;
  return true;
}

bool SetOutDir(const SlurmOptions& o, SlurmSweep* s, std::string* error) {
  s->OutDir = NodePath(o.OutDir);
  while (s->OutDir.size() > 1 && s->OutDir.back() == '/') s->OutDir.pop_back();
  if (PlainOutDir(s->OutDir)) return true;
  *error = "--out " + s->OutDir + ": the batch scripts need a path of letters, digits and _-+./:=,@";
  return false;
}

struct ScriptPaths {
  std::string Shard, Merge, Submit;
};

// What the command leaves in its folder: the scripts, the folders sbatch
// writes into (it creates none) and the merge's folder of its own.
const OutputSet& SlurmOutputSet() {
  static const OutputSet set{"slurm",
                             {std::string(kShardScript), std::string(kMergeScript), std::string(kSubmitScript),
                              std::string(kLogDir), std::string(kShardDir), std::string(kMergedDir), kOutputMarker}};
  return set;
}

// The three scripts, executable, and the empty folders, as one set: a new
// sweep's scripts never stand beside an earlier one's shards.
bool WriteScripts(const SlurmSweep& s, ScriptPaths* paths, std::string* error) {
  OutputFolder folder;
  if (!folder.Open(s.OutDir, SlurmOutputSet(), error)) return false;
  for (std::string_view sub : {kLogDir, kShardDir})
    if (!folder.AddFolder(std::string(sub), error)) return false;
  paths->Shard = s.OutDir + "/" + std::string(kShardScript);
  paths->Merge = s.OutDir + "/" + std::string(kMergeScript);
  paths->Submit = s.OutDir + "/" + std::string(kSubmitScript);
  const std::pair<std::string_view, std::string> scripts[] = {
      {kShardScript, ShardScript(s)}, {kMergeScript, MergeScript(s)}, {kSubmitScript, SubmitScript(s)}};
  for (const auto& [name, text] : scripts) {
    if (!folder.Add(std::string(name), text, error)) return false;
    std::error_code ec;
    fs::permissions(FsPath(folder.Staging()) / std::string(name),
                    fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::add, ec);
  }
  return folder.Commit(error);
}

// One way to submit: the script the user would run, its output passed on.
bool Submit(const std::string& script, std::ostream& out, std::string* error) {
  out.flush();
  std::FILE* p = popen(("sh " + ShellQuote(script)).c_str(), "r");
  if (!p) {
    *error = "cannot run " + script;
    return false;
  }
  char buffer[512];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.write(buffer, static_cast<std::streamsize>(n));
  if (pclose(p) == 0) return true;
  *error = "submission failed (" + script + ")";
  return false;
}

}  // namespace

int RunSlurm(const SlurmOptions& options, std::ostream& out, std::ostream& err) {
  std::string error;
  auto fail = [&](int status) {
    err << "fmlhost: " << error << "\n";
    return status;
  };
  SlurmSweep sweep;
  if (!JobSettings(options, &sweep, &error) || !CheckInputs(options, &sweep, &error) ||
      !SetOutDir(options, &sweep, &error) || !CheckOutputFolder(sweep.OutDir, SlurmOutputSet(), &error))
    return fail(kExitBadInput);
  ScriptPaths paths;
  if (!WriteScripts(sweep, &paths, &error)) return fail(kExitHostFailure);
  out << "wrote " << paths.Shard << " (" << sweep.Shards << " shards of " << sweep.CpusPerTask << " cpus)\n";
  out << "wrote " << paths.Merge << "\n";
  out << "wrote " << paths.Submit << "\n";
  if (!options.Submit) {
    out << "submit with: sh " << ShellQuote(paths.Submit) << "\n";
    return kExitOk;
  }
  return Submit(paths.Submit, out, &error) ? kExitOk : fail(kExitSubmitFailed);
}

#endif

}  // namespace fmlhost
