// One combination replayed on bars read once: a fresh formula object from a
// plug-in loaded once, the host's replay without chart or outputs, and the
// run's statistics.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "market_options.h"
#include "objective.h"
#include "plugin_session.h"
#include "run_inputs.h"

namespace fmlhost::optimize {

// One bar file with the market options, as `fmlhost run` reads it.
// With --from and --warmup, the warm-up bars before --from are kept in
// front (Lead of them); every bar index a sweep plans with (spans, windows,
// forward cuts) counts from the first bar after them.
struct Market {
  std::string Path;  // as given
  RunInputs Inputs;
  std::vector<int> Dates;  // trading day of each bar (the local date without sessions), for daily returns
  std::size_t Lead = 0;    // bars before --from, only to warm the formula up
  std::span<const fmlabi::BarRecord> Bars() const {
    return std::span<const fmlabi::BarRecord>(Inputs.Bars.Bars).subspan(Lead);
  }
  std::span<const int> PlannedDates() const { return std::span<const int>(Dates).subspan(Lead); }
};

// Every bar file of a sweep: read once, then only read.
struct MarketSet {
  MarketOptions Options;
  std::vector<Market> Markets;
};

// Sets the process's zone, then reads the files, keeping up to `warmup`
// bars before the options' --from.
bool LoadMarkets(const std::vector<std::string>& paths, const MarketOptions& options, const BarReadOptions& read,
                 std::size_t warmup, MarketSet* out, std::string* error);

// Bars [First, End) are evaluated (indices after the market's Lead); the
// Warmup bars before First are stepped too (the Lead ones included), but the
// host fills none of their orders. End 0: the file's end.
struct Span {
  std::size_t First = 0;
  std::size_t End = 0;
  std::size_t Warmup = 0;
};

struct EquitySample {
  std::int64_t Time;
  Cents Value;  // closed plus open profit
};

class Evaluator {
 public:
  explicit Evaluator(const MarketSet* markets);
  bool Load(const std::string& plugin, std::string* error);
  const PluginSession& Plugin() const { return plugin_; }
  // `values`: one per parameter, in the plug-in's order. False (with the
  // reason) when the plug-in gives no formula object; a crash in the plug-in
  // ends the process.
  bool Run(const std::vector<double>& values, std::size_t market, Span span, RunFigures* figures,
           std::vector<EquitySample>* equity, std::string* error);

 private:
  const MarketSet* markets_;
  std::vector<fmlabi::BarRecord> none_;
  SimHost idle_;  // what a new object is wired to until the replay wires its own
  PluginSession plugin_;
};

}  // namespace fmlhost::optimize
