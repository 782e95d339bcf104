// The run statistics, each against a value worked out by hand from a small
// trade list or equity curve, and the n/a rules.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "local_time.h"
#include "statistics.h"

namespace {

using fmlhost::Cents;
using fmlhost::EquityPoint;
using fmlhost::Statistics;
using fmlhost::Trade;

Trade T(int side, Cents profit) {
  Trade t;
  t.Side = side;
  t.Lots = 1;
  t.Profit = profit;
  return t;
}

// One equity point per day, `profit` cents over the capital, starting
// 2024-01-01; bars a day apart at midnight UTC.
struct Curve {
  std::vector<EquityPoint> equity;
  std::vector<fmlabi::BarRecord> bars;
  std::vector<int> dates;
  void Add(Cents profit, int lots = 0, std::int64_t day = -1) {
    if (day < 0) day = static_cast<std::int64_t>(equity.size());
    equity.push_back({profit, 0, 0, lots});
    const std::int64_t epoch = fmlhost::DaysFromCivil(2024, 1, 1) + day;
    bars.push_back(fmlabi::MakeBar(epoch * 86400, 1, 1, 1, 1));
    // The civil date of the epoch day, for the daily returns.
    const std::int64_t z = epoch + 719468, era = z / 146097, doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1), m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const int y = static_cast<int>(yoe + era * 400 + (m <= 2));
    dates.push_back(y * 10000 + m * 100 + d);
  }
  Statistics Run(Cents capital, const std::vector<Trade>& trades = {}) const {
    return fmlhost::Summarise(trades, equity, dates, capital);
  }
};

TEST(Statistics, TradeFigures) {
  // +100.00 long, -50.00 short, 0.00 long, +25.00 short.
  const std::vector<Trade> trades = {T(+1, 10000), T(-1, -5000), T(+1, 0), T(-1, 2500)};
  Curve c;
  c.Add(0);
  const Statistics s = c.Run(100000, trades);
  EXPECT_EQ(s.NetProfit, 7500);
  EXPECT_EQ(s.GrossProfit, 12500);
  EXPECT_EQ(s.GrossLoss, 5000);
  EXPECT_EQ(s.Trades, 4);
  EXPECT_EQ(s.Wins, 2);
  EXPECT_EQ(s.Losses, 1);
  EXPECT_EQ(s.BreakEven, 1) << "exactly 0 is neither won nor lost";
  EXPECT_DOUBLE_EQ(*s.WinRatePct, 50.0);
  EXPECT_DOUBLE_EQ(*s.ProfitFactor, 2.5);
  EXPECT_DOUBLE_EQ(*s.Expectancy, 18.75);
  EXPECT_DOUBLE_EQ(*s.AverageWin, 62.5);
  EXPECT_DOUBLE_EQ(*s.AverageLoss, -50.0);
  EXPECT_EQ(*s.BestTrade, 10000);
  EXPECT_EQ(*s.WorstTrade, -5000);
  EXPECT_EQ(s.Long.Trades, 2);
  EXPECT_EQ(s.Long.Wins, 1);
  EXPECT_EQ(s.Long.NetProfit, 10000);
  EXPECT_EQ(s.Short.Trades, 2);
  EXPECT_EQ(s.Short.Losses, 1);
  EXPECT_EQ(s.Short.NetProfit, -2500);
  EXPECT_DOUBLE_EQ(*s.ReturnPct, 7.5) << "75.00 on 1000.00";
  EXPECT_FALSE(s.Sqn) << "fewer than 30 trades";
}

TEST(Statistics, NotAvailableWithoutTheData) {
  Curve c;
  c.Add(0);
  const Statistics none = c.Run(100000);
  EXPECT_FALSE(none.WinRatePct);
  EXPECT_FALSE(none.Expectancy);
  EXPECT_FALSE(none.BestTrade);
  EXPECT_FALSE(none.ProfitFactor);
  const Statistics noLoss = c.Run(100000, {T(+1, 500), T(+1, 0)});
  EXPECT_FALSE(noLoss.ProfitFactor) << "no losing trade";
  EXPECT_FALSE(noLoss.AverageLoss);
  EXPECT_TRUE(noLoss.AverageWin);
  // 29 daily returns: no Sharpe, Sortino or CAGR.
  Curve days;
  for (int i = 0; i < 29; ++i) days.Add(i % 2 ? 1000 : -1000);
  const Statistics few = days.Run(100000);
  EXPECT_EQ(few.Days, 29);
  EXPECT_FALSE(few.Sharpe);
  EXPECT_FALSE(few.Sortino);
  EXPECT_FALSE(few.CagrPct);
}

// The longest drawdown counts trading days passed: with a night session, a
// peak on Friday night (Monday's trading day) regained on Monday afternoon is
// no day passed, though nearly three calendar days.
TEST(Statistics, LongestDrawdownInTradingDays) {
  const std::int64_t friday = fmlhost::DaysFromCivil(2024, 1, 5) * 86400;
  const struct {
    std::int64_t time;
    int date;
    Cents profit;
  } bars[] = {{friday + 14 * 3600, 20240105, 0},          {friday + 21 * 3600, 20240108, 5000},
              {friday + 3 * 86400 + 9 * 3600, 20240108, 1000}, {friday + 3 * 86400 + 14 * 3600, 20240108, 6000},
              {friday + 4 * 86400 + 9 * 3600, 20240109, 2000}, {friday + 5 * 86400 + 9 * 3600, 20240110, 3000},
              {friday + 6 * 86400 + 9 * 3600, 20240111, 7000}};
  std::vector<fmlhost::EquityPoint> equity;
  std::vector<int> dates;
  for (const auto& b : bars) {
    equity.push_back({b.profit, 0, 0, 0});
    dates.push_back(b.date);
  }
  // Below the peak of bar 1 for two bars, then below bar 3's for three,
  // from Monday to Thursday: three trading days passed.
  Statistics s = fmlhost::Summarise({}, equity, dates, 100000);
  EXPECT_EQ(s.LongestDrawdownBars, 3);
  EXPECT_EQ(s.LongestDrawdownDays, 3);
  // Only the first drawdown: regained on the trading day it began.
  equity.resize(4);
  dates.resize(4);
  s = fmlhost::Summarise({}, equity, dates, 100000);
  EXPECT_EQ(s.LongestDrawdownBars, 2);
  EXPECT_EQ(s.LongestDrawdownDays, 0);
}

TEST(Statistics, EquityCurveFigures) {
  // Capital 1000.00; equity 1000, 1200, 900, 1050, 600, 1300 on six days.
  Curve c;
  const Cents profits[] = {0, 20000, -10000, 5000, -40000, 30000};
  const int lots[] = {1, 1, 0, 1, 1, 0};
  for (int i = 0; i < 6; ++i) c.Add(profits[i], lots[i]);
  const Statistics s = c.Run(100000);
  EXPECT_EQ(s.MaxDrawdown, 60000) << "1200 down to 600";
  EXPECT_DOUBLE_EQ(*s.MaxDrawdownPct, 50.0);
  EXPECT_EQ(s.LongestDrawdownBars, 4) << "below the peak of day 1 until day 5";
  EXPECT_EQ(s.LongestDrawdownDays, 4);
  EXPECT_NEAR(s.ExposurePct, 400.0 / 6, 1e-12);
  EXPECT_FALSE(s.BelowZero);
  EXPECT_EQ(s.LowestEquity, 60000);
  // With 300.00 the same curve goes to -100.00 on day 4.
  const Statistics poor = c.Run(30000);
  EXPECT_TRUE(poor.BelowZero);
  EXPECT_EQ(poor.LowestEquity, -10000);
  EXPECT_EQ(poor.LowestBar, 4u);
}

TEST(Statistics, SharpeAndSortinoOfDailyReturnsAnnualisedByTheDataDays) {
  // 40 consecutive calendar days alternating 1250.00 and 1000.00 on a capital
  // of 1000.00: returns +25 %, -20 %, ... (20 of each). 40 trading days in 40
  // calendar days: 365.25 trading days a year.
  Curve c;
  for (int i = 0; i < 40; ++i) c.Add(i % 2 == 0 ? 25000 : 0);
  const Statistics s = c.Run(100000);
  EXPECT_EQ(s.Days, 40);
  EXPECT_DOUBLE_EQ(s.DaysPerYear, 365.25);
  // Mean 0.025; sample deviation 0.225 x sqrt(40/39); downside deviation
  // sqrt(20 x 0.04 / 40).
  const double mean = 0.025, sd = 0.225 * std::sqrt(40.0 / 39.0), down = std::sqrt(0.02);
  EXPECT_NEAR(*s.Sharpe, mean / sd * std::sqrt(365.25), 1e-9);
  EXPECT_NEAR(*s.Sortino, mean / down * std::sqrt(365.25), 1e-9);
  EXPECT_NEAR(*s.CagrPct, 0.0, 1e-9) << "back to the capital";
}

// Once the equity is 0 or below there are no more returns, but the run still
// spans its days: the day count and the days a year stay the bars'.
TEST(Statistics, DaysComeFromTheBarsAfterTheEquityWentBelowZero) {
  // 60 consecutive days on a capital of 100.00: the equity falls to -50.00 on
  // day 10 and stays there.
  Curve c;
  for (int i = 0; i < 60; ++i) c.Add(i < 10 ? -1000 * i : -15000);
  const Statistics s = c.Run(10000);
  EXPECT_TRUE(s.BelowZero);
  EXPECT_EQ(s.Days, 60);
  EXPECT_DOUBLE_EQ(s.DaysPerYear, 365.25) << "60 trading days in 60 calendar days";
  EXPECT_FALSE(s.Sharpe);
  EXPECT_FALSE(s.Sortino);
  // Without a capital there are no returns at all, and still 60 days.
  const Statistics none = c.Run(0);
  EXPECT_EQ(none.Days, 60);
  EXPECT_DOUBLE_EQ(none.DaysPerYear, 365.25);
}

TEST(Statistics, CagrOverTheCalendarSpan) {
  // 30 points from 2024-01-01 to 2027-12-31 (1461 days, four years of
  // 365.25), ending at 1.4641 x the capital: 10 % a year.
  Curve c;
  for (int i = 0; i < 29; ++i) c.Add(0, 0, i);
  c.Add(46410, 0, 1460);
  const Statistics s = c.Run(100000);
  EXPECT_NEAR(*s.CagrPct, 10.0, 1e-9);
  EXPECT_NEAR(*s.ReturnPct, 0.0, 1e-12) << "no trades, so no net profit";
}

TEST(Statistics, SqnOfTradeProfits) {
  // 30 trades alternating +100.00 and -50.00: mean 25, sample deviation
  // 75 x sqrt(30/29).
  std::vector<Trade> trades;
  for (int i = 0; i < 30; ++i) trades.push_back(T(+1, i % 2 ? -5000 : 10000));
  Curve c;
  c.Add(0);
  const Statistics s = c.Run(100000, trades);
  EXPECT_NEAR(*s.Sqn, std::sqrt(30.0) * 25.0 / (75.0 * std::sqrt(30.0 / 29.0)), 1e-9);
}

}  // namespace
