/*
 * Runs one parameter sweep from raw options to committed result files, with RunOptimizeImpl
 * driving the steps. Options are parsed into a Plan and a SweepInputs, the bars are loaded, the
 * plug-in is probed for its parameters, and the candidates and their memory are planned before the
 * output folder is opened and the worker pool built. SweepInputs is the shared state that these
 * steps fill in turn, so their order matters: the parameter space must exist before candidates are
 * listed, and the forward cuts before periods are mapped. A sharded run ends in a shard result,
 * any other in the full outputs and a printed summary.
 */
#include "optimize_command.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "config_check.h"
#include "evaluate.h"
#include "evaluations.h"
#include "exit_status.h"
#include "json_number.h"
#include "period_returns.h"
#include "reproduce_command.h"
#include "shard_plan.h"
#include "sim_host.h"
#include "stop_signal.h"
#include "sweep.h"
#include "sweep_memory.h"
#include "sweep_summary.h"
#include "text_format.h"
#include "utf8_path.h"
#include "walk_forward.h"
#include "worker_pool.h"

namespace fmlhost::optimize {

namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// What the options ask for beyond the sweep's inputs, checked before any
// file is read.
struct Plan {
  bool Sharded = false;
  // Keeps its defaults without --shard; ShareOf divides by its Count even then, so the default
  // Count must not be 0.
  ShardPlan Shard;
  bool Walk = false;
  WalkForwardPlan Windows;
  BarReadOptions Read;
};

// Called whatever the search method, so a bad genetic setting is refused even for a grid sweep.
bool CheckGenetic(const GeneticOptions& g, std::string* error) {
  if (g.Population >= 2 && g.Generations >= 1 && g.Islands >= 1 && g.Crossover >= 0 && g.Crossover <= 1 &&
      g.Mutation >= 0 && g.Mutation <= 1)
    return true;
  *error = "genetic: --population >= 2, --generations >= 1, --islands >= 1, --crossover and --mutation in [0, 1]";
  return false;
}

// Reads in.Search, p.Walk and p.Shard.Count, so CheckOptions must have parsed the method, the walk
// and the shard first.
bool CheckShards(const OptimizeOptions& o, const SweepInputs& in, const Plan& p, std::string* error) {
  switch (CheckShardPlan(p.Walk, in.Search, o.Genetic.Islands, p.Shard.Count)) {
    case ShardRefusal::None: return true;
    case ShardRefusal::WalkForward:
      *error = "--walk-forward cannot be sharded: each window's search needs the previous one's whole";
      return false;
    case ShardRefusal::TooFewIslands:
      *error = "--shard " + o.Shard + " with --method genetic: each shard runs whole islands; give --islands " +
               std::to_string(p.Shard.Count) + " or more (and the same to a local run it should equal)";
      return false;
  }
  // Reached only by a value that no case names; such a plan is refused, not run.
  return false;
}

// Stops at the first problem, so `error` describes one fault even when several options are wrong.
// Later checks use what earlier ones stored in `in` and `p`.
bool CheckOptions(OptimizeOptions& o, SweepInputs* in, Plan* p, std::string* error) {
  p->Sharded = !o.Shard.empty();
  if (p->Sharded && !ParseShard(o.Shard, &p->Shard, error)) return false;
  if (!ParseMetric(o.Objective, &in->Objective, error) || !ParseCombine(o.Combine, &in->How, error) ||
      !ParseMethod(o.Method, &in->Search, error) || !CheckGenetic(o.Genetic, error))
    return false;
  p->Walk = !o.WalkForward.empty();
  if (p->Walk && !ParseWalkForward(o.WalkForward, &p->Windows, error)) return false;
  if (!ParseReturnPeriod(o.PeriodReturns, &in->Period, error)) return false;
  in->SaveReturns = o.SaveReturns;
  // CscvSums::Start has the same limits; testing them here refuses a bad value before any bars are
  // read. The count must be even because the blocks are split into equal halves: 16 blocks give
  // C(16, 8) = 12870 splits, 24 give 2704156.
  if (o.CscvBlocks < 2 || o.CscvBlocks > 24 || o.CscvBlocks % 2) {
    *error = "--cscv-blocks " + std::to_string(o.CscvBlocks) + ": give an even number from 2 to 24";
    return false;
  }
  if (o.MonteCarlo < 0) {
    *error = "--monte-carlo " + std::to_string(o.MonteCarlo) + ": give 0 (none) or more draws";
    return false;
  }
  in->CscvBlocks = o.CscvBlocks;
  in->MonteCarlo = o.MonteCarlo;
  // Written as the negation of the valid range so that NaN, for which both comparisons are false,
  // is refused too. 0 passes and means that nothing is held out.
  if (!(o.Forward >= 0 && o.Forward < 100)) {
    *error = "--forward " + ExactNumber(o.Forward) + ": give the % of the trading days to hold out, above 0 and below 100";
    return false;
  }
  if (o.Forward > 0 && p->Walk) {
    *error = "--forward with --walk-forward: the walk's windows are its own forward check; give one of them";
    return false;
  }
  in->ForwardPct = o.Forward;
  in->ForwardTop = o.ForwardTop;
  if (p->Walk && o.SaveReturns) {
    *error = "--save-returns with --walk-forward: each window's search has its own periods; sweep the file whole";
    return false;
  }
  // RunOptimizeImpl cuts the windows from Markets[0] alone, so this also guarantees that the
  // element exists.
  if (p->Walk && o.Bars.size() != 1) {
    *error = "--walk-forward takes one --bars file";
    return false;
  }
  if (p->Sharded && !CheckShards(o, *in, *p, error)) return false;
  // The order counts: the host settings are validated after Market.Finish has run, and && stops at
  // the first failure.
  return o.Market.Finish(error) && ValidateHostConfig(o.Market.Host, error) && o.Read.Finish(&p->Read, error);
}

// The plug-in's parameters and their defaults, from one object made here.
struct PluginParams {
  // Names[i] and Defaults[i] describe the same parameter, so the two must grow together.
  std::vector<std::string> Names;
  std::vector<double> Defaults;
  std::string Title;
};

// The session is declared after the host and the host after the bar list, so they are destroyed in
// the reverse order: the plug-in goes while the host objects it was given still exist.
bool ProbePlugin(const std::string& path, PluginParams* p, std::string* error) {
  std::vector<fmlabi::BarRecord> none;
  SimHost host({}, &none);
  PluginSession plugin;
  if (!plugin.Open(path, host.Env(), host.Data(), host.Account(), error)) return false;
  for (const ParamInfo& info : plugin.Params) {
    p->Names.push_back(info.Name);
    // A parameter without a value counts as 0, which keeps Defaults as long as Names.
    p->Defaults.push_back(info.Value ? *info.Value : 0.0);
  }
  p->Title = plugin.Description.empty() ? PathUtf8(FsPath(path).filename()) : plugin.Description;
  return true;
}

// The sweep's inputs: the options, and the parameter space of the plug-in's
// parameters with the constraints on it.
bool DescribeSweep(const OptimizeOptions& o, SweepInputs* in, std::vector<Constraint>* constraints,
                   std::string* error) {
  PluginParams params;
  if (!ProbePlugin(o.Plugin, &params, error)) return false;
  in->Title = params.Title;
  if (!in->Space.Build(params.Names, params.Defaults, o.Params, error)) return false;
  // Constraints are parsed against the names the plug-in reported, which is why the probe has to
  // come first.
  for (const std::string& text : o.Constraints) {
    Constraint c;
    if (!c.Parse(text, params.Names, error)) return false;
    constraints->push_back(std::move(c));
  }
  // Absolute: the reproducing command runs from any folder, and a merge
  // elsewhere knows the files its shards read.
  in->Plugin = AbsoluteFile(o.Plugin);
  in->PluginChecksum = FileChecksum(o.Plugin);
  // Bars and BarChecksums are filled in the same order, so entry i of both belongs to the same
  // file.
  for (const std::string& b : o.Bars) in->Bars.push_back(AbsoluteFile(b));
  for (const std::string& b : o.Bars) in->BarChecksums.push_back(FileChecksum(b));
  // A copy, because the worker pool later gets o.Market with its paths as they were given. In an
  // extra such as A=x.csv only the part after the first '=' becomes absolute; an entry without '='
  // is left alone.
  MarketOptions market = o.Market;
  for (std::string& e : market.Extras)
    if (const std::size_t eq = e.find('='); eq != std::string::npos)
      e = e.substr(0, eq + 1) + AbsoluteFile(e.substr(eq + 1));
  // An empty path stands for an option not given and has to stay empty, hence the test here and on
  // the next line.
  if (!market.Symbols.empty()) market.Symbols = AbsoluteFile(market.Symbols);
  if (!market.Products.empty()) market.Products = AbsoluteFile(market.Products);
  // Must follow the path changes above, or the recorded arguments would hold the relative paths.
  in->MarketArgs = market.Arguments();
  for (const std::string& a : o.Read.Arguments()) in->MarketArgs.push_back(a);
  // The bars before --from the sweep warmed its evaluations up on.
  if (o.Warmup > 0 && !o.Read.From.empty()) in->MarketArgs.insert(in->MarketArgs.end(), {"--warmup", std::to_string(o.Warmup)});
  in->Constraints = o.Constraints;
  in->MinTrades = o.MinTrades;
  in->Seed = o.Seed;
  in->Samples = o.Samples;
  in->Genetic = o.Genetic;
  in->TimeZone = o.Market.TimeZone;
  in->Colours = o.Colours;
  in->Capital = ToCents(o.Market.Host.Capital);
  return true;
}

// The combinations one search evaluates, for the progress line.
std::size_t PerSearch(const SweepInputs& in, const SearchShare& share) {
  // Also feeds the memory checks in ShareOf and PlanPeriods. Only this process's islands count: a
  // population of 50 over 20 generations on 2 islands gives 2000. The cast comes first so that the
  // product is computed in size_t, not int.
  return in.Search == Method::Genetic
             ? static_cast<std::size_t>(in.Genetic.Population) * in.Genetic.Generations * share.Islands.size()
             : share.Ids.size();
}

// `combinations` is this process's share, not the whole sweep's. ShareOf passes 0 periods because
// they are not known yet; PlanPeriods repeats the check with the real number.
SweepSize SizeOf(const SweepInputs& in, std::uint64_t combinations, std::uint64_t periods, const ShardPlan& shard) {
  SweepSize s;
  s.Combinations = combinations;
  s.Parameters = in.Space.Axes().size();
  s.Files = in.Bars.size();
  s.Periods = periods;
  s.Genetic = in.Search == Method::Genetic;
  s.Shards = shard.Count;
  return s;
}

// This process's part of the sweep; sets the sweep's total where it is
// known in advance (not for a genetic search).
bool ShareOf(SweepInputs* in, const std::vector<Constraint>& constraints, const ShardPlan& shard, SearchShare* share,
             std::string* error) {
  // The islands are set before the memory check because PerSearch counts them. in->Total is left
  // untouched on this path.
  if (in->Search == Method::Genetic) {
    share->Islands = ShardIslands(shard, in->Genetic.Islands);
    return CheckSweepMemory(SizeOf(*in, PerSearch(*in, *share), 0, shard), error);
  }
  // Without constraints the count is known before listing: a share past the
  // memory cap even without profits per period is refused at once.
  const std::uint64_t count = in->Search == Method::Grid ? in->Space.Size()
                                                          : std::min<std::uint64_t>(in->Samples, in->Space.Size());
  // The division rounds down, so 1000 combinations on 3 shards are tested as 333. With constraints
  // the count is unknown until the candidates are listed, so this early test is skipped.
  if (constraints.empty() &&
      !CheckSweepMemory(SizeOf(*in, count / static_cast<std::uint64_t>(shard.Count), 0, shard), error))
    return false;
  std::vector<std::uint64_t> all;
  if (in->Search == Method::Grid) {
    // The limit passed is the number of 64-bit ids that would fill the memory cap.
    if (!GridCandidates(in->Space, constraints, kSweepMemoryCap / sizeof(std::uint64_t), &all, error)) return false;
  } else {
    all = RandomCandidates(in->Space, constraints, in->Samples, in->Seed);
  }
  // Total counts the whole sweep and is taken before the list is cut down to this shard's ids.
  in->Total = all.size();
  share->Ids = ShardIds(shard, all);
  return true;
}

// With --forward, each file's first held-out bar: the first of the last
// PCT % of its trading days (rounded, at least one), the earlier ones at
// least one too; the first held-out day of each into the inputs.
bool PlanForward(const MarketSet& markets, SweepInputs* in, std::vector<std::size_t>* cuts, std::string* error) {
  // Adds one cut and one date per file, in file order; PlanPeriods relies on that when it indexes
  // `cuts` by file.
  for (const Market& m : markets.Markets) {
    const std::span<const int> dates = m.PlannedDates();
    const std::vector<int> days = TradingDays(dates);
    // With 250 days and 20 %, 50 are held out. With 10 days and 3 %, 0.3 rounds to 0 and is raised
    // to 1.
    const std::size_t held = std::max<std::size_t>(1, static_cast<std::size_t>(std::llround(days.size() * in->ForwardPct / 100)));
    // Also catches a file without trading days, where held is 1 and the size 0, so the subtraction
    // below cannot wrap.
    if (held >= days.size()) {
      *error = "--forward " + ExactNumber(in->ForwardPct) + ": " + m.Path + " has " + std::to_string(days.size()) +
               " trading days, too few to hold out " + std::to_string(held) + " and rank on the rest";
      return false;
    }
    const int from = days[days.size() - held];
    // Turns the day into an index into the planned dates, the form in which PlanPeriods uses it as
    // an exclusive end.
    cuts->push_back(static_cast<std::size_t>(std::find_if(dates.begin(), dates.end(), [&](int d) { return d >= from; }) - dates.begin()));
    in->ForwardFrom.push_back(from);
  }
  return true;
}

// Each file's trading days to the sweep's periods (before `cuts`, when
// given), and the memory the rows will keep of them, refused past the cap
// before anything runs; what is left of the cap for the trade profits in
// `tradeBudget`.
bool PlanPeriods(const MarketSet& markets, const std::vector<std::size_t>& cuts, SweepInputs* in,
                 const SearchShare& share, const ShardPlan& plan, std::vector<PeriodMap>* maps,
                 std::uint64_t* tradeBudget, std::string* error) {
  std::uint64_t periods = 0;
  for (std::size_t f = 0; f < markets.Markets.size(); ++f) {
    const std::span<const int> dates = markets.Markets[f].PlannedDates();
    // An empty `cuts` means no hold-out, and the whole file is mapped. Otherwise the held-out
    // dates stay out of the ranking periods.
    const std::size_t end = cuts.empty() ? dates.size() : cuts[f];
    maps->push_back(MapPeriods(TradingDays(std::span<const int>(dates.data(), end)), in->Period));
    in->Periods.push_back(maps->back().Periods);
    // Summed over the files, not shared between them: files with 250 and 240 periods count as 490.
    periods += maps->back().Periods.size();
  }
  const SweepSize size = SizeOf(*in, PerSearch(*in, share), periods, plan);
  // The sizes are unsigned, so a need above the cap would make the subtraction wrap to a huge
  // budget; the budget is set to 0 instead.
  const std::uint64_t bytes = SweepBytes(size);
  *tradeBudget = bytes <= kSweepMemoryCap ? kSweepMemoryCap - bytes : 0;
  return CheckSweepMemory(size, error);
}

Json Timings(double seconds, std::size_t evaluated, int jobs, int restarts) {
  Json t;
  t["seconds"] = Round(seconds, 1e-3);
  t["combinations"] = evaluated;
  t["combinations_per_second"] = seconds > 0 ? Round(evaluated / seconds, 0.1) : 0.0;
  t["jobs"] = jobs;
  t["worker_restarts"] = restarts;
  return t;
}

// How the searching went, for the outputs and the printout.
struct Done {
  SearchOutcome Outcome;
  // Stays 0 for a sweep without walk-forward.
  std::size_t Windows = 0;
  double Seconds = 0;
  // First the number of workers asked for, later lowered to the number that started.
  int Jobs = 1;
  Json Timings;
};

// The inputs are stored along with the rows, and Incomplete marks a search that was stopped early.
// Committing the folder is left to the caller.
bool WriteShardResult(const SweepInputs& in, const ShardPlan& shard, const Done& d, OutputFolder& dir,
                      std::string* error) {
  ShardResult r;
  r.Inputs = in;
  r.Index = shard.Index;
  r.Count = shard.Count;
  r.Incomplete = d.Outcome.Stopped;
  r.Rows = d.Outcome.Rows;
  r.Timings = d.Timings;
  return WriteShard(r, dir, error);
}

void PrintShardDone(const ShardPlan& shard, const Done& d, const std::string& dir, std::ostream& out) {
  char line[256];
  // The buffer holds only short fixed text and numbers; the path, which may have any length, is
  // streamed separately below.
  std::snprintf(line, sizeof line, "shard              %d/%d: %zu combinations%s\n", shard.Index, shard.Count,
                d.Outcome.Rows.size(), d.Outcome.Stopped ? ", INCOMPLETE: stopped early" : "");
  out << line << "shard result       " << DisplayPath(dir, kShardFile) << "\n";
}

void PrintSweepDone(const SweepInputs& in, const Done& d, const Json& checks, std::size_t warmup,
                    const std::string& dir, std::ostream& out) {
  const SearchOutcome& o = d.Outcome;
  // The outcome itself tells which kind of run it was: a null WalkForward means a whole sweep, and
  // both walk parts are skipped.
  const bool walk = !o.WalkForward.is_null();
  if (walk) out << "last window        its in-sample search, as results.csv holds it:\n";
  PrintSummary(in, o.Rows, o.Stopped, out, &checks);
  if (walk) PrintWalkForward(in, o.WalkForward, d.Windows, warmup, out);
  char line[256];
  std::snprintf(line, sizeof line, "%-18s %.1f combinations/s on %d workers (%.1f s)\n", "rate",
                d.Seconds > 0 ? o.Evaluated / d.Seconds : 0.0, d.Jobs, d.Seconds);
  out << line;
  PrintOutputs(dir, out);
}

// Takes the options by value because CheckOptions receives them by non-const reference; the
// caller's struct stays as it was.
int RunOptimizeImpl(OptimizeOptions o, std::ostream& out, std::ostream& err) {
  std::string error;
  // Captures `error` by reference, so it prints the message present when it is called.
  auto fail = [&](int code) {
    err << "fmlhost: " << error << "\n";
    return code;
  };
  const volatile std::sig_atomic_t* stop = CatchStopSignals();
  SweepInputs in;
  Plan plan;
  MarketSet markets;
  std::vector<Constraint> constraints;
  SearchShare share;
  // Each step needs the ones before it: LoadMarkets uses the plan.Read that CheckOptions filled,
  // and ShareOf lists candidates from the space that DescribeSweep built.
  if (!CheckOptions(o, &in, &plan, &error) || !CheckOutputFolder(o.Out, OptimizeOutputSet(), &error) ||
      !LoadMarkets(o.Bars, o.Market, plan.Read, o.Warmup, &markets, &error) ||
      !DescribeSweep(o, &in, &constraints, &error) || !ShareOf(&in, constraints, plan.Shard, &share, &error))
    return fail(kExitBadInput);
  std::vector<PeriodMap> periods;
  std::uint64_t tradeBudget = 0;
  std::vector<std::size_t> cuts;
  if (in.ForwardPct > 0 && !PlanForward(markets, &in, &cuts, &error)) return fail(kExitBadInput);
  // Skipped for a walk, whose windows have their own periods; tradeBudget then stays 0 and the
  // context gets a null period map.
  if (!plan.Walk && !PlanPeriods(markets, cuts, &in, share, plan.Shard, &periods, &tradeBudget, &error))
    return fail(kExitBadInput);
  // Held from here to the end: a second sweep into the folder is refused
  // now, not after hours of work.
  OutputFolder folder;
  if (!folder.Open(o.Out, OptimizeOutputSet(), &error)) return fail(kExitHostFailure);

  Done d;
  // hardware_concurrency may return 0 when the number is unknown, hence the minimum of one worker.
  d.Jobs = o.Jobs > 0 ? o.Jobs : std::max(1u, std::thread::hardware_concurrency());
  WorkerPool pool(WorkerSetup{o.Plugin, o.Bars, o.Market, o.Read, o.Warmup}, &markets, d.Jobs, o.Timeout);
  // Taken after the pool's construction, which the reported seconds and rate therefore leave out.
  const auto start = Clock::now();
  std::vector<Window> windows;
  if (plan.Walk) windows = MakeWindows(plan.Windows, markets.Markets[0].PlannedDates());
  if (plan.Walk && windows.empty()) {
    error = "--walk-forward " + o.WalkForward + ": the file has too few bars for one window";
    return fail(kExitBadInput);
  }
  if (plan.Walk && OutOfSampleOverlaps(windows)) {
    error = "--walk-forward " + o.WalkForward +
            ": the step is shorter than the out-of-sample part, so the chained out-of-sample result would count "
            "the same bars more than once: give a STEP of at least OOS";
    return fail(kExitBadInput);
  }
  // Without a walk there are no windows, and the factor of at least 1 keeps the total from
  // becoming 0. A walk of 12 windows with 500 combinations each expects 6000.
  Progress progress(!o.Quiet, PerSearch(in, share) * std::max<std::size_t>(1, windows.size()), kCombinationProgress);
  // Holds pointers to locals of this function, which must stay alive and in place until the search
  // returns.
  SearchContext context{&in, &constraints, share, &pool, &progress, stop, plan.Walk ? nullptr : &periods};
  context.TradeBudget = tradeBudget;
  if (!cuts.empty()) context.ForwardCut = &cuts;
  context.Warmup = o.Warmup;
  d.Outcome = plan.Walk ? WalkForward(context, windows, markets.Markets[0].Bars(), o.WalkForward, o.Warmup)
                        : SearchWhole(context);
  progress.Done();
  d.Windows = windows.size();
  d.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Too few workers is a warning, not a failure. Jobs is lowered before Timings is built, so the
  // outputs and the printed rate name the workers that really ran.
  if (pool.Workers() < static_cast<std::size_t>(d.Jobs)) {
    out << "warning            " << pool.Workers() << " of the " << d.Jobs
        << " workers asked for started (" << pool.StartError() << "); the sweep ran on those\n";
    d.Jobs = static_cast<int>(pool.Workers());
  }
  d.Timings = Timings(d.Seconds, d.Outcome.Evaluated, d.Jobs, pool.Restarts());

  // A shard has only part of the rows, so it gets no summary or checks.
  if (plan.Sharded) {
    if (!WriteShardResult(in, plan.Shard, d, folder, &error) || !folder.Commit(&error)) return fail(kExitHostFailure);
    PrintShardDone(plan.Shard, d, o.Out, out);
  } else {
    Json checks;
    // Fills `checks`, which PrintSweepDone then shows. Commit runs only once the outputs were
    // written without an error.
    if (!WriteSweepOutputs(in, d.Outcome.Rows, d.Outcome.Stopped, d.Outcome.WalkForward, d.Timings, o.Lang, folder,
                           &error, &checks, d.Jobs) ||
        !folder.Commit(&error))
      return fail(kExitHostFailure);
    PrintSweepDone(in, d, checks, o.Warmup, o.Out, out);
  }
  // Tested after the commit, so the rows found so far are already in the folder although the exit
  // status reports a failure.
  if (d.Outcome.OverMemory) {
    error = "the winner's Monte Carlo kept more trade profits than the sweep's memory cap of " +
            std::to_string(kSweepMemoryCap >> 20) +
            " MiB allows; the sweep stopped there: give --monte-carlo 0 (keeps no trades), fewer combinations or "
            "--shard";
    return fail(kExitHostFailure);
  }
  // A stopped sweep has written its partial results too; the exit status lets a calling script
  // tell it from a complete one.
  return d.Outcome.Stopped ? kExitInterrupted : kExitOk;
}

}  // namespace

int RunOptimize(const OptimizeOptions& options, std::ostream& out, std::ostream& err) {
  return RunOptimizeImpl(options, out, err);
}

}  // namespace fmlhost::optimize
