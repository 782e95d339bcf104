// Opens generated reports in a private headless Chromium, works them as a
// user would (mouse wheel, clicks) and reads back what the page drew: its
// state, the texts on screen and the pixels of each colour on the chart.
// Skips only when no Chromium can be started.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>

#include "html_report.h"
#include "report_cdp.h"
#include "report_fixture.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

class ReportInBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("report_browser_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "profile");
    std::string error;
    if (!browser_.Start((dir_ / "profile").string(), 1280, 1000, &error)) {
      browser_.Stop();
      GTEST_SKIP() << "cannot start chromium: " << error;
    }
  }
  void TearDown() override {
    browser_.Stop();
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Writes the report and opens it; false (with a failure) if it does not
  // reach a final status.
  bool Open(const fmlhost::ReportData& d, int timeoutMs = 30000) {
    const std::string page = (dir_ / "report.html").string();
    std::string error;
    if (!fmlhost::WriteHtmlReport(d, page, &error)) return ADD_FAILURE() << error, false;
    if (!browser_.Open("file://" + page, "(document.documentElement.dataset.status || 'loading') !== 'loading'", timeoutMs, &error))
      return ADD_FAILURE() << error, false;
    EXPECT_EQ(Eval("document.documentElement.dataset.status"), "ok") << Eval("document.documentElement.dataset.errors");
    return true;
  }

  json Eval(const std::string& expr) {
    json v;
    std::string error;
    EXPECT_TRUE(browser_.Eval(expr, &v, &error)) << error;
    return v;
  }
  json State() { return Eval("reportState()"); }
  // Waits two frames, so that what the page scheduled has run and painted.
  void Settle() { Eval("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))"); }

  // Pixels of each chart colour in `strips` vertical strips of the plot.
  json Pixels(int strips) {
    return Eval("(() => { const c = reportState().colours; return reportPixels({up: c.up, down: c.down, equity: c.equity,"
                " longIn: c.longIn, shortIn: c.shortIn, win: c.win, loss: c.loss, line0: c.lines[0] || '#000001',"
                " line1: c.lines[1] || '#000001'}, " + std::to_string(strips) + "); })()");
  }

  // Wheel events over the middle of the chart until `done` holds (a JS
  // expression) or `limit` events have gone.
  bool Wheel(double deltaY, const std::string& done, int limit) {
    json box = Eval("(() => { const r = document.getElementById('chart').getBoundingClientRect();"
                    " return {x: r.left + r.width * 0.45, y: r.top + r.height * 0.3}; })()");
    std::string error;
    for (int i = 0; i < limit; ++i) {
      Settle();
      if (Eval("!!(" + done + ")") == true) return true;
      EXPECT_TRUE(browser_.Mouse("mouseWheel", box["x"].get<double>(), box["y"].get<double>(), &error, deltaY)) << error;
    }
    Settle();
    return Eval("!!(" + done + ")") == true;
  }

  std::string Text() { return Eval("document.body.innerText"); }

  reporttest::Chromium browser_;
  fs::path dir_;
};

TEST_F(ReportInBrowser, DrawsCandlesLinesTradesAndEquity) {
  fmlhost::ReportData d = reporttest::MakeReport(300);
  ASSERT_GT(d.Trades.size(), 2u);
  ASSERT_TRUE(Open(d));
  Settle();
  json s = State();
  EXPECT_EQ(Eval("document.documentElement.dataset.candles"), "300");
  EXPECT_EQ(Eval("document.documentElement.dataset.lines"), "2");
  EXPECT_EQ(Eval("document.documentElement.dataset.equity"), "300");
  EXPECT_EQ(s["drawn"]["trades"], d.Trades.size()) << s.dump();
  EXPECT_EQ(s["drawn"]["marks"], d.Marks.size()) << s.dump();
  EXPECT_EQ(s["rows"], d.Trades.size());
  EXPECT_NE(Text().find("2024-01-01 08:00 to "), std::string::npos) << "first bar in Asia/Shanghai";
  // Every colour the chart should show was painted somewhere on it.
  json px = Pixels(1);
  for (const char* k : {"up", "down", "line0", "line1", "equity", "longIn", "shortIn"})
    EXPECT_GT(px[k][0].get<long>(), 0) << k << " in " << px.dump();
}

// Another symbol traded gets a price pane of its own between the own one and
// the equity: its bars (one every other minute, so half the own candles have
// none) on the own candles' times, its trades drawn there at its prices and
// listed with its name and digits.
TEST_F(ReportInBrowser, EachOtherSymbolTradedHasItsOwnPricePane) {
  fmlhost::ReportData d = reporttest::MakeReport(300);
  const std::size_t own = d.Trades.size();
  fmlhost::ReportSymbol leg{"LEG2", 2, {}};
  for (int i = 0; i < 150; ++i) {
    const double o = 50 + 0.05 * (i % 7), c = 50 + 0.05 * (i % 5);
    leg.Bars.push_back({d.Bars[0].Time + 120 * i, o, std::max(o, c) + 0.1, std::min(o, c) - 0.1, c});
  }
  d.Others = {leg};
  d.Trades.push_back({"long", 2, leg.Bars[10].Time, 50.15, leg.Bars[20].Time, 50.05, "close", -4.5, false, true, 1});
  d.Trades.push_back({"short", 1, leg.Bars[40].Time, 50.2, leg.Bars[60].Time, 50.1, "close", 3.25, false, false, 1});
  ASSERT_TRUE(Open(d));
  Settle();
  json s = State();
  EXPECT_EQ(s["panes"], 3) << "own, LEG2, equity";
  EXPECT_EQ(s["drawn"]["trades"], own) << s.dump();
  ASSERT_EQ(s["others"].size(), 1u);
  EXPECT_EQ(s["others"][0]["name"], "LEG2");
  EXPECT_EQ(s["others"][0]["drawn"]["trades"], 2) << s.dump();
  // Own candle 20 is LEG2's bar 10; candle 21 has no bar of LEG2.
  json c = Eval("reportCandle(0, 20).others");
  ASSERT_TRUE(c[0].is_array()) << c.dump();
  EXPECT_NEAR(c[0][0].get<double>(), leg.Bars[10].Open, 1e-9);
  EXPECT_NEAR(c[0][3].get<double>(), leg.Bars[10].Close, 1e-9);
  EXPECT_TRUE(Eval("reportCandle(0, 21).others")[0].is_null());
  // The rows in entry order: LEG2's first trade, entered at 08:20, is the one
  // whose side cell names it.
  json rows = Eval("[...document.querySelectorAll('#tradeRows .row')].map(r => [...r.children].map(s => s.textContent))");
  bool found = false;
  for (const json& r : rows)
    if (r[1] == "LEG2 long") {
      found = true;
      EXPECT_EQ(r[4], "50.15") << r.dump();
      EXPECT_EQ(r[6], "50.05 *") << r.dump();
    }
  EXPECT_TRUE(found) << rows.dump();
  for (const json& r : rows)
    EXPECT_TRUE(r[1].get<std::string>().starts_with("SAMPLE.1m ") || r[1].get<std::string>().starts_with("LEG2 "))
        << r.dump();
  // Zoomed out to coarser candles LEG2's pane follows: a candle holds its bars.
  ASSERT_GT(s["levels"].size(), 1u);
  json coarse = Eval("reportCandle(1, 0)");
  ASSERT_TRUE(coarse["others"][0].is_array()) << coarse.dump();
  EXPECT_NEAR(coarse["others"][0][0].get<double>(), leg.Bars[0].Open, 1e-9);
}

TEST_F(ReportInBrowser, TimesAreShownInTheRunsZone) {
  struct Case {
    const char* zone;
    const char* firstBar;  // the first bar is at 2024-01-01 00:00 UTC
    const char* note;
  };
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
    ASSERT_TRUE(Open(d)) << c.zone;
    const std::string text = Text();
    EXPECT_NE(text.find(std::string(c.firstBar) + " to "), std::string::npos) << c.zone;
    if (*c.note) {
      EXPECT_NE(text.find(c.note), std::string::npos) << c.zone;
    }
  }
}

TEST_F(ReportInBrowser, EmptyRunRenders) {
  ASSERT_TRUE(Open(fmlhost::ReportData{}));
  EXPECT_EQ(Eval("document.documentElement.dataset.candles"), "0");
  EXPECT_NE(Text().find("No trades."), std::string::npos);
}

TEST_F(ReportInBrowser, PricesShowTheRunsDigitsAndMoneyTwo) {
  struct Case {
    int digits;
    const char* price;  // a price of the table, as a pattern
    const char* axis;   // 3504.8 on the price axis
  };
  const Case cases[] = {{0, R"(\d,\d{3})", "3,505"}, {1, R"(\d,\d{3}\.\d)", "3,504.8"}, {3, R"(\d,\d{3}\.\d{3})", "3,504.800"}};
  for (const Case& c : cases) {
    fmlhost::ReportData d = reporttest::MakeReport(200);
    d.PriceDigits = c.digits;
    ASSERT_TRUE(Open(d));
    json row = Eval("[...document.querySelectorAll('#tradeRows .row')[0].children].map(s => s.textContent)");
    ASSERT_EQ(row.size(), 10u);
    const std::regex price(c.price), money(R"(-?\d{1,3}(,\d{3})*\.\d{2})");
    EXPECT_TRUE(std::regex_match(row[4].get<std::string>(), price)) << c.digits << ": " << row.dump();
    EXPECT_TRUE(std::regex_match(row[6].get<std::string>(), price)) << c.digits << ": " << row.dump();
    EXPECT_TRUE(std::regex_match(row[9].get<std::string>(), money)) << row.dump();
    // The axis and the crosshair label use the candles' formatter.
    const std::string axis = Eval("reportState().axis");
    EXPECT_EQ(axis, c.axis) << c.digits;
  }
}

// A missing glyph is drawn as the same box for every character: three
// different Chinese characters drawn in the page's own font must differ from
// each other and from a character no font has.
TEST_F(ReportInBrowser, ChineseLabelsRenderWithRealGlyphs) {
  ASSERT_TRUE(Open(reporttest::MakeReport(50)));
  json r = Eval(R"((() => {
    const font = getComputedStyle(document.getElementById('title')).fontFamily;
    const c = document.createElement('canvas');
    c.width = 64; c.height = 64;
    const g = c.getContext('2d', { willReadFrequently: true });
    const draw = (ch) => {
      g.clearRect(0, 0, 64, 64);
      g.fillStyle = '#000';
      g.font = '48px ' + font;
      g.textBaseline = 'top';
      g.fillText(ch, 4, 4);
      return Array.from(g.getImageData(0, 0, 64, 64).data).join(',');
    };
    const box = draw('\uE000'), a = draw('双'), b = draw('均'), t = draw('线');
    return { font, differ: a !== b && b !== t && a !== t, notBox: a !== box && b !== box && t !== box,
             inTitle: document.getElementById('title').textContent };
  })())");
  EXPECT_TRUE(r["differ"].get<bool>()) << "Chinese characters all look alike (boxes) in " << r["font"];
  EXPECT_TRUE(r["notBox"].get<bool>()) << "Chinese characters look like a missing glyph in " << r["font"];
  EXPECT_NE(r["inTitle"].get<std::string>().find("双均线"), std::string::npos);
}

// The large run: opened whole, zoomed in to the bars and fully out again with
// the mouse wheel; then a row of the trades table brings its trade into view.
TEST_F(ReportInBrowser, LargeRunZoomsFromWholeRunToBarsAndBack) {
  const std::size_t bars = 150000;
  fmlhost::ReportData d = reporttest::MakeReport(bars);
  ASSERT_GT(d.Trades.size(), 3000u);
  ASSERT_TRUE(Open(d, 60000));
  json s = State();
  ASSERT_GE(s["levels"].size(), 3u) << s.dump();
  const auto first = d.Bars.front().Time, last = d.Bars.back().Time;
  const std::string whole = std::to_string(first) + " " + std::to_string(last);

  // Opens on the whole run.
  Settle();
  EXPECT_EQ(Eval("document.documentElement.dataset.view"), whole);

  // In: down to the bars themselves, where trades get their labels.
  ASSERT_TRUE(Wheel(-600, "reportState().level === 0 && reportState().drawn.mode === 'labels'", 300)) << State().dump();
  s = State();
  EXPECT_GT(s["drawn"]["labels"].get<int>(), 0) << s.dump();
  EXPECT_LT(s["window"][1].get<long>() - s["window"][0].get<long>(), 20000) << "only a window of the bars is loaded";

  // Out: until the view covers the whole run and stops changing.
  ASSERT_TRUE(Wheel(600, "document.documentElement.dataset.view === '" + whole + "'", 400)) << State().dump();
  for (int i = 0; i < 5; ++i) Wheel(600, "false", 1);  // further out changes nothing
  EXPECT_EQ(Eval("document.documentElement.dataset.view"), whole);
  s = State();
  EXPECT_GT(s["level"].get<int>(), 0) << "the whole run is shown aggregated";
  EXPECT_EQ(s["drawn"]["trades"], d.Trades.size()) << "every trade of the run is drawn";
  // Candles, trades and equity reach across the whole width: the run is
  // drawn, not its start.
  json px = Pixels(4);
  for (int strip = 0; strip < 4; ++strip)
    for (const char* k : {"up", "down", "equity", "longIn", "shortIn"})
      EXPECT_GT(px[k][strip].get<long>(), 0) << k << " in strip " << strip << ": " << px.dump();

  // Sorted by profit, largest first; the third row's trade comes into view.
  Eval("document.querySelector('#tradeHead [data-key=profit]').click()");
  json row = Eval(R"((() => { const sc = document.getElementById('tradeScroll'); sc.scrollIntoView({block: 'center'});
    const r = document.querySelectorAll('#tradeRows .row')[2]; const b = r.getBoundingClientRect();
    return {trade: +r.dataset.trade, x: b.left + 40, y: b.top + b.height / 2,
            profits: [...document.querySelectorAll('#tradeRows .row')].slice(0, 3).map(e => e.lastChild.textContent)}; })())");
  const int k = row["trade"];
  double best = -1e300;
  for (const auto& t : d.Trades) best = std::max(best, t.Profit);
  EXPECT_EQ(row["profits"][0].get<std::string>(), Eval("Number(" + std::to_string(best) +
                                                       ").toLocaleString('en-US', {minimumFractionDigits: 2, maximumFractionDigits: 2})"));
  std::string error;
  ASSERT_TRUE(browser_.Click(row["x"], row["y"], &error)) << error;
  Settle();
  Settle();
  s = State();
  EXPECT_EQ(s["selected"], k);
  const std::string view = s["view"];
  const auto space = view.find(' ');
  ASSERT_NE(space, std::string::npos) << view;
  const long from = std::stol(view.substr(0, space)), to = std::stol(view.substr(space + 1));
  EXPECT_LE(from, d.Trades[k].EntryTime) << view << " " << s.dump();
  EXPECT_GE(to, d.Trades[k].ExitTime) << view;
  EXPECT_LT(to - from, (last - first) / 20) << "zoomed in on the trade: " << view;
}

// Coarser candles against the bars they hold, computed here: open of the
// first, highest high, lowest low, close of the last; lines and equity their
// last value; the equity band the lowest and highest. Buckets are cut in the
// run's zone: Asia/Shanghai days start at 16:00 UTC.
TEST_F(ReportInBrowser, CoarserCandlesHoldTheirBars) {
  fmlhost::ReportData d = reporttest::MakeReport(20000);
  ASSERT_TRUE(Open(d));
  json levels = State()["levels"];
  struct Case {
    const char* level;
    std::size_t candle, from, to;  // the bars [from, to) the candle holds
  };
  const Case cases[] = {
      {"5 min", 0, 0, 5}, {"5 min", 7, 35, 40}, {"15 min", 3, 45, 60}, {"1 h", 2, 120, 180},
      {"day", 0, 0, 960}, {"day", 1, 960, 960 + 1440},
  };
  for (const Case& c : cases) {
    int li = -1;
    for (std::size_t i = 0; i < levels.size(); ++i)
      if (levels[i][0] == c.level) li = static_cast<int>(i);
    ASSERT_GE(li, 0) << c.level << " missing in " << levels.dump();
    json k = Eval("reportCandle(" + std::to_string(li) + ", " + std::to_string(c.candle) + ")");
    double hi = -1e300, lo = 1e300, eqLo = 1e300, eqHi = -1e300;
    for (std::size_t i = c.from; i < c.to; ++i) {
      hi = std::max(hi, d.Bars[i].High);
      lo = std::min(lo, d.Bars[i].Low);
      const double e = d.Equity[i].Closed + d.Equity[i].Open;
      eqLo = std::min(eqLo, e);
      eqHi = std::max(eqHi, e);
    }
    const std::size_t last = c.to - 1;
    const std::string at = std::string(c.level) + " #" + std::to_string(c.candle) + ": " + k.dump();
    EXPECT_EQ(k["t"].get<std::int64_t>(), d.Bars[c.from].Time) << at;
    EXPECT_EQ(k["first"].get<std::size_t>(), c.from) << at;
    EXPECT_NEAR(k["o"].get<double>(), d.Bars[c.from].Open, 1e-9) << at;
    EXPECT_NEAR(k["h"].get<double>(), hi, 1e-9) << at;
    EXPECT_NEAR(k["l"].get<double>(), lo, 1e-9) << at;
    EXPECT_NEAR(k["c"].get<double>(), d.Bars[last].Close, 1e-9) << at;
    EXPECT_NEAR(k["lines"][0].get<double>(), d.Lines[0].Values[last], 1e-6) << at;
    EXPECT_NEAR(k["lines"][1].get<double>(), d.Lines[1].Values[last], 1e-6) << at;
    EXPECT_NEAR(k["equity"].get<double>(), d.Equity[last].Closed + d.Equity[last].Open, 1e-6) << at;
    EXPECT_NEAR(k["closed"].get<double>(), d.Equity[last].Closed, 1e-6) << at;
    EXPECT_NEAR(k["low"].get<double>(), eqLo, 1e-6) << at;
    EXPECT_NEAR(k["high"].get<double>(), eqHi, 1e-6) << at;
  }
}

TEST_F(ReportInBrowser, TradesTableFiltersAndSorts) {
  fmlhost::ReportData d = reporttest::MakeReport(20000);
  ASSERT_TRUE(Open(d));
  std::size_t shorts = 0, stops = 0, longest = 0;
  for (const auto& t : d.Trades) {
    shorts += t.Side == "short";
    stops += t.ExitReason == "止损";
    longest = std::max<std::size_t>(longest, t.ExitTime - t.EntryTime);
  }
  ASSERT_GT(stops, 0u);
  auto rows = [&] { return Eval("reportState().rows").get<std::size_t>(); };
  EXPECT_EQ(rows(), d.Trades.size());
  Eval("(() => { const s = document.getElementById('fSide'); s.value = '1'; s.dispatchEvent(new Event('change')); })()");
  EXPECT_EQ(rows(), shorts);
  json sides = Eval("[...new Set([...document.querySelectorAll('#tradeRows .row')].map(r => r.children[1].textContent))]");
  EXPECT_EQ(sides, json::array({"short"}));
  Eval("(() => { const s = document.getElementById('fSide'); s.value = ''; s.dispatchEvent(new Event('change'));"
       " const w = document.getElementById('fWhy'); w.value = [...w.options].find(o => o.text.startsWith('止损')).value;"
       " w.dispatchEvent(new Event('change')); })()");
  EXPECT_EQ(rows(), stops);
  // Exit prices moved to the bar's open carry their mark.
  json shown = Eval("[...document.querySelectorAll('#tradeRows .row')].map(r => [+r.dataset.trade, r.children[6].textContent])");
  ASSERT_GT(shown.size(), 3u);
  for (const auto& r : shown) {
    const std::string price = r[1];
    EXPECT_EQ(price.ends_with(" *"), d.Trades[r[0].get<int>()].ExitMoved) << price;
  }
  // Longest first: the first row's duration is the longest trade's.
  Eval("document.querySelector('#tradeHead [data-key=duration]').click()");
  json first = Eval("+document.querySelector('#tradeRows .row').dataset.trade");
  EXPECT_EQ(d.Trades[first.get<int>()].ExitReason, "止损");
  std::size_t longestStop = 0;
  for (const auto& t : d.Trades)
    if (t.ExitReason == "止损") longestStop = std::max<std::size_t>(longestStop, t.ExitTime - t.EntryTime);
  EXPECT_EQ(std::size_t(d.Trades[first.get<int>()].ExitTime - d.Trades[first.get<int>()].EntryTime), longestStop);
  // Scrolled to the end, the last rows exist (only those in sight are built).
  json tail = Eval(R"((async () => { const sc = document.getElementById('tradeScroll'); sc.scrollTop = sc.scrollHeight;
    await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
    const rows = document.querySelectorAll('#tradeRows .row'); return {built: rows.length, last: +rows[rows.length - 1].dataset.trade}; })())");
  EXPECT_LT(tail["built"].get<int>(), 100);
}

TEST_F(ReportInBrowser, MillionBarRunOpensWhole) {
  fmlhost::ReportData d = reporttest::MakeReport(1000000);
  ASSERT_TRUE(Open(d, 120000));
  Settle();
  json s = State();
  EXPECT_EQ(Eval("document.documentElement.dataset.view"),
            std::to_string(d.Bars.front().Time) + " " + std::to_string(d.Bars.back().Time));
  EXPECT_EQ(s["drawn"]["trades"], d.Trades.size());
  json px = Pixels(2);
  for (int strip = 0; strip < 2; ++strip) EXPECT_GT(px["up"][strip].get<long>() + px["down"][strip].get<long>(), 0) << px.dump();
}

// The page in the language the file was written in, until the reader
// switches it there: the switch draws the page again in the other language
// and is remembered for the next page opened. Read back from the page itself
// (headings, the statistics' group, the run line), with every text the
// page used found in its Chinese table.
TEST_F(ReportInBrowser, ChineseOrEnglishByTheFileAndTheSwitchOnThePage) {
  fmlhost::ReportData d = reporttest::MakeReport(300);
  d.StatsZh = {{"收益", {{"净利润", "1"}}}, {"交易", {{"交易次数", "2"}}}};
  struct Expect {
    const char *Lang, *HtmlLang, *Stats, *Trades, *Side, *Group, *Meta, *Whole, *Short;
  } en = {"en", "en", "Statistics", "Trades", "Side", "Returns", " bars \u00b7 ", "Whole run", "short"},
    zh = {"zh", "zh-CN", "统计", "交易明细", "方向", "收益", " 根K线 \u00b7 ", "全部区间", "空"};
  auto check = [&](const Expect& e, const std::string& given, const char* when) {
    SCOPED_TRACE(when);
    const json s = Eval(
        "(() => { const r = document.documentElement, q = (x) => document.querySelector(x).textContent;"
        " return {lang: r.dataset.lang, given: r.dataset.langDefault, html: r.getAttribute('lang'),"
        " missing: r.dataset.untranslated, stats: q('#statsHead'), trades: q('#tradesHead'),"
        " side: q('#tradeHead span:nth-child(2)'), group: q('#stats th'), meta: q('#meta'), whole: q('#whole'),"
        " row: q('#tradeRows .row span:nth-child(2)'), chosen: document.getElementById('language').value}; })()");
    EXPECT_EQ(s["lang"], e.Lang) << s.dump();
    EXPECT_EQ(s["chosen"], e.Lang);
    EXPECT_EQ(s["given"], given);
    EXPECT_EQ(s["html"], e.HtmlLang);
    EXPECT_EQ(s["missing"], "") << "texts without their Chinese";
    EXPECT_EQ(s["stats"], e.Stats);
    EXPECT_EQ(s["trades"], e.Trades);
    EXPECT_EQ(s["side"], e.Side);
    EXPECT_EQ(s["group"], e.Group);
    EXPECT_EQ(s["whole"], e.Whole);
    EXPECT_EQ(s["row"], e.Short) << "the first trade is short";
    EXPECT_NE(s["meta"].get<std::string>().find(e.Meta), std::string::npos) << s["meta"];
  };
  // Switches on the page and waits for it to be drawn again.
  auto choose = [&](const char* lang) {
    Eval(std::string("(() => { const s = document.getElementById('language'); s.value = '") + lang +
         "'; s.dispatchEvent(new Event('change')); return true; })()");
    std::string error;
    EXPECT_TRUE(browser_.WaitFor(std::string("document.documentElement.dataset.lang === '") + lang +
                                     "' && document.documentElement.dataset.status === 'ok'",
                                 30000, &error))
        << error;
  };
  ASSERT_EQ(d.Trades[0].Side, "short");
  ASSERT_TRUE(Open(d));
  check(en, "en", "written in English");
  d.Lang = fmlhost::Language::Zh;
  ASSERT_TRUE(Open(d));
  check(zh, "zh", "written in Chinese");
  choose("en");
  check(en, "zh", "switched to English");
  ASSERT_TRUE(Open(d));
  check(en, "zh", "the choice remembered");
  choose("zh");
  check(zh, "zh", "switched back");
  d.Lang = fmlhost::Language::En;
  ASSERT_TRUE(Open(d));
  check(zh, "en", "remembered over the file's English");
}

}  // namespace
