/*
 * Checks the page WriteHtmlReport produces by reading its text, without a browser. The fixture
 * gives each test an emptied directory; Write stores a report there and returns the page, and
 * Column cuts one array out of the page's DATA object for comparison as text. The tests cover
 * escaping, replaced and failed writes, UTF-8 paths, line colours, and the grouping of bars, lines
 * and equity into candles. Expected strings follow the exact spelling of the emitted script, such
 * as unquoted keys without spaces, so a change of format fails here even if the data is the same.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "html_report.h"
#include "report_fixture.h"

namespace fs = std::filesystem;
using fmlhost::ReportData;
using fmlhost::WriteHtmlReport;

namespace {

class ReportWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("report_writer_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A UTF-8 path, as the writer takes it.
  std::string Path(const std::string& utf8name) const {
    // Going through u8string makes fs::path read the bytes as UTF-8; a plain std::string would be
    // taken in the platform's narrow encoding, which on Windows is usually a code page.
    std::u8string u = (dir_ / fs::path(std::u8string(utf8name.begin(), utf8name.end()))).u8string();
    return std::string(u.begin(), u.end());
  }

  static std::string Read(const std::string& path) {
    // Binary mode keeps line endings as written. A file that cannot be opened reads as an empty
    // string.
    std::ifstream in(fs::path(std::u8string(path.begin(), path.end())), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Writes `d` and returns the page; fails the test when the writer does.
  std::string Write(const ReportData& d) {
    std::string error;
    EXPECT_TRUE(WriteHtmlReport(d, Path("r.html"), &error)) << error;
    return Read(Path("r.html"));
  }

  // The data array after "<object> ... <key>:[" as text, up to its "]".
  static std::string Column(const std::string& page, const std::string& object, const std::string& key) {
    // Starting at the DATA object keeps the inlined chart library from matching. When something is
    // not found the result is a text such as "<no bars:{>", which shows up in the failed
    // comparison. The array must be flat, since it is cut at the first "]".
    std::size_t at = page.find("const DATA = ");
    at = page.find(object, at);
    if (at == std::string::npos) return "<no " + object + ">";
    at = page.find(key + ":[", at);
    if (at == std::string::npos) return "<no " + key + ">";
    // Steps over the key and the two characters ":[".
    at += key.size() + 2;
    return page.substr(at, page.find(']', at) - at);
  }

  fs::path dir_;
};

TEST_F(ReportWriter, WritesSelfContainedPageAndNoTemporaryFile) {
  std::string page = Write(reporttest::MakeReport(50));
  EXPECT_FALSE(fs::exists(dir_ / "r.html.tmp"));
  EXPECT_NE(page.find("window.LightweightCharts="), std::string::npos) << "chart library not inlined";
  EXPECT_EQ(page.find("@@"), std::string::npos) << "a template slot was left";
  EXPECT_EQ(page.find("<script src"), std::string::npos) << "the page must not load anything";
  EXPECT_NE(page.find("<title>双均线交易系统 &lt;sample&gt; &amp; &quot;quotes&quot;</title>"), std::string::npos);
  EXPECT_EQ(page.find("<sample>"), std::string::npos) << "texts must not reach the page as markup";
  EXPECT_NE(page.find("\"MA1\""), std::string::npos);
  EXPECT_NE(page.find("timeZone:\"Asia/Shanghai\""), std::string::npos);
}

TEST_F(ReportWriter, ReplacesAnExistingReport) {
  { std::ofstream(dir_ / "r.html") << "old"; }
  ReportData d;
  d.Title = "new run";
  std::string page = Write(d);
  EXPECT_NE(page.find("new run"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "r.html.tmp"));
}

TEST_F(ReportWriter, PathIsUtf8) {
  const std::u8string name = u8"回测报告.html";
  const std::string path = Path(std::string(name.begin(), name.end()));
  std::string error;
  ASSERT_TRUE(WriteHtmlReport(ReportData{}, path, &error)) << error;
  EXPECT_TRUE(fs::exists(dir_ / fs::path(name)));
  EXPECT_FALSE(fs::exists(dir_ / fs::path(name + u8".tmp")));
}

TEST_F(ReportWriter, BadPathFailsAndLeavesNothing) {
  const std::string bad = Path("missing/dir/r.html");
  std::string error;
  EXPECT_FALSE(WriteHtmlReport(reporttest::MakeReport(10), bad, &error));
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
  // A caller may pass no error string; the writer must still report failure by its return value.
  EXPECT_FALSE(WriteHtmlReport(ReportData{}, "", nullptr));
  // A directory in the way of the final name: the rename fails, the
  // temporary file must go.
  fs::create_directories(dir_ / "taken.html" / "inside");
  EXPECT_FALSE(WriteHtmlReport(ReportData{}, Path("taken.html"), &error));
  EXPECT_FALSE(fs::exists(dir_ / "taken.html.tmp"));
}

TEST_F(ReportWriter, TextsCannotBreakOutOfTheScript) {
  ReportData d;
  d.Bars = {{0, 1, 2, 0.5, 1.5}};
  d.Marks = {{0, 1.5, "</script><b>x</b>"}};
  d.Summary = {{"a\"b\\c\nd", "\x01"}};
  std::string page = Write(d);
  EXPECT_EQ(page.find("</script><b>"), std::string::npos);
  EXPECT_NE(page.find(R"("\u003c/script\u003e\u003cb\u003ex\u003c/b\u003e")"), std::string::npos);
  EXPECT_NE(page.find(R"(["a\"b\\c\nd","\u0001"])"), std::string::npos);
}

TEST_F(ReportWriter, LineColoursFollowTheWindowsLayout) {
  struct Case {
    std::uint32_t colour;
    const char* css;
  };
  // The low byte is red, the next green, the third blue: 0x9EE000 has 00, E0, 9E and becomes
  // #00e09e. For 0xEAC39786 the top byte is dropped, leaving 86, 97, C3. The order of the cases
  // matters, because the same default value gives a different colour each time it recurs.
  const Case cases[] = {
      {0x0000FF, "#ff0000"},     // BGR: red in the low byte
      {0x9EE000, "#00e09e"},
      {0xFFFFFF, "#ffffff"},
      {0xEAC39786, "#8697c3"},   // first default-coloured line: its low 24 bits
      {0xEAC39786, "#f28e2b"},   // later default-coloured lines: distinct colours
      {0xEAC39786, "#9c27b0"},
  };
  ReportData d;
  for (const Case& c : cases) d.Lines.push_back({"L", c.colour, {0}, {1.0}});
  std::string page = Write(d);
  std::size_t at = page.find("const DATA = ");
  for (const Case& c : cases) {
    std::size_t hit = page.find(std::string("colour:\"") + c.css + "\"", at);
    ASSERT_NE(hit, std::string::npos) << std::hex << c.colour << " should be " << c.css;
    // Searching on from the last hit checks the order of the lines as well as their colours.
    at = hit + 1;
  }
}

TEST_F(ReportWriter, BarsAreOrderedAndEqualTimesShareACandle) {
  ReportData d;
  d.Bars = {{120, 5, 6, 4, 5.5}, {60, 3, 4, 2, 3.5}, {120, 5.5, 9, 5, 7}};
  d.Lines = {{"L", 0, {60, 120, 120, 150}, {1, 2, std::numeric_limits<double>::quiet_NaN(), 4}}};
  d.Equity = {{60, 1, 0}, {130, 2, 0.5}};
  std::string page = Write(d);
  EXPECT_EQ(Column(page, "bars:{", "t"), "60,120");
  // The two bars at 120 merge in input order: open 5 from the first, high 9 and low 4 over both,
  // close 7 from the second.
  EXPECT_EQ(Column(page, "bars:{", "o"), "3,5");
  EXPECT_EQ(Column(page, "bars:{", "h"), "4,9");
  EXPECT_EQ(Column(page, "bars:{", "l"), "2,4");
  EXPECT_EQ(Column(page, "bars:{", "c"), "3.5,7");
  // Points land on the candle holding their time; the last one wins; a NaN
  // travels as a gap.
  EXPECT_EQ(Column(page, "lines:[{", "t"), "60,120");
  // The points at 120 and 150 all fall on the candle at 120, and the 4 at 150 comes last. The
  // equity point at 130 moves to 120 the same way.
  EXPECT_EQ(Column(page, "lines:[{", "v"), "1,4");
  EXPECT_EQ(Column(page, "equity:{", "t"), "60,120");
  EXPECT_EQ(Column(page, "equity:{", "open"), "0,0.5");
  // With the last point also NaN the candle becomes a gap; the earlier 2 on it is not brought
  // back.
  d.Lines[0].Values.back() = std::nan("");
  page = Write(d);
  EXPECT_EQ(Column(page, "lines:[{", "v"), "1,null");
}

TEST_F(ReportWriter, HugeRunsAreAggregatedAndCapped) {
  ReportData d;
  // Two bars to a candle would make one candle more than the cap, so the writer has to go to
  // three.
  const std::size_t n = 2 * fmlhost::kReportMaxCandles + 1;  // three bars to a candle
  for (std::size_t i = 0; i < n; ++i) {
    // Base runs 0, 1, 2 within each candle, so every field shows which bar it came from: open 10
    // from the first, high 22 and close 13 from the third, low 1 from the first.
    double base = double(i % 3);
    d.Bars.push_back({std::int64_t(i), 10 + base, 20 + base, 1 + base, 11 + base});
  }
  for (std::size_t i = 0; i < fmlhost::kReportMaxTradeMarkers + 10; ++i)
    d.Trades.push_back({"long", 1, std::int64_t(i), 1, std::int64_t(i + 1), 2, "reverse", 1});
  std::string page = Write(d);
  EXPECT_NE(page.find("barCount:400001,barsPerCandle:3,"), std::string::npos);
  EXPECT_EQ(Column(page, "bars:{", "t").substr(0, 6), "0,3,6,");
  EXPECT_EQ(Column(page, "bars:{", "o").substr(0, 9), "10,10,10,");
  EXPECT_EQ(Column(page, "bars:{", "h").substr(0, 9), "22,22,22,");
  EXPECT_EQ(Column(page, "bars:{", "l").substr(0, 3), "1,1");
  EXPECT_EQ(Column(page, "bars:{", "c").substr(0, 9), "13,13,13,");
  std::string t = Column(page, "bars:{", "t");
  EXPECT_EQ(t.substr(t.rfind(',') + 1), "399999") << "the two bars left over make the last candle";
  // The page still states the full number of trades although the arrays below are cut at the cap.
  EXPECT_NE(page.find("tradeCount:5010,"), std::string::npos);
  std::string lots = Column(page, "trades:{", "lots");
  // Entries are counted as commas plus one.
  EXPECT_EQ(std::count(lots.begin(), lots.end(), ',') + 1, std::ptrdiff_t(fmlhost::kReportMaxTradeMarkers));
}

}  // namespace
