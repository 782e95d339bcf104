// The replay: steps a formula object over bars already in memory against the
// simulated host, and hands back what the account and the chart recorded.
// No files, no printing: `fmlhost run` and the optimiser both call it.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "plugin_abi.h"
#include "sim_host.h"

namespace fmlhost {

// Another symbol's bars, served through GetHistory as of each own bar's time.
// The bars stay the caller's and must outlive the replay.
struct ExtraSymbol {
  std::string Symbol;
  const std::vector<fmlabi::BarRecord>* Bars = nullptr;
  const std::vector<int>* Dates = nullptr;  // each bar's trading day (close-today fees, price limits); null: none known
  const std::vector<BarExtra>* Columns = nullptr;  // the file's settlement and limit columns; null: none
};

struct ReplayOptions {
  static constexpr std::size_t kAllBars = std::numeric_limits<std::size_t>::max();
  std::size_t FirstBar = 0;        // the first bar stepped; the formula sees it as BarIndex 0
  std::size_t EndBar = kAllBars;   // one past the last bar stepped (clamped to the bars)
  // The first `Warmup` stepped bars only warm the formula's series up: the
  // host refuses their orders (OpenLong and the others return 0 and nothing
  // fills), so the account starts flat on bar FirstBar + Warmup.
  std::size_t Warmup = 0;
  bool RecordChart = true;  // keep PlotLine values and text marks (the report needs them)
  bool Progress = false;    // the progress line on a terminal
  const std::vector<int>* Dates = nullptr;  // each bar's trading day (close-today fees, price limits); null: none known
  const std::vector<BarExtra>* Columns = nullptr;  // the file's settlement and limit columns; null: none
  // A continuous-contract file's contracts (contract_rolls.h), for the
  // bars given; null or empty: the bars are what the account trades.
  const ContractSeries* Contracts = nullptr;
};

struct ReplayResult {
  std::vector<Trade> Trades;
  // One point per traded bar, from bar FirstTradedBar up to the end bar.
  std::vector<EquityPoint> Equity;
  std::size_t FirstTradedBar = 0;
  std::vector<PlottedLine> Lines;  // empty without RecordChart
  std::vector<TextMark> Marks;
  FillStats Fills;
  AccountStats Account;  // orders refused, margin calls
  // One per trading day ending on a traded bar: the open positions valued at
  // its settlement; FileSettlements: the file's settlement prices, else the
  // day's last close (every Difference 0).
  std::vector<SettlementPoint> Settlements;
  bool FileSettlements = false;
  int FailedSteps = 0;  // steps whose Step returned -1
  std::size_t Steps = 0;
  double Seconds = 0;   // wall time of the stepping
  std::string Error;    // empty, or why the fees could not be charged exactly (SimHost::FeeError): no result
};

// Wires the simulated host into `formula` (a freshly created object), steps
// it once per bar of the range and closes what is still open at the last
// stepped bar's close (exit reason "end"). A crash inside the plug-in is left
// to the crash guard, which names the bar.
ReplayResult Replay(const fmlabi::Formula& formula, const std::vector<fmlabi::BarRecord>& bars,
                    const std::vector<ExtraSymbol>& extras, const HostConfig& config, const ReplayOptions& options);

}  // namespace fmlhost
