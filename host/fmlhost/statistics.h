// The figures of a finished run, from its trades and equity curve: one unit
// for `fmlhost run` and the optimiser.
#pragma once

#include <span>
#include <vector>

#include "plugin_abi.h"
#include "sim_host.h"

namespace fmlhost {

struct Statistics {
  double NetProfit = 0, GrossProfit = 0, GrossLoss = 0;
  int Trades = 0, Wins = 0, Losses = 0;
  double WinRate = 0;
  double ProfitFactor = 0;  // infinite when there is no loss
  double MaxDrawdown = 0;
  double Sharpe = 0;
  int Days = 0;
  long long Bars = 0;
};

// `equity`, `bars` and `dates` run in step: one equity point, bar and local
// date (y*10000+m*100+d) per traded bar. `capital` is the account's start.
Statistics Summarise(const std::vector<Trade>& trades, std::span<const EquityPoint> equity,
                     std::span<const fmlabi::BarRecord> bars, std::span<const int> dates, double capital);

}  // namespace fmlhost
