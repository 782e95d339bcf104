// A trade list checked against the bars and the fees the run was given,
// worked out here in exact decimals from the printed prices (no doubles, none
// of the host's money code): each fill where the fill rule puts it on its
// bar, the strategy's fixed exits at their levels, and each trade's
// commission (each fill's fee rounded once) and profit to the cent. The totals are for the summary's
// figures. With `bars` empty only the money is checked (a run with slippage:
// its fills leave their bars and levels).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tradecheck {

// A decimal text ("3504.8", "-0.30") in units of 10^-digits, exactly; false
// when it has more decimals or is not a number.
bool Units(const std::string& text, int digits, std::int64_t* units);

struct Market {
  std::string symbol;
  int digits = 0;                     // decimals of every price, in the bars and the trades
  std::int64_t tickUnits = 1;         // the tick in price units
  std::int64_t multiplier = 1;        // money per price unit and lot (whole)
  std::int64_t commissionCents = 0;   // per lot and fill (of an entry, and of an exit unless below)
  // Per lot of an exit of earlier days' lots and of a close-today (trades.csv's
  // close_today); -1: commissionCents.
  std::int64_t closeCents = -1, closeTodayCents = -1;
  std::string commissionPct = "0";    // percent of each fill's value, as given on the command line
  int stopTicks = 30, winTicks = 100;  // the plug-in's StopPoint and WinPoint
  std::string utcOffset = "+08:00";    // the --tz zone's offset, fixed for every bar ("-05:00")
};

struct Bar {
  std::string time;  // "YYYY-MM-DD HH:MM:SS", local, as the bar file has it
  std::int64_t open = 0, high = 0, low = 0, close = 0;
};

// Bars of a CSV whose columns `dateColumn`, `dateColumn + 1`... are date,
// [time,] open, high, low, close; quotes around fields are dropped. A file
// without a time column gives 00:00:00.
std::vector<Bar> ReadBars(const std::string& csv, std::size_t dateColumn, bool hasTime, int digits);

struct Totals {
  std::int64_t net = 0, grossProfit = 0, grossLoss = 0;  // cents; the loss positive
  int trades = 0, wins = 0, losses = 0, breakEven = 0, fillsMoved = 0;
};

// Checks every row of `tradesCsv` (with gtest failures naming the row) and
// returns the totals of its commission-paid profits.
Totals CheckTrades(const std::string& tradesCsv, const Market& market, const std::vector<Bar>& bars);

}  // namespace tradecheck
