// A sweep's inputs and results, and everything written from them: the
// results table, the winner, the page's data, and the shard result that
// `fmlhost merge` reads back. A local run and a merge of shards write
// through the same functions, so their files are the same bytes.
#pragma once

#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "language.h"
#include "statistics.h"
#include "objective.h"
#include "output_folder.h"
#include "param_space.h"
#include "period_returns.h"
#include "search.h"
#include "sweep_hints.h"
#include "worker_pool.h"

namespace fmlhost::optimize {

// What the results depend on; shards of one sweep have equal inputs.
struct SweepInputs {
  std::string Plugin;  // as given
  std::string PluginChecksum;
  std::string Title;  // the plug-in's description
  std::vector<std::string> Bars;  // as given
  std::vector<std::string> BarChecksums;
  std::vector<std::string> MarketArgs;  // the market options as run's arguments
  std::vector<std::string> Constraints;
  ParamSpace Space;
  Metric Objective = Metric::NetProfit;
  Combine How = Combine::Mean;
  int MinTrades = 0;
  Method Search = Method::Grid;
  std::uint64_t Seed = 1;
  std::uint64_t Samples = 100;
  GeneticOptions Genetic;
  std::uint64_t Total = 0;  // the combinations the sweep means to run; 0: not known in advance (genetic)
  std::string TimeZone;     // --tz as given
  std::string Colours = "cn";  // the page's colours (--colors): "cn" or "intl"
  // Each row keeps its profit per period of each file, on these periods
  // (PeriodOf's dates, ascending); empty for a walk-forward's windows.
  ReturnPeriod Period = ReturnPeriod::Day;
  std::vector<std::vector<int>> Periods;
  bool SaveReturns = false;  // returns.csv.gz too
  Cents Capital = 0;         // the account's start, the returns' denominator
  int CscvBlocks = 16;       // the overfitting probability's blocks
  int MonteCarlo = 1000;     // draws of the winner's trades; 0: none, and no trades kept
  // --forward: the last ForwardPct % of each file's trading days held out
  // of the ranking and the checks, from ForwardFrom (a trading day per
  // file); every evaluation runs that part too. 0: none.
  double ForwardPct = 0;
  std::uint64_t ForwardTop = 0;  // combinations shown; 0: 10 % of them, at least 10
  std::vector<int> ForwardFrom;

  nlohmann::ordered_json ToJson() const;
  bool FromJson(const nlohmann::ordered_json& j, std::string* error);
};

struct Row {
  std::uint64_t Id = 0;
  Status Outcome = Status::NotRun;
  std::string Message;
  std::vector<RunFigures> PerFile;  // when ok
  std::vector<RunFigures> Forward;  // with --forward, when ok: each file's held-out part
  // Derived by Complete.
  std::vector<double> FileObjectives;
  RunFigures Total;
  double Objective = 0;
  double ForwardObjective = NAN;  // of Forward, combined as Objective is
};

void Complete(const SweepInputs& in, Row* row);
// Rank order: ok rows with enough trades by objective (highest first), then
// ok rows with too few, then the rest; ties by combination number.
bool RankBefore(const Row& a, const Row& b, int minTrades);
void SortRows(std::vector<Row>* rows, int minTrades);

// FNV-1a of a file's bytes, as 16 hex digits; empty when it cannot be read.
std::string FileChecksum(const std::string& path);

// The winner's stability line (sweep_hints' StabilityLineOf) over its
// neighbours one grid step away that finished; empty without a winner.
std::optional<StabilityLine> WinnerStability(const SweepInputs& in, const std::vector<Row>& ranked);
// The winner's parameters at the first or last value of their range.
std::vector<RangeEdge> WinnerRangeEdges(const SweepInputs& in, const std::vector<Row>& ranked);


// What `fmlhost optimize` (a whole sweep or a shard) and `fmlhost merge`
// leave in their output folders.
const OutputSet& OptimizeOutputSet();
const OutputSet& MergeOutputSet();

// Bytes kept for `trades` trade profits (the Monte Carlo's), counted as the
// evaluations come in: how many trades there are is known only then.
inline std::uint64_t KeptTradeBytes(std::uint64_t trades) { return trades * sizeof(Cents); }

// results.csv, best.json, optimize.html, returns.csv.gz when asked (and
// timings.json from `timings`) added to the open folder `out`, which the
// caller commits. `rows` ranked. `walkForward`: null, or the
// walk-forward part of the page's data (also written to best.json). `lang`:
// the language optimize.html opens in. The winner checks it computed
// (WinnerChecksJson) into `checks` when given, so that the summary need not
// compute them again; on up to `threads` threads.
bool WriteSweepOutputs(const SweepInputs& in, const std::vector<Row>& rows, bool incomplete,
                       const nlohmann::ordered_json& walkForward, const nlohmann::ordered_json& timings,
                       Language lang, OutputFolder& out, std::string* error,
                       nlohmann::ordered_json* checks = nullptr, int threads = 1);

// A shard's result: `shard.json` in `dir`.
struct ShardResult {
  SweepInputs Inputs;
  nlohmann::ordered_json InputsJson;
  int Index = 0, Count = 1;
  bool Incomplete = false;
  std::vector<Row> Rows;
  nlohmann::ordered_json Timings;
};
inline constexpr const char* kShardFile = "shard.json";
// Added to the open folder `out`, which the caller commits.
bool WriteShard(const ShardResult& shard, OutputFolder& out, std::string* error);
bool ReadShard(const std::string& dir, ShardResult* shard, std::string* error);

}  // namespace fmlhost::optimize
