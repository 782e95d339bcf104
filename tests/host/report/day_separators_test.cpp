// The report's day separators of a real run: `fmlhost run` over a small
// night-session file, the page opened in a private headless Chromium and its
// state read back. Each trading day's line stands before its first bar, so a
// night session sits right of the line of the day it belongs to (a Friday
// night to Monday); without --sessions the days are the calendar dates.
// Skips only when no Chromium can be started.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "report_cdp.h"
#include "run_process.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Stamped at the bar's start, Beijing time: Monday 30 October to Monday
// 6 November 2023, the night session 21:00-23:00 opening the next trading day.
constexpr const char* kNight =
    "date,time,open,high,low,close,volume\n"
    "2023-10-30,14:59,100,101,99,100,1\n"   // 0: 10-30
    "2023-10-30,21:00,100,102,99,101,1\n"   // 1: 10-31, night
    "2023-10-30,22:59,101,103,100,102,1\n"  // 2: 10-31, night
    "2023-10-31,09:00,102,104,101,103,1\n"  // 3: 10-31
    "2023-10-31,14:59,103,105,102,104,1\n"  // 4: 10-31
    "2023-10-31,16:00,104,105,103,104,1\n"  // 5: outside every session: the next bar's day, 11-01
    "2023-10-31,21:00,104,106,103,105,1\n"  // 6: 11-01, night
    "2023-11-01,09:00,105,107,104,106,1\n"  // 7: 11-01
    "2023-11-03,21:00,106,108,105,107,1\n"  // 8: Friday night: Monday 11-06
    "2023-11-06,09:00,107,109,106,108,1\n";  // 9: 11-06

using Lines = std::vector<std::pair<int, std::string>>;  // the first bar of each day, its date

// A folder of the test's own and a private Chromium, stopped by its PID
// whatever the test does.
class DaySeparators : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("day_separators_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "profile");
    if (!browser.Start((dir / "profile").string(), 1280, 1000, &error)) GTEST_SKIP() << "cannot start chromium: " << error;
  }
  void TearDown() override {
    browser.Stop();
    fs::remove_all(dir);
  }
  fs::path dir;
  reporttest::Chromium browser;
  std::string error;
};

TEST_F(DaySeparators, StandBeforeEachTradingDaysFirstBar) {
  runtest::WriteText((dir / "night.csv").string(), kNight);
  auto eval = [&](const std::string& expr) {
    json v;
    EXPECT_TRUE(browser.Eval(expr, &v, &error)) << error;
    return v;
  };
  auto settle = [&] { eval("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))"); };
  // The tooltip's first line with the mouse over bar i.
  auto tipAt = [&](int i) {
    const json at = eval("(() => { const r = document.getElementById('chart').getBoundingClientRect();"
                         " return {x: r.left + reportBarX(" + std::to_string(i) + "), y: r.top + r.height * 0.3}; })()");
    EXPECT_TRUE(browser.Mouse("mouseMoved", at["x"].get<double>(), at["y"].get<double>(), &error)) << error;
    settle();
    const std::string tip = eval("document.getElementById('tip').textContent");
    return tip.substr(0, tip.find('\n'));
  };

  struct Case {
    const char* sessions;
    Lines lines;
    std::vector<std::pair<int, std::string>> tips;  // bar, what its tooltip's time line reads
  } cases[] = {
      {"21:00-23:00,09:00-10:15,10:30-11:30,13:30-15:00",
       {{0, "2023-10-30"}, {1, "2023-10-31"}, {5, "2023-11-01"}, {8, "2023-11-06"}},
       {{8, "2023-11-03 21:00  trading day 2023-11-06"}, {9, "2023-11-06 09:00"}, {1, "2023-10-30 21:00  trading day 2023-10-31"}}},
      {"",
       {{0, "2023-10-30"}, {3, "2023-10-31"}, {7, "2023-11-01"}, {8, "2023-11-03"}, {9, "2023-11-06"}},
       {{8, "2023-11-03 21:00"}, {1, "2023-10-30 21:00"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("--sessions ") + c.sessions);
    const fs::path out = dir / (*c.sessions ? "sessions" : "plain");
    std::vector<std::string> args = {FMLHOST_EXE, "run", PLUGIN_PATH, "--bars", (dir / "night.csv").string(),
                                     "--symbol", "NIGHT", "--tick", "1", "--digits", "0", "--multiplier", "10",
                                     "--tz", "CST-8", "--quiet", "--out", out.string()};
    if (*c.sessions) args.insert(args.end(), {"--sessions", c.sessions});
    const runtest::ProcessResult r = runtest::RunProgram(args, dir.string());
    ASSERT_EQ(r.Status, 0) << r.Err;
    ASSERT_TRUE(browser.Open("file://" + (out / "report.html").string(),
                             "(document.documentElement.dataset.status || 'loading') !== 'loading'", 30000, &error))
        << error;
    EXPECT_EQ(eval("document.documentElement.dataset.status"), "ok") << eval("document.documentElement.dataset.errors");
    settle();
    const json s = eval("reportState()");
    // The price pane's lines, then the equity pane's, the same.
    ASSERT_EQ(s["days"].size(), 2u) << s.dump();
    for (const json& pane : s["days"]) {
      EXPECT_EQ(pane["mode"], "days");
      Lines got;
      for (const json& l : pane["lines"]) got.emplace_back(l[0].get<int>(), l[1].get<std::string>());
      EXPECT_EQ(got, c.lines) << pane.dump();
      // Each line between the centres of the day's first bar and the bar before it.
      for (const json& l : pane["lines"]) {
        const int i = l[0].get<int>();
        const double x = l[2].get<double>();
        EXPECT_LT(x, eval("reportBarX(" + std::to_string(i) + ")").get<double>()) << "bar " << i;
        if (i > 0) {
          EXPECT_GT(x, eval("reportBarX(" + std::to_string(i - 1) + ")").get<double>()) << "bar " << i;
        }
      }
    }
    // A bar's slot is over 100 px wide: every date has room for its label.
    std::vector<std::string> labels, dates;
    for (const json& l : s["days"][0]["labels"]) labels.push_back(l[0].get<std::string>());
    for (const auto& [i, date] : c.lines) dates.push_back(date);
    EXPECT_EQ(labels, dates);
    for (const auto& [i, line] : c.tips) EXPECT_EQ(tipAt(i), line) << "bar " << i;
  }
}

// The day candles of a longer run are trading days: six weeks of one-minute
// bars with a night session every weekday evening, a Friday's night going
// into Monday's candle, and weeks of trading days from Monday.
TEST_F(DaySeparators, DayAndWeekCandlesAreTradingDays) {
  // Monday 6 November 2023 on, 30 weekdays: 09:00-10:14 and 13:30-14:59
  // (bars stamped at their start), then 21:00-22:59 for the next weekday.
  std::string text = "date,time,open,high,low,close,volume\n";
  std::vector<int> dayFirst;  // each trading day's first bar, worked out here
  std::vector<int> weekFirst;
  int bar = 0;
  auto add = [&](int month, int day, int from, int to) {
    for (int m = from; m <= to; ++m, ++bar) {
      char row[96];
      const int p = 100 + (bar * 7) % 13;
      std::snprintf(row, sizeof row, "2023-%02d-%02d,%02d:%02d,%d,%d,%d,%d,1\n", month, day, m / 60, m % 60, p, p + 2, p - 2, p);
      text += row;
    }
  };
  int month = 11, day = 6;
  for (int k = 0; k < 30; ++k) {
    const int weekday = k % 5;  // 0 Monday
    if (k == 0) dayFirst.push_back(bar);  // the file's first day has no night before it
    if (weekday == 0) weekFirst.push_back(dayFirst.back());
    add(month, day, 9 * 60, 10 * 60 + 14);
    add(month, day, 13 * 60 + 30, 14 * 60 + 59);
    dayFirst.push_back(bar);  // the evening opens the next trading day
    add(month, day, 21 * 60, 22 * 60 + 59);
    day += weekday == 4 ? 3 : 1;
    const int length = month == 11 ? 30 : 31;
    if (day > length) day -= length, month = month == 12 ? 1 : month + 1;
  }
  runtest::WriteText((dir / "weeks.csv").string(), text);
  const fs::path out = dir / "run";
  const runtest::ProcessResult r = runtest::RunProgram(
      {FMLHOST_EXE, "run", PLUGIN_PATH, "--bars", (dir / "weeks.csv").string(), "--tick", "1", "--tz", "CST-8",
       "--sessions", "21:00-23:00,09:00-10:15,13:30-15:00", "--quiet", "--out", out.string()},
      dir.string());
  ASSERT_EQ(r.Status, 0) << r.Err;
  ASSERT_TRUE(browser.Open("file://" + (out / "report.html").string(),
                           "(document.documentElement.dataset.status || 'loading') !== 'loading'", 30000, &error))
      << error;
  json v;
  ASSERT_TRUE(browser.Eval("reportState().levels", &v, &error)) << error;
  int dayLevel = -1, weekLevel = -1;
  for (std::size_t li = 0; li < v.size(); ++li) {
    if (v[li][0] == "day") dayLevel = static_cast<int>(li);
    if (v[li][0] == "week") weekLevel = static_cast<int>(li);
  }
  ASSERT_GE(dayLevel, 0) << v.dump();
  auto firsts = [&](int li, std::size_t n) {
    std::vector<int> got;
    json c;
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_TRUE(browser.Eval("reportCandle(" + std::to_string(li) + ", " + std::to_string(i) + ").first", &c, &error));
      got.push_back(c.get<int>());
    }
    return got;
  };
  ASSERT_EQ(v[dayLevel][1].get<std::size_t>(), dayFirst.size());  // the last evening opens a day of its own
  EXPECT_EQ(firsts(dayLevel, dayFirst.size()), dayFirst);
  if (weekLevel >= 0) {
    ASSERT_EQ(v[weekLevel][1].get<std::size_t>(), weekFirst.size() + 1);  // and a week of its own
    std::vector<int> want = weekFirst;
    want.push_back(dayFirst.back());
    EXPECT_EQ(firsts(weekLevel, want.size()), want);
  }
}

}  // namespace
