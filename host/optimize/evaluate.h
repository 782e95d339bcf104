// One combination replayed on bars parsed once: a fresh formula object from
// a plug-in loaded once, no outputs, figures only.
//
// Until the host has a replay of its own that takes a span and a warm-up,
// this is the run's loop (SimHost, Summarise) with both added here.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "backtest.h"
#include "bar_file.h"
#include "market_options.h"
#include "plugin_session.h"

namespace fmlhost::optimize {

struct Market {
  std::string Path;    // as given
  std::string Symbol;  // --symbol, or the file's stem
  BarFile File;
  std::vector<int> Dates;  // local date of each bar, for daily returns
};

// Every bar file of a sweep with the market options: read once, then only read.
struct MarketSet {
  MarketOptions Options;
  std::vector<Market> Markets;
  std::vector<std::pair<std::string, BarFile>> Extras;  // --extra SYMBOL=FILE
};

// Sets the process's zone, then reads the files.
bool LoadMarkets(const std::vector<std::string>& paths, const MarketOptions& options, MarketSet* out,
                 std::string* error);

// Bars [First, End) are evaluated; the Warmup bars before First are stepped
// too, but the host fills none of their orders. End 0: the file's end.
struct Span {
  std::size_t First = 0;
  std::size_t End = 0;
  std::size_t Warmup = 0;
};

struct EquitySample {
  std::int64_t Time;
  double Value;  // closed plus open profit
};

class Evaluator {
 public:
  explicit Evaluator(const MarketSet* markets) : markets_(markets) {}
  bool Load(const std::string& plugin, std::string* error);
  const PluginSession& Plugin() const { return plugin_; }
  // `values`: one per parameter, in the plug-in's order. False (with the
  // reason) when the plug-in gives no formula object; a crash in the plug-in
  // ends the process.
  bool Run(const std::vector<double>& values, std::size_t market, Span span, Summary* figures,
           std::vector<EquitySample>* equity, std::string* error);

 private:
  const MarketSet* markets_;
  PluginSession plugin_;
  // The bars of the last span asked for (walk-forward asks for the same one
  // many times in a row).
  std::vector<fmlabi::BarRecord> slice_;
  std::size_t sliceMarket_ = SIZE_MAX, sliceFrom_ = 0, sliceEnd_ = 0;
};

}  // namespace fmlhost::optimize
