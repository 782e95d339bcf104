#include "trades_csv.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "text_format.h"

namespace fmlhost {
namespace {

const char* FillName(FillKind k) {
  switch (k) {
    case FillKind::Order: return "order";
    case FillKind::Open: return "open";
    case FillKind::Close: return "close";
  }
  return "order";
}

}  // namespace

void AppendTradingDay(std::string& s, int date) {
  char b[24];  // room for any int the compiler cannot rule out
  std::snprintf(b, sizeof b, "%04d-%02d-%02d", date / 10000, date / 100 % 100, date % 100);
  s += b;
}

std::string SideName(int side) { return side > 0 ? "long" : "short"; }

std::string TradesCsv(const std::vector<Trade>& trades, const std::string& symbol, const PriceGrid& grid,
                      int digits, const std::vector<int>& dates, LocalClock& clock, const SymbolMarkets& others) {
  std::string s =
      "symbol,side,lots,entry_bar,entry_time,entry_price,entry_fill,exit_bar,exit_time,exit_price,exit_fill,"
      "exit_reason,commission,profit,entry_trading_day,exit_trading_day,close_today\n";
  // The entry's and the exit's four columns: bar, time, price, fill; the
  // price on its symbol's grid and in its digits.
  char b[kCentsRoom];
  const PriceGrid* g = &grid;
  int d = std::max(digits, 0);
  auto leg = [&](int bar, std::int64_t time, std::int64_t ticks, FillKind kind) {
    AppendInt(s, bar);
    s += ',';
    char iso[LocalClock::kIsoTimeRoom];
    s.append(iso, clock.FormatIso(time, iso));
    s += ',';
    AppendFixed(s, g->Price(ticks), d);
    s += ',';
    s += FillName(kind);
    s += ',';
  };
  for (const Trade& t : trades) {
    auto other = t.Symbol.empty() ? others.end() : others.find(t.Symbol);
    std::optional<PriceGrid> otherGrid;
    if (other != others.end()) otherGrid.emplace(other->second.Tick, other->second.Multiplier);
    g = otherGrid ? &*otherGrid : &grid;
    d = std::max(otherGrid ? other->second.Digits : digits, 0);
    AppendCsvText(s, t.Symbol.empty() ? symbol : t.Symbol);
    s += ',';
    s += SideName(t.Side);
    s += ',';
    AppendInt(s, t.Lots);
    s += ',';
    leg(t.EntryBar, t.EntryTime, t.EntryTicks, t.EntryFill);
    leg(t.ExitBar, t.ExitTime, t.ExitTicks, t.ExitFill);
    AppendCsvText(s, t.Reason);
    s += ',';
    s.append(b, FormatCents(t.Commission, b));
    s += ',';
    s.append(b, FormatCents(t.Profit, b));
    s += ',';
    AppendTradingDay(s, dates[static_cast<std::size_t>(t.EntryBar)]);
    s += ',';
    AppendTradingDay(s, dates[static_cast<std::size_t>(t.ExitBar)]);
    s += t.CloseToday ? ",1\n" : ",0\n";
  }
  return s;
}

}  // namespace fmlhost
