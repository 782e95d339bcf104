// Opens optimiser pages in headless Chromium and reads the render state the
// page leaves on <html>: what the heat map drew (cells, failures, extremes,
// the winner's cell), the tables, the walk-forward chart, and the pixels of
// the colours that should be on the canvases. The expected figures come from
// the fixture's bowl, worked out by hand.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "headless_chromium.h"
#include "optimize_fixture.h"
#include "optimize_report.h"
#include "report_cdp.h"

namespace fs = std::filesystem;

namespace {

class OptimizePageInBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    chromium_ = browsertest::FindChromium(&why);
    if (chromium_.empty()) GTEST_SKIP() << why;
    dir_ = fs::temp_directory_path() / ("optimize_browser_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Writes the page of `s`, opens it with `#selftest<ask>` and returns the
  // attributes of its <html>; skips the test when Chromium cannot run.
  std::map<std::string, std::string> Render(const optimizetest::Sweep& s, const std::string& ask = "") {
    return Render(optimizetest::MakeSweep(s), ask);
  }
  std::map<std::string, std::string> Render(const nlohmann::ordered_json& data, const std::string& ask = "") {
    std::string page, error;
    EXPECT_TRUE(fmlhost::BuildOptimizePage(data.dump(), &page, &error)) << error;
    const fs::path file = dir_ / "optimize.html";
    std::ofstream(file, std::ios::binary) << page;
    browsertest::Run run =
        browsertest::RunChromium(chromium_, dir_, "file://" + file.string() + "#selftest" + ask, "--dump-dom", 4000);
    if (!run.started) {
      skipped_ = "chromium cannot run here: " + run.log;
      return {};
    }
    EXPECT_FALSE(run.timedOut) << "chromium did not finish; its log:\n" << run.log;
    EXPECT_EQ(run.exitCode, 0) << "chromium failed; its log:\n" << run.log;
    dom_ = run.dom;
    auto attrs = browsertest::HtmlAttributes(dom_);
    EXPECT_FALSE(attrs.empty()) << "no <html> in the dumped page; chromium log:\n" << run.log;
    EXPECT_EQ(attrs["data-status"], "ok") << ask << ": " << attrs["data-errors"];
    EXPECT_EQ(attrs["data-errors"], "") << ask;
    return attrs;
  }
  bool Has(const std::string& text) const { return dom_.find(text) != std::string::npos; }

  std::string chromium_, skipped_;
  fs::path dir_;
  std::string dom_;
};

#define RENDER_OR_SKIP(var, ...)              \
  auto var = Render(__VA_ARGS__);             \
  if (!skipped_.empty()) GTEST_SKIP() << skipped_

// objective = 1000 - 40 (F - 6)^2 - 2 (S - 30)^2 - 150 per StopPoint step;
// F in 4..12 step 2, S in 10..40 step 10; (F=12, S=10) crashed.
TEST_F(OptimizePageInBrowser, DrawsHeatMapTablesAndWalkForward) {
  optimizetest::Sweep s;
  RENDER_OR_SKIP(a, s);
  EXPECT_EQ(a["data-heat-x"], "FastLength");
  EXPECT_EQ(a["data-heat-y"], "SlowLength");
  EXPECT_EQ(a["data-heat-mode"], "winner");
  EXPECT_EQ(a["data-heat-cells"], "19");
  EXPECT_EQ(a["data-heat-crashed"], "1");
  EXPECT_EQ(a["data-heat-empty"], "0");
  EXPECT_EQ(a["data-heat-max"], "1000");
  EXPECT_EQ(a["data-heat-min"], "-640") << "F=12, S=20";
  EXPECT_EQ(a["data-heat-winner"], "1,2") << "F=6 is the 2nd value, S=30 the 3rd";
  EXPECT_EQ(a["data-top-rows"], "20");
  EXPECT_EQ(a["data-failed-rows"], "1");
  // Neighbours 840, 840, 800, 800: mean 820, an 18 % drop: still a plateau.
  EXPECT_EQ(a["data-stability"], "flat");
  EXPECT_TRUE(Has("18.0 %"));
  EXPECT_TRUE(Has("820.00"));
  EXPECT_EQ(a["data-wf-windows"], "4");
  EXPECT_EQ(a["data-wf-equity"], std::to_string(4 * 182));
  EXPECT_EQ(a["data-wf-boundaries"], "5") << "each window's start and the last one's end";
  EXPECT_EQ(a["data-wf-fits"], "1");
  auto px = browsertest::Pixels(a["data-pixels"]);
  for (const char* k : {"crashed", "winner", "equity"}) EXPECT_GT(px[k], 0) << k << " in " << a["data-pixels"];
  // Hovering the winner's cell names it and gives its figures.
  const std::string hover = a["data-hover"];
  for (const char* part : {"FastLength = 6", "SlowLength = 30", "1,000.00", "50.0 %", "1.400", "the winner"})
    EXPECT_NE(hover.find(part), std::string::npos) << part << " in: " << hover;
  // Money with two decimals and separators, ratios with three, n/a for none.
  EXPECT_TRUE(Has("<td class=\"pos\">1,000.00</td>"));
  EXPECT_TRUE(Has("<td>n/a</td>"));
  EXPECT_TRUE(Has("<td class=\"l st-crashed\">crashed</td>"));
  EXPECT_TRUE(Has("walk-forward efficiency 0.620"));
  EXPECT_TRUE(Has("held up: out of sample kept 62 % of the in-sample annualised net profit"));
  // The winner's rank and its combination id (F=6 is the 2nd value, S=30 the 3rd: 1 * 4 + 2).
  EXPECT_TRUE(Has("rank 1 of 20 \u00b7 combination 6"));
  EXPECT_NE(hover.find("combination6"), std::string::npos) << hover;
  EXPECT_EQ(a["data-range-edges"], "0");
  EXPECT_TRUE(Has("2021-12-31 \u2013 2022-07-01")) << "first out-of-sample span in Asia/Shanghai";
  EXPECT_FALSE(Has("<li>Incomplete sweep"));
}

// SlowLength's range ends at the winner's 30: the page says to widen it.
TEST_F(OptimizePageInBrowser, AWinnerAtTheEdgeOfARangeIsFlagged) {
  optimizetest::Sweep s;
  s.slow = {10, 20, 30};
  s.walkForward = false;
  RENDER_OR_SKIP(a, s);
  EXPECT_EQ(a["data-range-edges"], "1");
  EXPECT_TRUE(Has("<div class=\"edge\">SlowLength=30 is the top of its range: widen it</div>"));
}

TEST_F(OptimizePageInBrowser, ChoosingOtherAxesRedraws) {
  struct Case {
    const char* ask;
    const char* x;
    const char* y;
    const char* cells;
    const char* crashed;
    const char* min;
    const char* max;
    const char* winner;
  };
  const Case cases[] = {
      // Across = SlowLength takes it from the other axis: the two swap.
      {"&x=SlowLength", "SlowLength", "FastLength", "19", "1", "-640", "1000", "2,1"},
      // One axis: FastLength at the winner's S=30, all finished; F=12 gives -440.
      {"&y=(none)", "FastLength", "", "5", "0", "-440", "1000", "1,0"},
      {"&colour=trades", "FastLength", "SlowLength", "19", "1", "48", "64", "1,2"},
  };
  for (const Case& c : cases) {
    RENDER_OR_SKIP(a, optimizetest::Sweep{}, c.ask);
    EXPECT_EQ(a["data-heat-first"], "FastLength SlowLength 19 1") << c.ask;
    EXPECT_EQ(a["data-heat-draws"], "2") << c.ask << ": the choice must redraw";
    EXPECT_EQ(a["data-heat-x"], c.x) << c.ask;
    EXPECT_EQ(a["data-heat-y"], c.y) << c.ask;
    EXPECT_EQ(a["data-heat-cells"], c.cells) << c.ask;
    EXPECT_EQ(a["data-heat-crashed"], c.crashed) << c.ask;
    EXPECT_EQ(a["data-heat-min"], c.min) << c.ask;
    EXPECT_EQ(a["data-heat-max"], c.max) << c.ask;
    EXPECT_EQ(a["data-heat-winner"], c.winner) << c.ask;
  }
}

// With StopPoint in {20, 40} the winner's slice and the best over StopPoint
// differ where the slice crashed: (F=12, S=10, Stop=40) finished at -1390.
TEST_F(OptimizePageInBrowser, OthersAtTheWinnerOrBestOverThem) {
  optimizetest::Sweep s;
  s.stop = {20, 40};
  s.timedOut = {{4, 40}};
  struct Case {
    const char* ask;
    const char* mode;
    const char* cells;
    const char* crashed;
    const char* timeout;
    const char* min;
  };
  const Case cases[] = {
      {"", "winner", "18", "1", "1", "-640"},
      {"&mode=best", "best", "20", "0", "0", "-1390"},
      {"&x=StopPoint&y=FastLength", "winner", "10", "0", "0", "-590"},
  };
  for (const Case& c : cases) {
    RENDER_OR_SKIP(a, s, c.ask);
    EXPECT_EQ(a["data-heat-mode"], c.mode) << c.ask;
    EXPECT_EQ(a["data-heat-cells"], c.cells) << c.ask;
    EXPECT_EQ(a["data-heat-crashed"], c.crashed) << c.ask;
    EXPECT_EQ(a["data-heat-timeout"], c.timeout) << c.ask;
    EXPECT_EQ(a["data-heat-min"], c.min) << c.ask;
    EXPECT_EQ(a["data-heat-max"], "1000") << c.ask;
    EXPECT_EQ(a["data-failed-rows"], "2") << c.ask;
    // Painted in their colours exactly when there are such cells.
    auto px = browsertest::Pixels(a["data-pixels"]);
    EXPECT_EQ(px["crashed"] > 0, std::string(c.crashed) != "0") << c.ask << ": " << a["data-pixels"];
    EXPECT_EQ(px["timeout"] > 0, std::string(c.timeout) != "0") << c.ask << ": " << a["data-pixels"];
  }
}

TEST_F(OptimizePageInBrowser, UnusualSweepsRender) {
  struct Case {
    const char* what;
    optimizetest::Sweep sweep;
    const char* cells;
    const char* text;  // something the page must say
  };
  std::vector<Case> cases;
  {
    optimizetest::Sweep s;
    s.fast = {4};
    s.walkForward = false;
    cases.push_back({"one parameter swept", s, "4", "Fixed: FastLength = 4, StopPoint = 20, Lots = 1."});
  }
  {
    optimizetest::Sweep s;
    s.fast = {4};
    s.slow = {10};
    s.crashed = {{4, 10}};
    cases.push_back({"a single combination, crashed", s, "0", "No combination finished"});
  }
  {
    optimizetest::Sweep s;
    s.incomplete = true;
    cases.push_back({"stopped early", s, "19", "stopped after 20 of 60 combinations"});
  }
  {
    optimizetest::Sweep s;
    s.fastName = "快线</script><b>bold";
    s.title = "双均线 优化";
    cases.push_back({"texts that look like markup", s, "19", "快线&lt;/script&gt;&lt;b&gt;bold"});
  }
  {
    optimizetest::Sweep s;
    s.failedWindows = true;
    cases.push_back({"walk-forward windows that failed", s, "19", "<td class=\"l st-crashed\">crashed</td><td>n/a</td></tr>"});
  }
  for (const Case& c : cases) {
    RENDER_OR_SKIP(a, c.sweep);
    EXPECT_EQ(a["data-heat-cells"], c.cells) << c.what;
    EXPECT_TRUE(Has(c.text)) << c.what << ": no " << c.text;
  }
}

// A long chained equity (more points than the chart has pixels) is shown whole
// at first, with every window's boundary; times in a POSIX zone as the host
// takes it ("CST-8": eight hours east of UTC).
TEST_F(OptimizePageInBrowser, LongWalkForwardFitsAndUsesTheRunsZone) {
  optimizetest::Sweep s;
  s.pointsPerWindow = 2500;
  s.timeZone = "CST-8";
  RENDER_OR_SKIP(a, s);
  EXPECT_EQ(a["data-wf-equity"], "10000");
  EXPECT_EQ(a["data-wf-fits"], "1");
  EXPECT_EQ(a["data-wf-boundaries"], "5");
  EXPECT_TRUE(Has("2021-12-31 \u2013 2022-07-01")) << "first out-of-sample span at 08:00 CST-8";
  EXPECT_TRUE(Has("times in CST-8"));
}

// The page in the language its data names, until the reader switches it
// there (remembered for the next page opened); read back from the page's
// headings, its table's header and its notes, with every text it used found
// in its Chinese table.
TEST(OptimizePageLanguage, ChineseOrEnglishByTheDataAndTheSwitchOnThePage) {
  const fs::path dir = fs::temp_directory_path() / ("optimize_language_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "profile");
  reporttest::Chromium browser;
  std::string error;
  if (!browser.Start((dir / "profile").string(), 1280, 1000, &error)) {
    browser.Stop();
    fs::remove_all(dir);
    GTEST_SKIP() << "cannot start chromium: " << error;
  }
  optimizetest::Sweep sweep;  // with a crashed combination, so the notes say so
  auto open = [&](const char* lang) {
    nlohmann::ordered_json data = optimizetest::MakeSweep(sweep);
    if (lang) data["lang"] = lang;
    std::string page, why;
    ASSERT_TRUE(fmlhost::BuildOptimizePage(data.dump(), &page, &why)) << why;
    std::ofstream((dir / "optimize.html"), std::ios::binary) << page;
    ASSERT_TRUE(browser.Open("file://" + (dir / "optimize.html").string(),
                             "(document.documentElement.dataset.status || 'loading') !== 'loading'", 30000, &why))
        << why;
  };
  struct Expect {
    const char *Lang, *Heat, *Top, *Winner, *Status, *Note;
  } en = {"en", "Heat map", "Top combinations", "Winner", "Status", "did not finish"},
    zh = {"zh", "热力图", "排名靠前的参数组合", "最优参数", "状态", "未完成"};
  auto check = [&](const Expect& e, const char* given, const char* when) {
    SCOPED_TRACE(when);
    nlohmann::json s;
    std::string why;
    ASSERT_TRUE(browser.Eval(
        "(() => { const r = document.documentElement, q = (x) => document.querySelector(x).textContent;"
        " return {state: r.dataset.status, errors: r.dataset.errors, lang: r.dataset.lang, given: r.dataset.langDefault,"
        " missing: r.dataset.untranslated, heat: q('#heatHead'), top: q('#topHead'), winner: q('#winner h3'),"
        " column: q('#top th.l'), notes: q('#notes'), chosen: document.getElementById('language').value}; })()",
        &s, &why))
        << why;
    EXPECT_EQ(s["state"], "ok") << s["errors"];
    EXPECT_EQ(s["lang"], e.Lang) << s.dump();
    EXPECT_EQ(s["chosen"], e.Lang);
    EXPECT_EQ(s["given"], given);
    EXPECT_EQ(s["missing"], "") << "texts without their Chinese";
    EXPECT_EQ(s["heat"], e.Heat);
    EXPECT_EQ(s["top"], e.Top);
    EXPECT_EQ(s["winner"], e.Winner);
    EXPECT_EQ(s["column"], e.Status);
    EXPECT_NE(s["notes"].get<std::string>().find(e.Note), std::string::npos) << s["notes"];
  };
  auto choose = [&](const char* lang) {
    nlohmann::json ignored;
    std::string why;
    EXPECT_TRUE(browser.Eval(std::string("(() => { const s = document.getElementById('language'); s.value = '") + lang +
                                 "'; s.dispatchEvent(new Event('change')); return true; })()",
                             &ignored, &why))
        << why;
    EXPECT_TRUE(browser.WaitFor(std::string("document.documentElement.dataset.lang === '") + lang +
                                    "' && document.documentElement.dataset.status === 'ok'",
                                30000, &why))
        << why;
  };
  open(nullptr);
  check(en, "en", "no language in the data");
  open("zh");
  check(zh, "zh", "written in Chinese");
  choose("en");
  check(en, "zh", "switched to English");
  open("zh");
  check(en, "zh", "the choice remembered");
  choose("zh");
  check(zh, "zh", "switched back");
  open("en");
  check(zh, "en", "remembered over the data's English");
  browser.Stop();
  fs::remove_all(dir);
}

std::size_t Occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The winner checks as the sweep writes them. The λ histogram's bins are
// (from + k·width, from + (k+1)·width]: with from -1 and width 0.25 the
// first four end at -0.75, -0.5, -0.25 and 0, so their 3 + 0 + 5 + 2 = 10
// splits are the overfit ones (λ <= 0), drawn red in three bars; the two
// above 0 (4 + 1) green.
TEST_F(OptimizePageInBrowser, TheChecksOfTheWinnerAreDrawn) {
  optimizetest::Sweep s;
  s.walkForward = false;
  nlohmann::ordered_json d = optimizetest::MakeSweep(s);
  const std::string dsrMissing = "the winner's returns do not vary";
  d["checks"] = {
      {"period_returns", "day"},
      {"periods", 300},
      {"combinations", 19},
      {"deflated_sharpe",
       {{"probability", 0.110428}, {"sharpe", 0.059294}, {"benchmark", 0.129118}, {"trials", 19},
        {"trial_variance", 0.001823}, {"periods", 300}, {"skewness", 0.6}, {"kurtosis", 10.3}}},
      {"pbo",
       {{"blocks", 4}, {"performance", "net_profit"}, {"probability", 0.666667}, {"splits", 15}, {"block_length", 75},
        {"dropped_periods", 0}, {"logit_median", -0.3},
        {"logit_histogram", {{"from", -1.0}, {"width", 0.25}, {"counts", {3, 0, 5, 2, 4, 1}}}}}},
      {"monte_carlo",
       {{"draws", 1000}, {"seed", 1}, {"trades", 12},
        {"observed", {{"net_profit", 2.5}, {"max_drawdown", 1.0}, {"longest_drawdown_trades", 3}}},
        {"reshuffled", {{"net_profit", {{"p5", 2.5}, {"p50", 2.5}, {"p95", 2.5}}},
                        {"max_drawdown", {{"p5", 0.5}, {"p50", 1.0}, {"p95", 2.0}}},
                        {"longest_drawdown_trades", {{"p5", 1}, {"p50", 3}, {"p95", 7}}}}},
        {"resampled", {{"net_profit", {{"p5", 1.0}, {"p50", 2.0}, {"p95", 3000.0}}},
                       {"max_drawdown", {{"p5", 0.5}, {"p50", 1.5}, {"p95", 2.5}}},
                       {"longest_drawdown_trades", {{"p5", 1}, {"p50", 4}, {"p95", 8}}}}}}}};
  d["forward"] = {{"pct", 20},
                  {"from", {"2024-08-28"}},
                  {"top", 3},
                  {"rank_correlation", 0.5},
                  {"rows",
                   {{{"rank", 1}, {"id", 6}, {"values", {6, 30, 20, 1}}, {"objective", 1000}, {"forward_objective", 12.5},
                     {"forward_net_profit", 12.5}, {"forward_trades", 2}, {"forward_rank", 2}},
                    {{"rank", 2}, {"id", 2}, {"values", {4, 30, 20, 1}}, {"objective", 840}, {"forward_objective", 30},
                     {"forward_net_profit", 30}, {"forward_trades", 2}, {"forward_rank", 1}},
                    {{"rank", 3}, {"id", 10}, {"values", {8, 30, 20, 1}}, {"objective", 840}, {"forward_objective", nullptr},
                     {"forward_net_profit", 0}, {"forward_trades", 0}, {"forward_rank", 3}}}}};
  RENDER_OR_SKIP(a, d);
  EXPECT_EQ(a["data-dsr"], "0.110");
  EXPECT_EQ(a["data-pbo"], "0.667");
  EXPECT_EQ(a["data-pbo-bins"], "5");
  EXPECT_EQ(a["data-pbo-splits"], "15");
  EXPECT_EQ(a["data-pbo-overfit-splits"], "10");
  EXPECT_EQ(Occurrences(dom_, "fill=\"#cf222e\""), 3u);
  EXPECT_EQ(Occurrences(dom_, "fill=\"#1a7f37\""), 2u);
  EXPECT_EQ(a["data-mc-rows"], "6");
  EXPECT_EQ(a["data-mc-bars"], "6");
  EXPECT_EQ(a["data-mc-resampled-net"], "1.00 2.00 3,000.00");
  EXPECT_EQ(a["data-forward-rows"], "3");
  EXPECT_EQ(a["data-forward-correlation"], "0.500");
  EXPECT_TRUE(Has("<td>FastLength=8 SlowLength=30</td><td>840.00</td><td>n/a</td>"));
  EXPECT_TRUE(Has("Neighbouring grid cells are correlated"));
  EXPECT_TRUE(Has("smaller than the bar-by-bar drawdown"));

  // What could not be computed says so, and why.
  d["checks"]["deflated_sharpe"] = {{"probability", nullptr}, {"sharpe", nullptr}, {"benchmark", 0.1}, {"trials", 19},
                                    {"trial_variance", 0.001}, {"periods", 300}, {"skewness", nullptr},
                                    {"kurtosis", nullptr}, {"missing", dsrMissing}};
  d["checks"]["pbo"] = {{"blocks", 16}, {"performance", "sharpe"}, {"probability", nullptr},
                        {"missing", "the overfitting probability needs at least one period per block (7 periods, 16 blocks)"}};
  d["checks"]["monte_carlo"] = {{"draws", 1000}, {"seed", 1}, {"trades", 0}, {"missing", "no trades"}};
  d["forward"] = nullptr;
  RENDER_OR_SKIP(b, d);
  EXPECT_EQ(b["data-dsr"], "n/a");
  EXPECT_EQ(b["data-pbo"], "n/a");
  EXPECT_EQ(b["data-mc-rows"], "0");
  EXPECT_EQ(b.count("data-forward-rows"), 0u);
  EXPECT_TRUE(Has("DSR n/a: " + dsrMissing));
  EXPECT_TRUE(Has("(7 periods, 16 blocks)"));
}

}  // namespace
