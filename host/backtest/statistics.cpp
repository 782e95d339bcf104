#include "statistics.h"

#include <algorithm>
#include <cmath>

#include "local_time.h"

namespace fmlhost {
namespace {

double Mean(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x;
  return s / static_cast<double>(v.size());
}

// Sample standard deviation (n - 1).
double Deviation(const std::vector<double>& v, double mean) {
  double s = 0;
  for (double x : v) s += (x - mean) * (x - mean);
  return std::sqrt(s / static_cast<double>(v.size() - 1));
}

std::int64_t DayNumber(int date) { return DaysFromCivil(date / 10000, date / 100 % 100, date % 100); }

void TradeFigures(const std::vector<Trade>& trades, Statistics& s) {
  for (const Trade& t : trades) {
    SideStatistics& side = t.Side > 0 ? s.Long : s.Short;
    ++side.Trades;
    side.NetProfit += t.Profit;
    s.NetProfit += t.Profit;
    if (t.Profit > 0) {
      ++s.Wins;
      ++side.Wins;
      s.GrossProfit += t.Profit;
    } else if (t.Profit < 0) {
      ++s.Losses;
      ++side.Losses;
      s.GrossLoss -= t.Profit;
    } else {
      ++s.BreakEven;
    }
    s.BestTrade = std::max(s.BestTrade.value_or(t.Profit), t.Profit);
    s.WorstTrade = std::min(s.WorstTrade.value_or(t.Profit), t.Profit);
  }
  s.Trades = static_cast<int>(trades.size());
  const TradeRatios ratios = RatiosOf(s.NetProfit, s.GrossProfit, s.GrossLoss, s.Trades, s.Wins, s.Losses);
  s.WinRatePct = ratios.WinRatePct;
  s.Expectancy = ratios.Expectancy;
  s.ProfitFactor = ratios.ProfitFactor;
  if (s.Wins) s.AverageWin = FromCents(s.GrossProfit) / s.Wins;
  if (s.Losses) s.AverageLoss = -FromCents(s.GrossLoss) / s.Losses;
  if (s.Trades >= kMinObservations) {
    std::vector<double> p;
    for (const Trade& t : trades) p.push_back(FromCents(t.Profit));
    const double m = Mean(p), sd = Deviation(p, m);
    if (sd > 0) s.Sqn = std::sqrt(static_cast<double>(p.size())) * m / sd;
  }
}

}  // namespace

TradeRatios RatiosOf(Cents netProfit, Cents grossProfit, Cents grossLoss, int trades, int wins, int losses) {
  TradeRatios r;
  if (trades) {
    r.WinRatePct = 100.0 * wins / trades;
    r.Expectancy = FromCents(netProfit) / trades;
  }
  if (losses) r.ProfitFactor = static_cast<double>(grossProfit) / static_cast<double>(grossLoss);
  return r;
}

Statistics Summarise(const std::vector<Trade>& trades, std::span<const EquityPoint> equity,
                     std::span<const int> dates, Cents capital) {
  Statistics s;
  s.Capital = capital;
  s.Bars = static_cast<long long>(equity.size());
  TradeFigures(trades, s);
  if (capital > 0) s.ReturnPct = 100.0 * static_cast<double>(s.NetProfit) / static_cast<double>(capital);

  // The equity curve: drawdowns, exposure, the lowest point.
  Cents peak = capital;
  std::size_t peakBar = 0;
  bool under = false;
  long long held = 0;
  s.LowestEquity = capital;
  s.LowestAvailable = capital;
  // Trading days passed: the count of new trading days since the first bar.
  long long day = 0, peakDay = 0;
  auto drawdownEnds = [&](std::size_t end) {
    const long long n = static_cast<long long>(end - peakBar);
    if (n <= s.LongestDrawdownBars) return;
    s.LongestDrawdownBars = n;
    s.LongestDrawdownDays = day - peakDay;
  };
  for (std::size_t i = 0; i < equity.size(); ++i) {
    if (i > 0 && dates[i] != dates[i - 1]) ++day;
    const Cents v = capital + equity[i].Closed + equity[i].Open;
    if (equity[i].Lots > 0) ++held;
    s.PeakMargin = std::max(s.PeakMargin, equity[i].Margin);
    s.LowestAvailable = std::min(s.LowestAvailable, v - equity[i].Margin);
    if (v < s.LowestEquity) {
      s.LowestEquity = v;
      s.LowestBar = i;
    }
    if (v >= peak) {
      if (under) drawdownEnds(i);
      under = false;
      peak = v;
      peakBar = i;
      peakDay = day;
      continue;
    }
    under = true;
    s.MaxDrawdown = std::max(s.MaxDrawdown, peak - v);
    if (peak > 0) {
      const double pct = 100.0 * static_cast<double>(peak - v) / static_cast<double>(peak);
      s.MaxDrawdownPct = std::max(s.MaxDrawdownPct.value_or(0.0), pct);
    }
  }
  if (under) drawdownEnds(equity.size() - 1);
  if (!s.MaxDrawdownPct && capital > 0) s.MaxDrawdownPct = 0.0;
  s.BelowZero = s.LowestEquity < 0;
  if (!equity.empty()) s.ExposurePct = 100.0 * static_cast<double>(held) / static_cast<double>(equity.size());

  // Daily returns: equity at each local day's last bar against the day
  // before (the first day against the capital).
  // The days themselves are the bars' (the trading days the run spans): the
  // returns stop once the equity is 0 or below, the days and their
  // annualisation do not.
  std::vector<double> returns;
  bool defined = capital > 0;
  Cents previous = capital;
  int days = 0;
  for (std::size_t i = 0; i < equity.size(); ++i) {
    if (i + 1 < equity.size() && dates[i + 1] == dates[i]) continue;
    ++days;
    const Cents v = capital + equity[i].Closed + equity[i].Open;
    if (previous <= 0) defined = false;
    else returns.push_back(static_cast<double>(v - previous) / static_cast<double>(previous));
    previous = v;
  }
  s.Days = days;
  if (equity.empty()) return s;
  // Calendar days from the first to the last day, both counted.
  const double calendarDays = static_cast<double>(DayNumber(dates.back()) - DayNumber(dates.front()) + 1);
  const double years = calendarDays / 365.25;
  s.DaysPerYear = s.Days / years;
  if (s.Days < kMinObservations) return s;
  const Cents last = capital + equity.back().Closed + equity.back().Open;
  if (capital > 0)
    s.CagrPct = last <= 0 ? -100.0
                           : 100.0 * (std::pow(static_cast<double>(last) / static_cast<double>(capital), 1.0 / years) - 1.0);
  if (!defined || static_cast<int>(returns.size()) < kMinObservations) return s;
  const double m = Mean(returns), sd = Deviation(returns, m);
  const double annual = std::sqrt(s.DaysPerYear);
  if (sd > 0) s.Sharpe = m / sd * annual;
  double down = 0;
  for (double r : returns) down += r < 0 ? r * r : 0.0;
  down = std::sqrt(down / static_cast<double>(returns.size()));
  if (down > 0) s.Sortino = m / down * annual;
  return s;
}

}  // namespace fmlhost
