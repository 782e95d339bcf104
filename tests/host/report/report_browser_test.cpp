// Opens generated reports in a private headless Chromium, works them as a
// user would (mouse wheel, clicks) and reads back what the page drew: its
// state, the texts on screen and the pixels of each colour on the chart.
// Skips only when no Chromium can be started.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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
                " line1: c.lines[1] || '#000001', equityLoss: c.equityLoss, highlight: c.highlight}, " +
                std::to_string(strips) + "); })()");
  }
  // The equity line's pixels in strip k: above 0 and below it have colours of their own.
  static long EquityPixels(const json& px, int k) {
    return px["equity"][k].get<long>() + px["equityLoss"][k].get<long>();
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
  for (const char* k : {"up", "down", "line0", "line1", "longIn", "shortIn"})
    EXPECT_GT(px[k][0].get<long>(), 0) << k << " in " << px.dump();
  EXPECT_GT(EquityPixels(px, 0), 0) << px.dump();
  EXPECT_EQ(px["highlight"][0], 0) << "no trade chosen yet";
  // The legend names each line beside a swatch of the colour and width its
  // series was drawn with; the two averages differ in both.
  ASSERT_EQ(s["legend"].size(), 4u) << s.dump();
  EXPECT_EQ(s["legend"][0]["name"], "MA1");
  EXPECT_EQ(s["legend"][1]["name"], "MA2");
  for (int q = 0; q < 2; ++q) {
    const json& series = s["lineSeries"][q];
    EXPECT_EQ(s["legend"][q]["height"], series["width"].dump() + "px") << s.dump();
    EXPECT_EQ(Eval("(() => { const e = document.createElement('i'); e.style.background = '" +
                   series["colour"].get<std::string>() + "'; return e.style.background; })()"),
              s["legend"][q]["swatch"]);
  }
  EXPECT_NE(s["lineSeries"][0]["colour"], s["lineSeries"][1]["colour"]);
  EXPECT_NE(s["lineSeries"][0]["width"], s["lineSeries"][1]["width"]);
  EXPECT_EQ(s["legend"][2]["name"], "Equity (closed + open)");
  // No tag of the equity's last value on its axis, where it covered the labels.
  EXPECT_EQ(s["equityTag"], false);
  // Price axes show whole labels only: the lowest was cut in half at the pane's edge.
  EXPECT_EQ(s["partLabels"], false);
}

// Red up and profit, green down and loss (cn) unless the file says intl;
// the page's switch recolours candles, trade marks, equity and the table,
// and is remembered for the next page opened (over the file's default).
TEST_F(ReportInBrowser, ColoursFollowTheSchemeAndTheSwitchIsRemembered) {
  // Hue of a CSS colour: red when its red part leads, green when green does.
  const std::string hue = "(c => { const e = document.createElement('i'); e.style.color = c; document.body.appendChild(e);"
                          " const m = getComputedStyle(e).color.match(/\\d+/g).map(Number); e.remove();"
                          " return m[0] > m[1] ? 'red' : m[1] > m[0] ? 'green' : 'grey'; })";
  // What the page shows in the colours of up and profit: the candles, the
  // equity above 0, a winning trade's exit, a profit in the table.
  auto shown = [&] {
    return Eval("(() => { const s = reportState(), h = " + hue + ";"
                " const win = [...document.querySelectorAll('#tradeRows .pos')][0];"
                " return [s.scheme, h(s.candleColours.up), h(s.candleColours.down), h(s.equityColours.profit),"
                " h(s.equityColours.loss), h(s.colours.win), h(s.colours.loss), h(getComputedStyle(win).color)]; })()");
  };
  const json cn = json::array({"cn", "red", "green", "red", "green", "red", "green", "red"});
  const json intl = json::array({"intl", "green", "red", "green", "red", "green", "red", "green"});
  struct Case {
    const char* file;  // --colors
    const char* choose;  // chosen on the page, or ""
    json before, after;  // shown on opening, after the choice
  };
  const Case cases[] = {{"cn", "", cn, cn}, {"intl", "", intl, intl}, {"cn", "intl", cn, intl}};
  for (const Case& c : cases) {
    fmlhost::ReportData d = reporttest::MakeReport(300);
    d.Colours = c.file;
    ASSERT_TRUE(Open(d));
    EXPECT_EQ(shown(), c.before) << c.file;
    if (*c.choose) {
      Eval(std::string("(() => { const s = document.getElementById('colours'); s.value = '") + c.choose +
           "'; s.dispatchEvent(new Event('change')); })()");
      Settle();
      EXPECT_EQ(shown(), c.after) << c.file << " switched to " << c.choose;
    }
  }
  // The choice outlives the page: opened again, a cn file shows intl.
  fmlhost::ReportData d = reporttest::MakeReport(300);
  ASSERT_TRUE(Open(d));
  EXPECT_EQ(shown(), intl);
  EXPECT_EQ(Eval("localStorage.getItem('fmlhost.colors')"), "intl");
  // And the chart was painted in the chosen scheme's colours.
  json px = Eval("(() => { const c = reportState().colours; return reportPixels({up: c.up, down: c.down}, 1); })()");
  EXPECT_GT(px["up"][0].get<long>(), 0) << px.dump();
  EXPECT_GT(px["down"][0].get<long>(), 0) << px.dump();
}

// A long warning (the equity went below zero) wraps inside its box of the
// statistics rather than stretching it across the page.
TEST_F(ReportInBrowser, AWarningWrapsInsideItsBox) {
  fmlhost::ReportData d = reporttest::MakeReport(300);
  const std::string warning =
      "the equity went below zero on 2024-01-01 at 09:31: the account could not have carried the position, and every "
      "figure after that day assumes it did";
  d.Stats[0].Items.insert(d.Stats[0].Items.begin(), {"warning", warning});
  ASSERT_TRUE(Open(d));
  json box = Eval("(() => { const t = document.querySelector('#stats table'); const c = t.querySelector('tbody td:last-child');"
                  " return {width: t.getBoundingClientRect().width, page: document.body.clientWidth,"
                  " lines: Math.round(c.getBoundingClientRect().height / parseFloat(getComputedStyle(c).lineHeight)),"
                  " text: c.textContent}; })()");
  EXPECT_EQ(box["text"], warning);
  EXPECT_LT(box["width"].get<double>(), box["page"].get<double>() / 2) << box.dump();
  EXPECT_GT(box["lines"].get<int>(), 1) << box.dump();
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
    ASSERT_EQ(row.size(), 11u);
    const std::regex price(c.price), money(R"(-?\d{1,3}(,\d{3})*\.\d{2})");
    EXPECT_TRUE(std::regex_match(row[4].get<std::string>(), price)) << c.digits << ": " << row.dump();
    EXPECT_TRUE(std::regex_match(row[6].get<std::string>(), price)) << c.digits << ": " << row.dump();
    EXPECT_EQ(row[9], "2.35") << "the trade's commission: " << row.dump();
    EXPECT_TRUE(std::regex_match(row[10].get<std::string>(), money)) << row.dump();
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
  for (int strip = 0; strip < 4; ++strip) {
    for (const char* k : {"up", "down", "longIn", "shortIn"})
      EXPECT_GT(px[k][strip].get<long>(), 0) << k << " in strip " << strip << ": " << px.dump();
    EXPECT_GT(EquityPixels(px, strip), 0) << "strip " << strip << ": " << px.dump();
  }
  // Thousands of trades on a thousand pixels: a density strip, each trade's
  // entry and exit counted in it once, its tallest column several trades.
  EXPECT_EQ(s["drawn"]["mode"], "density") << s.dump();
  ASSERT_TRUE(s["drawn"]["strip"].is_object()) << s.dump();
  EXPECT_EQ(s["drawn"]["strip"]["entries"], d.Trades.size()) << s.dump();
  EXPECT_EQ(s["drawn"]["strip"]["exits"], d.Trades.size()) << s.dump();
  EXPECT_GT(s["drawn"]["strip"]["peakEntries"].get<int>(), 1) << s.dump();
  EXPECT_LE(s["drawn"]["strip"]["columns"].get<int>(), Eval("reportState().drawn.strip && innerWidth").get<int>());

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
  // The chosen trade is marked: its entry before its exit, each on its
  // price's side of the other, and the marking's colour on the chart.
  ASSERT_TRUE(s["drawn"]["highlight"].is_object()) << s.dump();
  EXPECT_EQ(s["drawn"]["highlight"]["trade"], k);
  const json hl = s["drawn"]["highlight"];
  EXPECT_LT(hl["entry"][0].get<double>(), hl["exit"][0].get<double>()) << hl.dump();
  const double rise = d.Trades[k].ExitPrice - d.Trades[k].EntryPrice;
  if (rise != 0) {
    EXPECT_EQ(hl["exit"][1].get<double>() < hl["entry"][1].get<double>(), rise > 0) << hl.dump();
  }
  EXPECT_GT(Pixels(1)["highlight"][0].get<long>(), 0);
  const std::string view = s["view"];
  const auto space = view.find(' ');
  ASSERT_NE(space, std::string::npos) << view;
  const long from = std::stol(view.substr(0, space)), to = std::stol(view.substr(space + 1));
  EXPECT_LE(from, d.Trades[k].EntryTime) << view << " " << s.dump();
  EXPECT_GE(to, d.Trades[k].ExitTime) << view;
  EXPECT_LT(to - from, (last - first) / 20) << "zoomed in on the trade: " << view;
}

// Bars in sessions, as a market trades them: 09:00-11:30 and 13:30-15:00 in
// Asia/Shanghai on weekdays. The time axis of the whole run (months) shows
// dates alone: the session's gap after 11:30 had put a stray "13:30" among
// them. Zoomed in on a trade (hours), it shows times of day.
TEST_F(ReportInBrowser, TimeAxisShowsDatesOverMonthsAndTimesOverHours) {
  fmlhost::ReportData d = reporttest::MakeReport(36000);
  const std::int64_t t0 = d.Bars[0].Time;
  auto session = [&](std::int64_t t) {  // the i-th minute bar's time in sessions
    const std::int64_t i = (t - t0) / 60, day = i / 240, m = i % 240;
    const std::int64_t weekday = day / 5 * 7 + day % 5;  // 2024-01-01 is a Monday
    return t0 + weekday * 86400 + (m < 150 ? 3600 + m * 60 : 5.5 * 3600 + (m - 150) * 60);  // 01:00 UTC is 09:00
  };
  for (auto& b : d.Bars) b.Time = session(b.Time);
  for (auto& l : d.Lines)
    for (auto& t : l.Times) t = session(t);
  for (auto& e : d.Equity) e.Time = session(e.Time);
  for (auto& m : d.Marks) m.Time = session(m.Time);
  for (auto& t : d.Trades) t.EntryTime = session(t.EntryTime), t.ExitTime = session(t.ExitTime);
  ASSERT_TRUE(Open(d));
  Settle();
  auto labels = [&] {
    json ticks = State()["ticks"];
    std::string all;
    for (const json& t : ticks) all += t.get<std::string>() + " ";
    return all;
  };
  const std::string whole = labels();
  EXPECT_FALSE(whole.empty());
  EXPECT_EQ(whole.find(':'), std::string::npos) << whole;
  Eval("document.querySelectorAll('#tradeRows .row')[10].click()");
  Settle();
  Settle();
  EXPECT_NE(labels().find(':'), std::string::npos) << labels();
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

// Trading-day separators thin out as the view widens: a line a day while
// days lie a few pixels apart or more, else a line a week (at each week's
// first trading day), else none; dates only where they do not overlap.
TEST_F(ReportInBrowser, DaySeparatorsThinToWeeksAndVanish) {
  // Trading day j, weekdays from Monday 2024-01-01, as the page writes it.
  auto date = [](int j) {
    using namespace std::chrono;
    const year_month_day ymd{sys_days{2024y / January / 1} + days{j / 5 * 7 + j % 5}};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
    return std::string(buf);
  };
  using Lines = std::vector<std::pair<long, std::string>>;
  auto lines = [](const json& pane) {
    Lines got;
    for (const json& l : pane["lines"]) got.emplace_back(l[0].get<long>(), l[1].get<std::string>());
    return got;
  };
  // Labels left to right, none over the one before, each a line's date.
  auto checkLabels = [](const json& pane) {
    double end = -1e9;
    std::vector<std::string> dates;
    for (const json& l : pane["lines"]) dates.push_back(l[1]);
    auto next = dates.begin();
    for (const json& label : pane["labels"]) {
      EXPECT_GT(label[1].get<double>(), end) << pane.dump();
      end = label[2].get<double>();
      next = std::find(next, dates.end(), label[0].get<std::string>());
      EXPECT_NE(next, dates.end()) << label.dump();
    }
  };
  // 3000 bars over a plot about 1,150 px wide: 10 days 115 px apart, 300 days
  // 4 px and their 60 weeks 19 px, 3000 days 0.4 px and their weeks 2 px.
  struct Case {
    int every;  // bars a trading day
    const char* mode;
    int lineEvery;  // trading days a line
  } cases[] = {{300, "days", 1}, {10, "weeks", 5}, {1, "none", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.every);
    fmlhost::ReportData d = reporttest::MakeReport(3000);
    for (int i = 0, j = 0; i < 3000; i += c.every, ++j) {
      const std::string day = date(j);
      d.Days.push_back({d.Bars[i].Time, std::stoi(day.substr(0, 4) + day.substr(5, 2) + day.substr(8, 2))});
    }
    ASSERT_TRUE(Open(d));
    Settle();
    json s = State();
    ASSERT_EQ(s["days"].size(), 2u) << "the price and the equity pane";
    Lines want;
    for (int j = 0; c.lineEvery && j * c.every < 3000; j += c.lineEvery) want.emplace_back(long(j) * c.every, date(j));
    for (const json& pane : s["days"]) {
      EXPECT_EQ(pane["mode"], c.mode);
      EXPECT_EQ(lines(pane), want);
    }
    checkLabels(s["days"][0]);
    // Ten days: a label each; weeks 19 px apart: some labelled, not all.
    if (c.every == 300) {
      EXPECT_EQ(s["days"][0]["labels"].size(), want.size());
    }
    if (c.every == 10) {
      EXPECT_GT(s["days"][0]["labels"].size(), 0u);
      EXPECT_LT(s["days"][0]["labels"].size(), want.size());
      // Zoomed in, a line a day again: consecutive days, ten bars apart.
      ASSERT_TRUE(Wheel(-300, "reportState().days[0].mode === 'days'", 100)) << State().dump();
      s = State();
      const Lines got = lines(s["days"][0]);
      ASSERT_GT(got.size(), 1u);
      for (std::size_t q = 1; q < got.size(); ++q) {
        EXPECT_EQ(got[q].first, got[q - 1].first + 10);
        EXPECT_EQ(got[q].second, date(int(got[q].first / 10)));
      }
      checkLabels(s["days"][0]);
    }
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
