#include "statistics.h"

#include <algorithm>
#include <cmath>

namespace fmlhost {

Statistics Summarise(const std::vector<Trade>& trades, std::span<const EquityPoint> equity,
                     std::span<const fmlabi::BarRecord>, std::span<const int> dates, double capital) {
  Statistics s;
  for (const Trade& t : trades) {
    s.NetProfit += t.Profit;
    if (t.Profit > 0) {
      ++s.Wins;
      s.GrossProfit += t.Profit;
    } else if (t.Profit < 0) {
      ++s.Losses;
      s.GrossLoss -= t.Profit;
    }
  }
  s.Trades = static_cast<int>(trades.size());
  s.WinRate = s.Trades ? static_cast<double>(s.Wins) / s.Trades : 0.0;
  s.ProfitFactor = s.GrossLoss > 0 ? s.GrossProfit / s.GrossLoss : (s.GrossProfit > 0 ? INFINITY : 0.0);
  double peak = 0;
  for (const EquityPoint& e : equity) {
    const double v = e.Closed + e.Open;
    peak = std::max(peak, v);
    s.MaxDrawdown = std::max(s.MaxDrawdown, peak - v);
  }
  // Daily returns on the account (capital plus profit at the previous close).
  std::vector<double> returns;
  double prev = 0;
  for (std::size_t i = 0; i < equity.size(); ++i) {
    if (i + 1 < equity.size() && dates[i + 1] == dates[i]) continue;
    const double v = equity[i].Closed + equity[i].Open;
    const double base = capital + prev;
    returns.push_back(base > 0 ? (v - prev) / base : 0.0);
    prev = v;
  }
  s.Days = static_cast<int>(returns.size());
  if (returns.size() >= 2) {
    double mean = 0;
    for (double r : returns) mean += r;
    mean /= returns.size();
    double var = 0;
    for (double r : returns) var += (r - mean) * (r - mean);
    var /= returns.size() - 1;
    s.Sharpe = var > 0 ? mean / std::sqrt(var) * std::sqrt(252.0) : 0.0;
  }
  s.Bars = static_cast<long long>(equity.size());
  return s;
}

}  // namespace fmlhost
