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

double MetricOf(Metric m, const RunFigures& s) {
  switch (m) {
    case Metric::NetProfit: return s.NetProfit;
    case Metric::Sharpe: return s.Sharpe;
    case Metric::ProfitFactor: return s.ProfitFactor;
    case Metric::NetOverDrawdown:
      if (s.MaxDrawdown > 0) return s.NetProfit / s.MaxDrawdown;
      return s.NetProfit > 0 ? INFINITY : 0.0;
    case Metric::Expectancy: return s.Trades ? s.NetProfit / s.Trades : 0.0;
  }
  return 0;
}

double CombineValues(Combine c, const std::vector<double>& v) {
  if (v.empty()) return 0;
  if (c == Combine::Min) return *std::min_element(v.begin(), v.end());
  double sum = 0;
  for (double x : v) sum += x;
  return c == Combine::Sum ? sum : sum / static_cast<double>(v.size());
}

void DeriveFigures(RunFigures* s) {
  s->WinRate = s->Trades ? static_cast<double>(s->Wins) / s->Trades : 0.0;
  s->ProfitFactor = s->GrossLoss > 0 ? s->GrossProfit / s->GrossLoss : (s->GrossProfit > 0 ? INFINITY : 0.0);
}

RunFigures TotalOf(const std::vector<RunFigures>& perFile) {
  if (perFile.size() == 1) return perFile[0];
  RunFigures t;
  for (const RunFigures& s : perFile) {
    t.NetProfit += s.NetProfit;
    t.GrossProfit += s.GrossProfit;
    t.GrossLoss += s.GrossLoss;
    t.Trades += s.Trades;
    t.Wins += s.Wins;
    t.Losses += s.Losses;
    t.MaxDrawdown = std::max(t.MaxDrawdown, s.MaxDrawdown);
    t.Sharpe += s.Sharpe;
    t.Days += s.Days;
    t.Bars += s.Bars;
    t.FailedSteps += s.FailedSteps;
  }
  if (!perFile.empty()) t.Sharpe /= static_cast<double>(perFile.size());
  DeriveFigures(&t);
  return t;
}

}  // namespace fmlhost::optimize
