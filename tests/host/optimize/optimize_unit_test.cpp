// The sweep's pieces: parameter assignments, constraints, walk-forward windows,
// the seeded searches, the ranking and the stability hint.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "constraint.h"
#include "param_space.h"
#include "period_returns.h"
#include "reproduce_command.h"
#include "search.h"
#include "sweep.h"
#include "walk_forward.h"

namespace {

using namespace fmlhost::optimize;

const std::vector<std::string> kNames = {"Fast", "Slow", "Stop"};
const std::vector<double> kDefaults = {3, 10, 30};

TEST(ParamSpace, AssignmentsGiveAscendingValuesAndDefaultsElsewhere) {
  struct Case {
    std::vector<std::string> Assignments;
    std::vector<std::vector<double>> Values;
  };
  const Case cases[] = {
      {{}, {{3}, {10}, {30}}},
      {{"Fast=1:5:2"}, {{1, 3, 5}, {10}, {30}}},
      {{"Fast=1:6:2"}, {{1, 3, 5}, {10}, {30}}},                  // STOP not on the grid: the last step below it
      {{"Stop=0.1:0.5:0.1"}, {{3}, {10}, {0.1, 0.2, 0.3, 0.4, 0.5}}},  // as typed, not 0.30000000000000004
      {{"Slow=20,5,10,5"}, {{3}, {5, 10, 20}, {30}}},             // sorted, duplicates once
      {{"Slow=7"}, {{3}, {7}, {30}}},
      {{"Fast=5:1:-2"}, {{1, 3, 5}, {10}, {30}}},                 // a falling range
      {{" Fast = 1 : 2 : 1 "}, {{1, 2}, {10}, {30}}},
  };
  for (const Case& c : cases) {
    ParamSpace s;
    std::string error;
    ASSERT_TRUE(s.Build(kNames, kDefaults, c.Assignments, &error)) << error;
    for (std::size_t i = 0; i < kNames.size(); ++i) EXPECT_EQ(s.Axes()[i].Values, c.Values[i]) << c.Assignments.size();
  }
}

TEST(ParamSpace, BadAssignmentsAreRefusedWithTheReason) {
  struct Case {
    std::string Assignment, Says;
  };
  const Case cases[] = {
      {"Fats=1:5:1", "the plug-in's parameters are: Fast, Slow, Stop"},
      {"Fast=1:5:0", "the step is 0"},
      {"Fast=5:1:1", "the range is empty"},
      {"Fast=1:x:1", "expected NAME=START:STOP:STEP"},
      {"Fast=1,,2", "is not a number"},
      {"Fast=", "is not a number"},
      {"Fast=1:2", "expected NAME=START:STOP:STEP"},
      {"Fast=inf", "is not a number"},
  };
  for (const Case& c : cases) {
    ParamSpace s;
    std::string error;
    EXPECT_FALSE(s.Build(kNames, kDefaults, {c.Assignment}, &error)) << c.Assignment;
    EXPECT_NE(error.find(c.Says), std::string::npos) << c.Assignment << ": " << error;
  }
  ParamSpace s;
  std::string error;
  EXPECT_FALSE(s.Build(kNames, kDefaults, {"Fast=1", "Fast=2"}, &error));
  EXPECT_NE(error.find("given twice"), std::string::npos) << error;
}

TEST(ParamSpace, CombinationNumbersRunTheLastParameterFastest) {
  ParamSpace s;
  std::string error;
  ASSERT_TRUE(s.Build(kNames, kDefaults, {"Fast=1,2", "Stop=10,20,30"}, &error));
  EXPECT_EQ(s.Size(), 6u);
  EXPECT_EQ(s.Values(0), (std::vector<double>{1, 10, 10}));
  EXPECT_EQ(s.Values(1), (std::vector<double>{1, 10, 20}));
  EXPECT_EQ(s.Values(3), (std::vector<double>{2, 10, 10}));
  for (std::uint64_t id = 0; id < s.Size(); ++id) EXPECT_EQ(s.Id(s.Positions(id)), id);
}

TEST(Constraint, ConditionsHoldAsWritten) {
  struct Case {
    std::string Text;
    std::vector<double> Values;
    bool Holds;
  };
  const Case cases[] = {
      {"Fast < Slow", {3, 10, 0}, true},
      {"Fast < Slow", {10, 10, 0}, false},
      {"Fast <= Slow", {10, 10, 0}, true},
      {"Fast>=Slow", {10, 10, 0}, true},
      {"Fast > Slow", {10, 10, 0}, false},
      {"Fast == 3", {3, 10, 0}, true},
      {"Fast != 3", {3, 10, 0}, false},
      {"Slow >= 2 * Fast + 1", {3, 7, 0}, true},
      {"Slow >= 2 * Fast + 1", {3, 6, 0}, false},
      {"Slow - Fast > 4 && Stop < 50", {3, 10, 40}, true},
      {"Slow - Fast > 4 && Stop < 50", {3, 10, 60}, false},
      {"Stop < 20 || Stop > 50", {0, 0, 60}, true},
      {"Stop < 20 || Stop > 50", {0, 0, 30}, false},
      {"Stop < 1 || Fast < 1 && Slow < 1", {5, 5, 0}, true},  // && binds tighter than ||
      {"!(Fast < Slow)", {3, 10, 0}, false},
      {"(Fast + Slow) / 2 < 6.5", {3, 10, 0}, false},
      {"-Fast < -2.5e0", {3, 10, 0}, true},
      // Deep but within the bound: 150 levels of parentheses and 150 of '!'.
      {std::string(150, '(') + "Fast < Slow" + std::string(150, ')'), {3, 10, 0}, true},
      {std::string(150, '!') + "(Fast < Slow)", {3, 10, 0}, true},
  };
  const std::vector<std::string> names = {"Fast", "Slow", "Stop", "a"};
  for (const Case& c : cases) {
    Constraint k;
    std::string error;
    ASSERT_TRUE(k.Parse(c.Text, names, &error)) << c.Text << ": " << error;
    std::vector<double> v = c.Values;
    v.push_back(5);  // a
    EXPECT_EQ(k.Holds(v), c.Holds) << c.Text;
  }
}

TEST(Constraint, BadExpressionsAreRefused) {
  struct Case {
    std::string Text, Says;
  };
  const Case cases[] = {
      {"Fats < Slow", "unknown parameter 'Fats' (the plug-in's parameters are: Fast, Slow)"},
      {"Fast + 1", "not a condition"},
      {"Fast < ", "ends early"},
      {"Fast < Slow)", "unexpected ')'"},
      {"(Fast < Slow", "')' expected"},
      {"Fast = Slow", "unexpected '='"},
      {"Fast & Slow", "unexpected '&'"},
      {"", "ends early"},
      // Deep enough to overflow a thread's stack in the parser or in Eval.
      {std::string(20000, '(') + "Fast < Slow" + std::string(20000, ')'), "expression nested too deeply"},
      {std::string(20000, '!') + "(Fast < Slow)", "expression nested too deeply"},
      {"Fast < " + std::string(20000, '-') + "Slow", "expression nested too deeply"},
      {[] {
         std::string sum = "Fast";
         for (int i = 0; i < 20000; ++i) sum += "+1";
         return sum + " < Slow";
       }(),
       "expression nested too deeply"},
  };
  for (const Case& c : cases) {
    Constraint k;
    std::string error;
    EXPECT_FALSE(k.Parse(c.Text, {"Fast", "Slow"}, &error)) << c.Text.substr(0, 80);
    EXPECT_NE(error.find(c.Says), std::string::npos) << c.Text.substr(0, 80) << ": " << error.substr(0, 300);
    EXPECT_LT(error.size(), 300u) << "the message quotes the whole expression";
  }
}

// One bar a calendar day from 1 January 2024, each its own trading day.
std::vector<int> DailyDates(int days) {
  std::vector<int> dates;
  int y = 2024, m = 1, d = 1;
  const int length[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int i = 0; i < days; ++i) {
    dates.push_back(y * 10000 + m * 100 + d);
    if (++d > length[m - 1]) d = 1, m = m % 12 + 1, y += m == 1;
  }
  return dates;
}

TEST(WalkForward, WindowsInBarsAndInCalendarLengths) {
  WalkForwardPlan plan;
  std::string error;
  ASSERT_TRUE(ParseWalkForward("100:50", &plan, &error)) << error;
  auto w = MakeWindows(plan, DailyDates(320));
  ASSERT_EQ(w.size(), 5u);  // the last out-of-sample part cut at the end
  EXPECT_EQ(w[0].IsFrom, 0u);
  EXPECT_EQ(w[0].IsTo, 100u);
  EXPECT_EQ(w[0].OosTo, 150u);
  EXPECT_EQ(w[4].IsFrom, 200u);
  EXPECT_EQ(w[4].OosTo, 320u);

  ASSERT_TRUE(ParseWalkForward("100:50:25", &plan, &error));
  EXPECT_EQ(MakeWindows(plan, DailyDates(320))[1].IsFrom, 25u);

  // Months from 1 January: February has 29 days in 2024.
  ASSERT_TRUE(ParseWalkForward("2m:1m", &plan, &error));
  w = MakeWindows(plan, DailyDates(366));
  ASSERT_GE(w.size(), 2u);
  EXPECT_EQ(w[0].IsTo, 31u + 29u);
  EXPECT_EQ(w[0].OosTo, 31u + 29u + 31u);
  EXPECT_EQ(w[1].IsFrom, 31u);
  ASSERT_TRUE(ParseWalkForward("1y:2w", &plan, &error));
  EXPECT_TRUE(MakeWindows(plan, DailyDates(366)).empty());  // no bar after one year of 2024

  for (const char* bad : {"100", "1x:5", "0:5", "a:b", "1:2:3:4", ":5"}) {
    EXPECT_FALSE(ParseWalkForward(bad, &plan, &error)) << bad;
    EXPECT_NE(error.find("expected IS:OOS[:STEP]"), std::string::npos) << error;
  }
}

// Two bars a trading day, weekdays only, from Tuesday 2 January 2024, with
// Monday 15 January a holiday: the trading days' first bars are the window
// boundaries, and days count trading days, not calendar days.
TEST(WalkForward, DaysAreTradingDaysAndWindowsStartAtATradingDaysFirstBar) {
  std::vector<int> days;
  for (int d = 2; d <= 31; ++d) {
    const int weekday = (d + 0) % 7;  // 2 January 2024 is a Tuesday: 0 Sunday .. 6 Saturday
    if (weekday == 0 || weekday == 6 || d == 15) continue;
    days.push_back(20240100 + d);
  }
  std::vector<int> dates;  // each day's night bar first (it belongs to that trading day), then its day bar
  for (int d : days) dates.insert(dates.end(), {d, d});
  auto firstBar = [&](int ymd) {
    return static_cast<std::size_t>(std::find(dates.begin(), dates.end(), ymd) - dates.begin());
  };
  struct Case {
    const char* Plan;
    std::vector<std::vector<int>> Windows;  // IS from, IS to (= OOS from), OOS to: trading days, 0 for the end
  };
  const Case cases[] = {
      // 5 trading days then 2: the holiday is skipped, not counted.
      {"5d:2d", {{20240102, 20240109, 20240111}, {20240104, 20240111, 20240116}, {20240108, 20240116, 20240118},
                 {20240110, 20240118, 20240122}, {20240112, 20240122, 20240124}, {20240117, 20240124, 20240126},
                 {20240119, 20240126, 20240130}, {20240123, 20240130, 0}}},
      // A week from Tuesday 2 January is Tuesday 9 January; from Tuesday 9
      // January a week is Tuesday 16 January (the Monday holiday moves nothing).
      {"1w:1w", {{20240102, 20240109, 20240116}, {20240109, 20240116, 20240123}, {20240116, 20240123, 20240130},
                 {20240123, 20240130, 0}}},
      // Calendar lengths aim at dates: 2 January + 2 weeks is Tuesday 16
      // January, and 2 January + 1 week + 2 weeks is the 23rd, as the step
      // then the in-sample part; no out-of-sample part overlaps the next.
      {"2w:1w", {{20240102, 20240116, 20240123}, {20240109, 20240123, 20240130}, {20240116, 20240130, 0}}},
      // In bars, boundaries may fall inside a trading day.
      {"9:3:3", {}},
  };
  for (const Case& c : cases) {
    WalkForwardPlan plan;
    std::string error;
    ASSERT_TRUE(ParseWalkForward(c.Plan, &plan, &error)) << error;
    const std::vector<Window> w = MakeWindows(plan, dates);
    EXPECT_FALSE(OutOfSampleOverlaps(w)) << c.Plan;
    if (c.Windows.empty()) {
      ASSERT_GE(w.size(), 2u) << c.Plan;
      EXPECT_EQ(w[0].IsTo, 9u);
      EXPECT_EQ(w[1].IsFrom, 3u);
      EXPECT_EQ(w[1].OosTo, 15u);
      continue;
    }
    ASSERT_EQ(w.size(), c.Windows.size()) << c.Plan;
    for (std::size_t k = 0; k < w.size(); ++k) {
      const std::vector<int>& e = c.Windows[k];
      EXPECT_EQ(w[k].IsFrom, firstBar(e[0])) << c.Plan << " window " << k;
      EXPECT_EQ(w[k].IsTo, firstBar(e[1])) << c.Plan << " window " << k;
      EXPECT_EQ(w[k].OosFrom, w[k].IsTo);
      EXPECT_EQ(w[k].OosTo, e[2] == 0 ? dates.size() : firstBar(e[2])) << c.Plan << " window " << k;
    }
  }
}

TEST(Search, RandomSamplesAreDistinctAllowedAndSeeded) {
  ParamSpace s;
  std::string error;
  ASSERT_TRUE(s.Build(kNames, kDefaults, {"Fast=1:20:1", "Slow=1:20:1"}, &error));
  Constraint c;
  ASSERT_TRUE(c.Parse("Fast < Slow", s.Names(), &error));
  const std::vector<Constraint> cs = {c};
  const auto a = RandomCandidates(s, cs, 50, 7);
  EXPECT_EQ(a, RandomCandidates(s, cs, 50, 7));
  EXPECT_NE(a, RandomCandidates(s, cs, 50, 8));
  ASSERT_EQ(a.size(), 50u);
  EXPECT_EQ(std::set<std::uint64_t>(a.begin(), a.end()).size(), 50u);
  EXPECT_TRUE(std::is_sorted(a.begin(), a.end()));
  for (std::uint64_t id : a) EXPECT_TRUE(Allowed(s, cs, id));
  EXPECT_EQ(RandomCandidates(s, cs, 1000, 7).size(), 190u);  // all 190 allowed ones
}

// A genetic search on a smooth objective with one peak finds it, and the
// same seed breeds the same generations.
TEST(Search, GeneticFindsAPeakAndRepeatsItself) {
  ParamSpace s;
  std::string error;
  ASSERT_TRUE(s.Build(kNames, kDefaults, {"Fast=0:40:1", "Slow=0:40:1", "Stop=0:40:1"}, &error));
  const std::vector<Constraint> none;
  auto score = [&](std::uint64_t id) {
    const auto v = s.Values(id);
    return -(std::fabs(v[0] - 13) + std::fabs(v[1] - 29) + std::fabs(v[2] - 7));
  };
  auto run = [&](std::uint64_t seed) {
    GeneticOptions g;
    g.Population = 30;
    g.Generations = 40;
    g.Islands = 2;
    GeneticSearch ga(s, none, g, seed, {0, 1});
    std::vector<std::uint64_t> seen;
    while (!ga.Done()) {
      const auto ids = ga.Current();
      seen.insert(seen.end(), ids.begin(), ids.end());
      ga.Advance([&](std::uint64_t a, std::uint64_t b) { return score(a) > score(b); });
    }
    return seen;
  };
  const auto first = run(5);
  EXPECT_EQ(first, run(5));
  const std::uint64_t best = *std::max_element(first.begin(), first.end(),
                                               [&](std::uint64_t a, std::uint64_t b) { return score(a) < score(b); });
  EXPECT_GE(score(best), -2) << "best found: " << s.Values(best)[0] << "," << s.Values(best)[1] << ","
                             << s.Values(best)[2];
  EXPECT_LT(std::set<std::uint64_t>(first.begin(), first.end()).size(), s.Size() / 20);  // far from the grid
}

// Islands are independent: island 1 alone asks for what it asks for beside island 0.
TEST(Search, AnIslandBreedsTheSameAloneAsWithOthers) {
  ParamSpace s;
  std::string error;
  ASSERT_TRUE(s.Build(kNames, kDefaults, {"Fast=0:30:1", "Slow=0:30:1"}, &error));
  const std::vector<Constraint> none;
  auto better = [&](std::uint64_t a, std::uint64_t b) { return (a * 2654435761u) % 1000 > (b * 2654435761u) % 1000; };
  GeneticOptions g;
  g.Islands = 2;
  GeneticSearch both(s, none, g, 3, {0, 1}), alone(s, none, g, 3, {1}), zero(s, none, g, 3, {0});
  while (!both.Done()) {
    auto u = alone.Current();
    const auto z = zero.Current();
    u.insert(u.end(), z.begin(), z.end());
    std::sort(u.begin(), u.end());
    u.erase(std::unique(u.begin(), u.end()), u.end());
    ASSERT_EQ(both.Current(), u) << "generation " << both.Generation();
    both.Advance(better);
    alone.Advance(better);
    zero.Advance(better);
  }
}

Row OkRow(std::uint64_t id, fmlhost::Cents net, int trades) {
  Row r;
  r.Id = id;
  r.Outcome = Status::Ok;
  RunFigures s;
  s.NetProfit = net;
  s.Trades = trades;
  r.PerFile = {s};
  return r;
}

TEST(Ranking, ObjectiveThenTooFewTradesThenFailuresTiesByNumber) {
  SweepInputs in;
  in.MinTrades = 5;
  std::vector<Row> rows = {OkRow(4, 10, 9), OkRow(1, 50, 2), OkRow(3, 10, 9), OkRow(2, 20, 6)};
  Row crashed;
  crashed.Id = 0;
  crashed.Outcome = Status::Crashed;
  rows.push_back(crashed);
  for (Row& r : rows) Complete(in, &r);
  SortRows(&rows, in.MinTrades);
  std::vector<std::uint64_t> order;
  for (const Row& r : rows) order.push_back(r.Id);
  EXPECT_EQ(order, (std::vector<std::uint64_t>{2, 3, 4, 1, 0}));
}

TEST(Stability, TheDropIsMeasuredOverTheWinnersGridNeighbours) {
  SweepInputs in;
  std::string error;
  ASSERT_TRUE(in.Space.Build({"A", "B"}, {0, 0}, {"A=0:2:1", "B=0:2:1"}, &error));
  // Net profit by (A, B): the peak 100.00 at (1, 1); its four neighbours 80, 60, 40, 20.
  const fmlhost::Cents grid[3][3] = {{0, 8000, 0}, {6000, 10000, 4000}, {0, 2000, 0}};
  std::vector<Row> rows;
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) rows.push_back(OkRow(in.Space.Id({a, b}), grid[a][b], 10));
  for (Row& r : rows) Complete(in, &r);
  SortRows(&rows, 0);
  const std::optional<StabilityLine> st = WinnerStability(in, rows);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->Neighbours, 4);
  EXPECT_EQ(st->NeighbourMean, 50);
  ASSERT_TRUE(st->DropPct);
  EXPECT_DOUBLE_EQ(*st->DropPct, 50);
  EXPECT_NE(st->Text.find("50.0 %"), std::string::npos) << st->Text;
  EXPECT_TRUE(WinnerRangeEdges(in, rows).empty());  // (1, 1) is inside both ranges
}

// A winner in a corner: both parameters at an end of their range, two
// neighbours of which one failed (left out) and one lost money (no fall in %).
TEST(Stability, ACornerWinnerIsFlaggedAndALosingNeighbourMakesTheFallNa) {
  SweepInputs in;
  std::string error;
  ASSERT_TRUE(in.Space.Build({"A", "B"}, {0, 0}, {"A=0:2:1", "B=5:7:1"}, &error));
  const fmlhost::Cents grid[3][3] = {{0, 0, 0}, {0, 0, -500}, {0, 0, 10000}};
  std::vector<Row> rows;
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) rows.push_back(OkRow(in.Space.Id({a, b}), grid[a][b], 10));
  for (Row& r : rows)
    if (r.Id == in.Space.Id({2, 1})) r.Outcome = Status::Crashed;
  for (Row& r : rows) Complete(in, &r);
  SortRows(&rows, 0);
  ASSERT_EQ(rows[0].Id, in.Space.Id({2, 2}));
  const std::optional<StabilityLine> st = WinnerStability(in, rows);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->Neighbours, 1);
  EXPECT_EQ(st->NeighbourMean, -5);
  EXPECT_FALSE(st->DropPct);
  EXPECT_NE(st->Text.find("n/a"), std::string::npos) << st->Text;
  const std::vector<RangeEdge> edges = WinnerRangeEdges(in, rows);
  ASSERT_EQ(edges.size(), 2u);
  EXPECT_EQ(edges[0].Text, "A=2 is the top of its range: widen it");
  EXPECT_EQ(edges[1].Text, "B=7 is the top of its range: widen it");
}

}  // namespace

namespace period_cases {

using namespace fmlhost::optimize;

TEST(PeriodReturns, DaysWeeksAndMonthsByTheCalendar) {
  struct Case {
    int Date;
    ReturnPeriod How;
    int Period;
    const char* Label;
  };
  const Case cases[] = {
      {20240301, ReturnPeriod::Day, 20240301, "2024-03-01"},
      {20240301, ReturnPeriod::Week, 20240226, "2024-02-26"},  // a Friday: its Monday
      {20240304, ReturnPeriod::Week, 20240304, "2024-03-04"},  // a Monday
      {20240303, ReturnPeriod::Week, 20240226, "2024-02-26"},  // a Sunday ends the week
      {20250101, ReturnPeriod::Week, 20241230, "2024-12-30"},  // across the year
      {20240229, ReturnPeriod::Month, 20240201, "2024-02"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PeriodOf(c.Date, c.How), c.Period) << c.Date;
    EXPECT_EQ(PeriodLabel(c.Period, c.How), c.Label) << c.Date;
  }
}

TEST(PeriodReturns, DailyProfitsFoldIntoPeriodsAndFilesShareOneCalendar) {
  const std::vector<int> dates = {20240301, 20240301, 20240304, 20240311, 20240311};
  const std::vector<fmlhost::Cents> equity = {5, 20, -10, 40, 35};
  const std::vector<fmlhost::Cents> daily = DailyProfits(dates, equity);
  EXPECT_EQ(daily, (std::vector<fmlhost::Cents>{20, -30, 45}));
  const PeriodMap weeks = MapPeriods(TradingDays(dates), ReturnPeriod::Week);
  EXPECT_EQ(weeks.Periods, (std::vector<int>{20240226, 20240304, 20240311}));
  const PeriodMap months = MapPeriods(TradingDays(dates), ReturnPeriod::Month);
  EXPECT_EQ(FoldProfits(months, daily), (std::vector<fmlhost::Cents>{35}));
  const CombinedPeriods c = CombinePeriods({{20240301, 20240304}, {20240302, 20240304}});
  EXPECT_EQ(c.Periods, (std::vector<int>{20240301, 20240302, 20240304}));
  EXPECT_EQ(c.Index, (std::vector<std::vector<std::uint32_t>>{{0, 2}, {1, 2}}));
}

}  // namespace period_cases

namespace reproduce_cases {

// The reproducing command's words as each shell reads them back: quoted
// where the shell would otherwise split, expand or reinterpret them.
TEST(ReproduceCommand, EachShellGetsTheWordsBack) {
  struct Case {
    std::vector<std::string> words;
    std::string posix, powershell;
  } cases[] = {
      {{"/opt/fml/fmlhost", "run", "--param", "FastLength=7", "--tick", "0.2"},
       "/opt/fml/fmlhost run --param FastLength=7 --tick 0.2",
       "& '/opt/fml/fmlhost' run --param FastLength=7 --tick 0.2"},
      {{"C:\\回测 工具\\fmlhost.exe", "run", "C:\\回测 工具\\dualma.dll"},
       "'C:\\回测 工具\\fmlhost.exe' run 'C:\\回测 工具\\dualma.dll'",
       "& 'C:\\回测 工具\\fmlhost.exe' run 'C:\\回测 工具\\dualma.dll'"},
      // A comma makes an array in PowerShell; a quote is doubled there and
      // closed and escaped in a POSIX shell.
      {{"x", "--sessions", "09:00-11:30,13:30-15:00", "it's", "$HOME", "-5", "a;b", "(x)", "@x"},
       "x --sessions 09:00-11:30,13:30-15:00 'it'\\''s' '$HOME' -5 'a;b' '(x)' @x",
       "& 'x' --sessions '09:00-11:30,13:30-15:00' 'it''s' '$HOME' '-5' 'a;b' '(x)' '@x'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fmlhost::optimize::PosixCommandLine(c.words), c.posix);
    EXPECT_EQ(fmlhost::optimize::PowerShellCommandLine(c.words), c.powershell);
  }
}

}  // namespace reproduce_cases
