#include "local_time.h"

#include <ctime>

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
