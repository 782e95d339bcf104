// Synthetic backtest data for the report tests and the sample report: a random
// walk of bars, two moving averages plotted in the plug-in's default colour,
// and the trades and equity of a plain crossover rule on them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "report_data.h"

namespace reporttest {

inline fmlhost::ReportData MakeReport(std::size_t bars, std::uint32_t seed = 7) {
  fmlhost::ReportData d;
  d.Title = "双均线交易系统 <sample> & \"quotes\"";
  d.Symbol = "SAMPLE.1m";
  d.TimeZone = "Asia/Shanghai";
  std::uint32_t rng = seed;
  auto uniform = [&] {  // xorshift32 in [0, 1)
    rng ^= rng << 13;
    rng ^= rng >> 17;
    rng ^= rng << 5;
    return (rng & 0xFFFFFF) / double(0x1000000);
  };
  const std::int64_t t0 = 1704067200;  // 2024-01-01 00:00 UTC
  double price = 3500;
  for (std::size_t i = 0; i < bars; ++i) {
    double open = price;
    double close = open + (uniform() - 0.5) * 14 + 2.5 * std::sin(double(i) / 30);
    double high = std::max(open, close) + uniform() * 5;
    double low = std::min(open, close) - uniform() * 5;
    auto tick = [](double v) { return std::round(v * 5) / 5; };  // 0.2 price steps
    close = tick(close);
    d.Bars.push_back({t0 + std::int64_t(i) * 60, open, tick(high), tick(low), close});
    price = close;
  }
  fmlhost::ReportLine fast{"MA1", 0xEAC39786u, {}, {}}, slow{"MA2", 0xEAC39786u, {}, {}};
  double sumFast = 0, sumSlow = 0;
  const std::size_t nFast = 5, nSlow = 20;
  int pos = 0;  // +1 long, -1 short
  double entry = 0, closed = 0;
  std::int64_t entryTime = 0;
  for (std::size_t i = 0; i < bars; ++i) {
    const auto& b = d.Bars[i];
    sumFast += b.Close - (i >= nFast ? d.Bars[i - nFast].Close : 0);
    sumSlow += b.Close - (i >= nSlow ? d.Bars[i - nSlow].Close : 0);
    double f = sumFast / double(std::min(i + 1, nFast)), s = sumSlow / double(std::min(i + 1, nSlow));
    fast.Times.push_back(b.Time);
    fast.Values.push_back(f);
    slow.Times.push_back(b.Time);
    slow.Values.push_back(s);
    int want = i < nSlow ? 0 : (f > s ? 1 : -1);
    if (pos != 0 && want != pos) {
      const double commission = 2.35;
      double profit = (b.Close - entry) * pos * 10 - commission;
      closed += profit;
      bool stop = profit < -60;
      // A stop's exit counts as moved to the open when the bar opened beyond it.
      d.Trades.push_back({pos > 0 ? "long" : "short", 1, entryTime, entry, b.Time, b.Close, stop ? "止损" : "reverse", profit,
                          false, stop && (i % 2 == 0), 0, commission});
      if (stop) d.Marks.push_back({b.Time, b.Close, "止损"});
      pos = 0;
    }
    if (want != 0 && pos == 0) {
      pos = want;
      entry = b.Close;
      entryTime = b.Time;
    }
    d.Equity.push_back({b.Time, closed, pos ? (b.Close - entry) * pos * 10 : 0.0});
  }
  d.Lines = {fast, slow};
  d.PriceDigits = 1;
  d.Stats = {{"Returns", {{"Net profit", std::to_string(int(closed))}}},
             {"Trades", {{"Trades", std::to_string(d.Trades.size())}}},
             {"Run", {{"Bars", std::to_string(bars)}}}};
  return d;
}

}  // namespace reporttest
