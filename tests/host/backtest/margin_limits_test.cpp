// Margin and limit-locked bars as the simulated host applies them, each case
// seen where a user sees it: what the plug-in's orders return and hold, the
// trades and their exit reasons, the refusals counted and marked on the
// chart, the margin in use at a bar's close and the limit quotes. Every
// expected figure is worked out by hand in the case's comment.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "contract_rolls.h"
#include "price_limits.h"
#include "sim_host.h"

namespace {

using fmlabi::MakeBar;
using fmlhost::BarExtra;
using fmlhost::HostConfig;
using fmlhost::MarginSide;
using fmlhost::SimHost;

constexpr std::int64_t kDay1 = 1709256600;  // 2024-03-01 09:30 at UTC+8
constexpr std::int64_t kDay2 = kDay1 + 3 * 86400;

fmlabi::BarRecord Flat(std::int64_t t, float price) { return MakeBar(t, price, price, price, price); }

enum What { kBuy, kSell, kCloseLong, kCloseShort };
struct Order {
  int Bar;
  What Kind;
  int Lots;
};

// Market orders (they fill at the bar's close), sent in order on their bars;
// returns what each order returned, as "1" or "0".
std::string Step(SimHost& h, std::size_t bars, const std::vector<Order>& orders) {
  std::string results;
  for (std::size_t i = 0; i < bars; ++i) {
    h.BeginBar(static_cast<int>(i));
    for (const Order& o : orders) {
      if (static_cast<std::size_t>(o.Bar) != i) continue;
      const int r = o.Kind == kBuy         ? h.OpenLong(0.0, o.Lots, nullptr)
                    : o.Kind == kSell      ? h.OpenShort(0.0, o.Lots, nullptr)
                    : o.Kind == kCloseLong ? h.CloseLong(0.0, o.Lots, nullptr)
                                           : h.CloseShort(0.0, o.Lots, nullptr);
      results += r ? '1' : '0';
    }
    h.EndBar();
  }
  return results;
}

// Whether the chart shows a refusal of this reason on `bar`.
bool MarkedRejected(const SimHost& h, int bar, const std::string& reason) {
  for (const fmlhost::TextMark& m : h.Marks())
    if (m.Bar == bar && m.Kind == fmlhost::kRejectedMark && m.Text == "rejected: " + reason) return true;
  return false;
}

// Tick 1, 10 money a point and lot, capital 10000.00, no commission; with a
// 10 % margin one lot at 100 takes 100.00, so 100 lots take the whole capital.
HostConfig MarginMarket() {
  HostConfig c;
  c.Symbol = "X";
  c.Tick = 1;
  c.Multiplier = 10;
  c.Capital = 10000;
  c.MarginPct = 10;
  return c;
}

TEST(Margin, OpensTheFundsCannotCarryAreRefusedAndCallsCloseEverything) {
  struct Case {
    const char* name;
    std::vector<float> closes;  // one bar traded at one price each, all on one trading day (limits 110 / 90)
    std::vector<Order> orders;
    void (*setup)(HostConfig&);
    std::string results;     // what each order returned
    int rejected;            // refused for the margin
    fmlhost::Cents margin;   // in use at the last bar's close
    int position;            // the own net lots then (long less short)
    int calls;               // margin calls
    int exitBar;             // the first trade's exit bar (-1: no trade)
    float exitPrice;
    const char* reason;
  } cases[] = {
      // 100 lots x 100 x 10 x 10 % = 10000.00: exactly the equity, accepted.
      {"at the limit", {100}, {{0, kBuy, 100}}, [](HostConfig&) {}, "1", 0, 1000000, 100, 0, -1, 0, ""},
      // The same margin against 9999.99: a cent over, refused; nothing held.
      {"a cent over the limit", {100}, {{0, kBuy, 100}}, [](HostConfig& c) { c.Capital = 9999.99; }, "0", 1, 0, 0,
       0, -1, 0, ""},
      // 1.00 a lot and fill: 99 lots need 9900.00 + 99.00 <= 10000.00; one
      // more lot then needs 10000.00 + 1.00.
      {"the fee counts", {100}, {{0, kBuy, 99}, {0, kBuy, 1}}, [](HostConfig& c) { c.Fees = fmlhost::UniformFeeRates({1, 0}, {0, 0}); }, "10", 1,
       990000, 99, 0, -1, 0, ""},
      // 50 lots bought at 100, the bar closes at 90: equity 10000 - 5000 =
      // 5000.00, margin in use 50 x 90 x 10 x 10 % = 4500.00, so 500.00
      // available: 5 lots at 90 (450.00) fit, 6 (540.00) do not.
      {"an open position marked at the bar's close", {100, 90}, {{0, kBuy, 50}, {1, kBuy, 6}, {1, kBuy, 5}},
       [](HostConfig&) {}, "101", 1, 495000, 55, 0, -1, 0, ""},
      // A net reversal's closed side frees its margin: 60 short need 6000.00,
      // not 6000.00 on top of the long's.
      {"a reversal frees the closed side", {100}, {{0, kBuy, 60}, {0, kSell, 60}}, [](HostConfig&) {}, "11", 0,
       600000, -60, 0, 0, 100, "reverse"},
      // Hedged: 50 long (5000.00) and 60 short (6000.00) both charged, 11000.00.
      {"hedged, both sides charged", {100}, {{0, kBuy, 50}, {0, kSell, 60}},
       [](HostConfig& c) { c.Hedged = true; }, "10", 1, 500000, 50, 0, -1, 0, ""},
      // Only the larger side: 6000.00.
      {"hedged, the larger side only", {100}, {{0, kBuy, 50}, {0, kSell, 60}},
       [](HostConfig& c) {
         c.Hedged = true;
         c.MarginSides = MarginSide::Larger;
       },
       "11", 0, 600000, -10, 0, -1, 0, ""},
      // 90 lots at 100 (9000.00). At 95: equity 5500.00 against 50 % of
      // 8550.00; at 92: 2800.00 below 50 % of 8280.00 = 4140.00, so the close
      // at 92 closes all 90 lots.
      {"a margin call at the close", {100, 95, 92, 92}, {{0, kBuy, 90}},
       [](HostConfig& c) { c.MarginCallPct = 50; }, "1", 0, 0, 0, 1, 2, 92, "margin call"},
      // At 90 the bar is locked at its lower limit (100 - 10 %): equity
      // 1000.00 is below 50 % of 8100.00 but the long cannot be sold there;
      // the next bar, at 91, closes it.
      {"a call waits for a bar not locked against the close", {100, 90, 91, 93}, {{0, kBuy, 90}},
       [](HostConfig& c) { c.MarginCallPct = 50; }, "1", 0, 0, 0, 1, 2, 91, "margin call"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<fmlabi::BarRecord> bars;
    for (std::size_t i = 0; i < c.closes.size(); ++i) bars.push_back(Flat(kDay1 + 60 * static_cast<int>(i), c.closes[i]));
    HostConfig cfg = MarginMarket();
    c.setup(cfg);
    SimHost h(cfg, &bars);
    EXPECT_EQ(Step(h, bars.size(), c.orders), c.results);
    EXPECT_EQ(h.AccountFigures().RejectedMargin, c.rejected);
    EXPECT_EQ(h.AccountFigures().RejectedLimitLocked, 0);
    EXPECT_EQ(h.AccountFigures().MarginCalls, c.calls);
    ASSERT_FALSE(h.Equity().empty());
    EXPECT_EQ(h.Equity().back().Margin, c.margin);
    EXPECT_EQ(h.Equity().back().Position, c.position);
    for (std::size_t k = 0; k < c.orders.size() && k < c.results.size(); ++k) {
      if (c.results[k] != '0') continue;
      EXPECT_TRUE(MarkedRejected(h, c.orders[k].Bar, "margin")) << "no rejected-order mark";
    }
    if (c.results == "0") {
      const fmlabi::PositionRecord* r = nullptr;
      EXPECT_EQ(h.GetPosition(&r, nullptr), 0) << "a refused first order leaves the plug-in without a position";
    }
    if (c.exitBar < 0) {
      EXPECT_TRUE(h.Trades().empty());
      continue;
    }
    ASSERT_FALSE(h.Trades().empty());
    const fmlhost::Trade& t = h.Trades()[0];
    EXPECT_EQ(t.ExitBar, c.exitBar);
    EXPECT_EQ(h.Grid().Price(t.ExitTicks), c.exitPrice);
    EXPECT_EQ(t.Reason, c.reason);
  }
}

// Tick 1; the first trading day's bar closes at 100, so the second day's
// computed limits are 110 and 90 unless the case says otherwise.
TEST(PriceLimits, LockedBarsFillNoOrderThroughTheirLimit) {
  constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<fmlabi::BarRecord> day1;  // the first trading day's bars
    std::vector<fmlabi::BarRecord> day2;  // the second day's bars; the order goes to the last
    std::vector<BarExtra> columns;        // the file's own columns, one per bar (empty: none)
    bool lock;
    std::vector<What> before;  // one lot each on the first day's last bar
    What order;                // one lot on the second day's bar
    bool fills;
    double upper, lower;  // the second day's limit quotes
  } cases[] = {
      {"locked up blocks a buy", {Flat(kDay1, 100)}, {Flat(kDay2, 110)}, {}, true, {}, kBuy, false, 110, 90},
      {"locked up lets a sell through", {Flat(kDay1, 100)}, {Flat(kDay2, 110)}, {}, true, {}, kSell, true, 110, 90},
      {"locked up blocks closing a short", {Flat(kDay1, 100)}, {Flat(kDay2, 110)}, {}, true, {kSell}, kCloseShort,
       false, 110, 90},
      {"locked up lets a long be sold", {Flat(kDay1, 100)}, {Flat(kDay2, 110)}, {}, true, {kBuy}, kCloseLong, true,
       110, 90},
      {"locked down blocks a sell", {Flat(kDay1, 100)}, {Flat(kDay2, 90)}, {}, true, {}, kSell, false, 110, 90},
      {"locked down blocks selling a long", {Flat(kDay1, 100)}, {Flat(kDay2, 90)}, {}, true, {kBuy}, kCloseLong,
       false, 110, 90},
      {"locked down lets a buy through", {Flat(kDay1, 100)}, {Flat(kDay2, 90)}, {}, true, {}, kBuy, true, 110, 90},
      {"within half a tick is locked", {Flat(kDay1, 100)}, {Flat(kDay2, 109.6f)}, {}, true, {}, kBuy, false, 110, 90},
      {"beyond half a tick is not", {Flat(kDay1, 100)}, {Flat(kDay2, 109.4f)}, {}, true, {}, kBuy, true, 110, 90},
      {"touching the limit is not locked", {Flat(kDay1, 100)}, {MakeBar(kDay2, 105, 110, 104, 110)}, {}, true, {},
       kBuy, true, 110, 90},
      {"--no-limit-lock", {Flat(kDay1, 100)}, {Flat(kDay2, 110)}, {}, false, {}, kBuy, true, 110, 90},
      // The file's 105 / 95 stand, whatever 10 % would say.
      {"limits from the file's columns", {Flat(kDay1, 100)}, {Flat(kDay2, 105)},
       {{kNone, kNone, kNone, kNone}, {kNone, 105, 95, kNone}}, true, {}, kBuy, false, 105, 95},
      // Settled at 95 on the first day: 104.5 rounded down, 85.5 up.
      {"limits around the previous settlement", {Flat(kDay1, 100)}, {Flat(kDay2, 104)},
       {{95, kNone, kNone, kNone}, {kNone, kNone, kNone, kNone}}, true, {}, kBuy, false, 104, 86},
      // No settlement: the first day's last close, 102: 112.2 down, 91.8 up
      // (not the previous bar's close, 105: 115 and 95).
      {"limits around the previous day's last close", {Flat(kDay1, 100), Flat(kDay1 + 60, 102)},
       {Flat(kDay2, 105), Flat(kDay2 + 60, 112)},
       {}, true, {}, kBuy, false, 112, 92},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<fmlabi::BarRecord> bars = c.day1;
    bars.insert(bars.end(), c.day2.begin(), c.day2.end());
    std::vector<int> days(c.day1.size(), 20240301);
    days.resize(bars.size(), 20240304);
    const int last = static_cast<int>(bars.size()) - 1;
    std::vector<Order> orders;
    for (What w : c.before) orders.push_back({static_cast<int>(c.day1.size()) - 1, w, 1});
    orders.push_back({last, c.order, 1});
    HostConfig cfg;
    cfg.Symbol = "X";
    cfg.Tick = 1;
    cfg.Multiplier = 10;
    cfg.LimitLock = c.lock;
    SimHost h(cfg, &bars);
    h.SetTradingDays(&days, c.columns.empty() ? nullptr : &c.columns);
    std::string results;
    for (int i = 0; i <= last; ++i) {
      h.BeginBar(i);
      if (i == last) {
        EXPECT_EQ(h.GetQuoteValue(fmlabi::kQuoteUpperLimit, nullptr), c.upper);
        EXPECT_EQ(h.GetQuoteValue(fmlabi::kQuoteLowerLimit, nullptr), c.lower);
      }
      for (const Order& o : orders) {
        if (o.Bar != i) continue;
        const int r = o.Kind == kBuy         ? h.OpenLong(0.0, 1, nullptr)
                      : o.Kind == kSell      ? h.OpenShort(0.0, 1, nullptr)
                      : o.Kind == kCloseLong ? h.CloseLong(0.0, 1, nullptr)
                                             : h.CloseShort(0.0, 1, nullptr);
        results += r ? '1' : '0';
      }
      h.EndBar();
    }
    EXPECT_EQ(results, std::string(c.before.size(), '1') + (c.fills ? "1" : "0"));
    EXPECT_EQ(h.AccountFigures().RejectedLimitLocked, c.fills ? 0 : 1);
    EXPECT_EQ(MarkedRejected(h, last, "limit locked"), !c.fills);
    // A refused close leaves the position as it was; a refused open adds nothing.
    int held = 0;
    for (What w : c.before) held += w == kBuy ? 1 : -1;
    const int moved = c.order == kBuy ? 1 : c.order == kSell ? -1 : c.order == kCloseLong ? -1 : 1;
    EXPECT_EQ(h.Equity().back().Position, held + (c.fills ? moved : 0));
  }
}

}  // namespace

namespace {

// Two trading days with a settlement column: 10 lots bought at 100 on day
// one (10 % margin, 10 money a point), its bars closing at 100 and 104 and
// the day settling at 102; day two closes at 103 and settles at 101.
//  day 1, first bar: margin at the close, 10 x 100 x 10 x 10 % = 1000.00;
//  day 1, last bar: at the settlement, 10 x 102 x 10 x 10 % = 1020.00, the
//   open profit at the settlement 10 x 2 x 10 = 200.00 against 400.00 at
//   the close: a difference of -200.00;
//  day 2: at its settlement 101: margin 1010.00, 100.00 against 300.00.
// A continuous contract's first day in a new contract: its limits are
// around the old contract's last close carried into the new contract by the
// series' adjustment (3800 in the old, 3900 in the new), not around the old
// contract's price: 10 % gives 4290 and 3510, not 4180 and 3420.
TEST(PriceLimits, ADayInANewContractIsLimitedAroundItsOwnPrice) {
  const std::vector<fmlabi::BarRecord> real = {Flat(kDay1, 3790), Flat(kDay1 + 60, 3800), Flat(kDay2, 3905),
                                               Flat(kDay2 + 60, 3910)};
  const std::vector<int> days = {20240301, 20240301, 20240304, 20240304};
  const struct {
    const char* name;
    std::vector<int> of;  // each bar's contract
    bool ratio;
    std::vector<double> move;
    double upper, lower;
  } cases[] = {
      {"spread", {0, 0, 1, 1}, false, {100, 100, 0, 0}, 4290, 3510},
      {"ratio", {0, 0, 1, 1}, true, {3900.0 / 3800, 3900.0 / 3800, 1, 1}, 4290, 3510},
      {"no roll", {0, 0, 0, 0}, false, {0, 0, 0, 0}, 4180, 3420},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fmlhost::ContractSeries series;
    series.Codes = {"rb2405", "rb2410"};
    series.Of = c.of;
    series.Real = real;
    series.Ratio = c.ratio;
    series.Move = c.move;
    fmlhost::PriceLimits limits(&series.Real, &days, nullptr, 1, 10);
    limits.FollowContracts(series);
    EXPECT_DOUBLE_EQ(limits.At(2).Upper, c.upper);
    EXPECT_DOUBLE_EQ(limits.At(3).Lower, c.lower);
    EXPECT_DOUBLE_EQ(limits.At(0).Upper, std::floor(3790 * 1.1));  // the first day: around its first open
  }
}

TEST(Settlement, TheDayEndIsMarkedAtTheSettlement) {
  constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
  const std::vector<fmlabi::BarRecord> bars = {Flat(kDay1, 100), Flat(kDay1 + 60, 104), Flat(kDay2, 103)};
  const std::vector<int> days = {20240301, 20240301, 20240304};
  const std::vector<BarExtra> columns = {
      {kNone, kNone, kNone, kNone}, {102, kNone, kNone, kNone}, {101, kNone, kNone, kNone}};
  HostConfig cfg = MarginMarket();
  SimHost h(cfg, &bars);
  h.SetTradingDays(&days, &columns);
  EXPECT_EQ(Step(h, bars.size(), {{0, kBuy, 10}}), "1");
  ASSERT_EQ(h.Equity().size(), 3u);
  EXPECT_EQ(h.Equity()[0].Margin, 100000);
  EXPECT_EQ(h.Equity()[1].Margin, 102000);
  EXPECT_EQ(h.Equity()[2].Margin, 101000);
  EXPECT_EQ(h.Equity()[1].Open, 40000) << "the equity curve stays at the close";
  EXPECT_TRUE(h.FileSettlements());
  const std::vector<fmlhost::SettlementPoint> s = h.TakeSettlements();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].Bar, 1);
  EXPECT_EQ(s[0].Difference, -20000);
  EXPECT_EQ(s[1].Bar, 2);
  EXPECT_EQ(s[1].Difference, -20000);
  // The second day's limits are around day one's settlement, 102: 112.2
  // down to 112, 91.8 up to 92.
  EXPECT_EQ(h.GetQuoteValue(fmlabi::kQuoteUpperLimit, nullptr), 112);
  EXPECT_EQ(h.GetQuoteValue(fmlabi::kQuoteLowerLimit, nullptr), 92);
}

}  // namespace
