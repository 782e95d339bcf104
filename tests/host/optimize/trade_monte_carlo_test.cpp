// The Monte Carlo of trades: one path's figures by hand, the percentile
// rule, and draws whose percentiles follow from the trades alone.
#include <gtest/gtest.h>

#include "trade_monte_carlo.h"

namespace {

using namespace fmlhost::optimize;
using fmlhost::Cents;

TEST(TradeMonteCarlo, PathFiguresTradeToTrade) {
  struct Case {
    std::vector<Cents> Trades;
    Cents Net, Drawdown;
    std::int64_t Longest;
  };
  const Case cases[] = {
      {{}, 0, 0, 0},
      {{100, -50}, 50, 50, 1},
      {{-50, 100}, 50, 50, 1},  // from the start at 0
      {{-1, -1, 5}, 3, 2, 2},
      {{1, -1, 1}, 1, 1, 1},  // back at the peak ends the run
      {{0, 0}, 0, 0, 0},
      // 10, 7, 4, 6 below the peak 10 (three trades, 6 deep), 11 a new peak, -9: 20 deep.
      {{10, -3, -3, 2, 5, -20}, -9, 20, 3},
  };
  for (const Case& c : cases) {
    const TradePath p = PathOf(c.Trades);
    EXPECT_EQ(p.NetProfit, c.Net) << c.Trades.size();
    EXPECT_EQ(p.MaxDrawdown, c.Drawdown) << c.Trades.size();
    EXPECT_EQ(p.LongestDrawdownTrades, c.Longest) << c.Trades.size();
  }
}

TEST(TradeMonteCarlo, PercentilesByNearestRank) {
  auto range = [](int n) {
    std::vector<std::int64_t> v;
    for (int i = n; i >= 1; --i) v.push_back(i);  // unsorted on purpose
    return v;
  };
  struct Case {
    std::vector<std::int64_t> Values;
    std::int64_t P5, P50, P95;
  };
  const Case cases[] = {
      {{7}, 7, 7, 7},
      {range(10), 1, 5, 10},     // ranks ceil(0.5) = 1, 5, ceil(9.5) = 10
      {range(20), 1, 10, 19},
      {range(100), 5, 50, 95},
      {range(101), 6, 51, 96},   // ceil(5.05), ceil(50.5), ceil(95.95)
  };
  for (Case c : cases) {
    const Percentiles p = PercentilesOf(&c.Values);
    EXPECT_EQ(p.P5, c.P5) << c.Values.size();
    EXPECT_EQ(p.P50, c.P50) << c.Values.size();
    EXPECT_EQ(p.P95, c.P95) << c.Values.size();
  }
}

void ExpectSpread(const PathSpread& s, Percentiles net, Percentiles drawdown, Percentiles longest, const char* what) {
  auto same = [&](const Percentiles& a, const Percentiles& b, const char* figure) {
    EXPECT_EQ(a.P5, b.P5) << what << " " << figure;
    EXPECT_EQ(a.P50, b.P50) << what << " " << figure;
    EXPECT_EQ(a.P95, b.P95) << what << " " << figure;
  };
  same(s.NetProfit, net, "net profit");
  same(s.MaxDrawdown, drawdown, "max drawdown");
  same(s.LongestDrawdownTrades, longest, "longest drawdown");
}

TEST(TradeMonteCarlo, PercentilesThatFollowFromTheTrades) {
  std::string error;
  TradeMonteCarlo mc;
  // Equal trades: every draw of either kind is the observed sequence.
  ASSERT_TRUE(MonteCarloOfTrades({-10, -10, -10, -10, -10}, {}, &mc, &error)) << error;
  EXPECT_EQ(mc.Draws, 1000);
  for (const PathSpread* s : {&mc.Reshuffled, &mc.Resampled})
    ExpectSpread(*s, {-50, -50, -50}, {50, 50, 50}, {5, 5, 5}, "equal losses");

  // +100 and -50: both orders fall 50 for one trade. Resampled, the draws
  // are ++ (1/4: +200, no drawdown), +- or -+ (1/2: +50, 50 for 1 trade)
  // and -- (1/4: -100, 100 for 2), so in 1000 draws ranks 50, 500 and 950
  // fall in the lowest, middle and highest quarter.
  ASSERT_TRUE(MonteCarloOfTrades({100, -50}, {1000, 42}, &mc, &error)) << error;
  ExpectSpread(mc.Reshuffled, {50, 50, 50}, {50, 50, 50}, {1, 1, 1}, "two trades reshuffled");
  ExpectSpread(mc.Resampled, {-100, 50, 200}, {0, 50, 100}, {0, 1, 2}, "two trades resampled");

  // +100, -30, -40 in its six orders: the two with +100 between the losses
  // fall 40 for 1 trade, the other four 70 for 2; a third of the draws low.
  ASSERT_TRUE(MonteCarloOfTrades({100, -30, -40}, {1000, 7}, &mc, &error)) << error;
  ExpectSpread(mc.Reshuffled, {30, 30, 30}, {40, 70, 70}, {1, 2, 2}, "three trades reshuffled");
  EXPECT_EQ(mc.Observed.MaxDrawdown, 70);
  EXPECT_EQ(mc.Seed, 7u);
}

TEST(TradeMonteCarlo, OneDrawIsTheDocumentedShuffleAndResample) {
  // A second implementation of the documented draws; the rejection of
  // UniformBelow cannot trigger for n this small (1 in 2^61 per value).
  const std::vector<Cents> trades = {500, -200, 300, -700, 100, 50, -25};
  for (std::uint64_t seed : {1ull, 2ull, 99ull}) {
    fmlabi::SplitMix64 a(seed), b(seed + 1);
    std::vector<Cents> shuffled = trades, resampled(trades.size());
    for (std::size_t i = trades.size() - 1; i > 0; --i) std::swap(shuffled[i], shuffled[a.Next() % (i + 1)]);
    for (Cents& t : resampled) t = trades[b.Next() % trades.size()];
    TradeMonteCarlo mc;
    std::string error;
    ASSERT_TRUE(MonteCarloOfTrades(trades, {1, seed}, &mc, &error)) << error;
    const TradePath s = PathOf(shuffled), r = PathOf(resampled);
    ExpectSpread(mc.Reshuffled, {s.NetProfit, s.NetProfit, s.NetProfit},
                 {s.MaxDrawdown, s.MaxDrawdown, s.MaxDrawdown},
                 {s.LongestDrawdownTrades, s.LongestDrawdownTrades, s.LongestDrawdownTrades}, "reshuffled");
    ExpectSpread(mc.Resampled, {r.NetProfit, r.NetProfit, r.NetProfit},
                 {r.MaxDrawdown, r.MaxDrawdown, r.MaxDrawdown},
                 {r.LongestDrawdownTrades, r.LongestDrawdownTrades, r.LongestDrawdownTrades}, "resampled");
  }
}

TEST(TradeMonteCarlo, ManyDrawsOnAnyNumberOfThreadsAreTheDocumentedOnes) {
  // Threads take runs of draws, each run started where the one stream would
  // be; a second implementation draws them all in order from the one stream.
  const std::vector<Cents> trades = {500, -200, 300, -700, 100, 50, -25, 80, -410};
  auto nearest = [](std::vector<std::int64_t> v, std::size_t pct) {
    std::sort(v.begin(), v.end());
    const std::size_t rank = (pct * v.size() + 99) / 100;  // ceil(pct/100 · n), at least 1
    return v[std::max<std::size_t>(rank, 1) - 1];
  };
  auto spread = [&](const std::vector<TradePath>& paths) {
    std::vector<std::int64_t> net, dd, longest;
    for (const TradePath& p : paths) {
      net.push_back(p.NetProfit);
      dd.push_back(p.MaxDrawdown);
      longest.push_back(p.LongestDrawdownTrades);
    }
    auto of = [&](const std::vector<std::int64_t>& v) {
      return Percentiles{nearest(v, 5), nearest(v, 50), nearest(v, 95)};
    };
    return PathSpread{of(net), of(dd), of(longest)};
  };
  struct Case {
    int Draws, Threads;
  };
  for (const Case& c : {Case{1, 3}, Case{7, 2}, Case{40, 1}, Case{40, 3}, Case{41, 16}, Case{5, 64}}) {
    SCOPED_TRACE(testing::Message() << c.Draws << " draws, " << c.Threads << " threads");
    fmlabi::SplitMix64 a(11), b(12);
    std::vector<TradePath> shuffled, resampled;
    for (int d = 0; d < c.Draws; ++d) {
      std::vector<Cents> x = trades, y(trades.size());
      for (std::size_t i = x.size() - 1; i > 0; --i) std::swap(x[i], x[a.Next() % (i + 1)]);
      for (Cents& t : y) t = trades[b.Next() % trades.size()];
      shuffled.push_back(PathOf(x));
      resampled.push_back(PathOf(y));
    }
    TradeMonteCarlo mc;
    std::string error;
    ASSERT_TRUE(MonteCarloOfTrades(trades, {c.Draws, 11, c.Threads}, &mc, &error)) << error;
    const PathSpread s = spread(shuffled), r = spread(resampled);
    ExpectSpread(mc.Reshuffled, s.NetProfit, s.MaxDrawdown, s.LongestDrawdownTrades, "reshuffled");
    ExpectSpread(mc.Resampled, r.NetProfit, r.MaxDrawdown, r.LongestDrawdownTrades, "resampled");
  }
}

TEST(TradeMonteCarlo, UniformBelowRejectsTheIncompleteLastRun) {
  // n = 2^63 + 1: 2^64 mod n = 2^63 - 1, so only values up to 2^64 - 2^63 pass:
  // every value returned is v mod n of an accepted v, never beyond n.
  fmlabi::SplitMix64 rng(5), copy(5);
  const std::uint64_t n = (1ull << 63) + 1;
  for (int i = 0; i < 64; ++i) {
    const std::uint64_t got = UniformBelow(rng, n);
    std::uint64_t v;
    do v = copy.Next();
    while (v > (1ull << 63));
    EXPECT_EQ(got, v % n);
  }
  fmlabi::SplitMix64 one(9);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(UniformBelow(one, 1), 0u);
}

TEST(TradeMonteCarlo, RefusesNoTradesAndNoDraws) {
  TradeMonteCarlo mc;
  std::string error;
  EXPECT_FALSE(MonteCarloOfTrades({}, {}, &mc, &error));
  EXPECT_EQ(error, "the Monte Carlo of trades needs at least one trade");
  EXPECT_FALSE(MonteCarloOfTrades({100}, {0, 1}, &mc, &error));
  EXPECT_EQ(error, "the Monte Carlo of trades needs at least one draw (it is 0)");
}

}  // namespace
