// `fmlhost run`: replays a bar file through a plug-in against the simulated
// host and writes trades, equity, summary and report.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "sim_host.h"

namespace fmlhost {

struct RunOptions {
  std::string Plugin;
  std::string BarsPath;
  std::string OutDir;
  std::string TimeZone;  // empty: the process's zone as it is
  std::vector<std::string> Params;  // NAME=VALUE
  std::vector<std::string> Extras;  // SYMBOL=FILE
  HostConfig Host;
  bool Progress = true;  // on a terminal, for runs longer than a second
};

struct Summary {
  double NetProfit = 0, GrossProfit = 0, GrossLoss = 0;
  int Trades = 0, Wins = 0, Losses = 0;
  double WinRate = 0;
  double ProfitFactor = 0;  // infinite when there is no loss
  double MaxDrawdown = 0;
  double Sharpe = 0;
  int Days = 0;
  long long Bars = 0;
  int FailedSteps = 0;
  double Seconds = 0, BarsPerSecond = 0;
};

// Statistics of a finished run; `dates` holds the local date of each bar.
Summary Summarise(const std::vector<Trade>& trades, const std::vector<EquityPoint>& equity,
                  const std::vector<int>& dates, double capital);

// FNV-1a, 64 bits, as 16 hex digits: the trade list's fingerprint.
std::string HashText(const std::string& text);

// Returns the process exit status: 0, 2 for bad input, 4 when the outputs
// cannot be written (a crash in the plug-in exits from the crash guard).
int RunBacktest(const RunOptions& options, std::ostream& out, std::ostream& err);

}  // namespace fmlhost
