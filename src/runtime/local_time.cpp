#include "local_time.h"

#include <chrono>
#include <ctime>
#include <limits>

LocalTime ToLocalTime(std::int64_t utcSeconds) {
  std::tm tm{};
#if defined(_WIN32)
  const __time64_t t = utcSeconds;
  if (_localtime64_s(&tm, &t) != 0) return {};
#else
  static_assert(sizeof(std::time_t) == 8, "build with _TIME_BITS=64");
  const std::time_t t = static_cast<std::time_t>(utcSeconds);
  if (!localtime_r(&t, &tm)) return {};
#endif
  LocalTime lt;
  lt.Year = tm.tm_year + 1900;
  lt.Month = tm.tm_mon + 1;
  lt.Day = tm.tm_mday;
  lt.Hour = tm.tm_hour;
  lt.Minute = tm.tm_min;
  lt.Second = tm.tm_sec;
  return lt;
}

namespace {

constexpr std::int64_t kDay = 86400;

// Local wall-clock seconds since 1970-01-01 00:00 of the fields.
std::int64_t WallSeconds(const LocalTime& lt) {
  using namespace std::chrono;
  const year_month_day ymd{year{lt.Year}, month{static_cast<unsigned>(lt.Month)},
                           day{static_cast<unsigned>(lt.Day)}};
  const std::int64_t days = sys_days{ymd}.time_since_epoch().count();
  return days * kDay + lt.Hour * 3600 + lt.Minute * 60 + lt.Second;
}

LocalTime FromWallSeconds(std::int64_t wall) {
  using namespace std::chrono;
  std::int64_t days = wall / kDay, rest = wall % kDay;
  if (rest < 0) rest += kDay, --days;
  const year_month_day ymd{sys_days{std::chrono::days{days}}};
  LocalTime lt;
  lt.Year = static_cast<int>(ymd.year());
  lt.Month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  lt.Day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  lt.Hour = static_cast<int>(rest / 3600);
  lt.Minute = static_cast<int>(rest / 60 % 60);
  lt.Second = static_cast<int>(rest % 60);
  return lt;
}

// t in [from, from + span], without overflow whatever the two times.
bool Within(std::int64_t from, std::int64_t t, std::int64_t span) {
  return static_cast<std::uint64_t>(t) - static_cast<std::uint64_t>(from) <= static_cast<std::uint64_t>(span);
}

// A failed conversion (all zero), a leap second or a year beyond the calendar
// arithmetic has no usable offset.
bool Usable(const LocalTime& lt) {
  return lt.Day != 0 && lt.Second < 60 && lt.Year > -30000 && lt.Year < 30000;
}

}  // namespace

LocalTime LocalTimeConverter::FromWall(std::int64_t wall) {
  // Within the day of the previous bar only the time of day changes, and it
  // needs no 64-bit division.
  if (dayDate_.Day == 0 || !Within(dayStart_, wall, kDay - 1)) {
    dayDate_ = FromWallSeconds(wall);
    dayStart_ = wall - (dayDate_.Hour * 3600 + dayDate_.Minute * 60 + dayDate_.Second);
  }
  const int rest = static_cast<int>(wall - dayStart_);
  LocalTime lt = dayDate_;
  lt.Hour = rest / 3600;
  lt.Minute = rest / 60 % 60;
  lt.Second = rest % 60;
  return lt;
}

LocalTime LocalTimeConverter::Convert(std::int64_t utc) {
  if (spanFrom_ && Within(*spanFrom_, utc, kSpan)) return FromWall(utc + spanOffset_);

  const LocalTime lt = ToLocalTime(utc);
  const bool dense = lastMiss_ && utc != *lastMiss_ && Within(*lastMiss_, utc, kSpan);
  lastMiss_ = utc;
  if (!dense || !Usable(lt) || utc > std::numeric_limits<std::int64_t>::max() - kSpan) return lt;

  // Zones change their offset at most a few times a year, never twice within
  // the span: the same offset at both ends holds all the way between.
  const LocalTime end = ToLocalTime(utc + kSpan);
  if (!Usable(end)) return lt;
  const std::int64_t offset = WallSeconds(lt) - utc;
  if (WallSeconds(end) - (utc + kSpan) != offset) return lt;
  spanFrom_ = utc;
  spanOffset_ = offset;
  return lt;
}
