// Stop rules: registration, the pass after each bar, exit prices and labels,
// observed at the host's account and chart.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "probe_formula.h"

using hosttest::BitsOf;
using fmlabi::kClearingPrice;
using hosttest::HostCall;
using hosttest::I;
using hosttest::MakeBar;
using hosttest::RecordingHost;
using hosttest::Text;
using libtest::Probe;

namespace {
const char* const kStopLossLabel = "\xD6\xB9\xCB\xF0";
const char* const kTakeProfitLabel = "\xD6\xB9\xD3\xAE";
const char* const kTrailingLabel = "\xB8\xFA\xD7\xD9\xD6\xB9\xCB\xF0";
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
const float kNaNF = std::numeric_limits<float>::quiet_NaN();
const float kInfF = std::numeric_limits<float>::infinity();

HostCall Close(bool longSide, double price, Text symbol = Text()) {
  return {longSide ? "CloseLong" : "CloseShort", {BitsOf(price), I(0), symbol}};
}
const HostCall kSync{"SyncAccount", {}};
const HostCall kRunMode{"GetRunMode", {}};
const HostCall kClear{"DrawChartText", {I(0), BitsOf(kClearingPrice), Text("")}};
HostCall Mark(double price, const char* label) { return {"DrawChartText", {I(0), BitsOf(price), Text(label)}}; }

// One loaded bar at index 10 of the own symbol, a tick of 1.0, and a pass
// run by hand so that the position can be scripted after the bar is read.
struct StopFixture {
  Probe p;
  RecordingHost h;
  explicit StopFixture(float open = 100, float high = 100, float low = 100, float close = 100,
                       double tick = 1.0, int digits = 0) {
    p.Wire(h);
    h.SetSymbolInfo("", tick, digits);
    EXPECT_EQ(p.StepBar(h, 10, MakeBar(864000, open, high, low, close)), 0);
  }
  void Long(double entry, int barsSinceEntry, double high, double low, int lots = 1, const std::string& symbol = "") {
    h.SetLong(symbol, lots, entry, barsSinceEntry, high, low);
  }
  void Short(double entry, int barsSinceEntry, double high, double low, int lots = 1, const std::string& symbol = "") {
    h.SetShort(symbol, lots, entry, barsSinceEntry, high, low);
  }
  // Runs the pass; returns what it sent apart from position and symbol lookups.
  std::vector<HostCall> Pass() {
    h.ClearCalls();
    p.AfterBar();
    std::vector<HostCall> out;
    for (const HostCall& c : h.Calls)
      if (c.Op != "GetPosition" && c.Op != "GetSymbolInfo" && c.Op != "GetHistory") out.push_back(c);
    return out;
  }
  std::string Log() const { return h.Log(); }
};

std::vector<HostCall> Fired(bool longSide, double price, const char* label) {
  return {kRunMode, Close(longSide, price), kSync, kClear, Mark(price, label)};
}

int Register(Probe& p, int type, double distance, double trail = 20, const char* symbol = "", int mode = 0,
             int slippage = 0) {
  switch (type) {
    case StopLoss: return p.SetStopLossRule(distance, mode, slippage, String(symbol));
    case TakeProfit: return p.SetTakeProfitRule(distance, mode, slippage, String(symbol));
    default: return p.SetTrailingStopRule(distance, trail, mode, slippage, String(symbol));
  }
}
}  // namespace

TEST(StopRegistration, RefusedWhileFlatAndKeyedBySymbolTextAndType) {
  StopFixture f;
  EXPECT_EQ(Register(f.p, StopLoss, 30), 0);  // no record at all
  f.Long(100, 1, 100, 100);
  f.Long(100, 1, 100, 100, 1, "B");
  f.Short(100, 1, 100, 100, 2, "b");  // short only still counts
  EXPECT_EQ(Register(f.p, StopLoss, 30), 1);
  EXPECT_EQ(Register(f.p, TakeProfit, 100), 1);
  EXPECT_EQ(Register(f.p, StopLoss, 5, 0, "B"), 1);
  EXPECT_EQ(Register(f.p, StopLoss, 6, 0, "b"), 1);
  EXPECT_EQ(Register(f.p, TrailingStop, 50, 20), 1);
  // Updates in place: same pair, new values.
  EXPECT_EQ(Register(f.p, StopLoss, 40, 0, "", 1, 2), 1);
  EXPECT_EQ(Register(f.p, TrailingStop, 55, 25, "", 3, 4), 1);
  EXPECT_EQ(Register(f.p, StopLoss, 7, 0, "B"), 1);

  struct Want {
    const char* symbol;
    int type;
    double distance, trail;
    int mode, slippage;
  };
  const Want want[] = {{"", StopLoss, 40, 0, 1, 2},          {"", TakeProfit, 100, 0, 0, 0},
                       {"B", StopLoss, 7, 0, 0, 0},          {"b", StopLoss, 6, 0, 0, 0},
                       {"", TrailingStop, 55, 25, 3, 4}};
  auto check = [&] {
    ASSERT_EQ(f.p.StopRules.size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
      const StopRule& r = f.p.StopRules[i];
      EXPECT_EQ(r.Symbol.Str(), want[i].symbol) << i;
      EXPECT_EQ(r.Type, want[i].type) << i;
      EXPECT_EQ(r.Distance, want[i].distance) << i;
      EXPECT_EQ(r.TrailDistance, want[i].trail) << i;
      EXPECT_EQ(r.PriceMode, want[i].mode) << i;
      EXPECT_EQ(r.SlippageTicks, want[i].slippage) << i;
    }
  };
  check();
  // Flat again: refused, and the stored rule of the pair is left as it was.
  f.h.Books.erase("");
  EXPECT_EQ(Register(f.p, StopLoss, 99), 0);
  check();
}

TEST(StopPass, FlatSymbolRuleIsDroppedSilently) {
  StopFixture f;
  f.Long(100, 1, 100, 0);
  Register(f.p, StopLoss, 30);
  Register(f.p, TakeProfit, 30);
  f.h.Position("").LongQuantity = 0;  // the record stays, with no lots
  EXPECT_TRUE(f.Pass().empty()) << f.Log();
  EXPECT_TRUE(f.p.StopRules.empty());
}

TEST(StopPass, CloseLeavingFlatDropsTheSymbolsLaterRules) {
  StopFixture f;
  f.h.SetSymbolInfo("B", 1.0, 0);
  f.h.History = [](fmlabi::DataArray a, int, const Text&) {
    a.Resize(1, 100.0);
    return 1;
  };
  f.Long(100, 1, 100, 60);
  f.Long(100, 1, 100, 100, 1, "B");
  Register(f.p, TakeProfit, 30);       // does not fire: stays, dropped on the next pass
  Register(f.p, StopLoss, 30);         // fires and leaves "" flat
  Register(f.p, TrailingStop, 0, 0);   // would fire, but is dropped unevaluated
  Register(f.p, StopLoss, 30, 0, "B");  // other symbol, evaluated, does not fire
  EXPECT_EQ(f.Pass(), Fired(true, 70.0, kStopLossLabel)) << f.Log();
  ASSERT_EQ(f.p.StopRules.size(), 2u);
  EXPECT_EQ(f.p.StopRules[0].Type, TakeProfit);
  EXPECT_EQ(f.p.StopRules[1].Symbol.Str(), "B");
  EXPECT_FALSE(f.h.CallsOf("GetPosition").empty());
  EXPECT_EQ(f.h.CallsOf("GetPosition").back(), (HostCall{"GetPosition", {Text("B")}}));
  EXPECT_TRUE(f.Pass().empty());
  ASSERT_EQ(f.p.StopRules.size(), 1u);
  EXPECT_EQ(f.p.StopRules[0].Symbol.Str(), "B");
}

TEST(StopPass, RefusedCloseIsSentAgainNextStep) {
  StopFixture f(100, 100, 60, 100);
  f.h.FillOrders = false;
  f.Long(100, 1, 100, 60);
  Register(f.p, StopLoss, 30);
  EXPECT_EQ(f.Pass(), Fired(true, 70.0, kStopLossLabel)) << f.Log();
  ASSERT_EQ(f.p.StopRules.size(), 1u);
  f.h.ClearCalls();
  ASSERT_EQ(f.p.StepBar(f.h, 11, MakeBar(950400, 100, 100, 60, 100)), 0);
  EXPECT_EQ(f.h.CallsOf("CloseLong"), (std::vector<HostCall>{Close(true, 70.0)})) << f.Log();
  EXPECT_EQ(f.p.StopRules.size(), 1u);
}

// The documented numbers, tick 1.0, run mode 0.
TEST(StopPass, FixedRuleExitsAtItsLevel) {
  struct Case {
    const char* what;
    int type;
    bool longSide;
    float barHigh, barLow;
    double hostHigh, hostLow;
    double distance;
    bool fires;
    double price;
  };
  const Case cases[] = {
      {"long stop far below", StopLoss, true, 100, 40, 100, 90, 30, true, 70.0},
      {"long stop touched", StopLoss, true, 100, 70, 100, 90, 30, true, 70.0},
      {"long stop missed", StopLoss, true, 100, 70.25f, 100, 90, 30, false, 0},
      {"short stop", StopLoss, false, 131, 100, 120, 100, 30, true, 130.0},
      {"short stop missed", StopLoss, false, 129.5f, 100, 120, 100, 30, false, 0},
      {"long target", TakeProfit, true, 150, 100, 110, 100, 30, true, 130.0},
      {"long target missed", TakeProfit, true, 129, 100, 110, 100, 30, false, 0},
      {"short target", TakeProfit, false, 100, 50, 100, 90, 30, true, 70.0},
      {"fractional distance", StopLoss, true, 100, 87, 100, 90, 12.5, true, 87.5},
      {"zero distance fires at entry", StopLoss, true, 100, 100, 100, 100, 0, true, 100.0},
  };
  for (const Case& c : cases) {
    StopFixture f(100, c.barHigh, c.barLow, 100);
    if (c.longSide) f.Long(100, 2, c.hostHigh, c.hostLow);
    else f.Short(100, 2, c.hostHigh, c.hostLow);
    Register(f.p, c.type, c.distance);
    const char* label = c.type == StopLoss ? kStopLossLabel : kTakeProfitLabel;
    const auto want = c.fires ? Fired(c.longSide, c.price, label) : std::vector<HostCall>{};
    EXPECT_EQ(f.Pass(), want) << c.what << "\n" << f.Log();
    EXPECT_EQ(f.p.StopRules.size(), c.fires ? 0u : 1u) << c.what;
  }
}

// On the bar of entry only the host's extremes count; later the bar's too.
TEST(StopPass, EntryBarUsesOnlyTheHostsExtremes) {
  struct Case {
    const char* what;
    int type;
    int barsSinceEntry;
    double hostExtreme;
    float barExtreme;
    bool fires;
  };
  const Case cases[] = {
      {"entry bar, bar low ignored", StopLoss, 0, 80, 60, false},
      {"entry bar, host low fires", StopLoss, 0, 70, 90, true},
      {"later bar, bar low counts", StopLoss, 1, 80, 60, true},
      {"later bar, neither", StopLoss, 1, 80, 75, false},
      {"entry bar, bar high ignored", TakeProfit, 0, 120, 140, false},
      {"later bar, bar high counts", TakeProfit, 1, 120, 140, true},
  };
  for (const Case& c : cases) {
    const bool low = c.type == StopLoss;
    StopFixture f(100, low ? 100 : c.barExtreme, low ? c.barExtreme : 100, 100);
    f.Long(100, c.barsSinceEntry, low ? 100 : c.hostExtreme, low ? c.hostExtreme : 100);
    Register(f.p, c.type, 30);
    EXPECT_EQ(f.Pass().size(), c.fires ? 5u : 0u) << c.what << "\n" << f.Log();
  }
}

TEST(StopPass, TrailingStop) {
  struct Case {
    const char* what;
    bool longSide;
    int barsSinceEntry;
    double hostExtreme;
    float open, high, low, close;
    bool fires;
    double price;
  };
  // Entry 100, activation 50 ticks, give-back 20 ticks, tick 1.0.
  const Case cases[] = {
      {"long fires at the level", true, 3, 160, 145, 150, 140, 142, true, 140.0},
      {"long bar below the level exits at the open", true, 3, 160, 125, 130, 120, 126, true, 125.0},
      {"long activated at exactly 150", true, 3, 150, 135, 140, 130, 135, true, 130.0},
      {"long not activated", true, 3, 149, 110, 120, 100, 110, false, 0},
      {"long not given back enough", true, 3, 160, 150, 155, 141, 150, false, 0},
      {"long entry bar uses the close", true, 0, 160, 150, 155, 100, 145, false, 0},
      {"long entry bar close at the level", true, 0, 160, 150, 155, 100, 140, true, 140.0},
      {"short fires at the level", false, 3, 40, 55, 60, 45, 50, true, 60.0},
      {"short bar above the level exits at the open", false, 3, 40, 72, 75, 70, 73, true, 72.0},
      {"short not activated", false, 3, 51, 60, 90, 55, 60, false, 0},
  };
  for (const Case& c : cases) {
    StopFixture f(c.open, c.high, c.low, c.close);
    if (c.longSide) f.Long(100, c.barsSinceEntry, c.hostExtreme, 100);
    else f.Short(100, c.barsSinceEntry, 100, c.hostExtreme);
    Register(f.p, TrailingStop, 50, 20);
    const auto want = c.fires ? Fired(c.longSide, c.price, kTrailingLabel) : std::vector<HostCall>{};
    EXPECT_EQ(f.Pass(), want) << c.what << "\n" << f.Log();
  }
}

TEST(StopPass, ZeroTickValue) {
  struct Case {
    const char* what;
    int type;
    double hostHigh, hostLow;
    float barHigh, barLow;
    bool fires;
    double price;
  };
  const Case cases[] = {
      {"stop loss, price below entry", StopLoss, 100, 99.5, 100, 99.5f, true, 100.0},
      {"stop loss, at entry", StopLoss, 100, 100, 100, 100, false, 0},
      {"stop loss, above entry", StopLoss, 102, 101, 102, 101, false, 0},
      {"take profit, above entry", TakeProfit, 100.5, 100, 100.5f, 100, true, 100.0},
      {"trailing, both distances zero", TrailingStop, 100, 100, 100, 100, true, 100.0},
      {"trailing, extreme below entry", TrailingStop, 99, 98, 99, 98, false, 0},
  };
  for (const Case& c : cases) {
    StopFixture f(100, c.barHigh, c.barLow, 100, 0.0, 0);
    f.Long(100, 2, c.hostHigh, c.hostLow);
    Register(f.p, c.type, 30, 20);
    const char* label = c.type == StopLoss ? kStopLossLabel : c.type == TakeProfit ? kTakeProfitLabel : kTrailingLabel;
    const auto want = c.fires ? Fired(true, c.price, label) : std::vector<HostCall>{};
    EXPECT_EQ(f.Pass(), want) << c.what << "\n" << f.Log();
  }
}

TEST(StopPass, BothSidesFireWithOneClear) {
  struct Case {
    int type;
    double longPrice, shortPrice;
    const char* label;
  };
  // Entry 100; since entry 140 high, 60 low; bar 100/125/95/110.
  const Case cases[] = {{StopLoss, 70, 130, kStopLossLabel},
                        {TakeProfit, 130, 70, kTakeProfitLabel},
                        {TrailingStop, 120, 100, kTrailingLabel}};
  for (const Case& c : cases) {
    StopFixture f(100, 125, 95, 110);
    f.Long(100, 2, 140, 60);
    f.Short(100, 2, 140, 60, 1);
    Register(f.p, c.type, 30, 20);
    const std::vector<HostCall> want = {kRunMode, Close(true, c.longPrice),  kSync, kClear, Mark(c.longPrice, c.label),
                                        kRunMode, Close(false, c.shortPrice), kSync, Mark(c.shortPrice, c.label)};
    EXPECT_EQ(f.Pass(), want) << c.label << "\n" << f.Log();
    EXPECT_TRUE(f.p.StopRules.empty());
  }
}

TEST(StopPass, MarketBasedExitPrices) {
  struct Case {
    const char* what;
    int mode;
    bool longSide;
    bool zeroQuotes;
    float close;
    double price;
    std::vector<int> codes;  // quote codes asked, in order
  };
  // Tick 0.5 (0.5 with one digit), slippage 2 ticks = 1.0; quotes: lower 90,
  // upper 110, bid 99.5, ask 100.5.
  constexpr int kBid1 = kQuoteBidBase + 1, kAsk1 = kQuoteAskBase + 1;
  const Case cases[] = {
      {"last, selling", LastPrice, true, false, 101, 100.0, {}},
      {"last, buying", LastPrice, false, false, 101, 102.0, {}},
      {"last, zero close", LastPrice, true, false, 0, 0.0, {}},
      {"opposite, selling", OppositeQuote, true, false, 101, 98.5, {kBid1}},
      {"opposite, buying", OppositeQuote, false, false, 101, 101.5, {kAsk1}},
      {"own, selling", OwnQuote, true, false, 101, 99.5, {kAsk1}},
      {"own, buying", OwnQuote, false, false, 101, 100.5, {kBid1}},
      {"opposite, no quote", OppositeQuote, true, true, 101, 101.0, {kBid1}},
      {"own, no quote", OwnQuote, false, true, 101, 101.0, {kBid1}},
      {"market, selling", MarketOrder, true, false, 101, 0.0, {}},
      {"market, buying", MarketOrder, false, false, 101, 0.0, {}},
      {"limit, selling", LimitPrice, true, false, 101, 90.0, {kQuoteLowerLimit}},
      {"limit, buying", LimitPrice, false, false, 101, 110.0, {kQuoteUpperLimit}},
      {"limit, zero", LimitPrice, false, true, 101, 0.0, {kQuoteUpperLimit}},
      {"unknown mode", 7, false, false, 101, 101.0, {}},
      {"negative mode", -1, true, false, 101, 101.0, {}},
  };
  for (const int runMode : {kRunModeMarketExits, kRunModeHooks, 9}) {
    for (const Case& c : cases) {
      StopFixture f(100, 150, 50, c.close, 0.5, 1);
      f.h.RunMode = runMode;
      f.h.Quote = [&](int code, const Text& s) -> double {
        EXPECT_FALSE(s.has_value());
        if (c.zeroQuotes) return 0.0;
        switch (code) {
          case kQuoteLowerLimit: return 90;
          case kQuoteUpperLimit: return 110;
          case kBid1: return 99.5;
          case kAsk1: return 100.5;
          default: return -1;
        }
      };
      if (c.longSide) f.Long(100, 2, 100, 50);
      else f.Short(100, 2, 150, 100);
      Register(f.p, StopLoss, 1, 0, "", c.mode, 2);
      std::vector<HostCall> want = {kRunMode};
      for (int code : c.codes) want.push_back({"GetQuoteValue", {I(code), Text()}});
      for (const HostCall& h : {Close(c.longSide, c.price), kSync, kClear, Mark(c.price, kStopLossLabel)})
        want.push_back(h);
      EXPECT_EQ(f.Pass(), want) << c.what << ", run mode " << runMode << "\n" << f.Log();
    }
  }
}

// Beyond the documented contract: a NaN or infinite price, distance or tick
// never fires a rule.
TEST(StopPass, NaNInputsNeverFire) {
  struct Case {
    const char* what;
    double distance = 30, trail = 20, entry = 100, high = 300, low = 0;
    int digits = 0;
    bool fires = false;
  };
  const Case cases[] = {
      {"control: everything fires", 30, 20, 100, 300, 0, 0, true},
      {"NaN distance", kNaN},
      {"NaN give-back", 30, kNaN},
      {"NaN entry", 30, 20, kNaN},
      {"NaN high since entry", 30, 20, 100, kNaN},
      {"NaN low since entry", 30, 20, 100, 300, kNaN},
      {"NaN tick", 30, 20, 100, 300, 0, -400},  // unit 1e400 is infinite; 0 moves x inf
  };
  for (const Case& c : cases) {
    for (const int type : {StopLoss, TakeProfit, TrailingStop}) {
      for (const bool longSide : {true, false}) {
        // A NaN extreme matters only to a side that reads it:
        // the long stop loss, short take profit and short trailing stop read the low.
        const bool readsHigh = (type == StopLoss) != longSide;
        if (c.high != 300 && !readsHigh) continue;
        if (c.low != 0 && readsHigh) continue;
        if (c.trail != 20 && type != TrailingStop) continue;
        StopFixture f(100, 150, 50, 100, 1.0, c.digits);
        if (longSide) f.Long(c.entry, 5, c.high, c.low);
        else f.Short(c.entry, 5, c.high, c.low);
        Register(f.p, type, c.distance, c.trail);
        const auto sent = f.Pass();
        const bool fired = !f.h.CallsOf(longSide ? "CloseLong" : "CloseShort").empty();
        EXPECT_EQ(fired, c.fires) << c.what << ", type " << type << (longSide ? " long" : " short") << "\n"
                                  << f.Log();
        if (!c.fires) {
          EXPECT_TRUE(sent.empty()) << c.what;
        }
      }
    }
  }
}

// Infinities are numbers: the comparisons decide with IEEE semantics, as they
// do for the huge finite prices that mean the same to a rule; NaN alone never
// fires. A bar price at or beyond 1e30 is stored as 0 in its series, so an
// infinity reaches a rule through the host's extremes since entry, which a
// host tracking them takes from that bar. Entry 100, tick 1.0, three bars
// since entry; the bar opens at 104 with High 110 and Low 90, and so do the
// host's extremes; stop loss 30, take profit 100, trailing 50 then 20:
// nothing fires as it is.
TEST(StopPass, InfinitiesCompareAsNumbersAndNaNNeverFires) {
  struct Case {
    const char* what;
    int type;
    bool longSide;
    double distance, trail;
    float high, low;           // the bar's
    double hostHigh, hostLow;  // since entry
    bool fires;
    double price;  // the close's and the mark's
  };
  const Case cases[] = {
      {"long stop loss, Low -inf", StopLoss, true, 30, 0, 110, -kInfF, 110, -kInf, true, 70.0},
      {"long stop loss, bar Low -inf alone (stored as 0)", StopLoss, true, 30, 0, 110, -kInfF, 110, 90, true, 70.0},
      {"short stop loss, High +inf", StopLoss, false, 30, 0, kInfF, 90, kInf, 90, true, 130.0},
      {"long take profit, High +inf", TakeProfit, true, 100, 0, kInfF, 90, kInf, 90, true, 200.0},
      {"short take profit, Low -inf", TakeProfit, false, 100, 0, 110, -kInfF, 110, -kInf, true, 0.0},
      // S = +inf - 20 lies above the bar's High: the bar's Open.
      {"long trailing, high since entry +inf", TrailingStop, true, 50, 20, 110, 90, kInf, 90, true, 104.0},
      {"long trailing, High +inf", TrailingStop, true, 50, 20, kInfF, 90, kInf, 90, true, 104.0},
      {"short trailing, low since entry -inf", TrailingStop, false, 50, 20, 110, 90, 110, -kInf, true, 104.0},
      // No finite distance reaches an infinite rule distance.
      {"long stop loss, distance +inf", StopLoss, true, kInf, 0, 110, 50, 110, 50, false, 0},
      {"long take profit, distance +inf", TakeProfit, true, kInf, 0, 250, 90, 250, 90, false, 0},
      {"long trailing, distance +inf", TrailingStop, true, kInf, 20, 110, 90, 200, 90, false, 0},
      {"long trailing, give-back +inf", TrailingStop, true, 50, kInf, 110, 90, 200, 90, false, 0},
      // The same rows with NaN.
      {"long stop loss, Low NaN", StopLoss, true, 30, 0, 110, kNaNF, 110, kNaN, false, 0},
      {"long stop loss, low since entry NaN", StopLoss, true, 30, 0, 110, 90, 110, kNaN, false, 0},
      {"short stop loss, High NaN", StopLoss, false, 30, 0, kNaNF, 90, kNaN, 90, false, 0},
      {"long take profit, High NaN", TakeProfit, true, 100, 0, kNaNF, 90, kNaN, 90, false, 0},
      {"short take profit, Low NaN", TakeProfit, false, 100, 0, 110, kNaNF, 110, kNaN, false, 0},
      {"long trailing, high since entry NaN", TrailingStop, true, 50, 20, 110, 90, kNaN, 90, false, 0},
      {"long trailing, High NaN", TrailingStop, true, 50, 20, kNaNF, 90, kNaN, 90, false, 0},
      {"short trailing, low since entry NaN", TrailingStop, false, 50, 20, 110, 90, 110, kNaN, false, 0},
      {"long stop loss, distance NaN", StopLoss, true, kNaN, 0, 110, 50, 110, 50, false, 0},
  };
  const char* const labels[] = {kStopLossLabel, kTakeProfitLabel, kTrailingLabel};
  // The whole log, queries included, of a pass over the case.
  auto run = [](const Case& c, std::vector<HostCall>* sent) {
    StopFixture f(104, c.high, c.low, 100);
    if (c.longSide) f.Long(100, 3, c.hostHigh, c.hostLow);
    else f.Short(100, 3, c.hostHigh, c.hostLow);
    Register(f.p, c.type, c.distance, c.trail);
    *sent = f.Pass();
    return f.Log();
  };
  // The case with every infinity replaced by a huge finite number of its sign.
  auto finite = [](Case c) {
    auto big = [](auto x) { return std::isinf(x) ? decltype(x)(x > 0 ? 1e30 : -1e30) : x; };
    c.distance = big(c.distance), c.trail = big(c.trail), c.high = big(c.high), c.low = big(c.low);
    c.hostHigh = big(c.hostHigh), c.hostLow = big(c.hostLow);
    return c;
  };
  for (const Case& c : cases) {
    std::vector<HostCall> sent, twinSent;
    const std::string log = run(c, &sent);
    const auto want = c.fires ? Fired(c.longSide, c.price, labels[c.type]) : std::vector<HostCall>{};
    EXPECT_EQ(sent, want) << c.what << "\n" << log;
    EXPECT_EQ(log, run(finite(c), &twinSent)) << c.what << ": differs from the same case with 1e30 for infinity";
  }
}
