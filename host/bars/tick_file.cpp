#include "tick_file.h"

#include <fast_float/fast_float.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <charconv>

#include "message_text.h"
#include "sessions.h"

namespace fmlhost {
namespace {

constexpr std::int64_t kDay = 86400;

struct Name {
  const char* Text;
  TickColumn Column;
};
// Names as a header writes them, lower case without spaces and underscores.
constexpr Name kNames[] = {
    {"datetime", kTickStamp},     {"timestamp", kTickStamp},   {"time", kTickTime},
    {"date", kTickDate},          {"day", kTickDate},          {"updatetime", kTickTime},
    {"tradingday", kTickTradingDay}, {"actionday", kTickActionDay}, {"updatemillisec", kTickMillis},
    {"millisec", kTickMillis},    {"ms", kTickMillis},         {"lastprice", kTickPrice},
    {"last", kTickPrice},         {"price", kTickPrice},       {"close", kTickPrice},
    {"volume", kTickVolume},      {"vol", kTickVolume},        {"qty", kTickVolume},
    {"size", kTickVolume},        {"openinterest", kTickOpenInterest}, {"openint", kTickOpenInterest},
    {"oi", kTickOpenInterest},    {"interest", kTickOpenInterest},
    // Chinese terminals' names, with or without 价 (price).
    {"\u65E5\u671F", kTickDate},          // 日期
    {"\u4EA4\u6613\u65E5", kTickDate},    // 交易日
    {"\u65F6\u95F4", kTickTime},          // 时间
    {"\u65E5\u671F\u65F6\u95F4", kTickStamp},  // 日期时间
    {"\u65F6\u95F4\u6233", kTickStamp},  // 时间戳
    {"\u6700\u65B0\u4EF7", kTickPrice},  // 最新价
    {"\u6700\u65B0", kTickPrice},        // 最新
    {"\u6210\u4EA4\u4EF7", kTickPrice},  // 成交价
    {"\u4EF7\u683C", kTickPrice},        // 价格
    {"\u6210\u4EA4\u91CF", kTickVolume},  // 成交量
    {"\u73B0\u624B", kTickVolume},        // 现手 (the tick's own lots)
    {"\u6301\u4ED3\u91CF", kTickOpenInterest},  // 持仓量
    {"\u6301\u4ED3", kTickOpenInterest},  // 持仓
};

std::string Folded(std::string_view s) {
  // A unit in brackets at the end, half- or full-width: 成交量(手), 成交量（手）.
  for (std::string_view open : {std::string_view("("), std::string_view("\uFF08")})
    if (const std::size_t at = s.rfind(open); at != std::string_view::npos && at > 0) s = s.substr(0, at);
  std::string out;
  for (char c : s)
    if (c != ' ' && c != '_' && c != '-') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool Digits(std::string_view s, std::size_t n, int* v) {
  if (s.size() < n) return false;
  int x = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    x = x * 10 + (s[i] - '0');
  }
  *v = x;
  return true;
}

// YYYY-MM-DD, YYYY/MM/DD or YYYYMMDD at the start of `s`; `used` the bytes.
bool ParseDate(std::string_view s, std::int64_t* days, std::size_t* used) {
  int y, m, d;
  if (!Digits(s, 4, &y)) return false;
  if (s.size() >= 10 && (s[4] == '-' || s[4] == '/') && s[7] == s[4] && Digits(s.substr(5), 2, &m) &&
      Digits(s.substr(8), 2, &d))
    *used = 10;
  else if (Digits(s.substr(4), 2, &m) && Digits(s.substr(6), 2, &d))
    *used = 8;
  else
    return false;
  if (!ValidCivil({y, m, d, 0, 0, 0})) return false;
  *days = DaysFromCivil(y, m, d);
  return true;
}

// H:MM:SS or HH:MM:SS with an optional fraction, the whole of `s`.
bool ParseClock(std::string_view s, int* seconds, std::int32_t* nanos) {
  int h, m, sec;
  std::size_t i = s.size() > 1 && s[1] == ':' ? 1 : 2;
  if (!Digits(s, i, &h) || s.size() < i + 6 || s[i] != ':' || !Digits(s.substr(i + 1), 2, &m) || s[i + 3] != ':' ||
      !Digits(s.substr(i + 4), 2, &sec))
    return false;
  i += 6;
  std::int32_t ns = 0;
  if (i < s.size()) {
    if (s[i] != '.' && s[i] != ',') return false;
    std::int32_t scale = 100000000;
    for (++i; i < s.size(); ++i, scale /= 10) {
      if (s[i] < '0' || s[i] > '9') return false;
      ns += (s[i] - '0') * scale;
    }
  }
  if (h > 23 || m > 59 || sec > 59) return false;
  *seconds = h * 3600 + m * 60 + sec;
  *nanos = ns;
  return true;
}

bool ParseNumber(std::string_view s, double* v) {
  if (s.empty()) return false;
  const char* b = s.data();
  if (*b == '+') ++b;
  auto r = fast_float::from_chars(b, s.data() + s.size(), *v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(*v);
}

// The calendar date of a CTP row: ActionDay when it fits the time of day,
// else from TradingDay. Evening times lie on the trading day before it in
// the file (`days.DayBefore`), times after midnight on the day after that
// evening, day times on the trading day. An after-midnight ActionDay fits
// only the day after the evening read (one exchange writes the trading day
// there, a Monday for Saturday 01:00).
std::int64_t CtpDate(std::int64_t tradingDay, const TickDays& days, bool hasAction, std::int64_t actionDay, int seconds) {
  const bool evening = seconds >= kDaySessionTo, early = seconds < kDaySessionFrom;
  const std::int64_t night = days.DayBefore;
  if (hasAction && actionDay >= tradingDay - 4 && actionDay <= tradingDay) {
    const bool fits = evening ? actionDay < tradingDay
                      : early ? (days.Evening != INT64_MIN ? actionDay == days.Evening + 1 : actionDay > night)
                              : actionDay == tradingDay;
    if (fits) return actionDay;
  }
  if (early && days.Evening != INT64_MIN) return days.Evening + 1;
  return evening ? night : early ? night + 1 : tradingDay;
}

}  // namespace

bool ReadTickHeader(const std::vector<CsvField>& header, TickLayout* layout, std::string* error) {
  for (int& p : layout->Pos) p = -1;
  for (std::size_t i = 0; i < header.size(); ++i) {
    const std::string name = Folded(header[i].Text);
    for (const Name& n : kNames)
      if (name == n.Text && layout->Pos[n.Column] < 0) layout->Pos[n.Column] = static_cast<int>(i);
  }
  int* pos = layout->Pos;
  layout->Ctp = pos[kTickTradingDay] >= 0 && pos[kTickTime] >= 0;
  const bool timed = layout->Ctp || pos[kTickStamp] >= 0 || pos[kTickTime] >= 0;
  if (!timed || pos[kTickPrice] < 0 || pos[kTickVolume] < 0) {
    *error = "a tick file's header names a time (datetime, or date and time, or the CTP TradingDay and UpdateTime), "
             "the last price and the volume; this one has " +
             QuoteForMessage(header.empty() ? std::string_view() : header[0].Text) + (header.size() > 1 ? " ..." : "");
    return false;
  }
  layout->Keep = 0;
  for (int p : layout->Pos) layout->Keep = std::max(layout->Keep, static_cast<std::size_t>(p + 1));
  return true;
}

bool ParseTickRow(const TickLayout& l, const std::vector<CsvField>& row, LocalClock& clock, TickDays* known,
                  Tick* t, std::string* error) {
  auto field = [&](TickColumn c) { return l.Pos[c] >= 0 ? row[static_cast<std::size_t>(l.Pos[c])].Text : std::string_view(); };
  auto bad = [&](const char* what, std::string_view text) {
    *error = std::string(what) + " " + QuoteForMessage(text);
    return false;
  };
  // The price, volume and open interest, once the time is read.
  auto values = [&]() {
    if (!ParseNumber(field(kTickPrice), &t->Price)) return bad("price", field(kTickPrice));
    if (!ParseNumber(field(kTickVolume), &t->Volume) || t->Volume < 0) return bad("volume", field(kTickVolume));
    t->OpenInterest = 0;
    if (l.Pos[kTickOpenInterest] >= 0 && !field(kTickOpenInterest).empty() &&
        !ParseNumber(field(kTickOpenInterest), &t->OpenInterest))
      return bad("open interest", field(kTickOpenInterest));
    return true;
  };
  int seconds = 0;
  std::int32_t nanos = 0;
  std::int64_t days = 0;
  std::size_t used = 0;
  if (l.Ctp) {
    std::int64_t trading = 0, action = 0;
    const std::string_view td = field(kTickTradingDay), ad = field(kTickActionDay), tm = field(kTickTime);
    if (!ParseDate(td, &trading, &used) || used != td.size()) return bad("TradingDay", td);
    if (!ParseClock(tm, &seconds, &nanos)) return bad("UpdateTime", tm);
    const bool hasAction = !ad.empty() && ParseDate(ad, &action, &used) && used == ad.size();
    if (l.Pos[kTickMillis] >= 0) {
      const std::string_view ms = field(kTickMillis);
      int v = 0;
      auto r = std::from_chars(ms.data(), ms.data() + ms.size(), v);
      if (r.ec != std::errc() || r.ptr != ms.data() + ms.size() || v < 0 || v > 999) return bad("UpdateMillisec", ms);
      nanos = v * 1000000;
    }
    // The trading day before this one in the file: the last one read when
    // the day moves on; the weekday before at the file's first day (or a
    // day going back, which the order check then refuses).
    TickDays next = *known;
    if (trading != next.TradingDay) {
      next.DayBefore = next.TradingDay == INT64_MIN || trading < next.TradingDay ? PreviousWeekday(trading) : next.TradingDay;
      next.TradingDay = trading;
      next.Evening = INT64_MIN;
    }
    days = CtpDate(trading, next, hasAction, action, seconds);
    if (seconds >= kDaySessionTo) next.Evening = days;
    t->Local = days * kDay + seconds;
    t->Nanos = nanos;
    if (!values()) return false;
    *known = next;
    return true;
  } else if (l.Pos[kTickStamp] >= 0 || l.Pos[kTickDate] < 0) {
    const std::string_view s = field(l.Pos[kTickStamp] >= 0 ? kTickStamp : kTickTime);
    bool digits = !s.empty();
    for (char c : s) digits = digits && c >= '0' && c <= '9';
    if (digits && s.size() >= 9) {  // Unix s, ms, us or ns by the size
      long long v = 0;
      if (std::from_chars(s.data(), s.data() + s.size(), v).ec != std::errc()) return bad("time", s);
      const long long per = s.size() <= 10 ? 1 : s.size() <= 13 ? 1000 : s.size() <= 16 ? 1000000 : 1000000000;
      const std::int64_t utc = v / per;
      t->Local = utc + clock.OffsetAt(utc);
      t->Nanos = static_cast<std::int32_t>(v % per * (1000000000 / per));
      return values();
    }
    if (!ParseDate(s, &days, &used) || used >= s.size() || (s[used] != ' ' && s[used] != 'T') ||
        !ParseClock(s.substr(used + 1), &seconds, &nanos))
      return bad("time", s);
  } else {
    const std::string_view d = field(kTickDate), tm = field(kTickTime);
    if (!ParseDate(d, &days, &used) || used != d.size()) return bad("date", d);
    if (!ParseClock(tm, &seconds, &nanos)) return bad("time", tm);
  }
  t->Local = days * kDay + seconds;
  t->Nanos = nanos;
  return values();
}

bool PlainlyNotATick(const TickLayout& l, const std::vector<CsvField>& row, std::size_t count) {
  const int at = l.Ctp ? l.Pos[kTickTradingDay] : l.Pos[kTickStamp] >= 0 ? l.Pos[kTickStamp]
                                                : l.Pos[kTickDate] >= 0 ? l.Pos[kTickDate] : l.Pos[kTickTime];
  const std::size_t i = static_cast<std::size_t>(at);
  if (count <= i || i >= row.size()) return true;
  const std::string_view text = row[i].Text;
  return text.empty() || text[0] < '0' || text[0] > '9';
}

}  // namespace fmlhost
