// A user's first real file, end to end: a few thousand daily bars written as
// R's write.csv writes them (every text quoted, a row-name column, dates and
// no time), plain and gzip-compressed, through `fmlhost run` with the
// plug-in. Both files give the trades kept in golden/daily_trades.csv, on
// Linux and on the Windows build under wine; on Linux the report is opened
// in headless Chromium and must draw every bar.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "golden_file.h"
#include "run_process.h"
#include "trade_check.h"

#if !defined(_WIN32)
#include "report_cdp.h"
#endif

namespace {

namespace fs = std::filesystem;
using runtest::NativePath;
using runtest::ReadText;

// Weekday bars from 2012-01-02: a geometric walk that stays positive, on a
// 0.01 grid, volumes in the millions (some written with thousands
// separators, as spreadsheets do).
std::string DailyFile(int rows) {
  std::string s = "\"\",\"Date\",\"Open\",\"High\",\"Low\",\"Close\",\"Volume\"\n";
  std::uint64_t x = 20120102;
  auto uniform = [&] {  // splitmix64 in [0, 1)
    std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<double>((z ^ (z >> 31)) >> 11) / 9007199254740992.0;
  };
  auto tick = [](double v) { return std::round(v * 100) / 100; };
  double close = 100;
  int day = 0;  // days since 2012-01-02, a Monday
  for (int i = 0; i < rows; ++i, ++day) {
    if (day % 7 == 5) day += 2;
    const double open = tick(close * (1 + (uniform() - 0.5) * 0.01));
    close = tick(open * std::exp((uniform() - 0.49) * 0.04));
    const double high = tick(std::max(open, close) * (1 + uniform() * 0.01));
    const double low = tick(std::min(open, close) * (1 - uniform() * 0.01));
    // The civil date of day `day` after 2012-01-02.
    const long z = 15341 + day + 719468;  // days since 1970-01-01, shifted to 0000-03-01
    const long era = z / 146097, doe = z % 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    const long d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9, y = yoe + era * 400 + (m <= 2);
    const long volume = 1000000 + static_cast<long>(uniform() * 9000000);
    char line[160];
    if (i % 3 == 0)
      std::snprintf(line, sizeof line, "\"%d\",\"%04ld-%02ld-%02ld\",%.2f,%.2f,%.2f,%.2f,\"%ld,%03ld,%03ld\"\n", i + 1,
                    y, m, d, open, high, low, close, volume / 1000000, volume / 1000 % 1000, volume % 1000);
    else
      std::snprintf(line, sizeof line, "\"%d\",\"%04ld-%02ld-%02ld\",%.2f,%.2f,%.2f,%.2f,%ld\n", i + 1, y, m, d, open,
                    high, low, close, volume);
    s += line;
  }
  return s;
}

std::vector<std::string> DailyRunArgs(const std::string& bars, const std::string& out) {
  // EST5: a zone without daylight saving that both targets read alike.
  return {NativePath(FMLHOST_EXE), "run", NativePath(PLUGIN_PATH), "--bars", NativePath(bars), "--symbol",
          "DAILY", "--tick", "0.01", "--digits", "2", "--multiplier", "100", "--tz", "EST5", "--quiet", "--out",
          NativePath(out)};
}

TEST(DailyRun, QuotedDateOnlyFileAndItsGzipTradeAlike) {
  const std::string dir = std::string(SCRATCH_DIR) + "/daily";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string text = DailyFile(3000);
  runtest::WriteText(dir + "/daily.csv", text);
  gzFile gz = gzopen((dir + "/daily.csv.gz").c_str(), "wb9");
  ASSERT_NE(gz, nullptr);
  ASSERT_EQ(gzwrite(gz, text.data(), static_cast<unsigned>(text.size())), static_cast<int>(text.size()));
  ASSERT_EQ(gzclose(gz), Z_OK);

  std::string trades[2];
  const char* names[2] = {"daily.csv", "daily.csv.gz"};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(names[k]);
    const std::string out = dir + "/out" + std::to_string(k);
    auto r = runtest::RunProgram(DailyRunArgs(dir + "/" + names[k], out), dir);
    ASSERT_EQ(r.Status, 0) << r.Err;
    trades[k] = ReadText(out + "/trades.csv");
    EXPECT_GT(std::count(trades[k].begin(), trades[k].end(), '\n'), 10) << "the plug-in should trade daily bars";
    EXPECT_NE(ReadText(out + "/summary.json").find("\"bars\": 3000"), std::string::npos);
    EXPECT_TRUE(fs::exists(out + "/report.html"));
  }
  EXPECT_EQ(trades[1], trades[0]) << "the .gz file trades differently from the plain one";
  // Bars at 00:00 local: the trades' times carry the date, a zero clock and
  // EST5's offset.
  EXPECT_NE(trades[0].find("T00:00:00-05:00,"), std::string::npos);

  const std::string golden = std::string(GOLDEN_DIR) + "/daily_trades.csv";
  if (hosttest::UpdatingGoldens()) {
    ASSERT_TRUE(hosttest::WriteGolden(golden, trades[0]));
    GTEST_SKIP() << "golden file rewritten";
  }
  EXPECT_TRUE(hosttest::MatchesGolden(trades[0], golden));
}

// The golden trades against the bars this test writes and the run's options
// (tick 0.01, multiplier 100, no commission), worked out by the check itself:
// every fill on its bar, the fixed exits at their levels, each profit to the
// cent.
TEST(DailyRun, GoldenTradesFollowFromTheBarsAndFees) {
  std::string golden;
  ASSERT_TRUE(hosttest::ReadGolden(std::string(GOLDEN_DIR) + "/daily_trades.csv", &golden));
  const auto bars = tradecheck::ReadBars(DailyFile(3000), 1, false, 2);
  ASSERT_EQ(bars.size(), 3000u);
  tradecheck::Market m;
  m.symbol = "DAILY";
  m.digits = 2;
  m.tickUnits = 1;
  m.multiplier = 100;
  m.utcOffset = "-05:00";  // --tz EST5
  tradecheck::CheckTrades(golden, m, bars);
}

#if !defined(_WIN32)
// The run's own report, drawn by headless Chromium (its self-test leaves the
// counts of what was drawn on <html>).
TEST(DailyRun, ReportDrawsEveryBar) {
  const std::string dir = std::string(SCRATCH_DIR) + "/daily_report";
  fs::remove_all(dir);
  fs::create_directories(dir + "/profile");
  runtest::WriteText(dir + "/daily.csv", DailyFile(3000));
  auto r = runtest::RunProgram(DailyRunArgs(dir + "/daily.csv", dir + "/out"), dir);
  ASSERT_EQ(r.Status, 0) << r.Err;
  // The page's own status says when it has drawn (two frames after its data
  // went in), however long a loaded machine takes to get there.
  reporttest::Chromium browser;
  std::string error;
  if (!browser.Start(dir + "/profile", 1280, 1000, &error)) GTEST_SKIP() << "cannot start chromium: " << error;
  ASSERT_TRUE(browser.Open("file://" + dir + "/out/report.html",
                           "(document.documentElement.dataset.status || 'loading') !== 'loading'", 120000, &error))
      << error;
  auto data = [&](const char* key) {
    nlohmann::json v;
    EXPECT_TRUE(browser.Eval(std::string("document.documentElement.dataset.") + key, &v, &error)) << error;
    return v.is_string() ? v.get<std::string>() : v.dump();
  };
  EXPECT_EQ(data("status"), "ok") << data("errors");
  EXPECT_EQ(data("candles"), "3000");
  EXPECT_EQ(data("errors"), "");
  browser.Stop();
  fs::remove_all(dir + "/profile");
}
#else
TEST(DailyRun, ReportDrawsEveryBar) {
  GTEST_SKIP() << "the report is drawn in the Linux builds: headless Chromium runs natively, not under wine";
}
#endif

}  // namespace
