#include "html_report.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <span>
#include <string_view>
#include <vector>

#include "output_files.h"

namespace fmlhost {
namespace embedded {
extern const unsigned char kChartLib[];
extern const std::size_t kChartLibSize;
extern const unsigned char kReportPage[];
extern const std::size_t kReportPageSize;
}  // namespace embedded

namespace {

// The data goes into the page as one JS object of compact column arrays
// ({t:[...],o:[...]}), written by hand: for a million bars this is several
// times smaller and faster to write and to parse than an array of objects
// built through a JSON library.
class Js {
 public:
  std::string out;

  void Raw(std::string_view s) { out.append(s); }
  void Int(std::int64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
  }
  // Ten significant digits: more than a chart or a table shows, and averages
  // stay short (their shortest round-trip text has 17 digits, which makes a
  // large run's file twice the size). null for NaN and infinities, which JS
  // data cannot carry.
  void Num(double v) {
    if (!std::isfinite(v)) {
      out.append("null");
      return;
    }
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 10);
    out.append(buf, r.ptr);
  }
  // A JS string literal. '<', '>' and '&' are escaped so that no text can end
  // the script element or read as markup.
  void Str(std::string_view s) {
    out.push_back('"');
    for (unsigned char c : s) {
      switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
          if (c < 0x20 || c == '<' || c == '>' || c == '&' || c == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out.append(buf);
          } else {
            out.push_back(static_cast<char>(c));
          }
      }
    }
    out.push_back('"');
  }
  template <class Range, class F>
  void Array(const Range& v, F each) {
    out.push_back('[');
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) out.push_back(',');
      each(v[i]);
    }
    out.push_back(']');
  }
  void Key(std::string_view k) {
    if (!out.empty() && out.back() != '{') out.push_back(',');
    out.append(k);
    out.push_back(':');
  }
};

// Colour values are Windows-style 0x00BBGGRR. A value with a non-zero top byte
// is not a plain colour but the plug-in's "default colour": such lines get the
// low 24 bits for the first of them and distinct palette colours for the
// others, so that two default-coloured lines stay apart on the chart.
std::string CssColour(std::uint32_t bgr) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
  return buf;
}

std::vector<std::string> LineColours(const std::vector<ReportLine>& lines) {
  static const char* const kPalette[] = {"#f28e2b", "#9c27b0", "#2e7d32", "#795548", "#00acc1", "#c0ca33"};
  std::vector<std::string> colours;
  std::size_t defaults = 0;
  for (const ReportLine& line : lines) {
    if ((line.Colour >> 24) == 0) {
      colours.push_back(CssColour(line.Colour));
    } else if (defaults++ == 0) {
      colours.push_back(CssColour(line.Colour & 0xFFFFFF));
    } else {
      colours.push_back(kPalette[(defaults - 2) % std::size(kPalette)]);
    }
  }
  return colours;
}

struct Candles {
  std::vector<std::int64_t> t;
  std::vector<double> o, h, l, c;
  std::size_t perCandle = 1;
};

// Bars in time order (stable for equal times), grouped `perCandle` at a time;
// bars sharing a time always share a candle, since the chart needs strictly
// increasing times.
Candles MakeCandles(const std::vector<ReportBar>& bars) {
  std::vector<std::size_t> order(bars.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // The host hands bars in time order; sort only what is not.
  auto byTime = [](const ReportBar& a, const ReportBar& b) { return a.Time < b.Time; };
  if (!std::is_sorted(bars.begin(), bars.end(), byTime))
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return bars[a].Time < bars[b].Time; });
  Candles k;
  k.perCandle = bars.size() > kReportMaxCandles ? (bars.size() + kReportMaxCandles - 1) / kReportMaxCandles : 1;
  std::size_t inCandle = 0;
  std::int64_t lastTime = 0;
  for (std::size_t i : order) {
    const ReportBar& b = bars[i];
    if (!k.t.empty() && (b.Time == lastTime || inCandle < k.perCandle)) {
      k.h.back() = std::max(k.h.back(), b.High);
      k.l.back() = std::min(k.l.back(), b.Low);
      k.c.back() = b.Close;
      ++inCandle;
    } else {
      k.t.push_back(b.Time);
      k.o.push_back(b.Open);
      k.h.push_back(b.High);
      k.l.push_back(b.Low);
      k.c.push_back(b.Close);
      inCandle = 1;
    }
    lastTime = b.Time;
  }
  return k;
}

// Points of a line (or of the equity) re-timed to the candles: each point goes
// to the candle whose span holds its time, the last point of a candle wins.
// Without bars the points keep their own times (sorted, last per time wins).
template <class Value>
void Resample(const std::vector<std::int64_t>& candleTimes, std::vector<std::pair<std::int64_t, Value>> points,
              std::vector<std::int64_t>* times, std::vector<Value>* values) {
  auto byTime = [](const auto& a, const auto& b) { return a.first < b.first; };
  if (!std::is_sorted(points.begin(), points.end(), byTime)) std::stable_sort(points.begin(), points.end(), byTime);
  // Points in time order: the first candle after each point's only moves on.
  auto next = candleTimes.begin();
  for (auto& [t, v] : points) {
    std::int64_t at = t;
    if (!candleTimes.empty()) {
      while (next != candleTimes.end() && *next <= t) ++next;
      at = next == candleTimes.begin() ? candleTimes.front() : *(next - 1);
    }
    if (!times->empty() && times->back() == at) {
      values->back() = v;
    } else {
      times->push_back(at);
      values->push_back(v);
    }
  }
}

std::string BuildData(const ReportData& d) {
  Js js;
  js.Raw("{");
  js.Key("title");
  js.Str(d.Title);
  js.Key("symbol");
  js.Str(d.Symbol);
  js.Key("timeZone");
  js.Str(d.TimeZone);

  Candles k = MakeCandles(d.Bars);
  js.Key("barCount");
  js.Int(static_cast<std::int64_t>(d.Bars.size()));
  js.Key("barsPerCandle");
  js.Int(static_cast<std::int64_t>(k.perCandle));
  auto num = [&](double v) { js.Num(v); };
  auto integer = [&](std::int64_t v) { js.Int(v); };
  js.Key("bars");
  js.Raw("{");
  js.Key("t");
  js.Array(k.t, integer);
  js.Key("o");
  js.Array(k.o, num);
  js.Key("h");
  js.Array(k.h, num);
  js.Key("l");
  js.Array(k.l, num);
  js.Key("c");
  js.Array(k.c, num);
  js.Raw("}");

  std::vector<std::string> colours = LineColours(d.Lines);
  js.Key("lines");
  js.Raw("[");
  for (std::size_t i = 0; i < d.Lines.size(); ++i) {
    const ReportLine& line = d.Lines[i];
    std::vector<std::pair<std::int64_t, double>> points;
    std::size_t n = std::min(line.Times.size(), line.Values.size());
    points.reserve(n);
    for (std::size_t j = 0; j < n; ++j) points.emplace_back(line.Times[j], line.Values[j]);
    std::vector<std::int64_t> t;
    std::vector<double> v;
    Resample(k.t, std::move(points), &t, &v);
    if (i) js.Raw(",");
    js.Raw("{");
    js.Key("name");
    js.Str(line.Name);
    js.Key("colour");
    js.Str(colours[i]);
    js.Key("t");
    js.Array(t, integer);
    js.Key("v");
    js.Array(v, num);
    js.Raw("}");
  }
  js.Raw("]");

  std::size_t nMarks = std::min(d.Marks.size(), kReportMaxTextMarks);
  js.Key("markCount");
  js.Int(static_cast<std::int64_t>(d.Marks.size()));
  js.Key("marks");
  js.Raw("{");
  const auto marks = std::span(d.Marks).first(nMarks);
  js.Key("t");
  js.Array(marks, [&](const ReportMark& m) { js.Int(m.Time); });
  js.Key("p");
  js.Array(marks, [&](const ReportMark& m) { js.Num(m.Price); });
  js.Key("s");
  js.Array(marks, [&](const ReportMark& m) { js.Str(m.Text); });
  js.Raw("}");

  std::size_t nTrades = std::min(d.Trades.size(), kReportMaxTradeMarkers);
  const auto trades = std::span(d.Trades).first(nTrades);
  js.Key("tradeCount");
  js.Int(static_cast<std::int64_t>(d.Trades.size()));
  js.Key("trades");
  js.Raw("{");
  js.Key("side");
  js.Array(trades, [&](const ReportTrade& t) { js.Str(t.Side); });
  js.Key("lots");
  js.Array(trades, [&](const ReportTrade& t) { js.Int(t.Lots); });
  js.Key("et");
  js.Array(trades, [&](const ReportTrade& t) { js.Int(t.EntryTime); });
  js.Key("ep");
  js.Array(trades, [&](const ReportTrade& t) { js.Num(t.EntryPrice); });
  js.Key("xt");
  js.Array(trades, [&](const ReportTrade& t) { js.Int(t.ExitTime); });
  js.Key("xp");
  js.Array(trades, [&](const ReportTrade& t) { js.Num(t.ExitPrice); });
  js.Key("why");
  js.Array(trades, [&](const ReportTrade& t) { js.Str(t.ExitReason); });
  js.Key("pl");
  js.Array(trades, [&](const ReportTrade& t) { js.Num(t.Profit); });
  js.Raw("}");

  std::vector<std::pair<std::int64_t, std::pair<double, double>>> eq;
  eq.reserve(d.Equity.size());
  for (const ReportEquityPoint& p : d.Equity) eq.push_back({p.Time, {p.Closed, p.Open}});
  std::vector<std::int64_t> et;
  std::vector<std::pair<double, double>> ev;
  Resample(k.t, std::move(eq), &et, &ev);
  js.Key("equity");
  js.Raw("{");
  js.Key("t");
  js.Array(et, integer);
  js.Key("closed");
  js.Array(ev, [&](const auto& v) { js.Num(v.first); });
  js.Key("open");
  js.Array(ev, [&](const auto& v) { js.Num(v.second); });
  js.Raw("}");

  js.Key("summary");
  js.Array(d.Summary, [&](const ReportSummaryItem& s) {
    js.Raw("[");
    js.Str(s.Label);
    js.Raw(",");
    js.Str(s.Value);
    js.Raw("]");
  });
  js.Key("limits");
  js.Raw("{");
  js.Key("tradeRows");
  js.Int(static_cast<std::int64_t>(kReportMaxTradeRows));
  js.Raw("}");
  js.Raw("}");
  return std::move(js.out);
}

std::string HtmlEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<': out.append("&lt;"); break;
      case '>': out.append("&gt;"); break;
      case '&': out.append("&amp;"); break;
      case '"': out.append("&quot;"); break;
      default: out.push_back(c);
    }
  }
  return out;
}

}  // namespace

// The page template holds three slots, replaced in order: the title, the chart
// library and the data.
bool BuildHtmlReport(const ReportData& d, std::string* page, std::string* error) {
  std::string_view tpl(reinterpret_cast<const char*>(embedded::kReportPage), embedded::kReportPageSize);
  std::string_view lib(reinterpret_cast<const char*>(embedded::kChartLib), embedded::kChartLibSize);
  const std::string title = HtmlEscape(d.Title.empty() ? std::string("Backtest report") : d.Title);
  const std::string data = BuildData(d);
  const std::pair<std::string_view, std::string_view> slots[] = {
      {"@@TITLE@@", title}, {"/*@@CHART_LIB@@*/", lib}, {"/*@@DATA@@*/null", data}};
  page->clear();
  page->reserve(tpl.size() + lib.size() + data.size() + title.size());
  std::size_t at = 0;
  for (const auto& [slot, text] : slots) {
    std::size_t pos = tpl.find(slot, at);
    if (pos == std::string_view::npos) {
      if (error) *error = "report template lacks the slot " + std::string(slot);
      return false;
    }
    page->append(tpl.substr(at, pos - at));
    page->append(text);
    at = pos + slot.size();
  }
  page->append(tpl.substr(at));
  return true;
}

bool WriteHtmlReport(const ReportData& data, const std::string& path, std::string* error) {
  std::string why = "no report path given", page;
  OutputFiles file;
  const bool ok = !path.empty() && BuildHtmlReport(data, &page, &why) && file.Add(path, page, &why) &&
                  file.Commit(&why);
  if (!ok && error) *error = why;
  return ok;
}

}  // namespace fmlhost
