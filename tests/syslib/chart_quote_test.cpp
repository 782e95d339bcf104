// Chart output and quote access as the host receives them, and destruction
// of the formula object through each of its library bases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "probe_formula.h"

using hosttest::BitsOf;
using fmlabi::kClearingPrice;
using hosttest::HostCall;
using hosttest::I;
using hosttest::RecordingHost;
using hosttest::Text;
using libtest::Probe;
using libtest::Wired;

TEST(Chart, ClearingPriceIsTheSmallestNormalDouble) {
  EXPECT_EQ(BitsOf(kClearingPrice).Value, 0x0010000000000000ull);
}

struct PlotCase {
  int colourIndex;
  std::int64_t colour;
};

TEST(Chart, PlotValueSendsNameOptionValueAndColour) {
  const PlotCase cases[] = {{-1, static_cast<std::int32_t>(0xEAC39786u)}, {12, 0x0000FF}, {15, 15},
                            {1000, 1000}, {0, 0x000000}, {2, 0x9EE000}, {14, 0x00FFFF}, {-2, -2}};
  for (const PlotCase& c : cases) {
    Wired w;
    const double v = 1234.5678;
    EXPECT_EQ(w.p.PlotValue(String("M\xD6\xB9"), v, c.colourIndex, 7), v);
    ASSERT_EQ(w.h.Calls.size(), 1u);
    EXPECT_EQ(w.h.Calls[0], (HostCall{"PlotLine", {Text("M\xD6\xB9"), I(7), BitsOf(v), I(c.colour)}}))
        << "index " << c.colourIndex << ": " << w.h.Log();
  }
}

TEST(Chart, PlotValueReturnsItsValueUnchanged) {
  Wired w;
  const double odd = std::nextafter(1e300, 0.0);
  EXPECT_EQ(BitsOf(w.p.PlotValue(String("X"), odd, -1, 0)), BitsOf(odd));
  EXPECT_EQ(BitsOf(w.p.PlotValue(String("X"), -0.0, 3, 0)), BitsOf(-0.0));
}

TEST(Chart, ShowTextMarkDropsBlankTextAndSendsWholeText) {
  struct Case {
    const char* text;
    double price;
    bool sent;
  };
  const Case cases[] = {
      {"", 100.0, false},         {"   ", 100.0, false},        {" \t\n ", 100.0, false},
      {" label ", 100.0, true},   {"\r", 100.0, true},          {"a b", 100.0, true},
      {"", kClearingPrice, true},      {"   ", kClearingPrice, true},     {"", std::nextafter(kClearingPrice, 1.0), false},
      {"", 0.0, false},
  };
  for (const Case& c : cases) {
    Wired w;
    EXPECT_EQ(w.p.ShowTextMark(3, c.price, String(c.text)), 1);
    if (!c.sent) {
      EXPECT_TRUE(w.h.Calls.empty()) << "[" << c.text << "] " << w.h.Log();
      continue;
    }
    ASSERT_EQ(w.h.Calls.size(), 1u) << "[" << c.text << "]";
    EXPECT_EQ(w.h.Calls[0], (HostCall{"DrawChartText", {I(3), BitsOf(c.price), Text(c.text)}})) << w.h.Log();
  }
}

TEST(Chart, ClearTextMarkSendsExactlyTheClearingCall) {
  Wired w;
  EXPECT_EQ(w.p.ClearTextMark(), 1);
  ASSERT_EQ(w.h.Calls.size(), 1u);
  EXPECT_EQ(w.h.Calls[0], (HostCall{"DrawChartText", {I(0), BitsOf(kClearingPrice), Text("")}}));
}

TEST(Chart, ColorFromIndexTruncatesTowardZero) {
  EXPECT_EQ(CGraph::ColorFromIndex(2.9), 0x9EE000);
  EXPECT_EQ(CGraph::ColorFromIndex(-1.5), 0x0000FF);
  EXPECT_EQ(CGraph::ColorFromIndex(-0.9), 0x000000);
  EXPECT_EQ(CGraph::ColorFromIndex(13.99), 0xFFFFFF);
  EXPECT_EQ(CGraph::ColorFromIndex(15.5), 15);
  EXPECT_EQ(CGraph::ColorFromIndex(-7.0), -7);
}

TEST(Quote, CodesAndSymbols) {
  struct Case {
    const char* what;
    std::function<double(Probe&)> call;
    int code;
    Text symbol;
  };
  const Case cases[] = {
      {"bid 1", [](Probe& p) { return p.BidPrice(String(""), 1); }, kQuoteBidBase + 1, std::nullopt},
      {"ask 1", [](Probe& p) { return p.AskPrice(String(""), 1); }, kQuoteAskBase + 1, std::nullopt},
      {"bid 20", [](Probe& p) { return p.BidPrice(String("IF01"), 20); }, kQuoteBidBase + 20, Text("IF01")},
      {"ask 20", [](Probe& p) { return p.AskPrice(String("IF01"), 20); }, kQuoteAskBase + 20, Text("IF01")},
      {"bid 0", [](Probe& p) { return p.BidPrice(String(""), 0); }, kQuoteBidBase, std::nullopt},
      {"ask -3", [](Probe& p) { return p.AskPrice(String(""), -3); }, kQuoteAskBase - 3, std::nullopt},
      {"upper", [](Probe& p) { return p.UpperLimitPrice(String("ab")); }, kQuoteUpperLimit, Text("ab")},
      {"lower", [](Probe& p) { return p.LowerLimitPrice(String("")); }, kQuoteLowerLimit, std::nullopt},
  };
  for (const Case& c : cases) {
    Wired w;
    w.h.Quote = [](int code, const Text& s) { return code * 10.0 + (s ? 0.5 : 0.25); };
    EXPECT_EQ(c.call(w.p), c.code * 10.0 + (c.symbol ? 0.5 : 0.25)) << c.what;
    ASSERT_EQ(w.h.Calls.size(), 1u) << c.what;
    EXPECT_EQ(w.h.Calls[0], (HostCall{"GetQuoteValue", {I(c.code), c.symbol}})) << c.what;
  }
}

TEST(Quote, LevelAboveTwentyAsksNothing) {
  Wired w;
  w.h.Quote = [](int, const Text&) { return 5.0; };
  EXPECT_EQ(w.p.BidPrice(String(""), 21), 0.0);
  EXPECT_EQ(w.p.AskPrice(String("X"), 21), 0.0);
  EXPECT_TRUE(w.h.Calls.empty()) << w.h.Log();
}

TEST(Quote, NoHostDataGivesZeroForAll) {
  Probe p;
  RecordingHost h;
  h.Quote = [](int, const Text&) { return 5.0; };
  p.Host().SetHosts(h.Env(), nullptr, h.Account());
  EXPECT_EQ(p.BidPrice(String(""), 1), 0.0);
  EXPECT_EQ(p.AskPrice(String("X"), 1), 0.0);
  EXPECT_EQ(p.UpperLimitPrice(String("")), 0.0);
  EXPECT_EQ(p.LowerLimitPrice(String("X")), 0.0);
  EXPECT_TRUE(h.Calls.empty());
}

// Deleting through any mix-in base destroys the whole object, maps included
// (the sanitizer build reports a leak otherwise).
TEST(Lifetime, DeleteThroughEveryLibraryBase) {
  auto make = [] {
    auto* p = new Probe;
    RecordingHost h;
    p->Wire(h);
    p->Bar = [](Probe& f) {
      f.AverageFC(1.0, 3.0);
      f.CrossOver(1.0, 2.0);
    };
    p->StepAt(h, 0);
    p->Host().SetHosts(nullptr, nullptr, nullptr);
    return p;
  };
  ASSERT_EQ(Probe::Live, 0);
  { CGraph* g = make(); EXPECT_EQ(Probe::Live, 1); delete g; }
  EXPECT_EQ(Probe::Live, 0);
  { CMath* m = make(); delete m; }
  EXPECT_EQ(Probe::Live, 0);
  { CQuote* q = make(); delete q; }
  EXPECT_EQ(Probe::Live, 0);
  { SysFunLib* s = make(); delete s; }
  EXPECT_EQ(Probe::Live, 0);
}
