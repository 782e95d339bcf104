// The fees the simulated account charges, one table of cases worked out by
// hand: open, close and close-today rates per lot and per cent, each close
// order, a close of today's and earlier lots split into a row of each kind,
// and the half cents, each fill's fee rounded once (half away from zero)
// and shared among its trades so that they add up to it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "market_options.h"
#include "sim_host.h"

namespace {

using fmlabi::MakeBar;
using fmlhost::Cents;

fmlhost::ExactDecimal D(const char* text) {
  fmlhost::ExactDecimal d;
  std::string why;
  EXPECT_TRUE(fmlhost::ParseExactDecimal(text, &d, &why)) << text << ": " << why;
  return d;
}

// Per lot and per cent of an open, a close and a close-today.
fmlhost::FeeRates Rates(const char* open, const char* openPct, const char* close, const char* closePct,
                        const char* today, const char* todayPct) {
  return {{D(open), D(openPct)}, {D(close), D(closePct)}, {D(today), D(todayPct)}};
}

// A rebar-like market, tick 1 and 10 a point; each bar trades one price.
// Bar 1 is Tuesday's night session, which belongs to Wednesday; bar 4 is
// Friday's, which belongs to Monday.
constexpr std::int64_t kTue1400 = 1767679200;  // 2026-01-06 14:00 +08:00
const std::vector<fmlabi::BarRecord> kBars = {
    MakeBar(kTue1400, 4122, 4122, 4122, 4122),                   // Tue 14:00, day 01-06
    MakeBar(kTue1400 + 7 * 3600 + 300, 4122, 4122, 4122, 4122),  // Tue 21:05, day 01-07
    MakeBar(kTue1400 + 19 * 3600 + 2100, 4105, 4105, 4105, 4105),  // Wed 09:35, day 01-07
    MakeBar(kTue1400 + 20 * 3600, 4105, 4105, 4105, 4105),       // Wed 10:00, day 01-07
    MakeBar(kTue1400 + 79 * 3600 + 1800, 4122, 4122, 4122, 4122),  // Fri 21:30, day 01-12
    MakeBar(kTue1400 + 139 * 3600 + 1800, 4105, 4105, 4105, 4105),  // Mon 09:30, day 01-12
};
const std::vector<int> kDays = {20260106, 20260107, 20260107, 20260107, 20260112, 20260112};

struct Step {
  int Bar;
  int Kind;  // +1 open long, -1 open short, 0 close the long
  int Lots;  // a close's 0: all
};

struct Row {
  int Lots;
  bool CloseToday;
  Cents Commission;
};

struct Case {
  const char* What;
  fmlhost::FeeRates Fees;
  fmlhost::CloseOrder Order;
  std::vector<Step> Orders;  // at market: each fills at its bar's one price
  int LastBar;                // the run ends there, closing what is open (exit reason "end")
  std::vector<Row> Trades;
  Cents Total;
};

TEST(FillFees, EachFillIsChargedExactlyAndRoundedOnce) {
  using fmlhost::CloseOrder;
  const fmlhost::FeeRates none = Rates("0", "0", "0", "0", "0", "0");
  const fmlhost::FeeRates half = Rates("3", "0.01", "3", "0.01", "3", "0.01");
  const fmlhost::FeeRates perLot = Rates("0", "0", "1", "0", "5", "0");
  const Case cases[] = {
      // 5 x 3 + 4122 x 5 x 10 x 0.01 % = 15 + 20.61; 15 + 4105 x 50 x 0.01 %
      // = 15 + 20.525, so 35.53 (binary floating point made 71.13 of the
      // round trip's 71.135).
      {"half cents: 3 a lot + 0.01 %, 5 lots, 4122 -> 4105", half, CloseOrder::YesterdayFirst,
       {{1, +1, 5}, {2, 0, 0}}, 3, {{5, true, 7114}}, 7114},
      {"open per lot", Rates("2", "0", "0", "0", "0", "0"), CloseOrder::YesterdayFirst, {{0, +1, 5}, {2, 0, 0}}, 3,
       {{5, false, 1000}}, 1000},
      {"close per lot, lots of an earlier day", Rates("0", "0", "1.5", "0", "4", "0"), CloseOrder::YesterdayFirst,
       {{0, +1, 5}, {2, 0, 0}}, 3, {{5, false, 750}}, 750},
      {"close-today per lot: a night open closed the next morning", Rates("0", "0", "1.5", "0", "4", "0"),
       CloseOrder::YesterdayFirst, {{1, +1, 5}, {2, 0, 0}}, 3, {{5, true, 2000}}, 2000},
      {"close-today: Friday 21:30 closed Monday 09:30", Rates("0", "0", "1.5", "0", "4", "0"),
       CloseOrder::YesterdayFirst, {{4, +1, 5}, {5, 0, 0}}, 5, {{5, true, 2000}}, 2000},
      // 4122 x 50 x 0.01 % = 20.61; 4105 x 50 x 0.02 % = 41.05.
      {"open and close per cent", Rates("0", "0.01", "0", "0.02", "0", "0.03"), CloseOrder::YesterdayFirst,
       {{0, +1, 5}, {2, 0, 0}}, 3, {{5, false, 6166}}, 6166},
      // 4105 x 50 x 0.03 % = 61.575: 61.58.
      {"close-today per cent", Rates("0", "0.01", "0", "0.02", "0", "0.03"), CloseOrder::YesterdayFirst,
       {{1, +1, 5}, {2, 0, 0}}, 3, {{5, true, 2061 + 6158}}, 8219},
      // 2 lots of 01-06 and 3 of 01-07, 4 closed on 01-07: the earlier 2 at
      // 1.00, then 2 of today's at 5.00; the last one at the end, today's.
      {"yesterday-first: a mixed close split into two rows", perLot, CloseOrder::YesterdayFirst,
       {{0, +1, 2}, {1, +1, 3}, {2, 0, 4}}, 3, {{2, false, 200}, {2, true, 1000}, {1, true, 500}}, 1700},
      // Older lots are never of a later day, so fifo takes what yesterday-first takes.
      {"fifo", perLot, CloseOrder::Fifo, {{0, +1, 2}, {1, +1, 3}, {2, 0, 4}}, 3,
       {{2, false, 200}, {2, true, 1000}, {1, true, 500}}, 1700},
      // Today's 3 at 5.00, then 1 earlier at 1.00 (rows in the held order);
      // the earlier lot left closes at the end at 1.00.
      {"today-first", perLot, CloseOrder::TodayFirst, {{0, +1, 2}, {1, +1, 3}, {2, 0, 4}}, 3,
       {{1, false, 100}, {3, true, 1500}, {1, false, 100}}, 1700},
      // One lot of each day closed by one fill at 0.01 %: 4.105 + 4.105 =
      // 8.21 for the fill, shared 4.11 and 4.10 (rounded alone, 8.22); each
      // entry 4.122, 4.12.
      {"a mixed close is one fill: its half cents shared, not rounded twice",
       Rates("0", "0.01", "0", "0.01", "0", "0.01"), CloseOrder::YesterdayFirst, {{0, +1, 1}, {1, +1, 1}, {2, 0, 0}},
       3, {{1, false, 412 + 411}, {1, true, 412 + 410}}, 1645},
      // 3 lots opened at 4122 x 0.01 %: 12.366, 12.37 the fill; 1 lot closed
      // then takes 4.12 of it, the other 2 the 8.25 left.
      {"an open fill's fee shared among its closes", Rates("0", "0.01", "0", "0", "0", "0"),
       CloseOrder::YesterdayFirst, {{0, +1, 3}, {2, 0, 1}, {3, 0, 0}}, 3, {{1, false, 412}, {2, false, 825}}, 1237},
      // A reversal is a close fill and an open fill: 35.61 + 35.53 for the
      // long; 35.53 to open the short and 35.53 to close it today.
      {"a reversal is charged as two fills", half, CloseOrder::YesterdayFirst, {{0, +1, 5}, {2, -1, 5}}, 3,
       {{5, false, 7114}, {5, true, 7106}}, 14220},
      {"no fees", none, CloseOrder::YesterdayFirst, {{1, +1, 5}, {2, 0, 0}}, 3, {{5, true, 0}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    fmlhost::HostConfig cfg;
    cfg.Tick = 1;
    cfg.Multiplier = 10;
    cfg.Fees = c.Fees;
    cfg.Closes = c.Order;
    fmlhost::SimHost h(cfg, &kBars);
    h.SetTradingDays(&kDays);
    for (int bar = 0; bar <= c.LastBar; ++bar) {
      h.BeginBar(bar);
      for (const Step& o : c.Orders) {
        if (o.Bar != bar) continue;
        if (o.Kind > 0) EXPECT_EQ(h.OpenLong(0, o.Lots, nullptr), 1);
        else if (o.Kind < 0) EXPECT_EQ(h.OpenShort(0, o.Lots, nullptr), 1);
        else EXPECT_EQ(h.CloseLong(0, o.Lots, nullptr), 1);
      }
      h.EndBar();
    }
    h.Finish();
    EXPECT_EQ(h.FeeError(), "");
    ASSERT_EQ(h.Trades().size(), c.Trades.size());
    Cents sum = 0;
    for (std::size_t i = 0; i < c.Trades.size(); ++i) {
      SCOPED_TRACE("trade " + std::to_string(i));
      const fmlhost::Trade& t = h.Trades()[i];
      EXPECT_EQ(t.Lots, c.Trades[i].Lots);
      EXPECT_EQ(t.CloseToday, c.Trades[i].CloseToday);
      EXPECT_EQ(t.Commission, c.Trades[i].Commission);
      const Cents gross = t.Side * (t.ExitTicks - t.EntryTicks) * t.Lots * 1000;
      EXPECT_EQ(t.Profit, gross - t.Commission);
      sum += t.Commission;
    }
    EXPECT_EQ(sum, c.Total);
    EXPECT_EQ(h.Fills().Commission, c.Total);
  }
}

// Without trading days (a host driven without them) no close is a close-today.
TEST(FillFees, WithoutTradingDaysEveryCloseIsOrdinary) {
  fmlhost::HostConfig cfg;
  cfg.Tick = 1;
  cfg.Multiplier = 10;
  cfg.Fees = Rates("0", "0", "1", "0", "5", "0");
  fmlhost::SimHost h(cfg, &kBars);
  h.BeginBar(0);
  h.OpenLong(0, 2, nullptr);
  h.EndBar();
  h.Finish();
  ASSERT_EQ(h.Trades().size(), 1u);
  EXPECT_FALSE(h.Trades()[0].CloseToday);
  EXPECT_EQ(h.Trades()[0].Commission, 200);
}

// A fill beyond exact fees voids the run instead of charging a rounded fee.
TEST(FillFees, AFeeBeyondTheExactRangeIsAnError) {
  fmlhost::HostConfig cfg;
  cfg.Tick = 1;
  cfg.Multiplier = 1000000;
  cfg.Fees = Rates("0", "10", "0", "10", "0", "10");
  fmlhost::SimHost h(cfg, &kBars);
  h.BeginBar(0);
  h.OpenLong(0, 2000000000, nullptr);
  h.EndBar();
  EXPECT_NE(h.FeeError().find("beyond exact fees"), std::string::npos) << h.FeeError();
}

// The options: a product's market for what the command line leaves out, the
// close-today rates defaulting to the close rates, --commission for every
// rate; and the rates carried exactly to the arguments and the workers'
// settings.
TEST(FeeOptions, ProductDefaultsOptionsOverrideAndEveryRateTravels) {
  struct Case {
    const char* What;
    std::vector<std::pair<const char*, const char*>> Given;
    fmlhost::FeeRates Fees;
    fmlhost::CloseOrder Order;
    double Tick;
    std::string Sessions;
    double Margin = 0, Limit = 10;  // per cent: the product's, else the options' defaults
  } cases[] = {
      {"nothing given: no fees", {}, Rates("0", "0", "0", "0", "0", "0"), fmlhost::CloseOrder::YesterdayFirst, 1, ""},
      {"--commission and --commission-pct: every rate alike", {{"--commission", "3"}, {"--commission-pct", "0.01"}},
       Rates("3", "0.01", "3", "0.01", "3", "0.01"), fmlhost::CloseOrder::YesterdayFirst, 1, ""},
      {"close-today defaults to the close rate",
       {{"--commission-open", "1"}, {"--commission-close", "2"}, {"--commission-close-pct", "0.005"}},
       Rates("1", "0", "2", "0.005", "2", "0.005"), fmlhost::CloseOrder::YesterdayFirst, 1, ""},
      {"a close-today rate of its own", {{"--commission-close", "2"}, {"--commission-close-today", "0"}},
       Rates("0", "0", "2", "0", "0", "0"), fmlhost::CloseOrder::YesterdayFirst, 1, ""},
      {"a product: its tick, sessions, fees, close order, margin and limit",
       {{"--product", "IF"}}, Rates("0", "0.0023", "0", "0.0023", "0", "0.0345"), fmlhost::CloseOrder::TodayFirst, 0.2,
       "09:30-11:30,13:00-15:00", 12, 10},
      {"a product with options given over it",
       {{"--product", "if2606"}, {"--commission-close-today-pct", "0.01"}, {"--close-order", "fifo"}, {"--tick", "0.4"},
        {"--margin-pct", "15"}, {"--limit-pct", "20"}},
       Rates("0", "0.0023", "0", "0.0023", "0", "0.01"), fmlhost::CloseOrder::Fifo, 0.4, "09:30-11:30,13:00-15:00", 15,
       20},
      {"--commission replaces a product's rates", {{"--product", "rb"}, {"--commission", "2"}},
       Rates("2", "0", "2", "0", "2", "0"), fmlhost::CloseOrder::YesterdayFirst, 1,
       "21:00-23:00,09:00-10:15,10:30-11:30,13:30-15:00", 7, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    fmlhost::MarketOptions o;
    for (const auto& [name, value] : c.Given) {
      o.Given.insert(name);
      const std::string n = name;
      std::string* target = n == "--commission"                    ? &o.Commission
                            : n == "--commission-pct"              ? &o.CommissionPct
                            : n == "--commission-open"             ? &o.CommissionOpen
                            : n == "--commission-close"            ? &o.CommissionClose
                            : n == "--commission-close-today"      ? &o.CommissionCloseToday
                            : n == "--commission-close-pct"        ? &o.CommissionClosePct
                            : n == "--commission-close-today-pct"  ? &o.CommissionCloseTodayPct
                            : n == "--close-order"                 ? &o.CloseOrderText
                            : n == "--product"                     ? &o.Product
                                                                   : nullptr;
      if (target) *target = value;
      if (n == "--tick") o.Host.Tick = std::stod(value);
      if (n == "--margin-pct") o.Host.MarginPct = std::stod(value);
      if (n == "--limit-pct") o.Host.LimitPct = std::stod(value);
    }
    std::string error;
    ASSERT_TRUE(o.Finish(&error)) << error;
    EXPECT_EQ(o.Host.Fees, c.Fees);
    EXPECT_EQ(o.Host.Closes, c.Order);
    EXPECT_EQ(o.Host.Tick, c.Tick);
    EXPECT_EQ(o.Sessions, c.Sessions);
    EXPECT_EQ(o.Host.MarginPct, c.Margin);
    EXPECT_EQ(o.Host.LimitPct, c.Limit);

    // The workers' settings read back the same rates, exactly.
    nlohmann::ordered_json j;
    fmlhost::MarketSettingsToJson(o.Host, "", &j);
    fmlhost::HostConfig back;
    std::string zone;
    fmlhost::MarketSettingsFromJson(nlohmann::json::parse(j.dump()), &back, &zone);
    EXPECT_EQ(back.Fees, c.Fees);
    EXPECT_EQ(back.Closes, c.Order);

    // The reproducing arguments name every rate and the close order.
    const std::vector<std::string> args = o.Arguments();
    auto value = [&](const std::string& name) {
      for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == name) return args[i + 1];
      return std::string("(absent)");
    };
    EXPECT_EQ(value("--commission-open-pct"), fmlhost::FormatExactDecimal(c.Fees.Open.Percent));
    EXPECT_EQ(value("--commission-close"), fmlhost::FormatExactDecimal(c.Fees.Close.PerLot));
    EXPECT_EQ(value("--commission-close-today-pct"), fmlhost::FormatExactDecimal(c.Fees.CloseToday.Percent));
    EXPECT_EQ(value("--close-order"), fmlhost::CloseOrderName(c.Order));
    EXPECT_EQ(value("--commission"), "(absent)") << "refused together with the six";
  }
}

}  // namespace
