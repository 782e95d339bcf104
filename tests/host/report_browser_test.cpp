// Opens generated reports in headless Chromium and reads the render state the
// page leaves on <html> (status, counts of what was drawn, pixels of each
// expected colour, script errors). Skips only when no Chromium is installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "html_report.h"
#include "report_fixture.h"

namespace fs = std::filesystem;

namespace {

// A non-empty DUALMA_CHROMIUM is returned without checking that it can be run, so a bad path there
// makes Render fail instead of skipping the test. An empty result means nothing was found.
std::string FindChromium() {
  if (const char* env = std::getenv("DUALMA_CHROMIUM"); env && *env) return env;
  for (const char* p : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
    if (::access(p, X_OK) == 0) return p;
  return "";
}

// Quotes one argument for the POSIX shell behind popen. Nothing is special inside single quotes
// except the quote itself, so it's becomes 'it'\''s': close, escaped quote, reopen.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class ReportInBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    chromium_ = FindChromium();
    if (chromium_.empty()) GTEST_SKIP() << "chromium not installed";
    // The process id keeps test processes running at the same time from sharing a directory or a
    // browser profile.
    dir_ = fs::temp_directory_path() / ("report_browser_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "profile");
  }
  void TearDown() override {
    // TearDown runs even when SetUp skipped, and dir_ is then still empty.
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Writes the report, lets Chromium run the page for `budgetMs` of virtual
  // time and returns the attributes of the page's <html> element.
  std::map<std::string, std::string> Render(const fmlhost::ReportData& d, int budgetMs = 5000) {
    const std::string page = (dir_ / "report.html").string();
    std::string error;
    EXPECT_TRUE(fmlhost::WriteHtmlReport(d, page, &error)) << error;
    // The 180 is a limit in real seconds, apart from the page's virtual time; a browser killed by
    // it gives a non-zero status, which the check after pclose reports. Chromium will not start as
    // root with its sandbox on, hence --no-sandbox for user 0. Its messages go to a log so that
    // stdout carries nothing but the page.
    std::string cmd = "timeout 180 " + Quote(chromium_) +
                      " --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking"
                      " --disable-component-update --disable-sync --disable-dev-shm-usage --hide-scrollbars"
                      " --window-size=1280,1000 --user-data-dir=" + Quote((dir_ / "profile").string()) +
                      (::geteuid() == 0 ? " --no-sandbox" : "") +
                      " --virtual-time-budget=" + std::to_string(budgetMs) +
                      " --dump-dom " + Quote("file://" + page + "#selftest") + " 2>" +
                      Quote((dir_ / "chromium.log").string());
    std::string dom;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
      char buf[65536];
      std::size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) dom.append(buf, n);
      int rc = ::pclose(p);
      // Kept for the tests that look for visible text, which the returned attributes do not hold.
      dom_ = dom;
      EXPECT_EQ(rc, 0) << "chromium failed; see its log:\n" << Log();
    }
    std::map<std::string, std::string> attrs;
    std::smatch html;
    // A popen that failed leaves dom empty and ends up here too, so the caller gets an empty map
    // along with a recorded failure.
    if (!std::regex_search(dom, html, std::regex("<html([^>]*)>"))) {
      ADD_FAILURE() << "no <html> in the dumped page; chromium log:\n" << Log();
      return attrs;
    }
    const std::string tag = html[1].str();
    // Takes lower-case names with double-quoted values: data-candles="300" is stored as "300"
    // under data-candles. Values stay as serialised, with entities not decoded.
    std::regex attr("([a-z-]+)=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(tag.begin(), tag.end(), attr); it != std::sregex_iterator(); ++it)
      attrs[(*it)[1].str()] = (*it)[2].str();
    return attrs;
  }

  std::string Log() const {
    std::string s;
    if (FILE* f = std::fopen((dir_ / "chromium.log").string().c_str(), "r")) {
      char buf[4096];
      std::size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
      std::fclose(f);
    }
    // Keeps the last 4000 bytes, the part nearest the failure. A log that cannot be opened gives
    // an empty string.
    return s.size() > 4000 ? s.substr(s.size() - 4000) : s;
  }

  // "up=12 down=3" -> {up: 12, down: 3}
  static std::map<std::string, long> Pixels(const std::string& s) {
    std::map<std::string, long> m;
    std::regex kv("(\\w+)=(\\d+)");
    for (auto it = std::sregex_iterator(s.begin(), s.end(), kv); it != std::sregex_iterator(); ++it)
      m[(*it)[1].str()] = std::stol((*it)[2].str());
    return m;
  }

  std::string chromium_;
  fs::path dir_;
  std::string dom_;  // the page as Chromium left it
};

TEST_F(ReportInBrowser, DrawsCandlesLinesMarkersAndEquity) {
  fmlhost::ReportData d = reporttest::MakeReport(300);
  ASSERT_GT(d.Trades.size(), 2u);
  auto a = Render(d);
  EXPECT_EQ(a["data-status"], "ok") << "errors: " << a["data-errors"];
  EXPECT_EQ(a["data-errors"], "");
  EXPECT_EQ(a["data-candles"], "300");
  EXPECT_EQ(a["data-lines"], "2");
  // Each trade counts for two markers and each mark for one, so 3 trades and 4 marks would need
  // 10.
  EXPECT_EQ(a["data-markers"], std::to_string(2 * d.Trades.size() + d.Marks.size()));
  EXPECT_EQ(a["data-equity"], "300");
  EXPECT_EQ(a["data-trade-rows"], std::to_string(d.Trades.size()));
  EXPECT_NE(dom_.find("2024-01-01 08:00 to "), std::string::npos) << "first bar in Asia/Shanghai";
  // Every colour the chart should show was painted somewhere on its canvas.
  auto px = Pixels(a["data-pixels"]);
  // A colour missing from the attribute reads as 0 through operator[], so it fails here like one
  // that was never painted.
  for (const char* k : {"up", "down", "line0", "line1", "equity"}) EXPECT_GT(px[k], 0) << k << " in " << a["data-pixels"];
}

TEST_F(ReportInBrowser, TimesAreShownInTheRunsZone) {
  struct Case {
    const char* zone;
    const char* firstBar;  // the first bar is at 2024-01-01 00:00 UTC
    const char* note;
  };
  // The offsets work out from 00:00 UTC: EST5EDT is five hours west in January, giving 19:00 the
  // day before. XYZ3ABC gets only its fixed three hours, giving 21:00, and the page must say so.
  // An unknown name falls back to UTC.
  const Case cases[] = {
      {":Asia/Kolkata", "2024-01-01 05:30", ""},
      {"CST-8", "2024-01-01 08:00", ""},  // POSIX: hours west of UTC
      {"EST5EDT", "2023-12-31 19:00", ""},
      {"XYZ3ABC", "2023-12-31 21:00", "daylight saving time is not applied"},
      {"Mars/Olympus", "2024-01-01 00:00", "times are shown in UTC"},
  };
  for (const Case& c : cases) {
    fmlhost::ReportData d = reporttest::MakeReport(3);
    d.TimeZone = c.zone;
    auto a = Render(d, 2000);
    EXPECT_EQ(a["data-status"], "ok") << c.zone << ": " << a["data-errors"];
    EXPECT_NE(dom_.find(std::string(c.firstBar) + " to "), std::string::npos) << c.zone;
    if (*c.note) {
      EXPECT_NE(dom_.find(c.note), std::string::npos) << c.zone;
    }
  }
}

TEST_F(ReportInBrowser, EmptyRunRenders) {
  fmlhost::ReportData d;
  auto a = Render(d);
  EXPECT_EQ(a["data-status"], "ok") << "errors: " << a["data-errors"];
  EXPECT_EQ(a["data-candles"], "0");
  EXPECT_EQ(a["data-markers"], "0");
}

TEST_F(ReportInBrowser, MillionBarRunOpens) {
  fmlhost::ReportData d = reporttest::MakeReport(1000000);
  auto a = Render(d, 10000);
  EXPECT_EQ(a["data-status"], "ok") << "errors: " << a["data-errors"];
  // The count is exactly the cap because a million bars divide evenly into that many candles;
  // another bar count could end below it.
  EXPECT_EQ(a["data-candles"], std::to_string(fmlhost::kReportMaxCandles));
  EXPECT_EQ(a["data-trade-rows"], std::to_string(fmlhost::kReportMaxTradeRows));
  auto px = Pixels(a["data-pixels"]);
  // With this many candles in one window either colour may be hidden, so the sum is checked.
  EXPECT_GT(px["up"] + px["down"], 0) << a["data-pixels"];
}

}  // namespace
