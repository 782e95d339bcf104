// What a sweep ranks by, and how one combination's figures on several bar
// files become one.
#pragma once

#include <string>
#include <vector>

#include "statistics.h"

namespace fmlhost::optimize {

// One evaluation's figures: the statistics of a run, and how many of its
// steps the plug-in reported as failed.
struct RunFigures : Statistics {
  int FailedSteps = 0;
};

enum class Metric { NetProfit, Sharpe, ProfitFactor, NetOverDrawdown, Expectancy };
enum class Combine { Mean, Min, Sum };

// Names as the command line and the outputs spell them: net_profit, sharpe,
// profit_factor, net_over_drawdown, expectancy.
bool ParseMetric(const std::string& name, Metric* metric, std::string* error);
const char* MetricName(Metric m);
bool ParseCombine(const std::string& name, Combine* combine, std::string* error);
const char* CombineName(Combine c);

// The metric of one run. Profit factor and net ÷ drawdown are +inf for a run
// that made money without a loss (or a drawdown).
double MetricOf(Metric m, const RunFigures& s);
double CombineValues(Combine c, const std::vector<double>& values);

// Fills what Summarise derives from the counts and sums it keeps (win rate,
// profit factor), so that figures read back from text match a local run.
void DeriveFigures(RunFigures* s);
// Several files' figures as one: sums of money and counts, the largest
// drawdown, the mean Sharpe.
RunFigures TotalOf(const std::vector<RunFigures>& perFile);

}  // namespace fmlhost::optimize
