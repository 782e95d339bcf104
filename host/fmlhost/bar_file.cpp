// A hand-written reader: a CSV library would tokenise into strings per field,
// and iostreams or regex per field cost more than the whole backtest step;
// this one scans the bytes once and converts with from_chars.
#include "bar_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace fmlhost {
namespace {

struct Field {
  const char* b;
  const char* e;
  std::string str() const { return std::string(b, e); }
};

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

Field Trim(Field f) {
  while (f.b < f.e && (*f.b == ' ' || *f.b == '\t' || *f.b == '"')) ++f.b;
  while (f.e > f.b && (f.e[-1] == ' ' || f.e[-1] == '\t' || f.e[-1] == '"')) --f.e;
  return f;
}

bool Digits(const char*& p, const char* e, int n, int* v) {
  int r = 0;
  for (int i = 0; i < n; ++i, ++p) {
    if (p >= e || *p < '0' || *p > '9') return false;
    r = r * 10 + (*p - '0');
  }
  *v = r;
  return true;
}

// YYYY-MM-DD, YYYY/MM/DD, YYYY.MM.DD or YYYYMMDD.
bool ParseDate(const char*& p, const char* e, CivilTime* t) {
  if (!Digits(p, e, 4, &t->Year)) return false;
  if (p < e && (*p == '-' || *p == '/' || *p == '.')) {
    char sep = *p++;
    if (!Digits(p, e, 2, &t->Month) || p >= e || *p++ != sep || !Digits(p, e, 2, &t->Day)) return false;
  } else if (!Digits(p, e, 2, &t->Month) || !Digits(p, e, 2, &t->Day)) {
    return false;
  }
  return true;
}

// HH:MM[:SS[.fff]] or HHMMSS.
bool ParseClock(const char*& p, const char* e, CivilTime* t) {
  t->Second = 0;
  if (!Digits(p, e, 2, &t->Hour)) return false;
  if (p < e && *p == ':') {
    ++p;
    if (!Digits(p, e, 2, &t->Minute)) return false;
    if (p < e && *p == ':' && (++p, !Digits(p, e, 2, &t->Second))) return false;
  } else if (!Digits(p, e, 2, &t->Minute) || !Digits(p, e, 2, &t->Second)) {
    return false;
  }
  if (p < e && *p == '.') {
    ++p;
    while (p < e && *p >= '0' && *p <= '9') ++p;
  }
  return true;
}

enum Col { kDate, kTime, kDateTime, kUnix, kOpen, kHigh, kLow, kClose, kVolume, kOpenInterest, kCols };
const char* const kColNames[kCols] = {"date", "time", "datetime", "unix", "open", "high", "low", "close", "volume",
                                      "open_interest"};

int ColumnOf(const std::string& name) {
  static const struct {
    const char* n;
    int c;
  } kAliases[] = {{"date", kDate},
                  {"day", kDate},
                  {"time", kTime},
                  {"datetime", kDateTime},
                  {"date_time", kDateTime},
                  {"timestamp", kDateTime},
                  {"unix", kUnix},
                  {"unixtime", kUnix},
                  {"unix_time", kUnix},
                  {"epoch", kUnix},
                  {"open", kOpen},
                  {"o", kOpen},
                  {"high", kHigh},
                  {"h", kHigh},
                  {"low", kLow},
                  {"l", kLow},
                  {"close", kClose},
                  {"c", kClose},
                  {"volume", kVolume},
                  {"vol", kVolume},
                  {"v", kVolume},
                  {"open_interest", kOpenInterest},
                  {"openinterest", kOpenInterest},
                  {"open interest", kOpenInterest},
                  {"oi", kOpenInterest},
                  {"interest", kOpenInterest}};
  for (const auto& a : kAliases)
    if (name == a.n) return a.c;
  return -1;
}

// Calls each(field, index) for the trimmed fields of [b, e) between
// delimiters; returns how many there are.
template <class Each>
int ForEachField(const char* b, const char* e, char delim, Each each) {
  for (int n = 0;; ++n) {
    const char* fe = static_cast<const char*>(std::memchr(b, delim, static_cast<std::size_t>(e - b)));
    if (!fe) fe = e;
    each(Trim({b, fe}), n);
    if (fe == e) return n + 1;
    b = fe + 1;
  }
}

}  // namespace

bool ReadBarFile(const std::string& path, LocalClock& clock, BarFile* out, std::string* error) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!f) {
    *error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  std::string text;
  char buf[1 << 16];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) text.append(buf, n);
  if (std::ferror(f.get())) {
    *error = path + ": read error";
    return false;
  }
  return ParseBars(path, text.data(), text.size(), clock, out, error);
}

bool ParseBars(const std::string& name, const char* text, std::size_t size, LocalClock& clock, BarFile* out,
               std::string* error) {
  out->Bars.clear();
  const char* p = text;
  const char* end = text + size;
  if (size >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
  long line = 0;
  auto fail = [&](const std::string& what) {
    *error = name + ":" + std::to_string(line) + ": " + what;
    out->Bars.clear();
    return false;
  };

  // Header: the first non-empty line.
  const char* le;
  do {
    ++line;
    le = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (!le) le = end;
    if (le > p && !(le - p == 1 && *p == '\r')) break;
    p = le + 1;
  } while (le < end);
  if (p >= end) {
    *error = name + ": empty file, expected a header line naming the columns";
    return false;
  }
  const char* hb = p;
  const char* he = le > p && le[-1] == '\r' ? le - 1 : le;
  const char delim = std::memchr(hb, ';', static_cast<std::size_t>(he - hb)) &&
                             !std::memchr(hb, ',', static_cast<std::size_t>(he - hb))
                         ? ';'
                         : ',';
  int pos[kCols];
  std::fill(pos, pos + kCols, -1);
  int twice = -1;  // the first column named twice
  const int nfields = ForEachField(hb, he, delim, [&](Field f, int i) {
    const int c = ColumnOf(Lower(f.str()));
    if (c < 0) return;
    if (pos[c] < 0) pos[c] = i;
    else if (twice < 0) twice = c;
  });
  if (twice >= 0) return fail("column '" + std::string(kColNames[twice]) + "' appears twice");
  // "time" alone holds the whole time stamp (text or Unix seconds).
  bool timeOnly = pos[kTime] >= 0 && pos[kDate] < 0 && pos[kDateTime] < 0 && pos[kUnix] < 0;
  if (pos[kDateTime] < 0 && pos[kUnix] < 0 && !timeOnly && (pos[kDate] < 0 || pos[kTime] < 0))
    return fail("the header names no time columns: expected 'date' and 'time', 'datetime' or 'unix'");
  for (int c : {kOpen, kHigh, kLow, kClose, kVolume})
    if (pos[c] < 0) return fail("the header has no '" + std::string(kColNames[c]) + "' column");
  int maxCol = 0;
  for (int c = 0; c < kCols; ++c) maxCol = std::max(maxCol, pos[c]);

  out->Bars.reserve(static_cast<std::size_t>(end - p) / 48 + 1);
  std::vector<Field> fields(static_cast<std::size_t>(maxCol) + 1);  // the columns read, no more
  std::int64_t prevTime = INT64_MIN;
  p = le < end ? le + 1 : end;
  while (p < end) {
    ++line;
    le = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (!le) le = end;
    const char* lb = p;
    const char* lend = le > p && le[-1] == '\r' ? le - 1 : le;
    p = le < end ? le + 1 : end;
    if (lend == lb) continue;
    const int nf = ForEachField(lb, lend, delim, [&](Field f, int i) {
      if (i <= maxCol) fields[static_cast<std::size_t>(i)] = f;
    });
    if (nf <= maxCol)
      return fail("expected " + std::to_string(nfields) + " fields as in the header, found " + std::to_string(nf));

    fmlabi::BarRecord r{};
    // Time.
    if (pos[kUnix] >= 0 || (timeOnly && fields[pos[kTime]].b < fields[pos[kTime]].e &&
                            std::all_of(fields[pos[kTime]].b, fields[pos[kTime]].e,
                                        [](char c) { return (c >= '0' && c <= '9') || c == '-'; }) &&
                            fields[pos[kTime]].e - fields[pos[kTime]].b >= 9)) {
      Field f = fields[pos[kUnix] >= 0 ? pos[kUnix] : pos[kTime]];
      auto res = std::from_chars(f.b, f.e, r.BarTime);
      if (res.ec != std::errc() || res.ptr != f.e) return fail("time '" + f.str() + "' is not a count of Unix seconds");
    } else {
      CivilTime t{};
      bool ok;
      Field date{}, clockText{};  // the text shown when the time is bad: date, or date and clock
      if (pos[kDateTime] >= 0 || timeOnly) {
        date = fields[pos[kDateTime] >= 0 ? pos[kDateTime] : pos[kTime]];
        const char* q = date.b;
        ok = ParseDate(q, date.e, &t) && q < date.e && (*q == ' ' || *q == 'T') && ParseClock(++q, date.e, &t) &&
             q == date.e;
      } else {
        date = fields[pos[kDate]];
        clockText = fields[pos[kTime]];
        const char* q = date.b;
        ok = ParseDate(q, date.e, &t) && q == date.e;
        q = clockText.b;
        ok = ok && ParseClock(q, clockText.e, &t) && q == clockText.e;
      }
      if (!ok || !ValidCivil(t)) {
        const std::string shown = clockText.b ? date.str() + " " + clockText.str() : date.str();
        return fail("time '" + shown + "' is not a date and time (expected e.g. 2024-03-01 09:30:00)");
      }
      r.BarTime = clock.ToUtc(t);
    }
    if (r.BarTime <= prevTime) {
      return fail("time " + clock.Format(r.BarTime) + (r.BarTime == prevTime ? " repeats" : " goes back before") +
                  " the previous bar's " + clock.Format(prevTime));
    }
    prevTime = r.BarTime;
    // Prices, delivered as 32-bit floats.
    float* prices[4] = {&r.Open, &r.High, &r.Low, &r.Close};
    for (int k = 0; k < 4; ++k) {
      Field f = fields[pos[kOpen + k]];
      auto res = std::from_chars(f.b, f.e, *prices[k]);
      if (res.ec != std::errc() || res.ptr != f.e || !std::isfinite(*prices[k]))
        return fail(std::string(kColNames[kOpen + k]) + " '" + f.str() + "' is not a number");
    }
    if (r.High < r.Low || r.Open > r.High || r.Open < r.Low || r.Close > r.High || r.Close < r.Low)
      return fail("the prices are inconsistent: high must be at least open, close and low, low at most open and close");
    std::int32_t* ints[2] = {&r.Volume, &r.OpenInterest};
    for (int k = 0; k < 2; ++k) {
      if (pos[kVolume + k] < 0) continue;
      Field f = fields[pos[kVolume + k]];
      auto res = std::from_chars(f.b, f.e, *ints[k]);
      if (res.ec != std::errc() || res.ptr != f.e) {
        double d;
        auto rd = std::from_chars(f.b, f.e, d);
        if (rd.ec != std::errc() || rd.ptr != f.e || !(d > -2147483648.0 && d < 2147483648.0))
          return fail(std::string(kColNames[kVolume + k]) + " '" + f.str() + "' is not a whole number in 32 bits");
        *ints[k] = static_cast<std::int32_t>(d);
      }
    }
    out->Bars.push_back(r);
  }
  if (out->Bars.empty()) {
    *error = name + ": no bars after the header";
    return false;
  }
  return true;
}

}  // namespace fmlhost
