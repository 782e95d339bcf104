// Conversions between UTC seconds and the process's local time zone, with a
// per-hour cache: a million one-minute bars need only a few thousand calls of
// the C library's conversions.
#pragma once

#include <cstdint>
#include <string>

namespace fmlhost {

struct CivilTime {
  int Year, Month, Day, Hour, Minute, Second;
};

// Days since 1970-01-01 of a proleptic Gregorian date (month 1 to 12, day
// 1 to 31; a day past the month's end counts on into the next).
std::int64_t DaysFromCivil(int y, int m, int d);
// The date of a day counted so (the time fields 0).
CivilTime CivilFromDays(std::int64_t days);
bool ValidCivil(const CivilTime& t);

// Sets the zone of the whole process (the plug-in's local-time conversion
// included). Returns false with a message when the zone is not understood.
bool SetProcessTimeZone(const std::string& zone, std::string* error);

class LocalClock {
 public:
  // Local civil time -> UTC seconds, in the process's zone.
  std::int64_t ToUtc(const CivilTime& t);
  // Every instant that reads as `t` locally, earlier first: none in a
  // spring-forward gap, two in an hour repeated when the clocks go back.
  int ToUtcAll(const CivilTime& t, std::int64_t out[2]);
  // The zone's offset from UTC at an instant, in seconds east.
  int OffsetAt(std::int64_t utc);
  // UTC seconds -> local civil time.
  CivilTime ToLocal(std::int64_t utc);
  // "YYYY-MM-DD HH:MM:SS" local; writes 19 chars, returns the end.
  char* Format(std::int64_t utc, char* out);
  std::string Format(std::int64_t utc);
  // ISO 8601 local time with the zone's offset at that instant, as the CSV
  // outputs write times: "2024-01-02T09:31:00+08:00" (UTC: "+00:00"), so
  // that a reader gets the instant back without knowing the zone. An offset
  // with seconds (a zone's old local mean time) keeps them: "+08:05:43".
  // Writes at most kIsoTimeRoom chars, returns the end.
  static constexpr int kIsoTimeRoom = 32;
  char* FormatIso(std::int64_t utc, char* out);
  std::string FormatIso(std::int64_t utc);
  // The local date as y*10000+m*100+d.
  int LocalDate(std::int64_t utc);

 private:
  std::int64_t toUtcKey_ = INT64_MIN;  // local hour, as hours since the epoch
  std::int64_t toUtcBase_ = 0;
  std::int64_t toLocalKey_ = INT64_MIN;  // UTC hour
  std::int64_t allKey_ = INT64_MIN;  // local hour of the cached ToUtcAll
  int allCount_ = 0;  // -1: the zone changes within that hour
  std::int64_t allBase_[2] = {};
  CivilTime toLocalBase_{};
};

}  // namespace fmlhost
