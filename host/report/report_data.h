// What a backtest hands the HTML report: bars, every plotted line and text
// mark by name, the trades, the equity curve and the statistics. Texts are
// UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "language.h"

namespace fmlhost {

struct ReportBar {
  std::int64_t Time;  // UTC seconds
  double Open, High, Low, Close;
};

struct ReportLine {  // one PlotLine name
  std::string Name;
  std::uint32_t Colour;  // as the plug-in sent it (0xBBGGRR or with alpha byte)
  std::vector<std::int64_t> Times;
  std::vector<double> Values;
};

struct ReportMark {  // one DrawChartText with a non-empty text, or an order the host refused
  std::int64_t Time;
  double Price;
  std::string Text;
  int Kind = 0;  // 0: the plug-in's text; 1: a refused order (the text says why)
};

struct ReportTrade {
  std::string Side;  // "long" or "short"
  int Lots;
  std::int64_t EntryTime;
  double EntryPrice;
  std::int64_t ExitTime;
  double ExitPrice;
  std::string ExitReason;  // the text mark's label, "reverse" or "end"
  double Profit;           // money, after commission
  // The fill was moved to the bar's open: the bar never traded the order's price.
  bool EntryMoved = false;
  bool ExitMoved = false;
  int Symbol = 0;  // 0: the own symbol; k: ReportData::Others[k - 1]
  double Commission = 0;  // money both fills paid, a cost (0 or more)
};

// Another symbol the run traded: a price pane of its own below the own one.
struct ReportSymbol {
  std::string Name;
  int PriceDigits = 2;
  std::vector<ReportBar> Bars;
};

struct ReportEquityPoint {
  std::int64_t Time;
  double Closed;  // realised profit so far
  double Open;    // unrealised profit of the open position
};

// A trading day, at its first bar: the report's day separators.
struct ReportDay {
  std::int64_t Time;  // the day's first bar, UTC seconds
  int Date;           // the trading day, y*10000+m*100+d
};

struct ReportStat {
  std::string Label;
  std::string Value;  // as shown, units included ("12.5 %", "n/a")
};

// One block of the statistics table ("Returns", "Risk", "Trades", ...): the
// page shows the groups side by side in this order.
struct ReportStatGroup {
  std::string Name;
  std::vector<ReportStat> Items;
};

struct ReportData {
  std::string Title;
  std::string Symbol;
  std::string TimeZone;  // the zone the times were read in, for the axis labels
  int PriceDigits = 2;   // decimals every price is shown with (the run's --digits)
  // The colours' default (--colors): "cn", red up and profit, green down and
  // loss (红涨绿跌), or "intl", the other way round.
  std::string Colours = "cn";
  std::vector<ReportBar> Bars;
  std::vector<ReportLine> Lines;
  std::vector<ReportMark> Marks;
  std::vector<ReportTrade> Trades;
  std::vector<ReportEquityPoint> Equity;
  std::vector<ReportStatGroup> Stats;
  // The same in Chinese, for the page's language switch; empty: the page
  // shows Stats in either language.
  std::vector<ReportStatGroup> StatsZh;
  Language Lang = Language::En;  // the language the page opens in, unless the reader chose one there
  // Other symbols traded, in the order of their panes; empty when only the
  // own symbol traded (the report is then exactly the one-symbol report).
  std::vector<ReportSymbol> Others;
  // The trading days of the bars, in order, each once (a night session's
  // bars in the day they belong to); empty: the page draws no separators.
  std::vector<ReportDay> Days;
};

}  // namespace fmlhost
