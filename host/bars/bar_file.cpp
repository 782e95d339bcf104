// The bar reader. Fields come from the RFC 4180 splitter as views into the
// text; numbers are converted with std::from_chars, dates and clocks by the
// small scanners below (std::chrono::parse needs a stream per field, which
// costs more than the whole backtest step).
#include "bar_file.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <fast_float/fast_float.h>

#include "bar_text.h"
#include "message_text.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace fmlhost {
namespace {

const char* const kColNames[kBarColumns] = {
    "date", "time",   "datetime",      "unix",   "unix_ms",     "unix_us",     "unix_ns", "open",
    "high", "low",    "close",         "adj_close", "volume",   "open_interest", "settle", "upper_limit",
    "lower_limit", "amount", "contract", "real_open", "real_high", "real_low", "real_close"};

// A known column the reader does not read (a symbol's code or name).
constexpr int kColKnown = -2;

// Header names after Normalise: lower case, <angle brackets> and a unit in
// brackets gone, spaces, dashes and dots as underscores. Chinese exports'
// names are in the same table, with and without 价 (price).
const struct {
  const char* Name;
  int Column;
} kAliases[] = {
    {"date", kColDate},          {"day", kColDate},
    {"trade_date", kColDate},    {"time", kColTime},
    {"datetime", kColStamp},     {"date_time", kColStamp},
    {"timestamp", kColStamp},    {"gmt_time", kColStamp},
    {"unix", kColUnix},          {"unixtime", kColUnix},
    {"unix_time", kColUnix},     {"unix_s", kColUnix},
    {"epoch", kColUnix},         {"unix_ms", kColUnixMs},
    {"epoch_ms", kColUnixMs},    {"unixtime_ms", kColUnixMs},
    {"timestamp_ms", kColUnixMs}, {"time_ms", kColUnixMs},
    {"unix_us", kColUnixUs},     {"epoch_us", kColUnixUs},
    {"timestamp_us", kColUnixUs}, {"time_us", kColUnixUs},
    {"unix_ns", kColUnixNs},     {"epoch_ns", kColUnixNs},
    {"timestamp_ns", kColUnixNs}, {"time_ns", kColUnixNs},
    {"open", kColOpen},          {"o", kColOpen},
    {"high", kColHigh},          {"h", kColHigh},
    {"low", kColLow},            {"l", kColLow},
    {"close", kColClose},        {"c", kColClose},
    {"last", kColClose},         {"adj_close", kColAdjClose},
    {"adjclose", kColAdjClose},  {"adjusted_close", kColAdjClose},
    {"volume", kColVolume},      {"vol", kColVolume},
    {"v", kColVolume},           {"open_interest", kColOpenInterest},
    {"openinterest", kColOpenInterest}, {"openint", kColOpenInterest},
    {"oi", kColOpenInterest},    {"interest", kColOpenInterest},
    {"settle", kColSettle},      {"settlement", kColSettle},
    {"settle_price", kColSettle}, {"settlement_price", kColSettle},
    {"upper_limit", kColUpperLimit}, {"upper_limit_price", kColUpperLimit},
    {"limit_up", kColUpperLimit}, {"lower_limit", kColLowerLimit},
    {"lower_limit_price", kColLowerLimit}, {"limit_down", kColLowerLimit},
    {"amount", kColAmount},      {"turnover", kColAmount},
    {"contract", kColContract},  {"real_open", kColRealOpen},
    {"real_high", kColRealHigh}, {"real_low", kColRealLow},
    {"real_close", kColRealClose},
    {"code", kColKnown},         {"symbol", kColKnown},
    {"ticker", kColKnown},       {"name", kColKnown},
    {"\u65E5\u671F", kColDate},            // 日期
    {"\u4EA4\u6613\u65E5", kColDate},      // 交易日
    {"\u65F6\u95F4", kColTime},            // 时间
    {"\u65E5\u671F\u65F6\u95F4", kColStamp},  // 日期时间
    {"\u65F6\u95F4\u6233", kColStamp},      // 时间戳
    {"\u5F00\u76D8", kColOpen},            // 开盘
    {"\u5F00\u76D8\u4EF7", kColOpen},      // 开盘价
    {"\u6700\u9AD8", kColHigh},            // 最高
    {"\u6700\u9AD8\u4EF7", kColHigh},      // 最高价
    {"\u6700\u4F4E", kColLow},             // 最低
    {"\u6700\u4F4E\u4EF7", kColLow},       // 最低价
    {"\u6536\u76D8", kColClose},           // 收盘
    {"\u6536\u76D8\u4EF7", kColClose},     // 收盘价
    {"\u6210\u4EA4\u91CF", kColVolume},    // 成交量
    {"\u6301\u4ED3\u91CF", kColOpenInterest},  // 持仓量
    {"\u6301\u4ED3", kColOpenInterest},     // 持仓
    {"\u6210\u4EA4\u989D", kColAmount},    // 成交额
    {"\u6210\u4EA4\u91D1\u989D", kColAmount},  // 成交金额
    {"\u7ED3\u7B97\u4EF7", kColSettle},    // 结算价
    {"\u7ED3\u7B97", kColSettle},          // 结算
    {"\u6DA8\u505C\u4EF7", kColUpperLimit},  // 涨停价
    {"\u6DA8\u505C", kColUpperLimit},      // 涨停
    {"\u8DCC\u505C\u4EF7", kColLowerLimit},  // 跌停价
    {"\u8DCC\u505C", kColLowerLimit},      // 跌停
    {"\u4EE3\u7801", kColKnown},           // 代码
    {"\u540D\u79F0", kColKnown},           // 名称
    // 代码 stays a symbol's code: single-symbol exports carry it on every row.
    {"\u5408\u7EA6", kColContract},        // 合约
    {"\u5408\u7EA6\u4EE3\u7801", kColContract},  // 合约代码
};

// A unit in brackets at the end of a name, ASCII or full-width ones mixed:
// 成交量(手), 成交额（元）, Volume (lots).
std::string_view WithoutUnit(std::string_view s) {
  static constexpr std::string_view kOpenWide = "\uFF08", kCloseWide = "\uFF09";
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  std::size_t close = std::string_view::npos;
  if (s.ends_with(')')) close = s.size() - 1;
  else if (s.ends_with(kCloseWide)) close = s.size() - kCloseWide.size();
  if (close == std::string_view::npos) return s;
  const std::size_t a = s.rfind('(', close), b = s.rfind(kOpenWide, close);
  const std::size_t open = a == std::string_view::npos ? b : b == std::string_view::npos ? a : std::max(a, b);
  if (open == std::string_view::npos || open == 0) return s;
  return s.substr(0, open);
}

std::string Normalise(std::string_view s) {
  if (s.size() >= 2 && s.front() == '<' && s.back() == '>') s = s.substr(1, s.size() - 2);
  s = WithoutUnit(s);
  std::string r;
  for (char c : s) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c == ' ' || c == '-' || c == '.' || c == '/') c = '_';
    if (c == '_' && (r.empty() || r.back() == '_')) continue;
    r.push_back(c);
  }
  while (!r.empty() && r.back() == '_') r.pop_back();
  return r;
}

// The column a normalised name reads, kColKnown for one not read, -1 for
// none.
int ColumnOf(const std::string& name) {
  for (const auto& a : kAliases)
    if (name == a.Name) return a.Column;
  return -1;
}

std::string Quoted(std::string_view s) { return QuoteForMessage(s); }

// ---- dates and clocks ----

// Up to `max` digits at p; returns how many were read.
int DigitRun(const char*& p, const char* e, int max, int* v) {
  int n = 0, r = 0;
  while (p < e && n < max && *p >= '0' && *p <= '9') r = r * 10 + (*p++ - '0'), ++n;
  *v = r;
  return n;
}

enum class Scan { kOk, kBad, kAmbiguous };

// YYYY-MM-DD (also / or . between; month and day with one digit or two),
// YYYYMMDD, or DD/MM/YYYY and MM/DD/YYYY by `order`.
Scan ScanDate(const char*& p, const char* e, DateOrder order, CivilTime* t) {
  const char* start = p;
  int a;
  const int na = DigitRun(p, e, 8, &a);
  if (na == 8) {
    t->Year = a / 10000, t->Month = a / 100 % 100, t->Day = a % 100;
    return Scan::kOk;
  }
  if (p >= e || (*p != '-' && *p != '/' && *p != '.') || (na != 4 && na != 1 && na != 2)) return Scan::kBad;
  const char sep = *p++;
  int b, c;
  if (DigitRun(p, e, 2, &b) == 0 || p >= e || *p++ != sep) return Scan::kBad;
  const int nc = DigitRun(p, e, 4, &c);
  if (na == 4) {
    if (nc == 0 || nc > 2) return Scan::kBad;
    t->Year = a, t->Month = b, t->Day = c;
    return Scan::kOk;
  }
  if (nc != 4) return Scan::kBad;
  if (order == DateOrder::kYearFirst) {
    p = start;
    return Scan::kAmbiguous;
  }
  t->Year = c;
  t->Month = order == DateOrder::kDayFirst ? b : a;
  t->Day = order == DateOrder::kDayFirst ? a : b;
  return Scan::kOk;
}

// H:MM[:SS[.fff]] with an optional AM/PM, or, where `digits` allows, the
// compact HHMMSS, HMMSS, HHMM or HMM.
bool ScanClock(const char*& p, const char* e, bool digits, CivilTime* t, std::int32_t* nanos) {
  t->Hour = t->Minute = t->Second = 0;
  *nanos = 0;
  const char* start = p;
  int h;
  const int nh = DigitRun(p, e, 6, &h);
  if (nh == 0) return false;
  if (p < e && *p == ':' && nh <= 2) {
    ++p;
    t->Hour = h;
    if (DigitRun(p, e, 2, &t->Minute) != 2) return false;
    if (p < e && *p == ':' && (++p, DigitRun(p, e, 2, &t->Second) != 2)) return false;
  } else if (digits && nh <= 2 && h == 0) {
    // "0": midnight, as exports of daily bars write it.
  } else if ((digits && nh >= 3) || nh == 6 || nh == 4) {
    // In a date-time field only HHMMSS and HHMM (ISO's basic form).
    const int v = nh >= 5 ? h : h * 100;
    t->Hour = v / 10000, t->Minute = v / 100 % 100, t->Second = v % 100;
  } else {
    p = start;
    return false;
  }
  if (p < e && (*p == '.' || *p == ',') && p + 1 < e && p[1] >= '0' && p[1] <= '9') {
    ++p;
    std::int32_t scale = 100000000;
    for (; p < e && *p >= '0' && *p <= '9'; ++p, scale /= 10) *nanos += (*p - '0') * scale;
  }
  // 12-hour clocks.
  const char* q = p;
  while (q < e && *q == ' ') ++q;
  if (q + 1 < e && (q[0] == 'A' || q[0] == 'a' || q[0] == 'P' || q[0] == 'p') && (q[1] == 'M' || q[1] == 'm')) {
    if (t->Hour < 1 || t->Hour > 12) return false;
    const bool pm = q[0] == 'P' || q[0] == 'p';
    t->Hour = t->Hour % 12 + (pm ? 12 : 0);
    p = q + 2;
  }
  return true;
}

// Z, +HH, +HHMM or +HH:MM (also -), after optional spaces. `*offset` in
// seconds east of UTC; false when the text there is none of these.
bool ScanOffset(const char*& p, const char* e, int* offset, bool* has) {
  *has = false;
  while (p < e && *p == ' ') ++p;
  if (p == e) return true;
  if (*p == 'Z' || *p == 'z') {
    ++p;
    *has = true;
    *offset = 0;
    return true;
  }
  if (*p != '+' && *p != '-') return false;
  const int sign = *p++ == '-' ? -1 : 1;
  int h, m = 0;
  if (DigitRun(p, e, 2, &h) != 2) return false;
  if (p < e && *p == ':') ++p;
  if (p < e && DigitRun(p, e, 2, &m) != 2) return false;
  if (h > 14 || m > 59) return false;
  *offset = sign * (h * 3600 + m * 60);
  *has = true;
  return true;
}

bool AllDigits(std::string_view s) {
  std::size_t i = !s.empty() && s[0] == '-';
  if (i == s.size()) return false;
  for (; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// A stamp read from text: either an instant (Unix time or an offset given)
// or a local civil time.
struct Stamp {
  bool Instant = false;
  std::int64_t Utc = 0;  // when Instant
  CivilTime Local{};
  std::int32_t Nanos = 0;
  bool Clock = false;  // a time of day was written (not a date alone)
};

// Unix time in seconds, ms, us or ns (10^(3*unit) per second), or by size.
enum class Unit { kSeconds, kMilliseconds, kMicroseconds, kNanoseconds, kBySize };

// 10^11 seconds is the year 5138, and 10^11 ms is 1973: a time at or past
// 10^11 units is plainly in a unit a thousand times finer (likewise 10^14 us
// and ms, 10^17 ns and us).
constexpr std::int64_t kPlainly = 100000000000;

// [the unit the size says][the column's unit]
#define FML_UNIT_HINT(big, col, small) "is Unix " big ", not " small " (name the column " col ")"
const char* const kPlainlyFiner[4][3] = {
    {nullptr, nullptr, nullptr},
    {FML_UNIT_HINT("milliseconds", "unix_ms", "seconds"), nullptr, nullptr},
    {FML_UNIT_HINT("microseconds", "unix_us", "seconds"), FML_UNIT_HINT("microseconds", "unix_us", "milliseconds"),
     nullptr},
    {FML_UNIT_HINT("nanoseconds", "unix_ns", "seconds"), FML_UNIT_HINT("nanoseconds", "unix_ns", "milliseconds"),
     FML_UNIT_HINT("nanoseconds", "unix_ns", "microseconds")},
};
#undef FML_UNIT_HINT

// The unit a value's size says.
int UnitBySize(std::int64_t v) {
  const std::uint64_t a = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  int u = 0;
  for (std::uint64_t limit = kPlainly; u < 3 && a >= limit; limit *= 1000) ++u;
  return u;
}

const char* ScanUnix(std::string_view f, Unit unit, Stamp* s) {
  std::int64_t v;
  const char* e = f.data() + f.size();
  auto r = std::from_chars(f.data(), e, v);
  if (r.ec != std::errc()) return "is not a Unix time";
  const int bySize = UnitBySize(v);
  const int u = unit == Unit::kBySize ? bySize : static_cast<int>(unit);
  if (bySize > u) return kPlainlyFiner[bySize][u];
  s->Instant = true;
  s->Nanos = 0;
  if (u > 0) {
    if (r.ptr != e) return u == 1   ? "is not a count of Unix milliseconds"
                           : u == 2 ? "is not a count of Unix microseconds"
                                    : "is not a count of Unix nanoseconds";
    const std::int64_t per = u == 1 ? 1000 : u == 2 ? 1000000 : 1000000000;
    s->Utc = v / per - (v % per < 0 ? 1 : 0);
    s->Nanos = static_cast<std::int32_t>((v - s->Utc * per) * (1000000000 / per));
    return nullptr;
  }
  s->Utc = v;
  const char* p = r.ptr;
  if (p < e && *p == '.') {
    ++p;
    std::int32_t scale = 100000000;
    for (; p < e && *p >= '0' && *p <= '9'; ++p, scale /= 10) s->Nanos += (*p - '0') * scale;
    if (v < 0) return "is not a count of Unix seconds";
  }
  return p == e ? nullptr : "is not a count of Unix seconds";
}

// A date, optionally followed by a clock and an offset.
const char* ScanStamp(std::string_view f, DateOrder order, Stamp* s) {
  const char* p = f.data();
  const char* e = p + f.size();
  const Scan d = ScanDate(p, e, order, &s->Local);
  if (d == Scan::kAmbiguous) return "is day-first or month-first: say which with --date-format dmy or mdy";
  if (d == Scan::kBad) return nullptr;  // the caller's generic message
  s->Local.Hour = s->Local.Minute = s->Local.Second = 0;
  s->Nanos = 0;
  if (p < e) {
    if (*p != ' ' && *p != 'T' && *p != 't') return nullptr;
    while (p < e && (*p == ' ' || *p == 'T' || *p == 't')) ++p;
    if (!ScanClock(p, e, false, &s->Local, &s->Nanos)) return nullptr;
    s->Clock = true;
  }
  int offset = 0;
  bool has = false;
  if (!ScanOffset(p, e, &offset, &has) || p != e) return nullptr;
  if (has) {
    if (!ValidCivil(s->Local)) return nullptr;
    s->Instant = true;
    s->Utc = DaysFromCivil(s->Local.Year, s->Local.Month, s->Local.Day) * 86400 + s->Local.Hour * 3600 +
             s->Local.Minute * 60 + s->Local.Second - offset;
  }
  return "";
}

std::string FormatOffset(int seconds) {
  char b[16];
  const int a = std::abs(seconds);
  std::snprintf(b, sizeof b, "UTC%c%02d:%02d", seconds < 0 ? '-' : '+', a / 3600, a / 60 % 60);
  return b;
}

std::string FormatCivil(const CivilTime& t) {
  char b[40];
  std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d", t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second);
  return b;
}

std::string ZoneName() {
  const char* tz = std::getenv("TZ");
  return tz && *tz ? std::string("zone ") + tz : std::string("the local zone");
}

// Local civil time to UTC; `repeatLater` picks the second pass through an
// hour the clocks repeat. False, with `error`, in a spring-forward gap.
bool LocalToUtc(LocalClock& clock, const CivilTime& t, std::int64_t notAfter, std::int64_t* utc, bool* later,
                std::string* error) {
  std::int64_t all[2];
  const int n = clock.ToUtcAll(t, all);
  *later = false;
  if (n == 1) {
    *utc = all[0];
    return true;
  }
  if (n == 2) {
    // The first pass unless that would go back to or before the previous bar.
    *later = all[0] <= notAfter;
    *utc = *later ? all[1] : all[0];
    return true;
  }
  const std::int64_t local = DaysFromCivil(t.Year, t.Month, t.Day) * 86400 + t.Hour * 3600 + t.Minute * 60 + t.Second;
  const int before = clock.OffsetAt(local - 15 * 3600), after = clock.OffsetAt(local + 13 * 3600);
  *error = "time " + FormatCivil(t) + " does not exist in " + ZoneName() + ": the clocks went forward that day, from " +
           FormatOffset(before) + " to " + FormatOffset(after);
  return false;
}

// ---- numbers ----

// Text a spreadsheet writes for a number that from_chars does not read:
// thousands separators ("65,962,432", "4,769.83"), a leading '+', and in a
// file delimited by ';' or tab (where the comma is the decimal point) one
// decimal comma ("3512,4"). Empty when none fits.
std::string CleanNumber(std::string_view s, char delim) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return {};
  std::string r;
  const std::size_t point = s.find('.');
  const std::size_t commas = static_cast<std::size_t>(std::count(s.begin(), s.end(), ','));
  if (commas == 0) return std::string(s);
  // Grouping: 1-3 digits, then groups of exactly three, before any point.
  bool grouping = true;
  const std::size_t intEnd = point == std::string_view::npos ? s.size() : point;
  std::size_t start = s[0] == '-' ? 1 : 0;
  std::size_t group = 0, first = 0;
  bool seenComma = false;
  for (std::size_t i = start; i < intEnd && grouping; ++i) {
    if (s[i] == ',') {
      if ((!seenComma && (first < 1 || first > 3)) || (seenComma && group != 3)) grouping = false;
      seenComma = true;
      group = 0;
    } else if (s[i] >= '0' && s[i] <= '9') {
      ++(seenComma ? group : first);
    } else {
      grouping = false;
    }
  }
  grouping = grouping && group == 3 && s.find(',', intEnd) == std::string_view::npos;
  const bool decimalComma = delim != ',' && commas == 1 && point == std::string_view::npos;
  if (grouping && !decimalComma) {
    for (char c : s)
      if (c != ',') r.push_back(c);
    return r;
  }
  if (decimalComma) {
    r.assign(s);
    r[r.find(',')] = '.';
    return r;
  }
  return {};
}

// fast_float: std::from_chars's results, correctly rounded, at about twice
// the speed of libstdc++ 12's on this 32-bit target.
template <class T>
bool Number(std::string_view s, char delim, T* v) {
  auto r = fast_float::from_chars(s.data(), s.data() + s.size(), *v);
  if (r.ec == std::errc() && r.ptr == s.data() + s.size()) return std::isfinite(*v);
  const std::string c = CleanNumber(s, delim);
  if (c.empty() || c == s) return false;
  r = fast_float::from_chars(c.data(), c.data() + c.size(), *v);
  return r.ec == std::errc() && r.ptr == c.data() + c.size() && std::isfinite(*v);
}

// A count into 32 bits: fractions rounded half away from zero, values past
// the limits stored at them (and counted).
bool Count32(std::string_view s, char delim, std::int32_t* v, long long* saturated) {
  if (s.empty()) {
    *v = 0;
    return true;
  }
  const char* e = s.data() + s.size();
  auto r = std::from_chars(s.data(), e, *v);  // the common case, and cheaper than 64 bits on this target
  if (r.ec == std::errc() && r.ptr == e) return true;
  std::int64_t i;
  r = std::from_chars(s.data(), e, i);
  double d;
  if (r.ec == std::errc() && r.ptr == e) d = static_cast<double>(i);
  else if (!Number(s, delim, &d)) return false;
  else d = std::round(d);
  if (d > 2147483647.0 || d < -2147483648.0) {
    *v = d > 0 ? INT32_MAX : INT32_MIN;
    ++*saturated;
  } else {
    *v = static_cast<std::int32_t>(d);
  }
  return true;
}

}  // namespace

// ---- options ----

bool ParseNightDated(const std::string& text, bool* tradingDay, std::string* error) {
  if (text == "trading-day" || text == "calendar") {
    *tradingDay = text == "trading-day";
    return true;
  }
  *error = "--night-dated " + Quoted(text) + ": expected trading-day or calendar";
  return false;
}

bool ParseDateOrder(const std::string& text, DateOrder* order, std::string* error) {
  std::string t;
  for (char c : text)
    if (std::isalpha(static_cast<unsigned char>(c))) t.push_back(static_cast<char>(std::tolower(c)));
  if (t == "ymd") *order = DateOrder::kYearFirst;
  else if (t == "dmy") *order = DateOrder::kDayFirst;
  else if (t == "mdy") *order = DateOrder::kMonthFirst;
  else {
    *error = "--date-format " + Quoted(text) + ": expected ymd, dmy or mdy (e.g. dmy for 02/01/2024 as 2 January)";
    return false;
  }
  return true;
}

std::vector<std::string> SplitColumnNames(const std::string& text) {
  std::vector<std::string> r;
  std::size_t b = 0;
  for (;;) {
    const std::size_t e = text.find(',', b);
    std::string n = text.substr(b, e == std::string::npos ? std::string::npos : e - b);
    n.erase(0, n.find_first_not_of(' '));
    n.erase(n.find_last_not_of(' ') + 1);
    r.push_back(n);
    if (e == std::string::npos) return r;
    b = e + 1;
  }
}

bool ParseRangeBound(const std::string& text, bool upper, LocalClock& clock, std::int64_t* utc, std::string* error) {
  Stamp s;
  const char* why = ScanStamp(text, DateOrder::kYearFirst, &s);
  if (!why || *why || !ValidCivil(s.Local)) {
    *error = Quoted(text) + " is not a date or a date and time (expected e.g. 2024-03-01 or 2024-03-01 09:30)";
    return false;
  }
  const bool dateOnly = text.find_first_of(" Tt") == std::string::npos;
  if (s.Instant) {
    *utc = s.Utc;
    return true;
  }
  CivilTime t = s.Local;
  if (upper && dateOnly) {
    // Up to the next day's first second, less one.
    const std::int64_t next = DaysFromCivil(t.Year, t.Month, t.Day) + 1;
    const std::chrono::year_month_day d{std::chrono::sys_days{std::chrono::days{next}}};
    t = {static_cast<int>(d.year()), static_cast<int>(static_cast<unsigned>(d.month())),
         static_cast<int>(static_cast<unsigned>(d.day())), 0, 0, 0};
  }
  std::int64_t all[2];
  const int n = clock.ToUtcAll(t, all);
  const std::int64_t local = DaysFromCivil(t.Year, t.Month, t.Day) * 86400 + t.Hour * 3600 + t.Minute * 60 + t.Second;
  *utc = n == 0 ? local - clock.OffsetAt(local - 15 * 3600) : upper && n == 2 ? all[1] : all[0];
  if (upper && dateOnly) --*utc;
  return true;
}

// ---- the header piece ----

bool ReadBarHeader(const std::vector<CsvField>& header, const BarReadOptions& options, BarLayout* layout,
                   std::string* error) {
  std::fill(layout->Pos, layout->Pos + kBarColumns, -1);
  const bool given = !options.Columns.empty();
  std::vector<std::string> names;
  if (given) {
    names = options.Columns;
  } else {
    for (const CsvField& f : header) names.emplace_back(f.Text);
  }
  std::string found;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string n = Normalise(names[i]);
    // What the message shows of the names: escaped, and not a whole binary line.
    if (!names[i].empty() && found.size() < kMessageQuoteChars)
      found += (found.empty() ? "" : ", ") + EscapeForMessage(names[i], 24);
    else if (!names[i].empty() && !found.ends_with(", ..."))
      found += ", ...";
    const int c = ColumnOf(n);
    if (c < 0) {
      if (given && c != kColKnown && n != "-" && n != "_" && !n.empty()) {
        *error = "--columns: " + Quoted(names[i]) +
                 " is not a column name (date, time, datetime, unix, unix_ms, unix_us, unix_ns, open, high, low, "
                 "close, adj_close, volume, open_interest, settle, upper_limit, lower_limit, amount; '-' skips a "
                 "column)";
        return false;
      }
      continue;
    }
    if (layout->Pos[c] >= 0) {
      *error = "column '" + std::string(kColNames[c]) + "' appears twice";
      return false;
    }
    layout->Pos[c] = static_cast<int>(i);
  }
  const int* pos = layout->Pos;
  // The first of these that is present gives the time.
  layout->DateAndTime = false;
  if (pos[kColUnixNs] >= 0) layout->TimeColumn = kColUnixNs;
  else if (pos[kColUnixUs] >= 0) layout->TimeColumn = kColUnixUs;
  else if (pos[kColUnixMs] >= 0) layout->TimeColumn = kColUnixMs;
  else if (pos[kColUnix] >= 0) layout->TimeColumn = kColUnix;
  else if (pos[kColStamp] >= 0) layout->TimeColumn = kColStamp;
  else if (pos[kColDate] >= 0 && pos[kColTime] >= 0) layout->TimeColumn = kColDate, layout->DateAndTime = true;
  else if (pos[kColTime] >= 0) layout->TimeColumn = kColTime;
  else if (pos[kColDate] >= 0) layout->TimeColumn = kColDate;
  else layout->TimeColumn = -1;
  const std::string accepted =
      " (accepted: date, time, datetime or timestamp, unix, unix_ms, unix_us, unix_ns; open, high, low, close, adj "
      "close, volume, open interest, settle, upper/lower limit, amount; or their Chinese names)";
  // A first line of numbers is data: the file has no header.
  const std::string noHeader = !found.empty() && std::isdigit(static_cast<unsigned char>(found[0]))
                                   ? "; a file without a header line needs --columns naming its columns"
                                   : "";
  if (layout->TimeColumn < 0) {
    *error = "the header names no time column: found " + (found.empty() ? std::string("no names") : found) + accepted +
             noHeader;
    return false;
  }
  for (int c : {kColOpen, kColHigh, kColLow, kColClose}) {
    if (pos[c] < 0) {
      *error = "the header has no '" + std::string(kColNames[c]) + "' column: found " + found + accepted + noHeader;
      return false;
    }
  }
  if (options.Adjusted && pos[kColAdjClose] < 0) {
    *error = "--adjusted: the header has no adjusted-close column (adj close, adj_close): found " + found;
    return false;
  }
  int last = 0;
  for (int c = 0; c < kBarColumns; ++c) last = std::max(last, pos[c]);
  layout->Keep = static_cast<std::size_t>(last) + 1;
  layout->Extras = false;
  for (int c = kColSettle; c <= kColAmount; ++c) layout->Extras = layout->Extras || pos[c] >= 0;
  layout->Contracts = pos[kColContract] >= 0;
  // A trailing delimiter in the header names an empty column rows may omit.
  std::size_t fields = names.size();
  while (fields > layout->Keep && names[fields - 1].empty()) --fields;
  layout->Fields = fields;
  return true;
}

// ---- the time piece ----

bool BarTimeReader::Read(const std::vector<CsvField>& row, long line, std::int64_t* utc, BarReadCounts* counts,
                         std::string* error) {
  const BarLayout& l = layout_;
  Stamp s;
  std::string_view shown = row[static_cast<std::size_t>(l.Pos[l.TimeColumn])].Text;
  std::string shownBoth;
  const char* why = nullptr;
  bool ok = true;
  if (l.TimeColumn >= kColUnix && l.TimeColumn <= kColUnixNs) {
    why = ScanUnix(shown, static_cast<Unit>(l.TimeColumn - kColUnix), &s);
    ok = !why;
  } else if (l.DateAndTime) {
    const std::string_view clockText = row[static_cast<std::size_t>(l.Pos[kColTime])].Text;
    // Intraday files repeat a date for many rows: scan it once.
    if (shown.size() <= sizeof lastDate_ && shown.size() == lastDateSize_ &&
        std::memcmp(shown.data(), lastDate_, shown.size()) == 0) {
      s.Local = lastDateValue_;
    } else {
      const char* p = shown.data();
      const char* e = p + shown.size();
      const Scan d = ScanDate(p, e, dates_, &s.Local);
      if (d == Scan::kAmbiguous) why = "is day-first or month-first: say which with --date-format dmy or mdy";
      ok = d == Scan::kOk && p == e;
      lastDateSize_ = 0;
      if (ok && shown.size() <= sizeof lastDate_) {
        std::memcpy(lastDate_, shown.data(), shown.size());
        lastDateSize_ = shown.size();
        lastDateValue_ = s.Local;
      }
    }
    const char* q = clockText.data();
    const char* qe = q + clockText.size();
    int offset = 0;
    bool has = false;
    s.Clock = true;
    ok = ok && ScanClock(q, qe, true, &s.Local, &s.Nanos) && ScanOffset(q, qe, &offset, &has) && q == qe &&
         ValidCivil(s.Local);
    if (ok && has) {
      s.Instant = true;
      s.Utc = DaysFromCivil(s.Local.Year, s.Local.Month, s.Local.Day) * 86400 + s.Local.Hour * 3600 +
              s.Local.Minute * 60 + s.Local.Second - offset;
    }
    if (!ok) {
      shownBoth = std::string(shown) + " " + std::string(clockText);
      shown = shownBoth;
    }
  } else if (AllDigits(shown) && shown.size() >= 9) {
    why = ScanUnix(shown, Unit::kBySize, &s);
    ok = !why;
  } else {
    why = ScanStamp(shown, dates_, &s);
    ok = why && !*why;
    if (ok) why = nullptr;
  }
  if (ok && !s.Instant && !ValidCivil(s.Local)) ok = false;
  std::int32_t date = prev_.Date, dayBefore = prev_.DayBefore;
  if (ok && night_ && !s.Instant) {
    const std::int32_t day = static_cast<std::int32_t>(DaysFromCivil(s.Local.Year, s.Local.Month, s.Local.Day));
    if (day != date) {
      dayBefore = date == INT32_MIN || day < date ? static_cast<std::int32_t>(PreviousWeekday(day)) : date;
      date = day;
    }
    const int sod = s.Local.Hour * 3600 + s.Local.Minute * 60 + s.Local.Second;
    const int k = s.Clock ? night_->SessionAt(sod) : kOutsideSessions;
    // A date going back keeps its calendar reading, and is refused below.
    if (k != kOutsideSessions && k < night_->FirstDaySession() && day >= prev_.Date) {
      const CivilTime d = CivilFromDays(sod >= 12 * 3600 ? dayBefore : dayBefore + 1);
      s.Local.Year = d.Year, s.Local.Month = d.Month, s.Local.Day = d.Day;
    }
  }
  if (!ok) {
    *error = "time " + Quoted(shown) + " " +
             (why && *why ? why : "is not a date and time (expected e.g. 2024-03-01 09:30:00, 2024-03-01, or Unix seconds)");
    return false;
  }
  bool later = false;
  if (s.Instant) *utc = s.Utc;
  else if (!LocalToUtc(clock_, s.Local, prev_.Utc, utc, &later, error)) return false;
  if (*utc < prev_.Utc || (*utc == prev_.Utc && s.Nanos <= prev_.Nanos)) {
    const std::string at =
        " the previous bar's " + clock_.Format(prev_.Utc) + " (line " + std::to_string(prev_.Line) + ")";
    *error = "time " + clock_.Format(*utc) +
             (*utc == prev_.Utc && s.Nanos == prev_.Nanos ? " repeats" + at : " goes back before" + at);
    return false;
  }
  if (*utc == prev_.Utc) {
    *error = "this bar and the previous one (line " + std::to_string(prev_.Line) + ") fall within the same second " +
             clock_.Format(*utc) + ": bar times have whole seconds, so bars shorter than a second cannot be told apart";
    return false;
  }
  if (later) ++counts->RepeatedHourLater;
  prev_ = {*utc, s.Nanos, line, date, dayBefore};
  return true;
}

// ---- the row piece ----

bool ParseBarRow(const BarLayout& l, const BarReadOptions& options, const std::vector<CsvField>& row,
                 fmlabi::BarRecord* r, BarExtra* extra, BarReadCounts* counts, std::string* error) {
  float* prices[4] = {&r->Open, &r->High, &r->Low, &r->Close};
  if (options.Adjusted) {
    double v[5];
    for (int k = 0; k < 5; ++k) {
      const std::string_view f = row[static_cast<std::size_t>(l.Pos[kColOpen + k])].Text;
      if (!Number(f, l.Delimiter, &v[k])) {
        *error = std::string(kColNames[kColOpen + k]) + " " + Quoted(f) + " is not a number";
        return false;
      }
    }
    if (v[3] == 0) {
      *error = "close is 0: cannot scale by adjusted close / close";
      return false;
    }
    const double factor = v[4] / v[3];
    const double scaled[4] = {v[0] * factor, v[1] * factor, v[2] * factor, v[4]};
    for (int k = 0; k < 4; ++k) {
      // A float cannot hold it: the conversion itself would be undefined.
      if (!(std::fabs(scaled[k]) <= std::numeric_limits<float>::max())) {
        *error = std::string(kColNames[kColOpen + k]) + " scaled by adjusted close / close is beyond a bar's price";
        return false;
      }
      *prices[k] = static_cast<float>(scaled[k]);
    }
  } else {
    for (int k = 0; k < 4; ++k) {
      const std::string_view f = row[static_cast<std::size_t>(l.Pos[kColOpen + k])].Text;
      if (!Number(f, l.Delimiter, prices[k])) {
        *error = std::string(kColNames[kColOpen + k]) + " " + Quoted(f) + " is not a number";
        return false;
      }
    }
  }
  if (r->High < r->Low || r->Open > r->High || r->Open < r->Low || r->Close > r->High || r->Close < r->Low) {
    *error = "the prices are inconsistent: high must be at least open, close and low, low at most open and close";
    return false;
  }
  std::int32_t* ints[2] = {&r->Volume, &r->OpenInterest};
  for (int k = 0; k < 2; ++k) {
    const int p = l.Pos[kColVolume + k];
    if (p < 0) continue;
    const std::string_view f = row[static_cast<std::size_t>(p)].Text;
    if (!Count32(f, l.Delimiter, ints[k], &counts->Saturated)) {
      *error = std::string(kColNames[kColVolume + k]) + " " + Quoted(f) + " is not a number";
      return false;
    }
  }
  if (!l.Extras) return true;
  double* extras[4] = {&extra->Settle, &extra->UpperLimit, &extra->LowerLimit, &extra->Amount};
  for (int k = 0; k < 4; ++k) {
    const int p = l.Pos[kColSettle + k];
    *extras[k] = std::numeric_limits<double>::quiet_NaN();
    if (p < 0) continue;
    const std::string_view f = row[static_cast<std::size_t>(p)].Text;
    if (!f.empty() && !Number(f, l.Delimiter, extras[k])) {
      *error = std::string(kColNames[kColSettle + k]) + " " + Quoted(f) + " is not a number";
      return false;
    }
  }
  return true;
}

bool ParseContractFields(const BarLayout& l, const std::vector<CsvField>& row, const fmlabi::BarRecord& bar,
                         BarContract* contract, std::string* error) {
  const std::string_view code = row[static_cast<std::size_t>(l.Pos[kColContract])].Text;
  if (code.empty()) {
    *error = "the contract field is empty";
    return false;
  }
  contract->Code.assign(code);
  float* real[4] = {&contract->RealOpen, &contract->RealHigh, &contract->RealLow, &contract->RealClose};
  const float own[4] = {bar.Open, bar.High, bar.Low, bar.Close};
  for (int k = 0; k < 4; ++k) {
    const int p = l.Pos[kColRealOpen + k];
    *real[k] = own[k];
    if (p < 0) continue;
    const std::string_view f = row[static_cast<std::size_t>(p)].Text;
    if (!Number(f, l.Delimiter, real[k])) {
      *error = std::string(kColNames[kColRealOpen + k]) + " " + Quoted(f) + " is not a number";
      return false;
    }
  }
  const BarContract& c = *contract;
  if (c.RealHigh < c.RealLow || c.RealOpen > c.RealHigh || c.RealOpen < c.RealLow || c.RealClose > c.RealHigh ||
      c.RealClose < c.RealLow) {
    *error = "the real prices are inconsistent: real_high must be at least real_open, real_close and real_low";
    return false;
  }
  return true;
}

// ---- the whole file ----
//
// A large text is read in pieces on several threads, with the serial
// reading's result in every respect. Pieces end at line ends; each is read as
// if its rows followed the header directly: its time reader starts from no
// previous bar, with a clock of its own (a clock caches an hour and is not
// shared between threads). A row depends on the rows before it only through
// the last time read (BarTimeReader::Previous), so once a piece's first time
// reads the same after the true previous bar as after none (the same instant,
// the same pass of a repeated hour, in order), every later row reads as in
// one pass. The join goes through the pieces in file order and reads again,
// on the calling thread and from the true previous bar, any piece that fails
// that test or was refused: a refusal is always the one-pass reading's, with
// the first fault in file order.
//
// A quoted field may hold line ends, so a piece could begin inside quotes:
// text with a double quote anywhere after the header is read as one piece.

namespace {

// A row of empty fields (or a blank line) is skipped wherever it stands.
bool AllBlank(const std::vector<CsvField>& fields) {
  for (const CsvField& f : fields)
    if (!f.Text.empty()) return false;
  return true;
}

const char* SplitFault(CsvReader::Status st) {
  return st == CsvReader::Status::kUnterminatedQuote
             ? "a quoted field opens here and is never closed"
             : "text after a field's closing quote (a quote inside quotes is written twice: \"\")";
}

// Below two pieces of this size the text is one piece: starting threads
// costs more than they save.
constexpr std::size_t kMinPieceBytes = 2 << 20;
constexpr unsigned kMaxThreads = 8;

// Runs job(i) for each i below n on up to `threads` threads, the calling one
// among them. A thread that cannot be started (a 32-bit process may have no
// address space left for its stack) leaves its share to the others. An
// exception from a job is rethrown here once every thread has finished.
template <class Job>
void OnThreads(std::size_t n, unsigned threads, const Job& job) {
  std::atomic<std::size_t> next{0};
  std::mutex m;
  std::exception_ptr failure;
  auto work = [&] {
    try {
      for (std::size_t i; (i = next++) < n;) job(i);
    } catch (...) {
      const std::lock_guard<std::mutex> lock(m);
      if (!failure) failure = std::current_exception();
      next = n;
    }
  };
  std::vector<std::thread> started;
  try {
    started.reserve(threads);
    for (unsigned t = 1; t < threads && t < n; ++t) started.emplace_back(work);
  } catch (const std::exception&) {
    // No more threads: those started and this one share the pieces.
  }
  work();
  for (std::thread& t : started) t.join();
  if (failure) std::rethrow_exception(failure);
}

// Line ends in `t` as the CSV reader counts them (LF, CRLF, CR alone), and
// whether a double quote occurs.
void ScanPiece(std::string_view t, long* lineEnds, bool* quoted) {
  const char* b = t.data();
  const char* e = b + t.size();
  long n = 0;
  for (const char* p = b; (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(e - p)))); ++p)
    ++n;
  for (const char* p = b; (p = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(e - p)))); ++p)
    if (p + 1 == e || p[1] != '\n') ++n;
  *lineEnds = n;
  *quoted = std::memchr(b, '"', t.size()) != nullptr;
}

// `t` in about `pieces` pieces, each but the last ending just after a LF.
std::vector<std::string_view> SplitAtLineEnds(std::string_view t, std::size_t pieces) {
  std::vector<std::string_view> r;
  const std::size_t step = t.size() / std::max<std::size_t>(pieces, 1);
  std::size_t b = 0;
  for (std::size_t i = 1; i < pieces; ++i) {
    const std::size_t lf = t.find('\n', std::max(b, i * step));
    if (lf == std::string_view::npos) break;
    r.push_back(t.substr(b, lf + 1 - b));
    b = lf + 1;
  }
  if (b < t.size() || r.empty()) r.push_back(t.substr(b));
  return r;
}

// Asks for huge pages under a vector's capacity (Linux; elsewhere nothing):
// the join copies every piece's bars into the first piece's vector, and a
// first touch of fresh memory costs several microseconds per 4 KiB page.
void AdviseHugePages(const std::vector<fmlabi::BarRecord>& v) {
#if defined(__linux__)
  constexpr std::uintptr_t kHuge = 2 << 20;
  const std::uintptr_t b = (reinterpret_cast<std::uintptr_t>(v.data()) + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t e = (reinterpret_cast<std::uintptr_t>(v.data() + v.capacity())) & ~(kHuge - 1);
  if (e > b) madvise(reinterpret_cast<void*>(b), e - b, MADV_HUGEPAGE);
#else
  (void)v;
#endif
}

struct RowReading {
  const std::string& Name;
  const BarLayout& Layout;
  const BarReadOptions& Options;
  std::int64_t From, To;
};

struct PieceResult {
  bool Ok = true;
  std::string Error;  // "file:line: what"
  BarReadCounts Counts;
  BarTimeReader::Previous Last;  // after the piece; what it started from when it read no time
  const char* FirstTimed = nullptr;  // the first row that reached the time reader, its line and time
  long FirstTimedLine = 0;
  std::int64_t FirstUtc = 0;
};

// Reads the rows of `text` (its first line is `firstLine`) after `before`,
// appending the bars kept to `bars`.
PieceResult ReadPiece(const RowReading& r, std::string_view text, long firstLine, LocalClock& clock,
                      const BarTimeReader::Previous& before, std::vector<fmlabi::BarRecord>* bars,
                      std::vector<BarExtra>* extras, std::vector<BarContract>* contracts) {
  const BarLayout& layout = r.Layout;
  PieceResult res;
  CsvReader reader(text, layout.Delimiter, firstLine);
  BarTimeReader times(layout, r.Options.Dates, clock, before);
  if (r.Options.NightDated) times.SetNightDated(&r.Options.NightSessions);
  std::vector<CsvField> fields;
  std::string error;
  auto fail = [&](long line, const std::string& what) {
    res.Ok = false;
    res.Error = r.Name + ":" + std::to_string(line) + ": " + what;
    return res;
  };
  for (;;) {
    const char* row = reader.Position();
    const auto st = reader.Next(layout.Keep, &fields);
    if (st == CsvReader::Status::kEnd) break;
    if (st != CsvReader::Status::kRecord) return fail(reader.FaultLine(), SplitFault(st));
    if (AllBlank(fields)) {
      ++res.Counts.EmptyRows;
      continue;
    }
    if (reader.Count() < layout.Fields)
      return fail(reader.Line(), "expected " + std::to_string(layout.Fields) + " fields as in the header, found " +
                                     std::to_string(reader.Count()));
    const bool first = !res.FirstTimed;
    if (first) res.FirstTimed = row, res.FirstTimedLine = reader.Line();
    fmlabi::BarRecord b{};
    if (!times.Read(fields, reader.Line(), &b.BarTime, &res.Counts, &error)) {
      // No time read before this one: the first row is data.
      if (!r.Options.Columns.empty() && times.Last().Line == 0)
        error += " (with --columns the file has no header line: remove it, or leave out --columns)";
      return fail(reader.Line(), error);
    }
    if (first) res.FirstUtc = b.BarTime;
    BarExtra x;
    if (!ParseBarRow(layout, r.Options, fields, &b, &x, &res.Counts, &error)) return fail(reader.Line(), error);
    BarContract c;
    if (layout.Contracts && !ParseContractFields(layout, fields, b, &c, &error)) return fail(reader.Line(), error);
    if (b.BarTime < r.From || b.BarTime > r.To) {
      ++res.Counts.OutsideRange;
      continue;
    }
    bars->push_back(b);
    if (layout.Extras) extras->push_back(x);
    if (layout.Contracts) contracts->push_back(std::move(c));
  }
  res.Last = times.Last();
  return res;
}

// Whether the first time of a piece read after no previous bar reads the
// same after `before`. The same instant is the same pass of a repeated hour:
// after none, the first pass is always taken.
bool SameStart(const RowReading& r, std::string_view text, const PieceResult& p, LocalClock& clock,
               const BarTimeReader::Previous& before) {
  const std::string_view rest = text.substr(static_cast<std::size_t>(p.FirstTimed - text.data()));
  CsvReader reader(rest, r.Layout.Delimiter, p.FirstTimedLine);
  std::vector<CsvField> fields;
  if (reader.Next(r.Layout.Keep, &fields) != CsvReader::Status::kRecord) return false;
  BarTimeReader times(r.Layout, r.Options.Dates, clock, before);
  if (r.Options.NightDated) times.SetNightDated(&r.Options.NightSessions);
  BarReadCounts counts;
  std::int64_t utc;
  std::string error;
  return times.Read(fields, reader.Line(), &utc, &counts, &error) && utc == p.FirstUtc;
}

// Reads the rows after the header (`text`, from line `firstLine`) into `out`.
bool ReadRows(const RowReading& r, std::string_view text, long firstLine, LocalClock& clock, BarFile* out,
              std::string* error) {
  const BarReadOptions& o = r.Options;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const unsigned threads = o.Threads ? o.Threads : std::min(cores, kMaxThreads);
  const std::size_t wanted = o.PieceBytes ? text.size() / o.PieceBytes + 1
                                          : std::min<std::size_t>(threads, text.size() / kMinPieceBytes);
  std::vector<std::string_view> texts = SplitAtLineEnds(text, wanted);
  std::vector<long> firstLines(texts.size(), firstLine);
  if (texts.size() > 1) {
    // Each piece's first line, and whether any holds a quote.
    std::vector<long> lineEnds(texts.size());
    std::vector<char> quoted(texts.size());
    OnThreads(texts.size(), threads, [&](std::size_t i) {
      bool q;
      ScanPiece(texts[i], &lineEnds[i], &q);
      quoted[i] = q;
    });
    if (std::find(quoted.begin(), quoted.end(), 1) != quoted.end()) {
      texts.assign(1, text);
      firstLines.resize(1);
    }
    for (std::size_t i = 1; i < texts.size(); ++i) firstLines[i] = firstLines[i - 1] + lineEnds[i - 1];
  }
  const std::size_t n = texts.size();

  // Every piece read after no previous bar; the first straight into `out`.
  std::vector<PieceResult> results(n);
  std::vector<std::vector<fmlabi::BarRecord>> bars(n);
  std::vector<std::vector<BarExtra>> extras(n);
  std::vector<std::vector<BarContract>> contracts(n);
  out->Bars.reserve(text.size() / 48 + 1);
  AdviseHugePages(out->Bars);
  auto read = [&](std::size_t i) {
    // A vector of the thread's own while it grows: those side by side in
    // `bars` share cache lines.
    std::vector<fmlabi::BarRecord> into;
    into.swap(i == 0 ? out->Bars : bars[i]);
    if (i > 0) into.reserve(texts[i].size() / 48 + 1), AdviseHugePages(into);
    LocalClock own = clock;
    results[i] = ReadPiece(r, texts[i], firstLines[i], own, {}, &into, i == 0 ? &out->Extras : &extras[i],
                           i == 0 ? &out->Contracts : &contracts[i]);
    into.swap(i == 0 ? out->Bars : bars[i]);
  };
  if (n == 1) read(0);
  else OnThreads(n, threads, read);

  // Joined in file order.
  BarTimeReader::Previous prev;
  for (std::size_t i = 0; i < n; ++i) {
    PieceResult& p = results[i];
    const bool exact = prev == BarTimeReader::Previous{} ||
                       (p.Ok && (!p.FirstTimed || SameStart(r, texts[i], p, clock, prev)));
    if (exact) {
      if (i > 0) out->Bars.insert(out->Bars.end(), bars[i].begin(), bars[i].end());
      if (i > 0) out->Extras.insert(out->Extras.end(), extras[i].begin(), extras[i].end());
      if (i > 0) out->Contracts.insert(out->Contracts.end(), contracts[i].begin(), contracts[i].end());
    } else {
      p = ReadPiece(r, texts[i], firstLines[i], clock, prev, &out->Bars, &out->Extras, &out->Contracts);
    }
    std::vector<fmlabi::BarRecord>().swap(bars[i]);
    std::vector<BarExtra>().swap(extras[i]);
    std::vector<BarContract>().swap(contracts[i]);
    out->Counts += p.Counts;  // a refusal's counts too: those up to the refused row, as in one pass
    if (!p.Ok) {
      *error = p.Error;
      return false;
    }
    if (p.FirstTimed) prev = p.Last;
  }
  return true;
}

// ---- titles and footers ----
//
// Terminals write a title above the header (an instrument's name and
// period) and a footer after the rows (where the data came from). Lines
// above the header that are not a header are skipped, up to a few; so are
// up to a few lines at the end whose time field is missing or is not a
// number (a row with a wrong time there is still refused). A line in the
// middle that does not read is refused as ever.

}  // namespace

// Whether a record that is not blank is plainly not a row: no time field, or
// one that does not begin with a digit.
bool PlainlyNotABarRow(const BarLayout& l, const std::vector<CsvField>& fields, std::size_t count) {
  const std::size_t at = static_cast<std::size_t>(l.Pos[l.TimeColumn]);
  if (count <= at || at >= fields.size()) return true;
  const std::string_view t = fields[at].Text;
  const std::size_t d = !t.empty() && (t[0] == '-' || t[0] == '+') ? 1 : 0;
  return t.size() <= d || t[d] < '0' || t[d] > '9';
}

namespace {

// Where the footer of the rows' text begins (rows.size() when there is
// none), and in `footer` the offsets of its lines that are not blank.
std::size_t FooterStart(std::string_view rows, const BarLayout& l, std::vector<std::size_t>* footer) {
  std::size_t start = rows.size();
  std::vector<CsvField> fields;
  auto lineEndBefore = [&](std::size_t e) {
    if (e > 0 && rows[e - 1] == '\n') --e;
    if (e > 0 && rows[e - 1] == '\r') --e;
    return e;
  };
  std::size_t end = lineEndBefore(rows.size());
  for (int lines = 0;;) {
    std::size_t b = end;
    while (b > 0 && rows[b - 1] != '\n' && rows[b - 1] != '\r') --b;
    const std::string_view line = rows.substr(b, end - b);
    CsvReader reader(line, l.Delimiter);
    const auto st = reader.Next(l.Keep, &fields);
    if (st == CsvReader::Status::kRecord && reader.Position() != line.data() + line.size()) break;  // quoted line ends
    if (st == CsvReader::Status::kRecord && !AllBlank(fields)) {
      if (!PlainlyNotABarRow(l, fields, reader.Count()) || ++lines > kMaxFooterLines) break;
      footer->insert(footer->begin(), b);
      start = b;
    } else if (st != CsvReader::Status::kRecord && st != CsvReader::Status::kEnd) {
      break;
    }
    if (b == 0) break;
    end = lineEndBefore(b);
  }
  if (footer->empty()) return rows.size();
  return start;
}

}  // namespace

bool ParseBars(const std::string& name, const char* bytes, std::size_t size, LocalClock& clock,
               const BarReadOptions& options, BarFile* out, std::string* error) {
  out->Bars.clear();
  out->Extras.clear();
  out->Contracts.clear();
  out->Counts = {};
  out->SkippedLines.clear();
  out->Titles = 0;
  std::string_view text;
  std::string decoded;
  if (!BarText(std::string_view(bytes, size), options.Encoding, &decoded, &text, error)) {
    *error = name + ": " + *error;
    return false;
  }
  if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0) text.remove_prefix(3);

  if (options.NightDated && options.NightSessions.Empty()) {
    *error = kNightDatedNeedsSessions;
    return false;
  }
  std::int64_t from = INT64_MIN, to = INT64_MAX;
  if (!options.From.empty() && !ParseRangeBound(options.From, false, clock, &from, error)) {
    *error = "--from " + *error;
    return false;
  }
  if (!options.To.empty() && !ParseRangeBound(options.To, true, clock, &to, error)) {
    *error = "--to " + *error;
    return false;
  }
  if (from > to) {
    *error = "--from " + options.From + " is after --to " + options.To;
    return false;
  }

  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    *error = name + ": empty file, expected a header line naming the columns";
    return false;
  }
  std::vector<CsvField> fields;
  auto fail = [&](long line, const std::string& what) {
    *error = name + ":" + std::to_string(line) + ": " + what;
    return false;
  };

  // The header: the first line that reads as one, each line with the
  // delimiter it uses most (a title's commas are not the header's).
  BarLayout layout;
  const char* start = text.data();
  long startLine = 1;
  char delim = ',';
  if (options.Columns.empty()) {
    std::vector<long> titles;
    std::string firstError;
    long firstErrorLine = 0;
    char sepDelim = 0;
    for (;;) {
      const std::string_view rest = text.substr(static_cast<std::size_t>(start - text.data()));
      delim = sepDelim ? sepDelim : DetectDelimiter(rest);
      CsvReader reader(rest, delim, startLine);
      const auto st = reader.Next(SIZE_MAX, &fields);
      if (st == CsvReader::Status::kEnd) {
        if (firstErrorLine) return fail(firstErrorLine, firstError);
        *error = name + ": empty file, expected a header line naming the columns";
        return false;
      }
      if (st != CsvReader::Status::kRecord) {
        if (firstErrorLine) return fail(firstErrorLine, firstError);
        return fail(reader.FaultLine(), SplitFault(st));
      }
      start = reader.Position();
      startLine = reader.NextLine();
      // A spreadsheet's "sep=;" line names the delimiter of the lines after it.
      if (reader.Count() == 2 && fields[0].Text == "sep=" && fields[1].Text.empty()) {
        sepDelim = delim;
        continue;
      }
      if (AllBlank(fields)) continue;
      std::string why;
      if (ReadBarHeader(fields, options, &layout, &why)) break;
      if (!firstErrorLine) firstError = why, firstErrorLine = reader.Line();
      if (static_cast<int>(titles.size()) == kMaxTitleLines) return fail(firstErrorLine, firstError);
      titles.push_back(reader.Line());
    }
    out->SkippedLines = titles;
    out->Titles = titles.size();
  } else {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    delim = DetectDelimiter(text.substr(first));
    if (!ReadBarHeader({}, options, &layout, error)) return false;
  }
  layout.Delimiter = delim;

  const RowReading rows{name, layout, options, from, to};
  const std::string_view all = text.substr(static_cast<std::size_t>(start - text.data()));
  std::vector<std::size_t> footer;
  const std::string_view body = all.substr(0, FooterStart(all, layout, &footer));
  if (!ReadRows(rows, body, startLine, clock, out, error)) {
    out->Bars.clear();
    out->Extras.clear();
    out->Contracts.clear();
    return false;
  }
  if (!footer.empty()) {
    if (out->Bars.empty() && out->Counts.OutsideRange == 0) {
      // Nothing but lines that are not rows: the first one's own refusal.
      BarFile whole;
      if (!ReadRows(rows, all, startLine, clock, &whole, error)) return false;
    }
    // The footer's lines, counted on from the rows' last line; its blank
    // lines as blank rows.
    long lineEnds;
    bool quoted;
    ScanPiece(body, &lineEnds, &quoted);
    long line = startLine + lineEnds;
    std::size_t at = body.size();
    for (std::size_t f : footer) {
      long between;
      ScanPiece(all.substr(at, f - at), &between, &quoted);
      line += between;
      out->SkippedLines.push_back(line);
      at = f;
    }
    const std::string_view tail = all.substr(body.size());
    CsvReader reader(tail, layout.Delimiter);
    while (reader.Next(SIZE_MAX, &fields) == CsvReader::Status::kRecord)
      if (AllBlank(fields)) ++out->Counts.EmptyRows;
  }
  if (out->Bars.empty()) {
    *error = name + (out->Counts.OutsideRange ? ": no bars between --from and --to" : ": no bars after the header");
    return false;
  }
  return true;
}

bool ParseBars(const std::string& name, const char* bytes, std::size_t size, LocalClock& clock, BarFile* out,
               std::string* error) {
  return ParseBars(name, bytes, size, clock, BarReadOptions{}, out, error);
}

bool ReadBarFile(const std::string& path, LocalClock& clock, const BarReadOptions& options, BarFile* out,
                 std::string* error) {
  MappedFile map;
  if (map.Open(path)) return ParseBars(path, map.Data(), map.Size(), clock, options, out, error);
  std::string bytes;
  if (!ReadWholeFile(path, &bytes, error)) return false;
  return ParseBars(path, bytes.data(), bytes.size(), clock, options, out, error);
}

bool ReadBarFile(const std::string& path, LocalClock& clock, BarFile* out, std::string* error) {
  return ReadBarFile(path, clock, BarReadOptions{}, out, error);
}

}  // namespace fmlhost
