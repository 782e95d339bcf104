#include "optimize_options.h"

#include <CLI/CLI.hpp>
#include <exception>
#include <string>

#include "common_options.h"
#include "exit_status.h"
#include "language_option.h"
#include "open_page.h"

namespace fmlhost {
namespace {

// CLI11's own range checks print the double range they test against
// ("not in range 0.000000 to 1797...").
CLI::Validator WholeNumberFrom(long long least) {
  return CLI::Validator(
      [least](std::string& v) -> std::string {
        long long n = 0;
        std::size_t used = 0;
        try {
          n = std::stoll(v, &used);
        } catch (const std::exception&) {
          used = 0;
        }
        if (used == 0 || used != v.size() || n < least)
          return "'" + v + "' is not a whole number of " + std::to_string(least) + " or more";
        return {};
      },
      "INT>=" + std::to_string(least));
}

}  // namespace

void AddOptimizeOptions(CLI::App* c, optimize::OptimizeOptions* o) {
  c->add_option("--bars", o->Bars, "CSV bar file (repeatable: every combination runs on each)");
  c->add_option("--out", o->Out, "output folder, replaced as a whole (created if missing)");
  AddMarketOptions(c, &o->Market);
  AddBarReadOptions(c, &o->Read);
  c->add_option("--param", o->Params,
                "NAME=START:STOP:STEP, NAME=V1,V2,... or NAME=V, by the plug-in's names (repeatable; others keep "
                "their defaults)");
  c->add_option("--constraint", o->Constraints,
                "condition on the values, e.g. 'FastLength < SlowLength' (repeatable; comparisons, + - * /, && || !)");
  c->add_option("--objective", o->Objective, "net_profit, sharpe, profit_factor, net_over_drawdown or expectancy")
      ->capture_default_str();
  c->add_option("--min-trades", o->MinTrades, "combinations with fewer trades rank last")->capture_default_str();
  c->add_option("--method", o->Method, "grid, random or genetic")->capture_default_str();
  c->add_option("--samples", o->Samples, "random: how many distinct combinations (at least 1)")
      ->check(WholeNumberFrom(1))
      ->capture_default_str();
  c->add_option("--seed", o->Seed, "random and genetic: the seed")->capture_default_str();
  c->add_option("--population", o->Genetic.Population, "genetic: combinations per generation and island")
      ->capture_default_str();
  c->add_option("--generations", o->Genetic.Generations, "genetic: generations")->capture_default_str();
  c->add_option("--crossover", o->Genetic.Crossover, "genetic: chance that a child mixes two parents")
      ->capture_default_str();
  c->add_option("--mutation", o->Genetic.Mutation, "genetic: chance per parameter of a new random value")
      ->capture_default_str();
  c->add_option("--islands", o->Genetic.Islands, "genetic: independent populations (the unit of a shard)")
      ->capture_default_str();
  c->add_option("--combine", o->Combine, "several bar files: mean, min or sum of their objectives")
      ->capture_default_str();
  c->add_option("--walk-forward", o->WalkForward, "IS:OOS[:STEP] in bars or lengths such as 2y:6m (m: months)");
  c->add_option("--warmup", o->Warmup, "bars stepped before each evaluated span, their orders not filled")
      ->capture_default_str();
  c->add_option("--jobs", o->Jobs, "worker processes (0 or absent: one per core)")->check(WholeNumberFrom(0));
  c->add_option("--timeout", o->Timeout, "seconds one evaluation may take before its worker is stopped (0: no limit)")
      ->capture_default_str();
  c->add_option("--shard", o->Shard, "I/N: evaluate only shard I of N and write a shard result for fmlhost merge");
  c->add_option("--period-returns", o->PeriodReturns,
                 "day, week or month: the period of each combination's returns (profit / capital)")
      ->capture_default_str();
  c->add_option("--cscv-blocks", o->CscvBlocks,
                 "even, 2 to 24: the blocks of the overfitting probability's cross-validation (the earliest "
                 "periods past a multiple of it are left out)")
      ->capture_default_str();
  c->add_option("--monte-carlo", o->MonteCarlo,
                 "draws of the winner's trades reshuffled and resampled, seeded by --seed (0: none)")
      ->capture_default_str();
  c->add_option("--forward", o->Forward,
                 "PCT: hold out the last PCT % of the trading days from the ranking and the checks, and show the "
                 "top combinations on them (not with --walk-forward)");
  c->add_option("--forward-top", o->ForwardTop,
                 "with --forward: how many of the top to show (default: 10 % of the combinations, at least 10)");
  c->add_flag("--save-returns", o->SaveReturns, "also write returns.csv.gz: one row a period, one column a combination");
  c->add_flag("-q,--quiet", o->Quiet, "no progress line");
  AddColoursOption(c, &o->Colours);
}

void AddOptimizeCommands(CLI::App* app, OptimizeCommandLine* line) {
  auto* c = app->add_subcommand("optimize", "Tune a plug-in's parameters: evaluate combinations on all cores");
  line->OptimizeApp = c;
  c->add_option("PLUGIN", line->Optimize.Plugin, "path of the plug-in")->required();
  AddOptimizeOptions(c, &line->Optimize);
  c->get_option("--bars")->required();
  c->get_option("--out")->required();
  c->add_flag("--open", line->Open, "open optimize.html in the default browser when the sweep ends");
  AddLanguageOption(c, &line->Lang);

  auto* m = app->add_subcommand("merge", "Merge the shard results of one sweep into its outputs");
  line->MergeApp = m;
  m->add_option("DIR", line->Merge.Dirs, "shard output folders")->required();
  m->add_option("--out", line->Merge.Out, "output folder, replaced as a whole (created if missing)")->required();
  AddLanguageOption(m, &line->Lang);
}

int RunChosenOptimizeCommand(const OptimizeCommandLine& line, std::ostream& out, std::ostream& err) {
  if (line.OptimizeApp && *line.OptimizeApp) {
    optimize::OptimizeOptions o = line.Optimize;
    o.Lang = ChosenLanguage(line.Lang);
    const int status = optimize::RunOptimize(o, out, err);
    if (line.Open && status == kExitOk) OpenFinishedPage(line.Optimize.Out, "optimize.html", err);
    return status;
  }
  if (line.MergeApp && *line.MergeApp) {
    optimize::MergeOptions o = line.Merge;
    o.Lang = ChosenLanguage(line.Lang);
    return optimize::RunMerge(o, out, err);
  }
  return -1;
}

}  // namespace fmlhost
