#include "trade_check.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace tradecheck {
namespace {

// The fields of one CSV line; quotes around a field are dropped (the files
// read here quote no comma).
std::vector<std::string> Fields(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::vector<std::string> out(1);
  for (char c : line) {
    if (c == ',') out.emplace_back();
    else if (c != '"') out.back() += c;
  }
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    if (!l.empty() && l != "\r") out.push_back(l);
  return out;
}

std::int64_t Pow10(int n) {
  std::int64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// num / den rounded to the nearest whole, halves away from zero (as the
// host's rounding of money does); den > 0.
std::int64_t RoundDiv(std::int64_t num, std::int64_t den) {
  const std::int64_t q = num / den, r = num % den;
  if (2 * (r < 0 ? -r : r) >= den) return q + (num < 0 ? -1 : 1);
  return q;
}

}  // namespace

bool Units(const std::string& text, int digits, std::int64_t* units) {
  std::size_t at = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) at = 1;
  std::int64_t v = 0;
  int decimals = -1;
  bool any = false;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '.' && decimals < 0) {
      decimals = 0;
    } else if (c >= '0' && c <= '9') {
      v = v * 10 + (c - '0');
      any = true;
      if (decimals >= 0 && ++decimals > digits) return false;
    } else {
      return false;
    }
  }
  if (!any) return false;
  v *= Pow10(digits - (decimals < 0 ? 0 : decimals));
  *units = negative ? -v : v;
  return true;
}

std::vector<Bar> ReadBars(const std::string& csv, std::size_t dateColumn, bool hasTime, int digits) {
  std::vector<Bar> bars;
  const std::vector<std::string> lines = Lines(csv);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> f = Fields(lines[i]);
    const std::size_t prices = dateColumn + (hasTime ? 2 : 1);
    if (f.size() < prices + 4) {
      ADD_FAILURE() << "bar line " << i + 1 << ": " << lines[i];
      return {};
    }
    Bar b;
    b.time = f[dateColumn] + " " + (hasTime ? f[dateColumn + 1] : std::string("00:00:00"));
    std::int64_t* cells[] = {&b.open, &b.high, &b.low, &b.close};
    for (int k = 0; k < 4; ++k)
      if (!Units(f[prices + k], digits, cells[k])) {
        ADD_FAILURE() << "bar line " << i + 1 << ": " << lines[i];
        return {};
      }
    bars.push_back(b);
  }
  return bars;
}

Totals CheckTrades(const std::string& tradesCsv, const Market& m, const std::vector<Bar>& bars) {
  Totals t;
  const std::vector<std::string> lines = Lines(tradesCsv);
  if (lines.empty()) {
    ADD_FAILURE() << "no header in the trade list";
    return t;
  }
  std::map<std::string, std::size_t> column;
  const std::vector<std::string> header = Fields(lines[0]);
  for (std::size_t i = 0; i < header.size(); ++i) column[header[i]] = i;
  for (const char* name : {"symbol", "side", "lots", "entry_bar", "entry_time", "entry_price", "entry_fill",
                           "exit_bar", "exit_time", "exit_price", "exit_fill", "exit_reason", "commission", "profit"})
    if (!column.count(name)) {
      ADD_FAILURE() << "no column " << name << " in " << lines[0];
      return t;
    }
  std::int64_t pct = 0;
  const std::size_t dot = m.commissionPct.find('.');
  const int pctDigits = dot == std::string::npos ? 0 : static_cast<int>(m.commissionPct.size() - dot - 1);
  EXPECT_TRUE(Units(m.commissionPct, pctDigits, &pct)) << m.commissionPct;
  const std::int64_t unit = Pow10(m.digits);

  struct Previous {
    bool reversed = false;
    std::string side;
    std::size_t exitBar = 0;
    std::int64_t exitPrice = 0;
  } previous;
  std::size_t lastExitBar = 0;
  for (std::size_t row = 1; row < lines.size(); ++row) {
    const std::vector<std::string> f = Fields(lines[row]);
    SCOPED_TRACE("trade line " + std::to_string(row + 1) + ": " + lines[row]);
    if (f.size() != header.size()) {
      ADD_FAILURE() << "fields differ from the header's";
      continue;
    }
    auto at = [&](const char* name) -> const std::string& { return f[column[name]]; };
    const std::string& side = at("side");
    const int sign = side == "long" ? 1 : side == "short" ? -1 : 0;
    EXPECT_NE(sign, 0) << side;
    EXPECT_EQ(at("symbol"), m.symbol);
    const std::int64_t lots = std::stoll(at("lots"));
    EXPECT_GT(lots, 0);
    const std::size_t entryBar = std::stoul(at("entry_bar")), exitBar = std::stoul(at("exit_bar"));
    std::int64_t entry = 0, exit = 0, commission = 0, profit = 0;
    EXPECT_TRUE(Units(at("entry_price"), m.digits, &entry));
    EXPECT_TRUE(Units(at("exit_price"), m.digits, &exit));
    EXPECT_TRUE(Units(at("commission"), 2, &commission));
    EXPECT_TRUE(Units(at("profit"), 2, &profit));
    EXPECT_EQ(entry % m.tickUnits, 0) << "entry off the tick grid";
    EXPECT_EQ(exit % m.tickUnits, 0) << "exit off the tick grid";
    EXPECT_LE(entryBar, exitBar);
    EXPECT_GE(entryBar, lastExitBar) << "one position at a time";
    lastExitBar = exitBar;

    // Money, as docs/fmlhost.md states it: side x (exit - entry) x lots x
    // multiplier, rounded to the cent once; each fill's fee, per lot plus
    // the percentage of its value, rounded to the cent once per fill (every
    // trade here is the whole of its entry fill and of its exit fill).
    const std::int64_t gross = RoundDiv(sign * (exit - entry) * lots * m.multiplier * 100, unit);
    const std::int64_t pctUnit = Pow10(pctDigits) * unit;
    auto fillFee = [&](std::int64_t perLot, std::int64_t price) {
      return RoundDiv(perLot * lots * pctUnit + pct * price * lots * m.multiplier, pctUnit);
    };
    const bool today = column.count("close_today") && at("close_today") == "1";
    const std::int64_t exitPerLot = today ? m.closeTodayCents : m.closeCents;
    const std::int64_t fee =
        fillFee(m.commissionCents, entry) + fillFee(exitPerLot < 0 ? m.commissionCents : exitPerLot, exit);
    EXPECT_EQ(commission, fee) << "commission in cents";
    EXPECT_EQ(profit, gross - fee) << "profit in cents";
    t.net += profit;
    ++t.trades;
    if (profit > 0) ++t.wins, t.grossProfit += profit;
    else if (profit < 0) ++t.losses, t.grossLoss -= profit;
    else ++t.breakEven;
    t.fillsMoved += (at("entry_fill") == "open") + (at("exit_fill") == "open");
    // A close-today closes lots opened on the exit's own trading day.
    if (column.count("close_today") && column.count("entry_trading_day") && column.count("exit_trading_day"))
      EXPECT_EQ(at("close_today"), at("entry_trading_day") == at("exit_trading_day") ? "1" : "0") << "close_today";

    const std::string& reason = at("exit_reason");
    const Previous before = previous;
    previous = {reason == "reverse", side, exitBar, exit};
    if (bars.empty()) continue;

    // An opposite open closed the previous trade: this one starts there.
    if (before.reversed) {
      EXPECT_EQ(entryBar, before.exitBar) << "a reversal's new trade";
      EXPECT_EQ(entry, before.exitPrice) << "a reversal's new trade";
      EXPECT_NE(side, before.side) << "a reversal's new trade";
    }

    // The fixed exits close at their level, or at the open of a bar that
    // gapped beyond it.
    const std::int64_t move = sign * (exit - entry);
    const bool atOpen = at("exit_fill") == "open";
    if (reason == "\xE6\xAD\xA2\xE6\x8D\x9F") {  // 止损
      if (atOpen) EXPECT_LE(move, -m.stopTicks * m.tickUnits) << "a stop loss at a gap's open";
      else EXPECT_EQ(move, -m.stopTicks * m.tickUnits) << "a stop loss at its level";
    } else if (reason == "\xE6\xAD\xA2\xE8\xB5\xA2") {  // 止赢
      if (atOpen) EXPECT_GE(move, m.winTicks * m.tickUnits) << "a take profit at a gap's open";
      else EXPECT_EQ(move, m.winTicks * m.tickUnits) << "a take profit at its level";
    }

    if (exitBar >= bars.size()) {
      ADD_FAILURE() << "exit bar past the " << bars.size() << " bars";
      continue;
    }
    if (reason == "end") {
      EXPECT_EQ(exitBar, bars.size() - 1) << "the run's end closes at the last bar";
    }
    // Each fill where the fill rule puts it on its bar.
    const struct {
      const char* what;
      const Bar& bar;
      const std::string& time;
      std::int64_t price;
      const std::string& fill;
    } fills[] = {{"entry", bars[entryBar], at("entry_time"), entry, at("entry_fill")},
                 {"exit", bars[exitBar], at("exit_time"), exit, at("exit_fill")}};
    for (const auto& x : fills) {
      // trades.csv's ISO 8601 form of the bar's local time.
      EXPECT_EQ(x.time, x.bar.time.substr(0, 10) + "T" + x.bar.time.substr(11) + m.utcOffset)
          << x.what << " time";
      if (x.fill == "order") {
        EXPECT_TRUE(x.bar.low <= x.price && x.price <= x.bar.high) << x.what << " priced inside its bar";
      } else if (x.fill == "open") {
        EXPECT_EQ(x.price, x.bar.open) << x.what << " moved to its bar's open";
      } else if (x.fill == "close") {
        EXPECT_EQ(x.price, x.bar.close) << x.what << " at its bar's close";
      } else {
        ADD_FAILURE() << x.what << " fill " << x.fill;
      }
    }
  }
  return t;
}

}  // namespace tradecheck
