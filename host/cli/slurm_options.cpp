#include "slurm_options.h"

#include <CLI/CLI.hpp>
#include <map>

#include "exit_status.h"
#include "optimize_options.h"
#include "slurm_script.h"

namespace fmlhost {
namespace {

// The options as parsed, again as words: in the order given, each option
// then its value (joined to it where the value looks like an option).
std::vector<std::string> Words(const CLI::App& app) {
  std::map<const CLI::Option*, std::size_t> next;
  std::vector<std::string> words;
  for (const CLI::Option* opt : app.parse_order()) {
    const std::string& value = opt->results()[next[opt]++];
    const bool flag = opt->get_items_expected_max() == 0;
    if (flag && value == "true") {
      words.push_back(opt->get_name());
    } else if (flag || value.rfind('-', 0) == 0) {
      words.push_back(opt->get_name() + "=" + value);
    } else {
      words.push_back(opt->get_name());
      words.push_back(value);
    }
  }
  return words;
}

// The sweep's options after --, read by optimize's option set into
// `o->Sweep`, and as the scripts pass them on (`o->SweepArgs`), the files
// they name as the nodes see them.
bool ReadSweepOptions(const std::vector<std::string>& args, SlurmOptions* o, std::string* error) {
  CLI::App sweep;
  sweep.set_help_flag();  // --help after -- is an option of no sweep
  AddOptimizeOptions(&sweep, &o->Sweep);
  sweep.get_option("--bars")->transform([](const std::string& path) { return NodePath(path); });
  sweep.get_option("--extra")->transform([](const std::string& extra) { return NodeExtra(extra); });
  std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes the last word first
  try {
    sweep.parse(reversed);
  } catch (const CLI::ParseError& e) {
    *error = std::string("the sweep's options after --: ") + e.what();
    return false;
  }
  for (std::string_view name : kScriptSetOptions)
    if (sweep.count(std::string(name))) {
      *error = std::string(name) + " is set for each shard by the scripts: leave it out";
      return false;
    }
  o->SweepArgs = Words(sweep);
  return true;
}

}  // namespace

void AddSlurmCommand(CLI::App* app, SlurmCommandLine* line) {
  SlurmOptions& o = line->Options;
  auto* c = app->add_subcommand("slurm",
                                "Write (and with --submit, submit) Slurm batch scripts that run an optimize sweep as a "
                                "job array of shards and merge them");
  line->App = c;
  c->add_option("PLUGIN", o.Plugin, "path of the plug-in (.so), on storage every node sees")->required();
  c->add_option("OPTIMIZE_OPTIONS", line->SweepArgs,
                "after --: the sweep's fmlhost optimize options (not --out, --shard, --jobs)");
  c->add_option("--bars", o.Bars, "CSV bar file (repeatable), on storage every node sees")
      ->required()
      ->allow_extra_args(false);
  c->add_option("--out", o.OutDir,
                "the sweep's folder, replaced as a whole: scripts, logs/, shards/ and merged/ (the merge's results)")
      ->required();
  c->add_option("--shards", o.Shards, "number of shards, one array task each")->required();
  c->add_option("--cpus-per-task", o.CpusPerTask, "cores of each shard (default: this machine's cores)");
  c->add_option("--job-name", o.JobName, "name of the jobs")->capture_default_str();
  c->add_option("--partition", o.Partition, "partition of both jobs");
  c->add_option("--time", o.Time, "time limit of each job, as sbatch takes it");
  c->add_option("--account", o.Account, "account both jobs are charged to");
  c->add_option("--sbatch", o.Sbatch, "one more #SBATCH line of the shard job, e.g. --sbatch=--exclusive")
      ->allow_extra_args(false);
  c->add_option("--fmlhost", o.Fmlhost, "fmlhost as the nodes run it (default: this program)");
  c->add_flag("--submit", o.Submit, "submit both jobs with sbatch and print their ids");
}

int RunChosenSlurmCommand(const SlurmCommandLine& line, std::ostream& out, std::ostream& err) {
  if (!line.App || !*line.App) return -1;
  SlurmOptions o = line.Options;
  std::string error;
  if (!ReadSweepOptions(line.SweepArgs, &o, &error)) {
    err << "fmlhost: " << error << "\n";
    return kExitBadInput;
  }
  return RunSlurm(o, out, err);
}

}  // namespace fmlhost
