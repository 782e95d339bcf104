// `fmlhost bars` as a user runs it: bars made from ticks and read back by
// `fmlhost run`, the summary, and bad input ending in its exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "run_process.h"

namespace {

namespace fs = std::filesystem;
using runtest::ReadText;
using runtest::RunProgram;
using runtest::WriteText;

// Gives a test its own folder under SCRATCH_DIR, named after the test, with ticks.csv already in
// it. Tests that need other input write it beside that file, and Run puts the program's path in
// front of the arguments, so a test lists just the command and its options.
class BarsCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is removed before it is created, so output left by an earlier run of the same
    // test cannot satisfy a check that a file exists or break a check that it does not.
    dir = std::string(SCRATCH_DIR) + "/bars_cli/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Forty minutes of two ticks each, a lunch break among them, one tick in
    // the break and one in the auction minute; cumulative volumes.
    std::string t = "datetime,last,volume,oi,bid,ask\n2024-03-05 11:09:30.250,100,1,7,99,101\n";
    // Starts at 1 because the first tick, written with the header above, carries volume 1. add
    // raises it by 2 per tick and prints the new total, so the second tick reads 3.
    int cum = 1;
    auto add = [&](int h, int m, int s, int price) {
      char row[96];
      std::snprintf(row, sizeof row, "2024-03-05 %02d:%02d:%02d.500,%d,%d,7,0,0\n", h, m, s, price, cum += 2);
      t += row;
    };
    // Minutes 10 to 29 give 40 ticks before the break and 30 to 49 give 40 after it; with the
    // opening tick, the one at 12:00 and the one at 13:29:40 that makes the 83 the summary must
    // count. The calls have to stay in time order, since a tick that steps back is refused.
    for (int m = 10; m < 30; ++m) add(11, m, 0, 100 + m % 3), add(11, m, 30, 101);
    add(12, 0, 0, 90);
    add(13, 29, 40, 98);
    for (int m = 30; m < 50; ++m) add(13, m, 0, 100 + m % 5), add(13, m, 30, 99);
    WriteText(dir + "/ticks.csv", t);
  }
  runtest::ProcessResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), FMLHOST_EXE);
    return RunProgram(args, dir);
  }
  std::string dir;
};

TEST_F(BarsCli, BarsFromTicksAreReadBackByRun) {
  auto r = Run({"bars", "--ticks", dir + "/ticks.csv", "--period", "1m", "--out", dir + "/1m.csv", "--sessions",
                "09:00-10:15,10:30-11:30,13:30-15:00"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  // The 41 bars are the one ending 11:10, twenty from the morning minutes and twenty from the
  // afternoon ones. The 12:00 tick falls between two sessions and is dropped, while the 13:29:40
  // tick lies in the minute before 13:30 and counts as the call auction without making a bar of
  // its own. The runs of spaces are part of the match.
  for (const char* s : {"ticks read       83", "bars written     41", "volumes          cumulative (detected)",
                        "outside sessions 1 dropped", "call auction     1"})
    EXPECT_NE(r.Out.find(s), std::string::npos) << s << "\n" << r.Out;
  // The nested find calls reach the third newline, so the comparison takes the header and the
  // first two bars. The second bar's volume is 4 because the running total goes from 1 to 5 over
  // its two ticks; its prices are 101 because 100 + 10 % 3 is 101.
  const std::string bars = ReadText(dir + "/1m.csv");
  // 11:09:30 opens 11:10 (its volume its own); 11:10:00 and 11:10:30 make 11:11.
  EXPECT_EQ(bars.substr(0, bars.find('\n', bars.find('\n', bars.find('\n') + 1) + 1) + 1),
            "datetime,open,high,low,close,volume,openinterest\n2024-03-05 11:10:00,100,100,100,100,1,7\n"
            "2024-03-05 11:11:00,101,101,101,101,4,7\n");
  auto run = Run({"run", PLUGIN_PATH, "--bars", dir + "/1m.csv", "--tz", "CST-8", "--quiet", "--out", dir + "/out"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_TRUE(fs::exists(dir + "/out/summary.json"));

  auto resampled = Run({"bars", "--bars", dir + "/1m.csv", "--period", "15m", "--out", dir + "/15m.csv",
                        "--sessions", "09:00-10:15,10:30-11:30,13:30-15:00"});
  ASSERT_EQ(resampled.Status, 0) << resampled.Err;
  EXPECT_NE(ReadText(dir + "/15m.csv").find("\n2024-03-05 11:15:00,"), std::string::npos);
}

// One-minute bars of four trading days with a night session, a lunch break
// and a Friday night, stamped at their end (or at their start, a minute
// earlier); prices a seeded walk on a 1.0 grid.
std::string MinuteBars(bool stampStart = false) {
  std::string t = "datetime,open,high,low,close,volume,openinterest\n";
  // The fixed seed makes a second call return the same walk, which lets the start-stamped file be
  // compared with the end-stamped one: the two differ in their time stamps alone.
  unsigned seed = 12345;
  double price = 3800;
  // The multiplication wraps in unsigned arithmetic, which C++ defines, so the sequence repeats
  // exactly. The bits above the low 16, modulo 7 and less 3, give a whole step from -3 to 3.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, static_cast<int>(seed >> 16) % 7 - 3; };
  const struct {
    const char* date;
    int from, to;  // minutes of the day, bar ends
  } spans[] = {{"2024-03-05", 21 * 60 + 1, 23 * 60}, {"2024-03-06", 9 * 60 + 1, 10 * 60 + 15},
               {"2024-03-06", 10 * 60 + 31, 11 * 60 + 30}, {"2024-03-06", 13 * 60 + 31, 15 * 60},
               {"2024-03-06", 21 * 60 + 1, 23 * 60}, {"2024-03-07", 9 * 60 + 1, 10 * 60 + 15},
               {"2024-03-07", 10 * 60 + 31, 11 * 60 + 30}, {"2024-03-07", 13 * 60 + 31, 15 * 60},
               {"2024-03-08", 9 * 60 + 1, 10 * 60 + 15}, {"2024-03-08", 10 * 60 + 31, 11 * 60 + 30},
               {"2024-03-08", 13 * 60 + 31, 15 * 60}, {"2024-03-08", 21 * 60 + 1, 23 * 60},
               {"2024-03-11", 9 * 60 + 1, 10 * 60 + 15}, {"2024-03-11", 10 * 60 + 31, 11 * 60 + 30}};
  // The spans hold 60, 75, 90 or 120 minutes, multiples of five, so no 5-minute bar is left short
  // at a session's end. Thursday the 7th has no night span; Friday's night is followed by Monday
  // the 11th, which puts a weekend inside one trading day.
  for (const auto& s : spans)
    for (int m = s.from; m <= s.to; ++m) {
      const double open = price;
      price += next();
      // next() + 3 runs from 0 to 6 and integer division makes it 0 to 3, so high is at or above
      // both open and close, and low at or below them. The draws sit in separate declarators,
      // which are evaluated left to right, so their order is fixed.
      const double high = std::max(open, price) + (next() + 3) / 2, low = std::min(open, price) - (next() + 3) / 2;
      char row[128];
      // The bool counts as 1: the bar ending 09:01 is stamped 09:00 and the one ending 15:00 is
      // stamped 14:59.
      const int stamp = m - stampStart;
      std::snprintf(row, sizeof row, "%s %02d:%02d:00,%g,%g,%g,%g,%d,%d\n", s.date, stamp / 60, stamp % 60, open, high, low,
                    price, 10 + next() + 3, 5000 + m % 50);
      t += row;
    }
  return t;
}

// run and optimize --period 5m on 1-minute bars are the runs on the file
// `bars --bars --period 5m` writes, and best.json's command says --period.
TEST_F(BarsCli, PeriodOnReadingIsTheRunOnTheResampledFile) {
  const std::string sessions = "21:00-23:00,09:00-10:15,10:30-11:30,13:30-15:00";
  WriteText(dir + "/1m.csv", MinuteBars());
  auto made = Run({"bars", "--bars", dir + "/1m.csv", "--period", "5m", "--out", dir + "/5m.csv", "--sessions", sessions,
                   "--tz", "CST-8"});
  ASSERT_EQ(made.Status, 0) << made.Err;
  const std::vector<std::string> market = {"--symbol", "RB", "--tz", "CST-8", "--sessions", sessions, "--tick", "1", "--multiplier", "10",
                                           "--commission", "2", "--param", "FastLength=2", "--param", "SlowLength=5"};
  // Both sides of a comparison go through here, so they share the market settings; what differs
  // between them, such as --period, comes in through more.
  auto run = [&](const std::string& bars, const std::string& out, std::vector<std::string> more) {
    std::vector<std::string> a = {"run", PLUGIN_PATH, "--bars", bars, "--quiet", "--no-report", "--out", out};
    a.insert(a.end(), market.begin(), market.end());
    a.insert(a.end(), more.begin(), more.end());
    return Run(a);
  };
  auto onFile = run(dir + "/5m.csv", dir + "/file", {});
  ASSERT_EQ(onFile.Status, 0) << onFile.Err;
  auto onReading = run(dir + "/1m.csv", dir + "/reading", {"--period", "5m"});
  ASSERT_EQ(onReading.Status, 0) << onReading.Err;
  // A file with just its header has its first newline as its last character. Without this check
  // the comparisons below could pass on two equally empty trade lists.
  EXPECT_NE(ReadText(dir + "/file/trades.csv").find('\n'), ReadText(dir + "/file/trades.csv").size() - 1)
      << "the plug-in trades on these bars";
  for (const char* f : {"trades.csv", "equity.csv", "daily.csv"}) {
    SCOPED_TRACE(f);
    EXPECT_EQ(ReadText(dir + "/reading/" + f), ReadText(dir + "/file/" + f));
  }
  EXPECT_NE(onReading.Out.find("into 5m bars on reading"), std::string::npos) << onReading.Out;
  // The same minutes stamped at their start (a bar at 09:00, none at 15:00)
  // are read so: the same 5-minute bars.
  WriteText(dir + "/1m_start.csv", MinuteBars(true));
  // Apart from the paths, the arguments match those of the end-stamped run. No option says how the
  // bars are stamped, so the program has to tell from the times themselves.
  auto startStamped = run(dir + "/1m_start.csv", dir + "/start", {"--period", "5m"});
  ASSERT_EQ(startStamped.Status, 0) << startStamped.Err;
  for (const char* f : {"trades.csv", "equity.csv", "daily.csv"}) {
    SCOPED_TRACE(std::string("stamped at start: ") + f);
    EXPECT_EQ(ReadText(dir + "/start/" + f), ReadText(dir + "/file/" + f));
  }
  // --from/--to bound the new bars: a 5-minute bar is never cut in two.
  auto bounded = run(dir + "/1m.csv", dir + "/bounded", {"--period", "5m", "--from", "2024-03-06 09:03"});
  ASSERT_EQ(bounded.Status, 0) << bounded.Err;
  const std::string equity = ReadText(dir + "/bounded/equity.csv");
  // Starts after the first newline and runs through the second, which is the first data row.
  // --from 09:03 falls inside the bar ending 09:05, and that bar's own stamp decides that it
  // belongs.
  const std::string firstRow = equity.substr(equity.find('\n') + 1, equity.find('\n', equity.find('\n') + 1) - equity.find('\n'));
  // In a POSIX zone the sign counts west of Greenwich, so CST-8 is eight hours ahead of UTC and
  // prints as +08:00.
  EXPECT_NE(firstRow.find(",2024-03-06T09:05:00+08:00,"), std::string::npos) << firstRow;  // --tz CST-8

  // The optimize counterpart of run, with ranges for the two lengths in place of fixed values. Two
  // jobs share the work, so equal results.csv files also require that the rows not depend on which
  // job finishes first.
  auto sweep = [&](const std::string& bars, const std::string& out, std::vector<std::string> more) {
    std::vector<std::string> a = {"optimize", PLUGIN_PATH, "--bars", bars, "--quiet", "--jobs", "2", "--out", out,
                                  "--symbol", "RB", "--tz", "CST-8", "--sessions", sessions, "--tick", "1", "--multiplier", "10",
                                  "--param", "FastLength=2:4:1", "--param", "SlowLength=5:9:2"};
    a.insert(a.end(), more.begin(), more.end());
    return Run(a);
  };
  auto s1 = sweep(dir + "/5m.csv", dir + "/sweep_file", {});
  ASSERT_EQ(s1.Status, 0) << s1.Err;
  auto s2 = sweep(dir + "/1m.csv", dir + "/sweep_reading", {"--period", "5m"});
  ASSERT_EQ(s2.Status, 0) << s2.Err;
  EXPECT_EQ(ReadText(dir + "/sweep_reading/results.csv"), ReadText(dir + "/sweep_file/results.csv"));
  // The command has to repeat --period, or running it on the 1-minute file would trade other bars
  // than the sweep did.
  EXPECT_NE(ReadText(dir + "/sweep_reading/best.json").find(" --period 5m "), std::string::npos)
      << ReadText(dir + "/sweep_reading/best.json");
}

// --contracts as a user runs it: the summary names the order and the rolls,
// and run reads the series (its contract and real_* columns aside).
TEST_F(BarsCli, ContractsMakeASeriesThatRunReads) {
  fs::create_directories(dir + "/c");
  for (int c = 0; c < 2; ++c) {
    std::string t = "date,time,open,high,low,close,volume,oi\n";
    for (int d = 4; d <= 8; ++d)
      for (int m = 0; m < 30; ++m) {
        char row[96];
        // At the same minute rb2410 stands exactly 100 above rb2405, which is the spread the roll
        // has to find.
        const int p = 3800 + 100 * c + m % 7 + d;
        // Open interest falls in rb2405 and rises in rb2410: 600 against 400 on the 4th, 500 each
        // on the 5th, 400 against 600 on the 6th. The tie must not cause a roll, as the one
        // expected roll takes effect on the 7th.
        std::snprintf(row, sizeof row, "2024-03-%02d,09:%02d,%d,%d,%d,%d,5,%d\n", d, m + 1, p, p + 3, p - 3, p + 1,
                      c ? 100 * d : 1000 - 100 * d);
        t += row;
      }
    WriteText(dir + (c ? "/c/rb2410.csv" : "/c/rb2405.csv"), t);
  }
  // The later contract is given first, so the expected order shows that expiry decides it and not
  // the command line.
  auto r = Run({"bars", "--contracts", dir + "/c/rb2410.csv", dir + "/c/rb2405.csv", "--adjust", "spread", "--out",
                dir + "/c/main.csv", "--tz", "CST-8"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  // Open interest 600 against 400 at the close of the 6th: rb2410 from the 7th.
  for (const char* s : {"contracts        rb2405, rb2410 (by the expiry in their codes)", "rolls            1 (",
                        "  2024-03-07 rb2405 -> rb2410 (open interest)", "bars written     150"})
    EXPECT_NE(r.Out.find(s), std::string::npos) << s << "\n" << r.Out;
  // 3807 and 3907 are the two opens at 09:01 on the 7th, 3800 + 0 + 7 and 100 more; the last
  // closes of the 6th are 3808 and 3908 and would not match.
  EXPECT_NE(ReadText(dir + "/c/rolls.csv").find("2024-03-07,2024-03-07 09:01:00,rb2405,rb2410,3807,3907,100,open interest"),
            std::string::npos)
      << ReadText(dir + "/c/rolls.csv");
  auto run = Run({"run", PLUGIN_PATH, "--bars", dir + "/c/main.csv", "--tz", "CST-8", "--quiet", "--no-report", "--out",
                  dir + "/c/out"});
  EXPECT_EQ(run.Status, 0) << run.Err;
  auto refused = Run({"bars", "--contracts", dir + "/c/rb2410.csv", "--period", "5m", "--out", dir + "/c/x.csv"});
  EXPECT_EQ(refused.Status, 2);
  EXPECT_NE(refused.Err.find("--contracts makes the series"), std::string::npos) << refused.Err;
}

// A terminal's GBK export: its title and footer lines are skipped, and run
// names them in summary.json and the table.
TEST_F(BarsCli, RunNamesTheTitleAndFooterLinesItSkipped) {
  // 螺纹钢主连 1分钟线 / 日期,时间,开盘,最高,最低,收盘,成交量 / ... / 数据来源:通达信 (GBK as iconv writes it)
  std::string t = "\xC2\xDD\xCE\xC6\xB8\xD6\xD6\xF7\xC1\xAC 1\xB7\xD6\xD6\xD3\xCF\xDF\r\n"
                  "\xC8\xD5\xC6\xDA,\xCA\xB1\xBC\xE4,\xBF\xAA\xC5\xCC,\xD7\xEE\xB8\xDF,\xD7\xEE\xB5\xCD,"
                  "\xCA\xD5\xC5\xCC,\xB3\xC9\xBD\xBB\xC1\xBF\r\n";
  // Forty rows from 0901 to 0940, the time written without a colon. Highs are 104 to 107, lows 99
  // to 102 and closes 102 to 104, so high and low bound the bar in each row.
  for (int m = 0; m < 40; ++m) {
    char row[96];
    std::snprintf(row, sizeof row, "2024/03/05,%02d%02d,%d,%d,%d,%d,5\r\n", 9 + m / 60, m % 60 + 1, 100 + m % 4,
                  104 + m % 4, 99 + m % 4, 102 + m % 3);
    t += row;
  }
  t += "\xCA\xFD\xBE\xDD\xC0\xB4\xD4\xB4:\xCD\xA8\xB4\xEF\xD0\xC5\r\n";
  WriteText(dir + "/export.csv", t);
  auto r = Run({"run", PLUGIN_PATH, "--bars", dir + "/export.csv", "--tz", "CST-8", "--quiet", "--no-report", "--out",
                dir + "/out"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Out.find("2 titles or footers, not bars (line 1, 43)"), std::string::npos) << r.Out;
  const std::string summary = ReadText(dir + "/out/summary.json");
  EXPECT_NE(summary.find("\"skipped_lines\": {\n    \"count\": 2,\n    \"notes\": [\n      \"line 1: above the header, "
                         "not a header (a title)\",\n      \"line 43: after the last row, not a row (a footer)\"\n    ]"),
            std::string::npos)
      << summary;
}

TEST_F(BarsCli, BadInputExitsWithItsStatus) {
  WriteText(dir + "/bad.csv", "datetime,last,volume\n2024-03-05 09:00:00,1,1\n2024-03-05 08:59:59,1,1\n");
  const std::string ticks = dir + "/ticks.csv";
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* says;
  } cases[] = {
      {"a tick back in time", {"bars", "--ticks", dir + "/bad.csv", "--period", "1m", "--out", dir + "/o.csv"}, 2,
       "line 3"},
      {"a period in weeks", {"bars", "--ticks", ticks, "--period", "1w", "--out", dir + "/o.csv"}, 2, "--period '1w'"},
      {"no input", {"bars", "--period", "1m", "--out", dir + "/o.csv"}, 2, "--ticks"},
      {"both inputs", {"bars", "--ticks", ticks, "--bars", ticks, "--period", "1m", "--out", dir + "/o.csv"}, 2, "excludes"},
      {"bad sessions", {"bars", "--ticks", ticks, "--period", "1m", "--out", dir + "/o.csv", "--sessions", "9-10"}, 2,
       "--sessions"},
      {"trading minutes without sessions",
       {"bars", "--ticks", ticks, "--period", "1m", "--out", dir + "/o.csv", "--align", "trading-minutes"}, 2,
       "needs --sessions"},
      {"night bars dated with their trading day without sessions",
       {"bars", "--bars", ticks, "--period", "5m", "--out", dir + "/o.csv", "--night-dated", "trading-day"}, 2,
       "--night-dated trading-day needs --sessions"},
      {"night-dated ticks", {"bars", "--ticks", ticks, "--period", "5m", "--out", dir + "/o.csv", "--night-dated",
                             "trading-day", "--sessions", "21:00-23:00,09:00-15:00"}, 2, "--night-dated reads --bars"},
      {"an output folder that is not there", {"bars", "--ticks", ticks, "--period", "1m", "--out", dir + "/no/o.csv"}, 4,
       "cannot write"},
  };
  // The cases share one folder that is not cleared between them, so an o.csv written by one would
  // fail that case and those after it. Bad input gives status 2; the output folder that is not
  // there gives 4 instead.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Run(c.args);
    EXPECT_EQ(r.Status, c.status) << r.Err;
    EXPECT_NE(r.Err.find(c.says), std::string::npos) << r.Err;
    EXPECT_FALSE(fs::exists(dir + "/o.csv"));
  }
}

}  // namespace
