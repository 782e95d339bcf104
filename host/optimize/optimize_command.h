// `fmlhost optimize`: what it does, given its settings. The command line
// (host/cli) fills the struct; `fmlhost slurm` reads its sweep into one too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "bar_options.h"
#include "language.h"
#include "market_options.h"
#include "search.h"

namespace fmlhost::optimize {

struct OptimizeOptions {
  std::string Plugin;
  std::vector<std::string> Bars;
  std::string Out;
  MarketOptions Market;
  BarReadFlags Read;
  std::vector<std::string> Params;
  std::vector<std::string> Constraints;
  std::string Objective = "net_profit";
  int MinTrades = 0;
  std::string Method = "grid";
  std::uint64_t Samples = 100;
  std::uint64_t Seed = 1;
  GeneticOptions Genetic;
  std::string Combine = "mean";
  std::string WalkForward;
  std::size_t Warmup = 0;
  int Jobs = 0;
  double Timeout = 0;
  std::string Shard;
  std::string PeriodReturns = "day";
  bool SaveReturns = false;
  int CscvBlocks = 16;
  int MonteCarlo = 1000;
  double Forward = 0;  // % of the trading days held out; 0: none
  std::uint64_t ForwardTop = 0;
  bool Quiet = false;
  Language Lang = Language::En;  // optimize.html's first language
};

// Returns the process exit status.
int RunOptimize(const OptimizeOptions& options, std::ostream& out, std::ostream& err);

}  // namespace fmlhost::optimize
