#include "objective.h"

#include <algorithm>
#include <cmath>

namespace fmlhost::optimize {
namespace {
struct MetricEntry {
  const char* Name;
  Metric Value;
};
constexpr MetricEntry kMetrics[] = {{"net_profit", Metric::NetProfit},
                                    {"sharpe", Metric::Sharpe},
                                    {"profit_factor", Metric::ProfitFactor},
                                    {"net_over_drawdown", Metric::NetOverDrawdown},
                                    {"expectancy", Metric::Expectancy}};
}  // namespace

RunFigures FiguresOf(const Statistics& s, int failedSteps) {
  RunFigures f;
  f.NetProfit = s.NetProfit;
  f.GrossProfit = s.GrossProfit;
  f.GrossLoss = s.GrossLoss;
  f.MaxDrawdown = s.MaxDrawdown;
  f.Trades = s.Trades;
  f.Wins = s.Wins;
  f.Losses = s.Losses;
  f.WinRatePct = s.WinRatePct;
  f.ProfitFactor = s.ProfitFactor;
  f.Expectancy = s.Expectancy;
  f.Sharpe = s.Sharpe;
  f.Days = s.Days;
  f.Bars = s.Bars;
  f.FailedSteps = failedSteps;
  return f;
}

RunFigures TotalOf(const std::vector<RunFigures>& perFile) {
  RunFigures t;
  if (perFile.size() == 1) {
    t = perFile[0];
    t.Profits.clear();  // the row keeps them once, by file
    t.TradeProfits.clear();
    return t;
  }
  double sharpe = 0;
  bool everySharpe = !perFile.empty();
  for (const RunFigures& f : perFile) {
    t.NetProfit += f.NetProfit;
    t.GrossProfit += f.GrossProfit;
    t.GrossLoss += f.GrossLoss;
    t.MaxDrawdown = std::max(t.MaxDrawdown, f.MaxDrawdown);
    t.Trades += f.Trades;
    t.Wins += f.Wins;
    t.Losses += f.Losses;
    t.Days += f.Days;
    t.Bars += f.Bars;
    t.FailedSteps += f.FailedSteps;
    everySharpe = everySharpe && f.Sharpe.has_value();
    sharpe += f.Sharpe.value_or(0);
  }
  // Over the summed trades.
  const TradeRatios ratios = RatiosOf(t.NetProfit, t.GrossProfit, t.GrossLoss, t.Trades, t.Wins, t.Losses);
  t.WinRatePct = ratios.WinRatePct;
  t.Expectancy = ratios.Expectancy;
  t.ProfitFactor = ratios.ProfitFactor;
  if (everySharpe) t.Sharpe = sharpe / static_cast<double>(perFile.size());
  return t;
}

bool ParseMetric(const std::string& name, Metric* metric, std::string* error) {
  std::string names;
  for (const MetricEntry& e : kMetrics) {
    if (name == e.Name) {
      *metric = e.Value;
      return true;
    }
    names += (names.empty() ? "" : ", ") + std::string(e.Name);
  }
  *error = "--objective " + name + ": unknown; choose one of " + names;
  return false;
}

const char* MetricName(Metric m) {
  for (const MetricEntry& e : kMetrics)
    if (e.Value == m) return e.Name;
  return "?";
}

bool ParseCombine(const std::string& name, Combine* c, std::string* error) {
  if (name == "mean") *c = Combine::Mean;
  else if (name == "min") *c = Combine::Min;
  else if (name == "sum") *c = Combine::Sum;
  else {
    *error = "--combine " + name + ": choose mean, min or sum";
    return false;
  }
  return true;
}

const char* CombineName(Combine c) { return c == Combine::Mean ? "mean" : c == Combine::Min ? "min" : "sum"; }

double MetricOf(Metric m, const RunFigures& f) {
  switch (m) {
    case Metric::NetProfit: return FromCents(f.NetProfit);
    case Metric::Sharpe: return f.Sharpe.value_or(NAN);
    case Metric::ProfitFactor: return f.ProfitFactor.value_or(NAN);
    case Metric::NetOverDrawdown:
      return f.MaxDrawdown > 0 ? static_cast<double>(f.NetProfit) / static_cast<double>(f.MaxDrawdown) : NAN;
    case Metric::Expectancy: return f.Expectancy.value_or(NAN);
  }
  return NAN;
}

double CombineValues(Combine c, const std::vector<double>& v) {
  if (v.empty()) return NAN;
  for (double x : v)
    if (std::isnan(x)) return NAN;
  if (c == Combine::Min) return *std::min_element(v.begin(), v.end());
  double sum = 0;
  for (double x : v) sum += x;
  return c == Combine::Sum ? sum : sum / static_cast<double>(v.size());
}

}  // namespace fmlhost::optimize
