// The checks of a sweep's winner wired to the rows: the returns of several
// files summed per period on one calendar, the blocks' remainder left out,
// the λ histogram's bins, the trades of every file in the Monte Carlo.
#include <gtest/gtest.h>

#include <cmath>

#include "forward_check.h"
#include "winner_checks.h"

namespace {

using namespace fmlhost::optimize;
using Json = nlohmann::ordered_json;
using fmlhost::Cents;

Row MakeRow(std::uint64_t id, std::vector<std::vector<Cents>> profits, std::vector<std::vector<Cents>> trades,
            double objective) {
  Row r;
  r.Id = id;
  r.Outcome = Status::Ok;
  for (std::size_t f = 0; f < profits.size(); ++f) {
    RunFigures fig;
    fig.Profits = profits[f];
    fig.TradeProfits = trades[f];
    r.PerFile.push_back(fig);
  }
  r.Objective = objective;
  return r;
}

// Two files: A trades 1 to 5 January, B on the 2nd, 4th and 5th. Per period,
// in cents of a capital of 100 cents (so a return of 1 is 100 cents):
//   X: A 5000 0 200 0 0, B 100 -100 0  -> returns 50 1 2 -1 0
//   Y: A -5000 300 0 0 0, B 0 0 100    -> returns -50 3 0 0 1
// With 2 blocks of 2 periods the first period is left out (50 and -50
// would decide everything): block sums X 3, -1; Y 3, 1. Split 1 (in-sample
// block 0): X and Y tie at 3, the lower combination (X, the first) wins;
// out of sample X -1 < Y 1: rank 1, ω = 1/3, λ = ln(1/2). Split 2: Y wins
// block 1 (1 > -1); on block 0 it ties X: rank 1.5, ω = 1/2, λ = 0, which
// counts as overfit. PBO = 1; the histogram from -0.75 in bins of 0.25
// holds ln(1/2) = -0.693 in (-0.75, -0.5] and 0 in (-0.25, 0].
TEST(WinnerChecks, FilesSummedPerPeriodRemainderLeftOutAndTradesOfEveryFile) {
  SweepInputs in;
  in.Space.Assign({{"A", {1, 2}}});
  in.Objective = Metric::NetProfit;
  in.Periods = {{20240101, 20240102, 20240103, 20240104, 20240105}, {20240102, 20240104, 20240105}};
  in.Capital = 100;
  in.CscvBlocks = 2;
  in.MonteCarlo = 50;
  Row failed;
  failed.Id = 1;
  failed.Outcome = Status::Crashed;
  const std::vector<Row> rows = {
      MakeRow(0, {{5000, 0, 200, 0, 0}, {100, -100, 0}}, {{100, -50}, {30}}, 2),
      MakeRow(1, {{-5000, 300, 0, 0, 0}, {0, 0, 100}}, {{1}, {2}}, -46),
      failed,
  };
  const Json c = WinnerChecksJson(in, rows);
  ASSERT_TRUE(c.is_object());
  EXPECT_EQ(c["periods"], 5);
  EXPECT_EQ(c["combinations"], 2);  // the crashed one has no returns

  const Json& p = c["pbo"];
  EXPECT_EQ(p["performance"], "net_profit");
  EXPECT_EQ(p["block_length"], 2);
  EXPECT_EQ(p["dropped_periods"], 1);
  EXPECT_EQ(p["splits"], 2);
  EXPECT_DOUBLE_EQ(p["probability"].get<double>(), 1.0);
  EXPECT_DOUBLE_EQ(p["logit_histogram"]["from"].get<double>(), -0.75);
  EXPECT_EQ(p["logit_histogram"]["counts"], Json::array({1, 0, 1}));

  // The deflated Sharpe reads the winner's summed returns over all periods.
  const std::vector<double> x = {50, 1, 2, -1, 0};
  double mean = 0, ss = 0;
  for (double v : x) mean += v / x.size();
  for (double v : x) ss += (v - mean) * (v - mean);
  const Json& d = c["deflated_sharpe"];
  EXPECT_NEAR(d["sharpe"].get<double>(), mean / std::sqrt(ss / 4), 1e-6);
  EXPECT_EQ(d["trials"], 2);
  EXPECT_EQ(d["periods"], 5);

  // The winner's trades, file after file: 100, -50, 30 from 0 peaks at 100
  // and falls 50; two trades end below the peak.
  const Json& mc = c["monte_carlo"];
  EXPECT_EQ(mc["trades"], 3);
  EXPECT_DOUBLE_EQ(mc["observed"]["net_profit"].get<double>(), 0.80);
  EXPECT_DOUBLE_EQ(mc["observed"]["max_drawdown"].get<double>(), 0.50);
  EXPECT_EQ(mc["observed"]["longest_drawdown_trades"], 2);
  EXPECT_DOUBLE_EQ(mc["reshuffled"]["net_profit"]["p50"].get<double>(), 0.80);

  in.MonteCarlo = 0;
  EXPECT_FALSE(WinnerChecksJson(in, rows).contains("monte_carlo"));
  in.Periods.clear();  // a walk-forward keeps no returns
  EXPECT_TRUE(WinnerChecksJson(in, rows).is_null());
}

TEST(WinnerChecks, TheSameOnAnyNumberOfThreads) {
  // One thread is the plain computation the test above works by hand; more
  // share out the combinations' returns, the splits and the Monte Carlo.
  SweepInputs in;
  std::vector<ParamAxis> axes = {{"A", {}}};
  for (int n = 0; n < 9; ++n) axes[0].Values.push_back(n);
  in.Space.Assign(axes);
  in.Objective = Metric::Sharpe;
  in.Periods = {{}};
  for (int d = 1; d <= 28; ++d) in.Periods[0].push_back(20240200 + d);
  in.Capital = 10000;
  in.CscvBlocks = 6;
  in.MonteCarlo = 200;
  std::vector<Row> rows;
  std::uint64_t x = 7;
  auto next = [&] { return static_cast<Cents>((x = x * 6364136223846793005ull + 1442695040888963407ull) >> 54) - 500; };
  for (std::uint64_t id = 0; id < 9; ++id) {
    std::vector<Cents> profits(28), trades(20 + id);
    for (Cents& p : profits) p = next();
    for (Cents& t : trades) t = next();
    rows.push_back(MakeRow(id, {profits}, {trades}, 9.0 - id));
  }
  const Json one = WinnerChecksJson(in, rows, 1);
  ASSERT_TRUE(one.is_object());
  ASSERT_FALSE(one["pbo"].contains("missing"));
  for (int threads : {2, 3, 16}) EXPECT_EQ(WinnerChecksJson(in, rows, threads).dump(), one.dump()) << threads;
  rows[5].PerFile[0].Profits.pop_back();  // kept no profits for every period: no checks, on any number of threads
  for (int threads : {1, 4}) EXPECT_TRUE(WinnerChecksJson(in, rows, threads).is_null()) << threads;
}

TEST(WinnerChecks, RankCorrelationIsSpearmans) {
  struct Case {
    std::vector<double> A, B;
    std::optional<double> Want;
  };
  const Case cases[] = {
      {{1, 2, 3, 4}, {10, 20, 30, 40}, 1.0},
      {{1, 2, 3, 4}, {4, 3, 2, 1}, -1.0},
      // Ranks 1 2 3 4 against 1 3 2 4: 1 - 6·2 / (4·15) = 0.8.
      {{1, 2, 3, 4}, {5, 7, 6, 9}, 0.8},
      // A tie averages its ranks: 1 2.5 2.5 4 against 1 2 3 4; no number ranks lowest.
      {{1, 2, 2, 4}, {std::nan(""), 2, 3, 4}, 4.5 / std::sqrt(4.5 * 5)},
      {{1, 2, 3}, {5, 5, 5}, std::nullopt},
      {{1}, {1}, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<double> got = RankCorrelation(c.A, c.B);
    ASSERT_EQ(got.has_value(), c.Want.has_value());
    if (got) {
      EXPECT_NEAR(*got, *c.Want, 1e-12);
    }
  }
}

}  // namespace
