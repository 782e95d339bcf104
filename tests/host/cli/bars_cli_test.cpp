// `fmlhost bars` as a user runs it: bars made from ticks and read back by
// `fmlhost run`, the summary, and bad input ending in its exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "run_process.h"

namespace {

namespace fs = std::filesystem;
using runtest::ReadText;
using runtest::RunProgram;
using runtest::WriteText;

class BarsCli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::string(SCRATCH_DIR) + "/bars_cli/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Forty minutes of two ticks each, a lunch break among them, one tick in
    // the break and one in the auction minute; cumulative volumes.
    std::string t = "datetime,last,volume,oi,bid,ask\n2024-03-05 11:09:30.250,100,1,7,99,101\n";
    int cum = 1;
    auto add = [&](int h, int m, int s, int price) {
      char row[96];
      std::snprintf(row, sizeof row, "2024-03-05 %02d:%02d:%02d.500,%d,%d,7,0,0\n", h, m, s, price, cum += 2);
      t += row;
    };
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
  for (const char* s : {"ticks read       83", "bars written     41", "volumes          cumulative (detected)",
                        "outside sessions 1 dropped", "call auction     1"})
    EXPECT_NE(r.Out.find(s), std::string::npos) << s << "\n" << r.Out;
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

// A terminal's GBK export: its title and footer lines are skipped, and run
// names them in summary.json and the table.
TEST_F(BarsCli, RunNamesTheTitleAndFooterLinesItSkipped) {
  // 螺纹钢主连 1分钟线 / 日期,时间,开盘,最高,最低,收盘,成交量 / ... / 数据来源:通达信 (GBK as iconv writes it)
  std::string t = "\xC2\xDD\xCE\xC6\xB8\xD6\xD6\xF7\xC1\xAC 1\xB7\xD6\xD6\xD3\xCF\xDF\r\n"
                  "\xC8\xD5\xC6\xDA,\xCA\xB1\xBC\xE4,\xBF\xAA\xC5\xCC,\xD7\xEE\xB8\xDF,\xD7\xEE\xB5\xCD,"
                  "\xCA\xD5\xC5\xCC,\xB3\xC9\xBD\xBB\xC1\xBF\r\n";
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Run(c.args);
    EXPECT_EQ(r.Status, c.status) << r.Err;
    EXPECT_NE(r.Err.find(c.says), std::string::npos) << r.Err;
    EXPECT_FALSE(fs::exists(dir + "/o.csv"));
  }
}

}  // namespace
