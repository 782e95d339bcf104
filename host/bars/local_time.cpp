#include "local_time.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <utility>

namespace fmlhost {

std::int64_t DaysFromCivil(int y, int m, int d) {
  using namespace std::chrono;
  const year_month_day date{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
  return sys_days{date}.time_since_epoch().count();
}

CivilTime CivilFromDays(std::int64_t days) {
  using namespace std::chrono;
  const year_month_day date{sys_days{std::chrono::days(static_cast<std::chrono::days::rep>(days))}};
  return {static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
          static_cast<int>(static_cast<unsigned>(date.day())), 0, 0, 0};
}

bool ValidCivil(const CivilTime& t) {
  using namespace std::chrono;
  // The calendar types keep a day in one byte and a year in 16 bits: range
  // first, then the calendar's own check of month lengths and leap years.
  if (t.Year < -32767 || t.Year > 32767 || t.Month < 1 || t.Month > 12 || t.Day < 1 || t.Day > 31) return false;
  if (!year_month_day{year{t.Year}, month{static_cast<unsigned>(t.Month)}, day{static_cast<unsigned>(t.Day)}}.ok())
    return false;
  return t.Hour >= 0 && t.Hour < 24 && t.Minute >= 0 && t.Minute < 60 && t.Second >= 0 && t.Second < 61;
}

namespace {
// POSIX zone text as msvcrt reads it: a name of three or more letters, an
// offset west of UTC in hours with optional minutes and seconds, and an
// optional daylight-saving name ("CST-8", "EST5EDT").
bool IsPosixStyleZone(const std::string& z) {
  std::size_t i = 0;
  while (i < z.size() && std::isalpha(static_cast<unsigned char>(z[i]))) ++i;
  if (i < 3) return false;
  if (i < z.size() && (z[i] == '+' || z[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < z.size() && std::isdigit(static_cast<unsigned char>(z[i]))) ++i, ++digits;
  if (digits == 0 || digits > 2) return false;
  for (int part = 0; part < 2 && i < z.size() && z[i] == ':'; ++part) {
    ++i;
    std::size_t n = 0;
    while (i < z.size() && std::isdigit(static_cast<unsigned char>(z[i]))) ++i, ++n;
    if (n != 2) return false;
  }
  std::size_t dst = 0;
  while (i < z.size() && std::isalpha(static_cast<unsigned char>(z[i]))) ++i, ++dst;
  return i == z.size() && (dst == 0 || dst >= 3);
}

#if !defined(_WIN32)
// Whether glibc would read `zone` as a zone of the system's database: a
// relative name under TZDIR (or /usr/share/zoneinfo) or an absolute path,
// naming a regular file in the zone-file format. glibc itself takes any name
// it cannot read as UTC without a word, and a directory, a text file or a
// symbolic-link loop are all names it cannot read.
bool IsZoneFile(const std::string& zone) {
  std::string name = !zone.empty() && zone[0] == ':' ? zone.substr(1) : zone;
  if (name.empty() || name.size() > 255) return false;
  std::size_t start = name[0] == '/' ? 1 : 0;
  while (start <= name.size()) {  // every part a plain name: no "", "." or ".."
    const std::size_t end = std::min(name.find('/', start), name.size());
    const std::string part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    for (char c : part)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '+' && c != '.') return false;
    start = end + 1;
  }
  const char* dir = std::getenv("TZDIR");
  const std::filesystem::path path =
      name[0] == '/' ? std::filesystem::path(name)
                     : std::filesystem::path(dir && *dir ? dir : "/usr/share/zoneinfo") / name;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec) || ec) return false;  // a loop is an error here, not a throw
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char magic[4] = {};
  const bool ok = std::fread(magic, 1, 4, f) == 4 && std::memcmp(magic, "TZif", 4) == 0;
  std::fclose(f);
  return ok;
}
#endif

std::string Shown(const std::string& zone) {
  return zone.size() > 160 ? zone.substr(0, 60) + "... (" + std::to_string(zone.size()) + " characters)" : zone;
}
}  // namespace

bool SetProcessTimeZone(const std::string& zone, std::string* error) {
#if defined(_WIN32)
  if (!IsPosixStyleZone(zone)) {
    *error = "time zone '" + Shown(zone) +
             "' is not understood on Windows: give it as NAME, hours west of UTC and an optional "
             "daylight-saving name, e.g. CST-8 or EST5EDT";
    return false;
  }
  _putenv_s("TZ", zone.c_str());
  _tzset();
#else
  if (!IsPosixStyleZone(zone) && !IsZoneFile(zone)) {
    *error = "unknown time zone '" + Shown(zone) +
             "' (give a zone of the system's time-zone database such as Asia/Shanghai, or a POSIX form such as "
             "CST-8)";
    return false;
  }
  setenv("TZ", zone.c_str(), 1);
  tzset();
#endif
  return true;
}

namespace {
// 64-bit time on both targets (msvcrt's time_t is 32 bits).
bool BreakDown(std::int64_t utc, std::tm* tm) {
#if defined(_WIN32)
  const __time64_t t = utc;
  return _localtime64_s(tm, &t) == 0;
#else
  const std::time_t t = static_cast<std::time_t>(utc);
  return localtime_r(&t, tm) != nullptr;
#endif
}

std::int64_t MakeTime(std::tm* tm) {
#if defined(_WIN32)
  return _mktime64(tm);
#else
  return static_cast<std::int64_t>(std::mktime(tm));
#endif
}
}  // namespace

std::int64_t LocalClock::ToUtc(const CivilTime& t) {
  const std::int64_t key = DaysFromCivil(t.Year, t.Month, t.Day) * 24 + t.Hour;
  if (key != toUtcKey_) {
    std::tm tm{};
    tm.tm_year = t.Year - 1900;
    tm.tm_mon = t.Month - 1;
    tm.tm_mday = t.Day;
    tm.tm_hour = t.Hour;
    tm.tm_isdst = -1;
    toUtcBase_ = MakeTime(&tm);
    toUtcKey_ = key;
  }
  return toUtcBase_ + t.Minute * 60 + t.Second;
}

int LocalClock::OffsetAt(std::int64_t utc) {
  std::tm tm{};
  if (!BreakDown(utc, &tm)) return 0;
  const std::int64_t local =
      DaysFromCivil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) * 86400 + tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
  return static_cast<int>(local - utc);
}

int LocalClock::ToUtcAll(const CivilTime& t, std::int64_t out[2]) {
  // The instant u reads as `local` when u + offset(u) == local. Offsets lie
  // within -12 h to +14 h, and no zone changes twice within a day, so the
  // offsets just outside that window are the only candidates.
  const std::int64_t local = DaysFromCivil(t.Year, t.Month, t.Day) * 86400 + t.Hour * 3600 + t.Minute * 60 + t.Second;
  auto solve = [&](std::int64_t l, std::int64_t r[2]) {
    const int before = OffsetAt(l - 15 * 3600), after = OffsetAt(l + 13 * 3600);
    int n = 0;
    for (int o : {before, after}) {
      if (n == 1 && o == before) continue;
      if (OffsetAt(l - o) == o) r[n++] = l - o;
    }
    if (n == 2 && r[0] > r[1]) std::swap(r[0], r[1]);
    return n;
  };
  const std::int64_t hourStart = local - t.Minute * 60 - t.Second;
  if (hourStart != allKey_) {
    allKey_ = hourStart;
    const int before = OffsetAt(hourStart - 15 * 3600), after = OffsetAt(hourStart + 13 * 3600);
    if (before == after) {
      // No change within the window (none changes twice in a day): one
      // instant, the same offset all hour.
      allCount_ = 1;
      allBase_[0] = hourStart - before;
    } else {
      // One answer for the whole hour unless the zone changes inside it.
      std::int64_t a[2] = {}, b[2] = {};
      const int na = solve(hourStart, a), nb = solve(hourStart + 3599, b);
      allCount_ = na == nb && (na < 1 || a[0] + 3599 == b[0]) && (na < 2 || a[1] + 3599 == b[1]) ? na : -1;
      allBase_[0] = a[0];
      allBase_[1] = a[1];
    }
  }
  if (allCount_ < 0) return solve(local, out);
  for (int i = 0; i < allCount_; ++i) out[i] = allBase_[i] + (local - hourStart);
  return allCount_;
}

CivilTime LocalClock::ToLocal(std::int64_t utc) {
  const std::int64_t hour = utc >= 0 ? utc / 3600 : (utc - 3599) / 3600;
  if (hour != toLocalKey_) {
    std::tm tm{};
    if (!BreakDown(hour * 3600, &tm)) tm = std::tm{};
    toLocalBase_ = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
    toLocalKey_ = hour;
  }
  // Every zone in use today is offset from UTC by whole minutes, so the
  // minutes and seconds within the UTC hour carry over (with a carry into the
  // next local hour for half-hour zones).
  CivilTime c = toLocalBase_;
  int add = static_cast<int>(utc - toLocalKey_ * 3600);
  int sec = c.Second + add % 60;
  int min = c.Minute + add / 60 + sec / 60;
  c.Second = sec % 60;
  if (min >= 60) {
    std::tm tm{};
    if (!BreakDown(utc, &tm)) tm = std::tm{};
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  }
  c.Minute = min;
  return c;
}

namespace {
char* Two(char* p, int v) {
  p[0] = static_cast<char>('0' + v / 10 % 10);
  p[1] = static_cast<char>('0' + v % 10);
  return p + 2;
}

// "YYYY-MM-DD" `between` "HH:MM:SS".
char* WriteCivil(const CivilTime& c, char between, char* out) {
  out = Two(out, c.Year / 100);
  out = Two(out, c.Year % 100);
  *out++ = '-';
  out = Two(out, c.Month);
  *out++ = '-';
  out = Two(out, c.Day);
  *out++ = between;
  out = Two(out, c.Hour);
  *out++ = ':';
  out = Two(out, c.Minute);
  *out++ = ':';
  return Two(out, c.Second);
}
}  // namespace

char* LocalClock::Format(std::int64_t utc, char* out) { return WriteCivil(ToLocal(utc), ' ', out); }

std::string LocalClock::Format(std::int64_t utc) {
  char b[20];
  return std::string(b, Format(utc, b));
}

char* LocalClock::FormatIso(std::int64_t utc, char* out) {
  const CivilTime c = ToLocal(utc);
  // The offset is the one the text reads with: the local time shown minus
  // the instant, so the two always name the same instant.
  const std::int64_t local =
      DaysFromCivil(c.Year, c.Month, c.Day) * 86400 + c.Hour * 3600 + c.Minute * 60 + c.Second;
  out = WriteCivil(c, 'T', out);
  const std::int64_t east = local - utc;
  const int offset = static_cast<int>(east < 0 ? -east : east);
  *out++ = east < 0 ? '-' : '+';
  out = Two(out, offset / 3600);
  *out++ = ':';
  out = Two(out, offset / 60 % 60);
  if (offset % 60) {
    *out++ = ':';
    out = Two(out, offset % 60);
  }
  return out;
}

std::string LocalClock::FormatIso(std::int64_t utc) {
  char b[kIsoTimeRoom];
  return std::string(b, FormatIso(utc, b));
}

int LocalClock::LocalDate(std::int64_t utc) {
  CivilTime c = ToLocal(utc);
  return c.Year * 10000 + c.Month * 100 + c.Day;
}

}  // namespace fmlhost
