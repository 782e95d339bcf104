// Orders and position queries as the host's account sees them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "probe_formula.h"

using hosttest::BitsOf;
using hosttest::HostCall;
using hosttest::I;
using hosttest::RecordingHost;
using hosttest::Text;
using libtest::Probe;
using libtest::Wired;

namespace {
const HostCall kSync{"SyncAccount", {}};
}  // namespace

TEST(Orders, PriceFirstThenLotsAndAnAccountRefreshAfterEach) {
  struct Case {
    const char* what;
    std::function<int(Probe&)> place;
    HostCall order;
  };
  const Case cases[] = {
      {"open long", [](Probe& p) { return p.PlaceOpenLong(5, 101.25, String("")); },
       {"OpenLong", {BitsOf(101.25), I(5), Text()}}},
      {"open short", [](Probe& p) { return p.PlaceOpenShort(3, 99.0, String("IF01")); },
       {"OpenShort", {BitsOf(99.0), I(3), Text("IF01")}}},
      {"close long", [](Probe& p) { return p.PlaceCloseLong(0.0, String("")); },
       {"CloseLong", {BitsOf(0.0), I(0), Text()}}},
      {"close short", [](Probe& p) { return p.PlaceCloseShort(7.5, String("x y")); },
       {"CloseShort", {BitsOf(7.5), I(0), Text("x y")}}},
      {"zero lots", [](Probe& p) { return p.PlaceOpenLong(0, 1.0, String("")); },
       {"OpenLong", {BitsOf(1.0), I(0), Text()}}},
  };
  for (const bool fill : {true, false}) {
    for (const Case& c : cases) {
      Wired w;
      w.h.FillOrders = fill;
      EXPECT_EQ(c.place(w.p), fill ? 1 : 0) << c.what;
      EXPECT_EQ(w.h.Calls, (std::vector<HostCall>{c.order, kSync})) << c.what << "\n" << w.h.Log();
      EXPECT_EQ(w.h.LastAccountBuffer, static_cast<const void*>(w.p.AccountBuffer));
    }
  }
}

TEST(Positions, QueriesReadTheRecordByOffsetAndDefaultWithoutOne) {
  Wired w;
  fmlabi::PositionRecord& r = w.h.Position("IF01");
  std::memset(&r, 0x5A, sizeof r);  // the bytes not read must not matter
  r.BarsSinceEntry = 3;
  r.EntryPrice = 3456.5;
  r.MarketPosition = -1;
  r.HighSinceEntry = 3500.25;
  r.LowSinceEntry = 3400.75;
  r.LongQuantity = 2;
  r.ShortQuantity = 7;
  w.p.Host().SetBarIndex(10);

  struct Case {
    const char* what;
    std::function<double(Probe&, const String&)> query;
    double withRecord, without;
  };
  const Case cases[] = {
      {"market position", [](Probe& p, const String& s) { return p.GetMarketPosition(s); }, -1, 0},
      {"long quantity", [](Probe& p, const String& s) { return p.GetLongQuantity(s); }, 2, 0},
      {"short quantity", [](Probe& p, const String& s) { return p.GetShortQuantity(s); }, 7, 0},
      {"entry price", [](Probe& p, const String& s) { return p.GetEntryPrice(s); }, 3456.5, 0},
      {"high since entry", [](Probe& p, const String& s) { return p.GetHighSinceEntry(s); }, 3500.25, 0},
      {"low since entry", [](Probe& p, const String& s) { return p.GetLowSinceEntry(s); }, 3400.75, 0},
      {"entry bar", [](Probe& p, const String& s) { return p.GetEntryBarIndex(s); }, 7, -1},
  };
  for (const Case& c : cases) {
    w.h.ClearCalls();
    EXPECT_EQ(c.query(w.p, String("IF01")), c.withRecord) << c.what;
    EXPECT_EQ(c.query(w.p, String("")), c.without) << c.what;
    EXPECT_EQ(w.h.Calls, (std::vector<HostCall>{{"GetPosition", {Text("IF01")}}, {"GetPosition", {Text()}}}))
        << c.what;
  }
}

TEST(Positions, EntryBarIndex) {
  struct Case {
    int barIndex, barsSinceEntry, expected;
  };
  for (const Case& c : {Case{10, 0, 10}, Case{10, 3, 7}, Case{10, -1, -1}, Case{0, 0, 0}, Case{5, 5, 0}}) {
    Wired w;
    w.h.Position("").BarsSinceEntry = c.barsSinceEntry;
    w.p.Host().SetBarIndex(c.barIndex);
    EXPECT_EQ(w.p.GetEntryBarIndex(String("")), c.expected) << c.barIndex << " " << c.barsSinceEntry;
  }
}

TEST(Positions, NothingIsCachedBetweenQueries) {
  Wired w;
  EXPECT_EQ(w.p.GetLongQuantity(String("")), 0);
  w.p.PlaceOpenLong(4, 10.0, String(""));
  EXPECT_EQ(w.p.GetLongQuantity(String("")), 4);
  w.h.Position("").LongQuantity = 9;
  EXPECT_EQ(w.p.GetLongQuantity(String("")), 9);
}

TEST(Account, RefreshedOncePerStepBeforeTheBarLogic) {
  Wired w;
  std::vector<std::size_t> callsAtBar;
  w.p.Bar = [&](Probe&) { callsAtBar.push_back(w.h.Calls.size()); };
  for (int i = 0; i < 3; ++i) {
    w.h.ClearCalls();
    ASSERT_EQ(w.p.StepAt(w.h, i), 0);
    ASSERT_EQ(callsAtBar.size(), static_cast<std::size_t>(i + 1));
    const std::vector<HostCall> before(w.h.Calls.begin(), w.h.Calls.begin() + callsAtBar.back());
    EXPECT_EQ(before, (std::vector<HostCall>{{"ReadNextBar", {}}, {"GetRunMode", {}}, kSync})) << w.h.Log();
    EXPECT_EQ(w.h.CallsOf("SyncAccount").size(), 1u);
  }
}

// Beyond the documented contract: a formula without an account interface
// trades nothing and answers every query with its default.
TEST(Account, MissingAccountSendsNothing) {
  Probe p;
  RecordingHost h;
  p.Host().SetHosts(h.Env(), h.Data(), nullptr);
  int stepped = 0;
  p.Bar = [&](Probe& f) {
    ++stepped;
    EXPECT_EQ(f.PlaceOpenLong(5, 1.0, String("")), 0);
    EXPECT_EQ(f.PlaceOpenShort(5, 1.0, String("X")), 0);
    EXPECT_EQ(f.PlaceCloseLong(1.0, String("")), 0);
    EXPECT_EQ(f.PlaceCloseShort(1.0, String("")), 0);
    EXPECT_EQ(f.GetMarketPosition(String("")), 0);
    EXPECT_EQ(f.GetLongQuantity(String("")), 0);
    EXPECT_EQ(f.GetShortQuantity(String("")), 0);
    EXPECT_EQ(f.GetEntryPrice(String("")), 0.0);
    EXPECT_EQ(f.GetHighSinceEntry(String("")), 0.0);
    EXPECT_EQ(f.GetLowSinceEntry(String("")), 0.0);
    EXPECT_EQ(f.GetEntryBarIndex(String("")), -1);
    EXPECT_EQ(f.SetStopLossRule(30, 0, 0, String("")), 0);
    EXPECT_EQ(f.SetTrailingStopRule(30, 20, 0, 0, String("")), 0);
    // A rule stored by other means is dropped as flat, with nothing sent.
    StopRule rule;
    rule.Distance = 1.0;
    f.StopRules.push_back(rule);
  };
  ASSERT_EQ(p.StepAt(h, 0), 0);
  ASSERT_EQ(p.StepAt(h, 1), 0);
  EXPECT_EQ(stepped, 2);
  EXPECT_TRUE(p.StopRules.empty());
  EXPECT_EQ(h.Calls, (std::vector<HostCall>{{"ReadNextBar", {}}, {"GetRunMode", {}}, {"ReadNextBar", {}},
                                            {"GetRunMode", {}}}))
      << h.Log();
}
