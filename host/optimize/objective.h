// What a sweep ranks by, and how one combination's figures on several bar
// files become one.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "money.h"
#include "statistics.h"

namespace fmlhost::optimize {

// The figures of one evaluation that a sweep keeps: the run's statistics
// as they are (money in exact cents, a ratio empty where the run has too
// little data for it), and how many steps the plug-in reported as failed.
struct RunFigures {
  Cents NetProfit = 0, GrossProfit = 0, GrossLoss = 0, MaxDrawdown = 0;
  int Trades = 0, Wins = 0, Losses = 0;
  std::optional<double> WinRatePct, ProfitFactor, Expectancy, Sharpe;
  int Days = 0;
  long long Bars = 0;
  int FailedSteps = 0;
  // Profit per period (a day from the worker, the sweep's period once kept),
  // of one file; empty in a total of several files.
  std::vector<Cents> Profits;
  // Each trade's profit after costs, in the order they closed: the Monte
  // Carlo of the winner's trades, also after a merge. Of one file.
  std::vector<Cents> TradeProfits;
};

RunFigures FiguresOf(const Statistics& s, int failedSteps);
// Several files' figures as one: sums of money and counts, the largest
// drawdown, the mean Sharpe (when every file has one); win rate, profit
// factor and expectancy of the summed trades.
RunFigures TotalOf(const std::vector<RunFigures>& perFile);

enum class Metric { NetProfit, Sharpe, ProfitFactor, NetOverDrawdown, Expectancy };
enum class Combine { Mean, Min, Sum };

// Names as the command line and the outputs spell them: net_profit, sharpe,
// profit_factor, net_over_drawdown, expectancy.
bool ParseMetric(const std::string& name, Metric* metric, std::string* error);
const char* MetricName(Metric m);
bool ParseCombine(const std::string& name, Combine* combine, std::string* error);
const char* CombineName(Combine c);

// The metric of one run in money or as a ratio; NaN where the statistics
// have no value (a profit factor without a losing trade, a Sharpe ratio of
// too few days, net ÷ drawdown without a drawdown). NaN ranks after numbers.
double MetricOf(Metric m, const RunFigures& f);
// NaN when any value is NaN.
double CombineValues(Combine c, const std::vector<double>& values);

}  // namespace fmlhost::optimize
