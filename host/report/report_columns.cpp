#include "report_columns.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

#include "chunked_deflate.h"
#include "round_within_32.h"

namespace fmlhost {
namespace {

// Header texts as a JS object literal, written by hand: a handful of keys,
// and the escaping that keeps any text inside the script element.
class Js {
 public:
  std::string out;

  void Int(std::int64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
  }
  // '<', '>' and '&' are escaped so that no text can end the script element
  // or read as markup.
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
  void Key(std::string_view k) {
    if (!out.empty() && out.back() != '{' && out.back() != '[') out.push_back(',');
    out.append(k);
    out.push_back(':');
  }
  void Open(char c) {
    if (!out.empty() && (out.back() == '}' || out.back() == ']' || out.back() == '"')) out.push_back(',');
    out.push_back(c);
  }
  void Close(char c) { out.push_back(c); }
};

class Varints {
 public:
  std::string out;
  void U(std::uint64_t v) {
    while (v >= 0x80) {
      out.push_back(static_cast<char>((v & 0x7F) | 0x80));
      v >>= 7;
    }
    out.push_back(static_cast<char>(v));
  }
  void Z(std::int64_t v) { U(ZigZag(v)); }
  // A value that may be missing: 0 for none, else its zig-zag code plus one.
  void ZOrNone(std::int64_t v) { U(ZigZag(v) + 1); }

 private:
  static std::uint64_t ZigZag(std::int64_t v) {
    return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
  }
};

// Values beyond this magnitude (as scaled integers) would lose integer
// precision in the page, whose numbers are doubles.
constexpr double kMaxScaled = 1e15;

std::int64_t Scaled(double v, double scale) {
  const double t = v * scale;
  std::int64_t r;
  if (RoundWithin32(t, &r)) return r;
  return static_cast<std::int64_t>(std::clamp(std::round(t), -kMaxScaled, kMaxScaled));
}

// `v` is a whole number at `scale` (a power of ten), within the precision of
// a 32-bit float; anything not finite fits every grid.
bool FitsGrid(double v, double scale) {
  if (!std::isfinite(v)) return true;
  const double s = v * scale;
  // A float carries 24 bits: its error at this scale, plus room for the
  // widening and the multiplication.
  const double slack = std::fabs(s) * 1.2e-7 + 1e-12;
  return std::fabs(s - std::round(s)) <= slack && slack < 0.25;
}

// The smallest decimals (0..8) at which `allFit(scale)` holds for a set of
// values: a property of the set, not of the order they are tried in.
template <class AllFit>
int GridDecimalsOf(AllFit allFit) {
  for (int d = 0; d < 8; ++d)
    if (allFit(std::pow(10.0, d))) return d;
  return 8;
}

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
  std::size_t defaults = 0, spare = 0;
  for (const ReportLine& line : lines) {
    if ((line.Colour >> 24) == 0) {
      colours.push_back(CssColour(line.Colour));
    } else if (defaults++ == 0) {
      colours.push_back(CssColour(line.Colour & 0xFFFFFF));
    } else {
      colours.push_back(kPalette[(defaults - 2) % std::size(kPalette)]);
    }
    // A colour an earlier line has: the later line would hide it.
    while (std::find(colours.begin(), colours.end() - 1, colours.back()) != colours.end() - 1 &&
           spare < std::size(kPalette))
      colours.back() = kPalette[(std::size(kPalette) - 1 - spare++) % std::size(kPalette)];
  }
  return colours;
}

struct Candles {
  std::vector<std::int64_t> t;
  std::vector<double> o, h, l, c;
};

// Bars in time order (stable for equal times); bars sharing a time make one
// candle, since the chart needs strictly increasing times.
Candles MakeCandles(const std::vector<ReportBar>& bars) {
  std::vector<std::size_t> order(bars.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // The host hands bars in time order; sort only what is not.
  auto byTime = [](const ReportBar& a, const ReportBar& b) { return a.Time < b.Time; };
  if (!std::is_sorted(bars.begin(), bars.end(), byTime))
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return bars[a].Time < bars[b].Time; });
  Candles k;
  k.t.reserve(bars.size());
  for (auto* v : {&k.o, &k.h, &k.l, &k.c}) v->reserve(bars.size());
  for (std::size_t i : order) {
    const ReportBar& b = bars[i];
    if (!k.t.empty() && b.Time == k.t.back()) {
      k.h.back() = std::max(k.h.back(), b.High);
      k.l.back() = std::min(k.l.back(), b.Low);
      k.c.back() = b.Close;
    } else {
      k.t.push_back(b.Time);
      k.o.push_back(b.Open);
      k.h.push_back(b.High);
      k.l.push_back(b.Low);
      k.c.push_back(b.Close);
    }
  }
  return k;
}

// Points re-indexed to the candles: each goes to the candle whose span holds
// its time (the first candle for earlier times), the last point of a candle
// wins. Without candles every distinct time is its own slot.
template <class Value>
void OnCandles(const std::vector<std::int64_t>& candleTimes, std::vector<std::pair<std::int64_t, Value>> points,
               std::vector<std::int64_t>* index, std::vector<Value>* values) {
  auto byTime = [](const auto& a, const auto& b) { return a.first < b.first; };
  if (!std::is_sorted(points.begin(), points.end(), byTime)) std::stable_sort(points.begin(), points.end(), byTime);
  auto next = candleTimes.begin();
  std::int64_t slot = -1, lastTime = 0;
  for (auto& [t, v] : points) {
    std::int64_t at;
    if (!candleTimes.empty()) {
      while (next != candleTimes.end() && *next <= t) ++next;
      at = next == candleTimes.begin() ? 0 : (next - candleTimes.begin()) - 1;
    } else {
      at = (slot < 0 || t != lastTime) ? slot + 1 : slot;
      lastTime = t;
    }
    if (!index->empty() && index->back() == at) {
      values->back() = v;
    } else {
      index->push_back(at);
      values->push_back(v);
    }
    slot = at;
  }
}

// Decimals at which a line is carried: at least two more than the bars' grid
// (an average falls between ticks) and seven significant digits of its
// largest value, but never so many that the scaled value would overflow.
int LineDecimals(const double* v, std::size_t n, int gridDecimals) {
  double top = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (std::isfinite(v[i])) top = std::max(top, std::fabs(v[i]));
  int d = gridDecimals + 2;
  if (top > 0) {
    const int mag = static_cast<int>(std::floor(std::log10(top)));
    d = std::max(d, 6 - mag);
    d = std::min(d, 14 - mag);
  }
  return std::clamp(d, -20, 12);
}

// Base64 by hand: the standard library has none, and the page decodes it with
// the browser's own atob.
std::string Base64(const std::string& in) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out((in.size() + 2) / 3 * 4, '=');
  char* o = out.data();
  auto byte = [&](std::size_t i) { return std::uint32_t(std::uint8_t(in[i])); };
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    const std::uint32_t v = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    *o++ = kAlphabet[v >> 18];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = kAlphabet[(v >> 6) & 63];
    *o++ = kAlphabet[v & 63];
  }
  if (i < in.size()) {  // one or two bytes left: '=' pads the rest
    const std::uint32_t v = (byte(i) << 16) | (i + 1 < in.size() ? byte(i + 1) << 8 : 0);
    *o++ = kAlphabet[v >> 18];
    *o++ = kAlphabet[(v >> 12) & 63];
    if (i + 1 < in.size()) *o = kAlphabet[(v >> 6) & 63];
  }
  return out;
}

// Points on every candle in order need no index column: the usual case of a
// line plotted on each bar, and of the equity.
bool OnEveryCandle(const std::vector<std::int64_t>& at, std::size_t candles) {
  if (at.size() != candles) return false;
  for (std::size_t j = 0; j < at.size(); ++j)
    if (at[j] != static_cast<std::int64_t>(j)) return false;
  return true;
}

}  // namespace

int GridDecimals(const double* values, std::size_t n) {
  return GridDecimalsOf([&](double scale) {
    for (std::size_t i = 0; i < n; ++i)
      if (!FitsGrid(values[i], scale)) return false;
    return true;
  });
}

namespace {

// The block's first part: the candles, from the bars alone.
struct CandlePart {
  std::vector<std::int64_t> Times;  // the candles' times, where lines and equity land
  std::size_t Bars = 0;
  int BarDecimals = 0;
  std::size_t Bytes = 0;  // of the block
};

// The candles' columns, handed to `sink`
// in pieces as they are encoded. Bars in rising time, the usual case, are
// the candles themselves and are read in place: nothing per bar is held but
// the candles' times.
CandlePart EncodeCandles(const std::vector<ReportBar>& bars, const std::function<void(std::string&&)>& sink) {
  CandlePart part;
  bool rising = true;
  for (std::size_t i = 1; i < bars.size() && rising; ++i) rising = bars[i - 1].Time < bars[i].Time;
  Candles merged;
  if (!rising) merged = MakeCandles(bars);
  const std::size_t n = rising ? bars.size() : merged.t.size();
  auto t = [&](std::size_t i) { return rising ? bars[i].Time : merged.t[i]; };
  auto o = [&](std::size_t i) { return rising ? bars[i].Open : merged.o[i]; };
  auto h = [&](std::size_t i) { return rising ? bars[i].High : merged.h[i]; };
  auto l = [&](std::size_t i) { return rising ? bars[i].Low : merged.l[i]; };
  auto c = [&](std::size_t i) { return rising ? bars[i].Close : merged.c[i]; };
  // Every price of the candles, as GridDecimals over o, h, l and c together.
  part.BarDecimals = GridDecimalsOf([&](double scale) {
    for (std::size_t i = 0; i < n; ++i)
      if (!FitsGrid(o(i), scale) || !FitsGrid(h(i), scale) || !FitsGrid(l(i), scale) || !FitsGrid(c(i), scale))
        return false;
    return true;
  });
  const double barScale = std::pow(10.0, part.BarDecimals);
  Varints z;
  auto piece = [&](bool last) {
    if (!last && z.out.size() < (1u << 20)) return;
    part.Bytes += z.out.size();
    sink(std::move(z.out));
    z.out = std::string();
  };
  // Column by column: time, open from the previous close, close - open,
  // high above the body, low below it.
  std::int64_t prev = 0;
  for (std::size_t i = 0; i < n; ++i) z.Z(t(i) - prev), prev = t(i), piece(false);
  prev = 0;
  for (std::size_t i = 0; i < n; ++i) {
    z.Z(Scaled(o(i), barScale) - prev);
    prev = Scaled(c(i), barScale);
    piece(false);
  }
  for (std::size_t i = 0; i < n; ++i) z.Z(Scaled(c(i), barScale) - Scaled(o(i), barScale)), piece(false);
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t oi = Scaled(o(i), barScale), ci = Scaled(c(i), barScale);
    z.Z(Scaled(h(i), barScale) - std::max(oi, ci));
    piece(false);
  }
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t oi = Scaled(o(i), barScale), ci = Scaled(c(i), barScale);
    z.Z(std::min(oi, ci) - Scaled(l(i), barScale));
    piece(false);
  }
  piece(true);
  part.Times.reserve(n);
  for (std::size_t i = 0; i < n; ++i) part.Times.push_back(t(i));
  part.Bars = bars.size();
  return part;
}

// A line's or the equity's part of the block, and what the header says of it.
struct Section {
  std::string Bytes;
  std::size_t Count = 0;  // points
  int Decimals = 0;       // a line's
  bool Dense = false;     // a point on every candle: no times
};

// Starts a section of points placed on the candles: the candles themselves
// when `onCandles`, else one on each candle of `at`. Sets its count and
// density and writes the candles of a sparse one, as gaps; `valueBytes` is
// about what each point's values take.
Varints StartSection(bool onCandles, const std::vector<std::int64_t>& at, std::size_t candles,
                     std::size_t valueBytes, Section* r) {
  r->Count = onCandles ? candles : at.size();
  r->Dense = onCandles || OnEveryCandle(at, candles);
  Varints z;
  z.out.reserve(r->Count * (valueBytes + (r->Dense ? 0 : 2)));
  std::int64_t prev = 0;
  if (!r->Dense)
    for (std::int64_t a : at) z.U(static_cast<std::uint64_t>(a - prev)), prev = a;
  return z;
}

// A value of a column with gaps at `scale`: none when not finite, else the
// delta from the column's previous value.
void PutValueOrNone(Varints* z, double x, double scale, std::int64_t* prev) {
  if (!std::isfinite(x)) {
    z->U(0);
    return;
  }
  const std::int64_t s = Scaled(x, scale);
  z->ZOrNone(s - *prev);
  *prev = s;
}

Section EncodeLine(const ReportLine& line, const std::vector<std::int64_t>& kt, int barDecimals) {
  const std::size_t n = kt.size();
  const std::size_t m = std::min(line.Times.size(), line.Values.size());
  // A line plotted on every bar has the candles' own times: its points are
  // its values, one on each candle in order, as OnCandles would place them.
  const bool onCandles = m == n && std::equal(kt.begin(), kt.end(), line.Times.begin());
  std::vector<std::int64_t> at;
  std::vector<double> placed;
  if (!onCandles) {
    std::vector<std::pair<std::int64_t, double>> points;
    points.reserve(m);
    for (std::size_t j = 0; j < m; ++j) points.emplace_back(line.Times[j], line.Values[j]);
    OnCandles(kt, std::move(points), &at, &placed);
  }
  const double* v = onCandles ? line.Values.data() : placed.data();
  Section r;
  Varints z = StartSection(onCandles, at, n, 3, &r);
  r.Decimals = LineDecimals(v, r.Count, barDecimals);
  const double scale = std::pow(10.0, r.Decimals);
  std::int64_t prev = 0;
  for (std::size_t j = 0; j < r.Count; ++j) PutValueOrNone(&z, v[j], scale, &prev);
  r.Bytes = std::move(z.out);
  return r;
}

Section EncodeEquity(const std::vector<ReportEquityPoint>& equity, const std::vector<std::int64_t>& kt) {
  const std::size_t n = kt.size();
  // One point on each bar, the usual case, is already on the candles.
  bool onCandles = equity.size() == n;
  for (std::size_t j = 0; j < n && onCandles; ++j) onCandles = equity[j].Time == kt[j];
  std::vector<std::int64_t> at;
  std::vector<std::pair<double, double>> placed;
  if (!onCandles) {
    std::vector<std::pair<std::int64_t, std::pair<double, double>>> eq;
    eq.reserve(equity.size());
    for (const ReportEquityPoint& p : equity) eq.push_back({p.Time, {p.Closed, p.Open}});
    OnCandles(kt, std::move(eq), &at, &placed);
  }
  Section r;
  Varints z = StartSection(onCandles, at, n, 4, &r);
  // The closed, then the open profit, each a column of cents.
  auto putCents = [&](auto value) {
    std::int64_t prev = 0;
    for (std::size_t j = 0; j < r.Count; ++j) {
      const double x = value(j);
      const std::int64_t s = Scaled(std::isfinite(x) ? x : 0.0, 100);
      z.Z(s - prev), prev = s;
    }
  };
  putCents([&](std::size_t j) { return onCandles ? equity[j].Closed : placed[j].first; });
  putCents([&](std::size_t j) { return onCandles ? equity[j].Open : placed[j].second; });
  r.Bytes = std::move(z.out);
  return r;
}

// Where the sections after the candles go: their keys into the header, their
// bytes to `sink`, counted for the header's blobBytes.
struct RestOut {
  const std::function<void(std::string&&)>& Sink;
  std::size_t Bytes;  // of the block so far
  Js Header;

  void Put(std::string&& section) {
    Bytes += section.size();
    Sink(std::move(section));
  }
};

// Texts repeat (a few exit reasons, a few mark labels): each is written
// once and referred to by its index.
class TextTable {
 public:
  std::uint64_t Id(const std::string& s) {
    auto [it, fresh] = ids_.emplace(s, static_cast<int>(texts_.size()));
    if (fresh) texts_.push_back(s);
    return static_cast<std::uint64_t>(it->second);
  }
  // The texts in the order first seen, as a JS array.
  void Write(Js* js) const {
    js->Open('[');
    for (const std::string& s : texts_) {
      if (js->out.back() != '[') js->out.push_back(',');
      js->Str(s);
    }
    js->Close(']');
  }

 private:
  std::map<std::string, int> ids_;
  std::vector<std::string> texts_;
};

// Trade and mark prices share one grid, never coarser than the bars'.
int TradeDecimals(const ReportData& d, int barDecimals) {
  std::vector<double> prices;
  for (const ReportTrade& t : d.Trades) {
    prices.push_back(t.EntryPrice);
    prices.push_back(t.ExitPrice);
  }
  for (const ReportMark& m : d.Marks) prices.push_back(m.Price);
  return std::max(GridDecimals(prices.data(), prices.size()), barDecimals);
}

// The header's first keys: the run's names and counts, and the grids its
// prices are carried at.
void PutHeading(const ReportData& d, const CandlePart& candles, int tradeDecimals, Js* js) {
  js->Key("title");
  js->Str(d.Title);
  js->Key("symbol");
  js->Str(d.Symbol);
  js->Key("timeZone");
  js->Str(d.TimeZone);
  js->Key("digits");
  js->Int(std::clamp(d.PriceDigits, 0, 10));
  js->Key("barCount");
  js->Int(static_cast<std::int64_t>(candles.Bars));
  js->Key("candles");
  js->Int(static_cast<std::int64_t>(candles.Times.size()));
  js->Key("barDecimals");
  js->Int(candles.BarDecimals);
  js->Key("tradeDecimals");
  js->Int(tradeDecimals);
  js->Key("colors");
  js->Str(d.Colours == "intl" ? "intl" : "cn");
}

// The lines, in the plug-in's order, as their encodings finish.
void PutLines(const std::vector<ReportLine>& lines, std::vector<std::future<Section>>& encoded, RestOut* out) {
  const std::vector<std::string> colours = LineColours(lines);
  Js& js = out->Header;
  js.Key("lines");
  js.Open('[');
  for (std::size_t i = 0; i < lines.size(); ++i) {
    Section line = encoded[i].get();
    js.Open('{');
    js.Key("name");
    js.Str(lines[i].Name);
    js.Key("colour");
    js.Str(colours[i]);
    js.Key("points");
    js.Int(static_cast<std::int64_t>(line.Count));
    js.Key("decimals");
    js.Int(line.Decimals);
    js.Key("dense");
    js.Int(line.Dense ? 1 : 0);
    js.Close('}');
    out->Put(std::move(line.Bytes));
  }
  js.Close(']');
}

void PutEquity(Section equity, RestOut* out) {
  out->Header.Key("equityPoints");
  out->Header.Int(static_cast<std::int64_t>(equity.Count));
  out->Header.Key("equityDense");
  out->Header.Int(equity.Dense ? 1 : 0);
  out->Put(std::move(equity.Bytes));
}

void PutTrades(const std::vector<ReportTrade>& tr, double tradeScale, RestOut* out) {
  TextTable reasons;
  Varints z;
  for (const ReportTrade& t : tr) z.U(t.Side == "short" ? 1 : 0);
  for (const ReportTrade& t : tr) z.Z(t.Lots);
  std::int64_t prev = 0;
  for (const ReportTrade& t : tr) z.Z(t.EntryTime - prev), prev = t.EntryTime;
  for (const ReportTrade& t : tr) z.Z(t.ExitTime - t.EntryTime);
  prev = 0;
  for (const ReportTrade& t : tr) {
    const std::int64_t e = Scaled(t.EntryPrice, tradeScale);
    z.Z(e - prev), prev = e;
  }
  for (const ReportTrade& t : tr) z.Z(Scaled(t.ExitPrice, tradeScale) - Scaled(t.EntryPrice, tradeScale));
  for (const ReportTrade& t : tr) z.U(reasons.Id(t.ExitReason));
  for (const ReportTrade& t : tr) z.Z(Scaled(std::isfinite(t.Profit) ? t.Profit : 0.0, 100));
  for (const ReportTrade& t : tr) z.U((t.EntryMoved ? 1u : 0u) | (t.ExitMoved ? 2u : 0u));
  for (const ReportTrade& t : tr) z.Z(Scaled(std::isfinite(t.Commission) ? t.Commission : 0.0, 100));
  out->Header.Key("trades");
  out->Header.Int(static_cast<std::int64_t>(tr.size()));
  out->Header.Key("reasons");
  reasons.Write(&out->Header);
  out->Put(std::move(z.out));
}

void PutMarks(const std::vector<ReportMark>& marks, double tradeScale, RestOut* out) {
  TextTable texts;
  Varints z;
  std::int64_t prev = 0;
  for (const ReportMark& m : marks) z.Z(m.Time - prev), prev = m.Time;
  prev = 0;
  for (const ReportMark& m : marks) PutValueOrNone(&z, m.Price, tradeScale, &prev);
  for (const ReportMark& m : marks) z.U(texts.Id(m.Text));
  // Kinds only when a mark is not the plug-in's: a run without refused
  // orders keeps the block it always had.
  const bool kinds = std::any_of(marks.begin(), marks.end(), [](const ReportMark& m) { return m.Kind != 0; });
  if (kinds)
    for (const ReportMark& m : marks) z.U(static_cast<std::uint64_t>(std::max(m.Kind, 0)));
  out->Header.Key("marks");
  out->Header.Int(static_cast<std::int64_t>(marks.size()));
  if (kinds) {
    out->Header.Key("markKinds");
    out->Header.Int(1);
  }
  out->Header.Key("markTexts");
  texts.Write(&out->Header);
  out->Put(std::move(z.out));
}

// Other symbols' candles, each as the own ones, and each trade's symbol.
void PutOthers(const ReportData& d, RestOut* out) {
  Js& js = out->Header;
  js.Key("others");
  js.Open('[');
  for (const ReportSymbol& s : d.Others) {
    const CandlePart part = EncodeCandles(s.Bars, [&](std::string&& piece) { out->Put(std::move(piece)); });
    js.Open('{');
    js.Key("name");
    js.Str(s.Name);
    js.Key("digits");
    js.Int(std::clamp(s.PriceDigits, 0, 10));
    js.Key("barCount");
    js.Int(static_cast<std::int64_t>(part.Bars));
    js.Key("candles");
    js.Int(static_cast<std::int64_t>(part.Times.size()));
    js.Key("barDecimals");
    js.Int(part.BarDecimals);
    js.Close('}');
  }
  js.Close(']');
  Varints z;
  for (const ReportTrade& t : d.Trades) z.U(static_cast<std::uint64_t>(std::max(t.Symbol, 0)));
  out->Put(std::move(z.out));
}

// The trading days at the candles holding their first bars (two days on one
// candle: the later, as for any point placed on the candles).
void PutDays(const std::vector<ReportDay>& days, const std::vector<std::int64_t>& kt, RestOut* out) {
  std::vector<std::pair<std::int64_t, int>> points;
  points.reserve(days.size());
  for (const ReportDay& day : days) points.emplace_back(day.Time, day.Date);
  std::vector<std::int64_t> at;
  std::vector<int> dates;
  OnCandles(kt, std::move(points), &at, &dates);
  Varints z;
  std::int64_t prev = 0;
  for (std::int64_t a : at) z.U(static_cast<std::uint64_t>(a - prev)), prev = a;
  prev = 0;
  for (int date : dates) z.Z(date - prev), prev = date;
  out->Header.Key("days");
  out->Header.Int(static_cast<std::int64_t>(at.size()));
  out->Put(std::move(z.out));
}

// The statistics go in the header only: texts, as the run printed them.
void PutStats(const std::vector<ReportStatGroup>& stats, Js* js, const char* key = "stats") {
  js->Key(key);
  js->Open('[');
  for (const ReportStatGroup& g : stats) {
    js->Open('{');
    js->Key("name");
    js->Str(g.Name);
    js->Key("items");
    js->Open('[');
    for (const ReportStat& s : g.Items) {
      js->Open('[');
      js->Str(s.Label);
      js->out.push_back(',');
      js->Str(s.Value);
      js->Close(']');
    }
    js->Close(']');
    js->Close('}');
  }
  js->Close(']');
}

// The rest of the block after the candles, and the header. Each section
// (a line, the equity, the trades, the marks) goes to `sink` when done.
ReportBlock EncodeRest(const ReportData& d, const CandlePart& candles, std::size_t candleBytes,
                       const std::function<void(std::string&&)>& sink) {
  const std::vector<std::int64_t>& kt = candles.Times;
  const int barDecimals = candles.BarDecimals;
  const int tradeDecimals = TradeDecimals(d, barDecimals);
  const double tradeScale = std::pow(10.0, tradeDecimals);
  RestOut out{sink, candleBytes, {}};
  out.Header.out = "{";
  PutHeading(d, candles, tradeDecimals, &out.Header);

  // A value a bar each, the bulk of what is left after the replay: the
  // lines and the equity are encoded side by side, then joined in order.
  // (std::async runs a section on the calling thread when no thread starts.)
  std::vector<std::future<Section>> lines;
  for (const ReportLine& line : d.Lines)
    lines.push_back(std::async([&kt, &line, barDecimals] { return EncodeLine(line, kt, barDecimals); }));
  std::future<Section> equity = std::async([&kt, &d] { return EncodeEquity(d.Equity, kt); });
  PutLines(d.Lines, lines, &out);
  PutEquity(equity.get(), &out);

  PutTrades(d.Trades, tradeScale, &out);
  PutMarks(d.Marks, tradeScale, &out);
  if (!d.Others.empty()) PutOthers(d, &out);
  if (!d.Days.empty()) PutDays(d.Days, kt, &out);
  if (!d.StatsZh.empty()) PutStats(d.StatsZh, &out.Header, "statsZh");
  PutStats(d.Stats, &out.Header);
  out.Header.Key("blobBytes");
  out.Header.Int(static_cast<std::int64_t>(out.Bytes));
  out.Header.Close('}');
  ReportBlock r;
  r.Header = std::move(out.Header.out);
  return r;
}

}  // namespace

ReportBlock EncodeReport(const ReportData& d) {
  std::string bytes;
  auto append = [&](std::string&& piece) { bytes += piece; };
  const CandlePart candles = EncodeCandles(d.Bars, append);
  ReportBlock r = EncodeRest(d, candles, candles.Bytes, append);
  r.Bytes = std::move(bytes);
  return r;
}


// The block as one zlib stream (the page inflates it with the browser's
// DecompressionStream), the candles' chunks deflated as they are encoded.
struct ReportBlockWriter::State {
  CandlePart Candles;
  ChunkedDeflate Deflate;
};

ReportBlockWriter::ReportBlockWriter(const std::vector<ReportBar>& bars) : s_(std::make_unique<State>()) {
  s_->Candles = EncodeCandles(bars, [&](std::string&& piece) { s_->Deflate.Add(piece); });
}

ReportBlockWriter::~ReportBlockWriter() = default;

std::string ReportBlockWriter::Literal(const ReportData& data) {
  // Deflate takes about twice as long as the encoding: the rest's chunks are
  // deflated on threads of their own as the sections are encoded.
  s_->Deflate.UseThreads(std::thread::hardware_concurrency());
  ReportBlock b = EncodeRest(data, s_->Candles, s_->Deflate.BytesIn(),
                             [&](std::string&& piece) { s_->Deflate.Add(piece); });
  const std::string blob = s_->Deflate.Finish();
  std::string s = std::move(b.Header);
  s.pop_back();  // the closing brace
  s += ",blob:\"";
  s += Base64(blob);
  s += "\"}";
  return s;
}

std::string ReportDataLiteral(const ReportData& data) { return ReportBlockWriter(data.Bars).Literal(data); }

}  // namespace fmlhost
