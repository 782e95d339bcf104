// The figures of a finished run, from its trades and equity curve: one unit
// for `fmlhost run` and the optimiser. Money is in whole cents; a figure the
// run has too little data for is empty (printed "n/a"). docs/fmlhost.md
// defines each one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "money.h"
#include "plugin_abi.h"
#include "sim_host.h"

namespace fmlhost {

// Ratios over daily returns or trades need at least this many of them.
inline constexpr int kMinObservations = 30;

struct SideStatistics {
  int Trades = 0, Wins = 0, Losses = 0;
  Cents NetProfit = 0;
};

// The ratios of a set of trades from its sums, n/a where undefined: win
// rate and expectancy without trades, profit factor without a loss.
struct TradeRatios {
  std::optional<double> WinRatePct, ProfitFactor, Expectancy;
};
TradeRatios RatiosOf(Cents netProfit, Cents grossProfit, Cents grossLoss, int trades, int wins, int losses);

struct Statistics {
  Cents Capital = 0;
  Cents NetProfit = 0, GrossProfit = 0, GrossLoss = 0;  // GrossLoss as a positive amount
  int Trades = 0, Wins = 0, Losses = 0, BreakEven = 0;   // break-even: profit exactly 0
  SideStatistics Long, Short;
  std::optional<double> ReturnPct;      // net profit / capital
  std::optional<double> CagrPct;        // compound annual growth over the run's span
  Cents MaxDrawdown = 0;                // largest fall of equity from a previous peak
  std::optional<double> MaxDrawdownPct;  // the largest such fall as a percentage of its peak
  long long LongestDrawdownBars = 0;    // longest time below a previous peak
  long long LongestDrawdownDays = 0;    // the same in trading days passed (0: within one)
  double ExposurePct = 0;               // bars ending with lots held
  std::optional<double> WinRatePct;     // wins / trades
  std::optional<double> ProfitFactor;   // gross profit / gross loss
  std::optional<double> Expectancy;     // money per trade
  std::optional<double> AverageWin, AverageLoss;  // money; the loss as a negative amount
  std::optional<Cents> BestTrade, WorstTrade;
  std::optional<double> Sharpe, Sortino;  // of daily returns, annualised by sqrt(DaysPerYear)
  std::optional<double> Sqn;              // sqrt(trades) x mean / deviation of trade profits
  int Days = 0;                           // local days with bars, whether or not the equity allowed a return
  double DaysPerYear = 0;                 // trading days a year in this data
  long long Bars = 0;
  Cents LowestEquity = 0;  // capital + closed + open profit, at its lowest bar close
  bool BelowZero = false;  // equity went below zero
  std::size_t LowestBar = 0;  // index into the equity points
  Cents PeakMargin = 0;       // the most margin in use at a bar's close
  Cents LowestAvailable = 0;  // the least equity less margin in use at a bar's close (capital before the first bar)
};

// `equity` and `dates` run in step: one equity point and trading day
// (y*10000+m*100+d) per traded bar. `capital` is the account's start.
Statistics Summarise(const std::vector<Trade>& trades, std::span<const EquityPoint> equity,
                     std::span<const int> dates, Cents capital);

}  // namespace fmlhost
