#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "chunked_deflate.h"
#include "html_report.h"
#include "report_columns.h"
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
    std::u8string u = (dir_ / fs::path(std::u8string(utf8name.begin(), utf8name.end()))).u8string();
    return std::string(u.begin(), u.end());
  }

  static std::string Read(const std::string& path) {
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
  d.Stats = {{"g", {{"a\"b\\c\nd", "\x01"}}}};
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
    at = hit + 1;
  }
}

// Reads the block back by its documented layout: a second reading of the
// format, independent of the page's decoder.
struct Decoded {
  std::vector<std::int64_t> t, o, h, l, c;  // prices at 10^barDecimals
  struct Points {
    std::vector<std::int64_t> at, v;  // v: scaled value, or kGap
  };
  std::vector<Points> lines;
  Points closed, open;
  struct Trade {
    int side, lots;
    std::int64_t et, xt, ep, xp;
    int why;
    std::int64_t cents;
    int moved;
    std::int64_t fee;  // commission, cents
  };
  std::vector<Trade> trades;
  struct Mark {
    std::int64_t t, p;
    int text;
    int kind = 0;
  };
  std::vector<Mark> marks;
  std::vector<std::int64_t> dayAt, dayDate;  // trading days: candle, y*10000+m*100+d
  bool exact = false;  // every byte read, none past the end
};
constexpr std::int64_t kGap = std::numeric_limits<std::int64_t>::min();

// "key:123" in the header.
std::int64_t HeaderInt(const std::string& h, const std::string& key, std::size_t from = 0) {
  std::size_t at = h.find(key + ":", from);
  return at == std::string::npos ? -1 : std::stoll(h.substr(at + key.size() + 1));
}

Decoded Decode(const fmlhost::ReportBlock& b) {
  Decoded d;
  std::size_t p = 0;
  bool over = false;
  auto u = [&]() -> std::uint64_t {
    std::uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
      if (p >= b.Bytes.size()) return over = true, 0;
      const auto x = static_cast<std::uint8_t>(b.Bytes[p++]);
      v |= std::uint64_t(x & 0x7F) << shift;
      if (x < 0x80) return v;
    }
  };
  auto unz = [](std::uint64_t v) { return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1); };
  auto z = [&] { return unz(u()); };
  const auto n = static_cast<std::size_t>(HeaderInt(b.Header, "candles"));
  std::int64_t acc = 0;
  for (std::size_t i = 0; i < n; ++i) d.t.push_back(acc += z());
  std::vector<std::int64_t> dopen(n), dclose(n);
  for (auto& x : dopen) x = z();
  for (auto& x : dclose) x = z();
  std::int64_t prevClose = 0;
  for (std::size_t i = 0; i < n; ++i) {
    d.o.push_back(prevClose + dopen[i]);
    d.c.push_back(d.o[i] + dclose[i]);
    prevClose = d.c[i];
  }
  for (std::size_t i = 0; i < n; ++i) d.h.push_back(std::max(d.o[i], d.c[i]) + z());
  for (std::size_t i = 0; i < n; ++i) d.l.push_back(std::min(d.o[i], d.c[i]) - z());
  std::size_t at = b.Header.find("lines:[");
  for (std::size_t from = at; (from = b.Header.find("points:", from)) != std::string::npos; ++from) {
    if (from > b.Header.find("equityPoints:")) break;
    const auto m = static_cast<std::size_t>(HeaderInt(b.Header, "points", from));
    const bool dense = HeaderInt(b.Header, "dense", from) == 1;
    Decoded::Points pts;
    acc = 0;
    for (std::size_t j = 0; j < m; ++j) pts.at.push_back(dense ? std::int64_t(j) : acc += static_cast<std::int64_t>(u()));
    acc = 0;
    for (std::size_t j = 0; j < m; ++j) {
      const std::uint64_t code = u();
      pts.v.push_back(code == 0 ? kGap : (acc += unz(code - 1)));
    }
    d.lines.push_back(pts);
  }
  const auto e = static_cast<std::size_t>(HeaderInt(b.Header, "equityPoints"));
  acc = 0;
  const bool dense = HeaderInt(b.Header, "equityDense") == 1;
  for (std::size_t j = 0; j < e; ++j) d.closed.at.push_back(dense ? std::int64_t(j) : acc += static_cast<std::int64_t>(u()));
  d.open.at = d.closed.at;
  acc = 0;
  for (std::size_t j = 0; j < e; ++j) d.closed.v.push_back(acc += z());
  acc = 0;
  for (std::size_t j = 0; j < e; ++j) d.open.v.push_back(acc += z());
  const auto m = static_cast<std::size_t>(HeaderInt(b.Header, "trades"));
  d.trades.resize(m);
  for (auto& t : d.trades) t.side = static_cast<int>(u());
  for (auto& t : d.trades) t.lots = static_cast<int>(z());
  acc = 0;
  for (auto& t : d.trades) t.et = acc += z();
  for (auto& t : d.trades) t.xt = t.et + z();
  acc = 0;
  for (auto& t : d.trades) t.ep = acc += z();
  for (auto& t : d.trades) t.xp = t.ep + z();
  for (auto& t : d.trades) t.why = static_cast<int>(u());
  for (auto& t : d.trades) t.cents = z();
  for (auto& t : d.trades) t.moved = static_cast<int>(u());
  for (auto& t : d.trades) t.fee = z();
  const auto k = static_cast<std::size_t>(HeaderInt(b.Header, "marks"));
  d.marks.resize(k);
  acc = 0;
  for (auto& x : d.marks) x.t = acc += z();
  acc = 0;
  for (auto& x : d.marks) {
    const std::uint64_t code = u();
    x.p = code == 0 ? kGap : (acc += unz(code - 1));
  }
  for (auto& x : d.marks) x.text = static_cast<int>(u());
  if (HeaderInt(b.Header, "markKinds") == 1)
    for (auto& x : d.marks) x.kind = static_cast<int>(u());
  // (Other symbols' columns are not read here: their reports end unread.)
  if (HeaderInt(b.Header, "others") == -1 && HeaderInt(b.Header, "days") > 0) {
    const auto days = static_cast<std::size_t>(HeaderInt(b.Header, "days"));
    acc = 0;
    for (std::size_t j = 0; j < days; ++j) d.dayAt.push_back(acc += static_cast<std::int64_t>(u()));
    acc = 0;
    for (std::size_t j = 0; j < days; ++j) d.dayDate.push_back(acc += z());
  }
  d.exact = !over && p == b.Bytes.size();
  return d;
}

TEST_F(ReportWriter, BarsAreOrderedAndEqualTimesShareACandle) {
  ReportData d;
  d.Bars = {{120, 5, 6, 4, 5.5}, {60, 3, 4, 2, 3.5}, {120, 5.5, 9, 5, 7}};
  d.Lines = {{"L", 0, {60, 120, 120, 150}, {1, 2, std::numeric_limits<double>::quiet_NaN(), 4}},
             {"M", 0, {130}, {5}}};  // on the second candle only
  d.Equity = {{60, 1, 0}, {130, 2, 0.5}};
  auto b = fmlhost::EncodeReport(d);
  EXPECT_EQ(HeaderInt(b.Header, "barDecimals"), 1);
  Decoded x = Decode(b);
  ASSERT_TRUE(x.exact);
  using V = std::vector<std::int64_t>;
  EXPECT_EQ(x.t, (V{60, 120}));
  EXPECT_EQ(x.o, (V{30, 50}));
  EXPECT_EQ(x.h, (V{40, 90}));
  EXPECT_EQ(x.l, (V{20, 40}));
  EXPECT_EQ(x.c, (V{35, 70}));
  // Points land on the candle holding their time; the last one wins; a NaN
  // travels as a gap.
  ASSERT_EQ(x.lines.size(), 2u);
  EXPECT_EQ(x.lines[0].at, (V{0, 1}));
  EXPECT_EQ(x.lines[1].at, (V{1}));
  EXPECT_EQ(x.lines[1].v, (V{5000000}));
  // A line carries seven significant digits of its largest value (at least
  // two decimals more than the bars).
  const std::int64_t scale = 1000000;
  EXPECT_EQ(HeaderInt(b.Header, "decimals"), 6);
  EXPECT_EQ(x.lines[0].v, (V{1 * scale, 4 * scale}));
  EXPECT_EQ(x.closed.at, (V{0, 1}));
  EXPECT_EQ(x.open.v, (V{0, 50}));  // cents
  d.Lines[0].Values.back() = std::nan("");
  x = Decode(fmlhost::EncodeReport(d));
  EXPECT_EQ(x.lines[0].v, (V{1 * scale, kGap}));
}

TEST_F(ReportWriter, PricesAreCarriedOnTheirGrid) {
  struct Case {
    std::vector<double> values;
    int decimals;
  };
  const float fx = 1.08345f, gold = 3504.8f;  // as prices arrive from the host
  const Case cases[] = {
      {{3500, 3501, 3499}, 0},
      {{gold, 3504.6f, 3505.0f}, 1},
      {{fx, 1.0835f, 1.08340f}, 5},
      {{0.25, 0.5, 0.75}, 2},
      {{std::nan(""), 12.5, std::numeric_limits<double>::infinity()}, 1},
      {{1e-9}, 8},
      {{}, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fmlhost::GridDecimals(c.values.data(), c.values.size()), c.decimals) << c.values.size();
}

TEST_F(ReportWriter, EveryTradeMarkAndPointOfALargeRunIsCarried) {
  ReportData d = reporttest::MakeReport(200000);
  ASSERT_GT(d.Trades.size(), 5000u);
  ASSERT_FALSE(d.Marks.empty());
  auto b = fmlhost::EncodeReport(d);
  Decoded x = Decode(b);
  ASSERT_TRUE(x.exact);
  ASSERT_EQ(x.t.size(), d.Bars.size());
  const int bd = static_cast<int>(HeaderInt(b.Header, "barDecimals"));
  const int td = static_cast<int>(HeaderInt(b.Header, "tradeDecimals"));
  EXPECT_EQ(bd, 1);
  const double bs = std::pow(10, bd), tsc = std::pow(10, td);
  for (std::size_t i = 0; i < d.Bars.size(); i += 997) {
    EXPECT_EQ(x.t[i], d.Bars[i].Time);
    EXPECT_EQ(x.o[i], std::llround(d.Bars[i].Open * bs)) << i;
    EXPECT_EQ(x.h[i], std::llround(d.Bars[i].High * bs)) << i;
    EXPECT_EQ(x.l[i], std::llround(d.Bars[i].Low * bs)) << i;
    EXPECT_EQ(x.c[i], std::llround(d.Bars[i].Close * bs)) << i;
  }
  ASSERT_EQ(x.trades.size(), d.Trades.size());
  for (std::size_t i = 0; i < d.Trades.size(); ++i) {
    const auto& want = d.Trades[i];
    const auto& got = x.trades[i];
    ASSERT_EQ(got.side, want.Side == "short" ? 1 : 0) << i;
    ASSERT_EQ(got.et, want.EntryTime) << i;
    ASSERT_EQ(got.xt, want.ExitTime) << i;
    ASSERT_EQ(got.ep, std::llround(want.EntryPrice * tsc)) << i;
    ASSERT_EQ(got.xp, std::llround(want.ExitPrice * tsc)) << i;
    ASSERT_EQ(got.cents, std::llround(want.Profit * 100)) << i;
    ASSERT_EQ(got.moved, (want.EntryMoved ? 1 : 0) | (want.ExitMoved ? 2 : 0)) << i;
    ASSERT_EQ(got.fee, std::llround(want.Commission * 100)) << i;
  }
  ASSERT_EQ(x.marks.size(), d.Marks.size());
  EXPECT_EQ(x.marks.back().t, d.Marks.back().Time);
  EXPECT_EQ(x.closed.at.size(), d.Equity.size());
  EXPECT_EQ(x.open.v.back(), std::llround(d.Equity.back().Open * 100));
  // The exit reasons and mark texts each appear once, in order of first use.
  EXPECT_NE(b.Header.find(R"(reasons:["reverse","止损"])"), std::string::npos) << b.Header.substr(0, 600);
  EXPECT_NE(b.Header.find(R"(markTexts:["止损"])"), std::string::npos);
}

// A refused order's mark carries its kind; without one the block is as it
// always was (no kinds, no key).
TEST_F(ReportWriter, RefusedOrdersAreMarksOfTheirOwnKind) {
  ReportData d;
  d.Bars = {{60, 100, 101, 99, 100}, {120, 100, 101, 99, 100}};
  d.Marks = {{60, 100, "\xE6\xAD\xA2\xE6\x8D\x9F", 0}, {120, 101, "rejected: margin", 1}};
  auto b = fmlhost::EncodeReport(d);
  Decoded x = Decode(b);
  ASSERT_TRUE(x.exact);
  ASSERT_EQ(x.marks.size(), 2u);
  EXPECT_EQ(x.marks[0].kind, 0);
  EXPECT_EQ(x.marks[1].kind, 1);
  EXPECT_EQ(x.marks[1].text, 1);
  d.Marks.pop_back();
  b = fmlhost::EncodeReport(d);
  EXPECT_EQ(b.Header.find("markKinds"), std::string::npos);
  x = Decode(b);
  EXPECT_TRUE(x.exact);
}

TEST_F(ReportWriter, StatisticsKeepTheirGroups) {
  ReportData d;
  d.Stats = {{"Returns", {{"Net profit", "12.50"}}}, {"Risk", {}}, {"Trades", {{"Trades", "3"}, {"Win rate", "66.7 %"}}}};
  std::string page = Write(d);
  EXPECT_NE(page.find(R"(stats:[{name:"Returns",items:[["Net profit","12.50"]]},{name:"Risk",items:[]},)"
                      R"({name:"Trades",items:[["Trades","3"],["Win rate","66.7 %"]]}])"),
            std::string::npos);
}

}  // namespace

namespace {

std::string FromBase64(const std::string& in) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    return c == '+' ? 62 : c == '/' ? 63 : -1;
  };
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : in) {
    const int v = value(c);
    if (v < 0) break;  // '=' padding
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

// Bars in rising time a minute apart at one price: five bytes a candle
// after the first time's five, so that `n` of them make 5n + 4 bytes.
ReportData FlatBars(std::size_t n) {
  ReportData d;
  for (std::size_t i = 0; i < n; ++i) d.Bars.push_back({1704067200 + std::int64_t(i) * 60, 10, 10, 10, 10});
  return d;
}

// The block is deflated in chunks as it is encoded, the candles perhaps long
// before the rest: the page must carry one zlib stream that inflates to
// exactly the block, whether or not the block was started on the bars, with
// the rest empty, within one chunk or over many, and with the candles ending
// on a chunk's end.
TEST_F(ReportWriter, TheBlobInflatesToTheWholeBlock) {
  const std::size_t chunk = fmlhost::ChunkedDeflate::kChunk;
  ASSERT_EQ(chunk % 5, 4u) << "the flat candles below no longer end on a chunk's end";
  struct Case {
    const char* name;
    ReportData data;
  };
  ReportData candlesOnly = reporttest::MakeReport(3000);
  candlesOnly.Lines.clear();
  candlesOnly.Equity.clear();
  candlesOnly.Trades.clear();
  candlesOnly.Marks.clear();
  ReportData chunkThenRest = FlatBars((chunk - 4) / 5);
  for (const auto& b : chunkThenRest.Bars) chunkThenRest.Equity.push_back({b.Time, 1, 2});
  std::vector<Case> cases = {{"nothing", ReportData{}},
                             {"candles only", candlesOnly},
                             {"all within one chunk", reporttest::MakeReport(50)},
                             {"candles of exactly one chunk", FlatBars((chunk - 4) / 5)},
                             {"candles of one chunk, then the rest", chunkThenRest},
                             {"many chunks", reporttest::MakeReport(200000)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fmlhost::ReportBlock block = fmlhost::EncodeReport(c.data);
    const std::string literal = fmlhost::ReportDataLiteral(c.data);
    const std::string header = block.Header.substr(0, block.Header.size() - 1);
    ASSERT_EQ(literal.compare(0, header.size(), header), 0);
    const std::size_t at = literal.find(",blob:\"", header.size());
    ASSERT_NE(at, std::string::npos);
    const std::string blob = FromBase64(literal.substr(at + 7));
    ASSERT_GE(blob.size(), 6u);

    std::string inflated(block.Bytes.size() + 1, '\0');
    uLongf size = static_cast<uLongf>(inflated.size());
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(inflated.data()), &size,
                         reinterpret_cast<const Bytef*>(blob.data()), static_cast<uLong>(blob.size())),
              Z_OK);
    inflated.resize(size);
    EXPECT_TRUE(inflated == block.Bytes);
    std::uint32_t trailer = 0;
    for (std::size_t i = blob.size() - 4; i < blob.size(); ++i) trailer = (trailer << 8) | std::uint8_t(blob[i]);
    EXPECT_EQ(trailer, adler32(1, reinterpret_cast<const Bytef*>(block.Bytes.data()),
                               static_cast<uInt>(block.Bytes.size())));

    ReportData rest = c.data;
    rest.Bars.clear();  // a started block has the bars already
    fmlhost::ReportBlockWriter started(c.data.Bars);
    EXPECT_TRUE(started.Literal(rest) == literal);
  }
  EXPECT_EQ(fmlhost::EncodeReport(cases[3].data).Bytes.size(), chunk);
}

}  // namespace

namespace {

// Another symbol traded adds to the one-symbol report and changes nothing of
// it: the header gains `others` before the statistics, the block its candles
// and the trades' symbols after everything the one-symbol page reads.
TEST_F(ReportWriter, OtherSymbolsAddToTheOneSymbolReport) {
  const ReportData one = reporttest::MakeReport(120);
  ReportData two = one;
  two.Others = {{"LEG2", 2, {{one.Bars[0].Time, 50, 50.5, 49.5, 50.25}, {one.Bars[2].Time, 50.25, 51, 50, 50.75}}}};
  two.Trades.push_back({"long", 1, one.Bars[0].Time, 50.25, one.Bars[2].Time, 50.75, "close", 5, false, false, 1});
  const fmlhost::ReportBlock a = fmlhost::EncodeReport(one), b = fmlhost::EncodeReport(two);
  // The one extra trade sits in each trade column: compare up to the trades.
  const ReportData noTrades = [&] {
    ReportData d = one;
    d.Trades.clear();
    d.Marks.clear();
    return d;
  }();
  ReportData twoNoOwnTrades = noTrades;
  twoNoOwnTrades.Others = two.Others;
  const fmlhost::ReportBlock c = fmlhost::EncodeReport(noTrades), e = fmlhost::EncodeReport(twoNoOwnTrades);
  ASSERT_GT(e.Bytes.size(), c.Bytes.size());
  EXPECT_EQ(e.Bytes.compare(0, c.Bytes.size(), c.Bytes), 0) << "the one-symbol block is the start";
  // Then LEG2's candles, encoded as a report of those bars alone would hold
  // them; with no trades, no symbols column has anything in it.
  ReportData legAlone;
  legAlone.Bars = two.Others[0].Bars;
  EXPECT_TRUE(e.Bytes.substr(c.Bytes.size()) == fmlhost::EncodeReport(legAlone).Bytes);
  EXPECT_NE(b.Header.find(",others:[{name:\"LEG2\",digits:2,barCount:2,candles:2,barDecimals:2}],stats:"),
            std::string::npos)
      << b.Header;
  EXPECT_EQ(a.Header.find("others"), std::string::npos);
  // Every trade's symbol, the block's last column: the own 0s, then LEG2's 1.
  ASSERT_GE(b.Bytes.size(), two.Trades.size());
  const std::string symbols = b.Bytes.substr(b.Bytes.size() - two.Trades.size());
  EXPECT_EQ(symbols, std::string(one.Trades.size(), '\0') + '\1');
}

// Trading days travel as the candle of each day's first bar and its date:
// bars sharing a time are one candle, a day before every candle is on the
// first, two days on one candle leave the later.
TEST_F(ReportWriter, TradingDaysSitOnTheCandlesOfTheirFirstBars) {
  using V = std::vector<std::int64_t>;
  using Days = std::vector<fmlhost::ReportDay>;
  struct Case {
    const char* what;
    std::vector<fmlhost::ReportBar> bars;
    Days days;
    V at, dates;
  } cases[] = {
      {"a day a bar", {{60, 1, 1, 1, 1}, {120, 1, 1, 1, 1}, {180, 1, 1, 1, 1}},
       {{60, 20231030}, {120, 20231031}, {180, 20231106}}, {0, 1, 2}, {20231030, 20231031, 20231106}},
      {"equal times merged", {{60, 1, 1, 1, 1}, {120, 1, 1, 1, 1}, {120, 1, 1, 1, 1}, {180, 1, 1, 1, 1}},
       {{60, 20231103}, {180, 20231106}}, {0, 2}, {20231103, 20231106}},
      {"before the first candle", {{60, 1, 1, 1, 1}, {120, 1, 1, 1, 1}}, {{30, 20231231}, {120, 20240102}}, {0, 1},
       {20231231, 20240102}},
      {"two on one candle", {{60, 1, 1, 1, 1}, {120, 1, 1, 1, 1}}, {{60, 20231030}, {90, 20231031}}, {0},
       {20231031}},
      {"between candles", {{60, 1, 1, 1, 1}, {120, 1, 1, 1, 1}, {180, 1, 1, 1, 1}}, {{60, 20231030}, {150, 20231031}},
       {0, 1}, {20231030, 20231031}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReportData d;
    d.Bars = c.bars;
    d.Days = c.days;
    const fmlhost::ReportBlock b = fmlhost::EncodeReport(d);
    const Decoded x = Decode(b);
    ASSERT_TRUE(x.exact);
    EXPECT_EQ(HeaderInt(b.Header, "days"), static_cast<std::int64_t>(c.at.size()));
    EXPECT_EQ(x.dayAt, c.at);
    EXPECT_EQ(x.dayDate, c.dates);
  }
}

// The days are an addition at the block's end: a report without them is the
// one it was before, and the block started early on the bars says the same.
TEST_F(ReportWriter, TradingDaysAddToTheEndOfTheBlock) {
  const ReportData plain = reporttest::MakeReport(3000);
  ReportData days = plain;
  // Asia/Shanghai dates: 2024-01-01 from the first bar (08:00), the next
  // day from 16:00 UTC, bar 960, and each 1440 bars on.
  days.Days = {{plain.Bars[0].Time, 20240101}, {plain.Bars[960].Time, 20240102}, {plain.Bars[2400].Time, 20240103}};
  const fmlhost::ReportBlock a = fmlhost::EncodeReport(plain), b = fmlhost::EncodeReport(days);
  EXPECT_EQ(a.Header.find("days:"), std::string::npos);
  ASSERT_GT(b.Bytes.size(), a.Bytes.size());
  EXPECT_EQ(b.Bytes.compare(0, a.Bytes.size(), a.Bytes), 0);
  EXPECT_EQ(Decode(b).dayAt, (std::vector<std::int64_t>{0, 960, 2400}));
  fmlhost::ReportBlockWriter started(days.Bars);
  ReportData rest = days;
  rest.Bars.clear();
  EXPECT_EQ(started.Literal(rest), fmlhost::ReportDataLiteral(days));
}

}  // namespace
