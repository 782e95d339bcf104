// A night-session file through the run's first stage and daily.csv: which
// trading day each bar gets, --from/--to as trading days, the rule for bars
// outside the sessions, and the daily figures worked out by hand.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "daily_csv.h"
#include "run_inputs.h"

namespace fmlhost {
namespace {

constexpr const char* kSessions = "21:00-23:00,09:00-10:15,10:30-11:30,13:30-15:00";

// Stamped at the bar's start, Beijing time. Tuesday 31 October's trading day
// opens on Monday's evening; Friday 3 November's night belongs to Monday.
constexpr const char* kNight =
    "date,time,open,high,low,close,volume\n"
    "2023-10-30,14:59,100,101,99,100,1\n"  // 0: 10-30
    "2023-10-30,21:00,100,102,99,101,1\n"  // 1: 10-31, night
    "2023-10-30,22:59,101,103,100,102,1\n"  // 2: 10-31, night
    "2023-10-31,09:00,102,104,101,103,1\n"  // 3: 10-31
    "2023-10-31,14:59,103,105,102,104,1\n"  // 4: 10-31, its last bar
    "2023-10-31,16:00,104,105,103,104,1\n"  // 5: outside: the next in-session bar's day, 11-01
    "2023-10-31,21:00,104,106,103,105,1\n"  // 6: 11-01, night
    "2023-11-01,09:00,105,107,104,106,1\n"  // 7: 11-01
    "2023-11-03,21:00,106,108,105,107,1\n"  // 8: Friday night: Monday 11-06
    "2023-11-06,09:00,107,109,106,108,1\n";  // 9: 11-06

std::string NightFile() {
  const std::string path = std::string(SCRATCH_DIR) + "/night.csv";
  std::filesystem::create_directories(SCRATCH_DIR);
  std::ofstream(path, std::ios::binary) << kNight;
  return path;
}

RunOptions NightRun(const char* from = "", const char* to = "", OutsideSessions rule = OutsideSessions::Keep) {
  RunOptions o;
  o.BarsPath = NightFile();
  o.TimeZone = "CST-8";
  o.Sessions = kSessions;
  o.Outside = rule;
  o.Read.From = from;
  o.Read.To = to;
  return o;
}

struct Load {
  bool Ok;
  RunInputs In;
  std::string Error;
};
Load LoadNight(const RunOptions& o) {
  LocalClock clock;
  Load l{};
  RunError e;
  l.Ok = LoadRunInputs(o, clock, &l.In, &e);
  l.Error = e.Message;
  return l;
}

std::vector<std::string> Times(const RunInputs& in) {
  LocalClock clock;
  std::vector<std::string> t;
  for (const auto& b : in.Bars.Bars) t.push_back(clock.Format(b.BarTime).substr(5, 11));
  return t;
}

TEST(TradingDays, NightBarsBelongToTheNextTradingDay) {
  const Load l = LoadNight(NightRun());
  ASSERT_TRUE(l.Ok) << l.Error;
  EXPECT_EQ(l.In.Dates, (std::vector<int>{20231030, 20231031, 20231031, 20231031, 20231031, 20231101, 20231101,
                                          20231101, 20231106, 20231106}));
  EXPECT_EQ(l.In.OutsideSessions, 1);
  EXPECT_EQ(l.In.NightBars, 0);  // counted only without sessions

  RunOptions plain = NightRun();
  plain.Sessions.clear();
  const Load p = LoadNight(plain);
  ASSERT_TRUE(p.Ok) << p.Error;
  EXPECT_EQ(p.In.Dates, (std::vector<int>{20231030, 20231030, 20231030, 20231031, 20231031, 20231031, 20231031,
                                          20231101, 20231103, 20231106}));
  EXPECT_EQ(p.In.NightBars, 4);  // the four at 21:00 and 22:59; 16:00 is before 18:00
}

TEST(TradingDays, FromAndToDatesAreTradingDays) {
  struct Case {
    const char *from, *to;
    OutsideSessions rule;
    std::vector<std::string> times;
    long long outsideRange;
  } cases[] = {
      {"", "2023-10-31", OutsideSessions::Keep, {"10-30 14:59", "10-30 21:00", "10-30 22:59", "10-31 09:00", "10-31 14:59"}, 5},
      {"2023-11-01", "2023-11-01", OutsideSessions::Keep, {"10-31 16:00", "10-31 21:00", "11-01 09:00"}, 7},
      {"2023-11-01", "2023-11-01", OutsideSessions::Drop, {"10-31 21:00", "11-01 09:00"}, 7},
      {"2023-11-04", "", OutsideSessions::Keep, {"11-03 21:00", "11-06 09:00"}, 8},
      // A date and time stays an instant.
      {"2023-10-31 09:00", "2023-10-31 21:00", OutsideSessions::Keep,
       {"10-31 09:00", "10-31 14:59", "10-31 16:00", "10-31 21:00"}, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " .. " + c.to);
    const Load l = LoadNight(NightRun(c.from, c.to, c.rule));
    ASSERT_TRUE(l.Ok) << l.Error;
    EXPECT_EQ(Times(l.In), c.times);
    EXPECT_EQ(l.In.Bars.Counts.OutsideRange, c.outsideRange);
    EXPECT_EQ(l.In.Dates.size(), l.In.Bars.Bars.size());
  }
}

TEST(TradingDays, BadSessionsAndRefusedBarsStopTheRun) {
  struct Case {
    const char* sessions;
    OutsideSessions rule;
    const char* expected;
  } cases[] = {
      {"21:00-23:00,9:00", OutsideSessions::Keep, "--sessions 21:00-23:00,9:00: "},
      {"25:00-26:00", OutsideSessions::Keep, "--sessions 25:00-26:00: "},
      {kSessions, OutsideSessions::Refuse, "the bar at 2023-10-31 16:00:00 is outside every session"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sessions);
    RunOptions o = NightRun("", "", c.rule);
    o.Sessions = c.sessions;
    const Load l = LoadNight(o);
    EXPECT_FALSE(l.Ok);
    EXPECT_NE(l.Error.find(c.expected), std::string::npos) << l.Error;
  }
}

// Two trades over the file's four trading days, by hand (capital 1000.00):
//  long 2 lots, entered bar 1 (night of 10-31), closed bar 3 (10-31): +30.00
//   after 4.00 commission; short 1 lot, entered bar 4 (10-31), closed bar 7
//   (11-01): -12.50 after 2.00.
//  10-30: bar 0; nothing traded: 0.00 closed, 0.00 open, equity 1000.00.
//  10-31: bars 1 to 4; closed +30.00; the short open at 14:59 shows -1.00;
//   equity 1029.00; commission 4.00; lots 2 + 2 + 1 = 5.
//  11-01: bars 5 to 7; closed -12.50; open 0; equity 1017.50; 2.00; 1 lot.
//  11-06: bars 8 and 9; nothing: 0.00, 0.00, 1017.50, 0.00, 0.
// Without settlements the last close stands in: the settlement equity is the
// equity, the settlement profit its change (29.00 on 10-31, -11.50 on 11-01).
// With them, the short's lot marked at 10-31's settlement 2.00 worse than at
// the close (margin 50.00 in use then): settlement equity 1027.00, so
// +27.00 on 10-31 and 1017.50 - 1027.00 = -9.50 on 11-01, when it closed.
TEST(TradingDays, DailyCsvByHand) {
  const Load l = LoadNight(NightRun());
  ASSERT_TRUE(l.Ok) << l.Error;
  std::vector<EquityPoint> eq = {
      {0, 0, 0, 0},        {0, 500, 2, 2},   {0, 1000, 2, 2}, {3000, 0, 0, 0}, {3000, -100, -1, 1},
      {3000, -300, -1, 1}, {3000, -500, -1, 1}, {1750, 0, 0, 0}, {1750, 0, 0, 0}, {1750, 0, 0, 0},
  };
  std::vector<Trade> trades(2);
  trades[0].Side = 1, trades[0].Lots = 2, trades[0].EntryBar = 1, trades[0].ExitBar = 3;
  trades[0].Commission = 400, trades[0].Profit = 3000;
  trades[1].Side = -1, trades[1].Lots = 1, trades[1].EntryBar = 4, trades[1].ExitBar = 7;
  trades[1].Commission = 200, trades[1].Profit = -1250;
  LocalClock clock;
  const std::string header =
      "trading_day,first_bar_time,last_bar_time,closed_profit,open_profit,equity,commission,lots_traded,margin,"
      "settlement_profit,settlement_equity\n";
  EXPECT_EQ(DailyCsv(l.In.Bars.Bars, 0, eq, trades, l.In.Dates, 100000, clock),
            header +
                "2023-10-30,2023-10-30T14:59:00+08:00,2023-10-30T14:59:00+08:00,0.00,0.00,1000.00,0.00,0,0.00,0.00,1000.00\n"
                "2023-10-31,2023-10-30T21:00:00+08:00,2023-10-31T14:59:00+08:00,30.00,-1.00,1029.00,4.00,5,0.00,29.00,1029.00\n"
                "2023-11-01,2023-10-31T16:00:00+08:00,2023-11-01T09:00:00+08:00,-12.50,0.00,1017.50,2.00,1,0.00,-11.50,1017.50\n"
                "2023-11-06,2023-11-03T21:00:00+08:00,2023-11-06T09:00:00+08:00,0.00,0.00,1017.50,0.00,0,0.00,0.00,1017.50\n");
  eq[4].Margin = 5000;
  const std::vector<SettlementPoint> settled = {{0, 0}, {4, -200}, {7, 0}, {9, 0}};
  EXPECT_EQ(DailyCsv(l.In.Bars.Bars, 0, eq, trades, l.In.Dates, 100000, clock, settled),
            header +
                "2023-10-30,2023-10-30T14:59:00+08:00,2023-10-30T14:59:00+08:00,0.00,0.00,1000.00,0.00,0,0.00,0.00,1000.00\n"
                "2023-10-31,2023-10-30T21:00:00+08:00,2023-10-31T14:59:00+08:00,30.00,-1.00,1029.00,4.00,5,50.00,27.00,1027.00\n"
                "2023-11-01,2023-10-31T16:00:00+08:00,2023-11-01T09:00:00+08:00,-12.50,0.00,1017.50,2.00,1,0.00,-9.50,1017.50\n"
                "2023-11-06,2023-11-03T21:00:00+08:00,2023-11-06T09:00:00+08:00,0.00,0.00,1017.50,0.00,0,0.00,0.00,1017.50\n");
}

}  // namespace
}  // namespace fmlhost
