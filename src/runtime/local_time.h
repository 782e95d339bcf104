// Conversion of 64-bit UTC seconds to the machine's local calendar time.
#pragma once

#include <cstdint>
#include <optional>

struct LocalTime {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
};

// Outside the platform conversion's range every field is 0.
LocalTime ToLocalTime(std::int64_t utcSeconds);

// The same conversion for a stream of bar times. The platform call costs more
// than the rest of a bar, so where bars come densely it learns a span over
// which the zone's offset from UTC holds at both ends and converts inside it
// by calendar arithmetic; sparse bars (daily and longer) are converted one by
// one as before.
class LocalTimeConverter {
 public:
  LocalTime Convert(std::int64_t utcSeconds);

 private:
  LocalTime FromWall(std::int64_t wallSeconds);

  static constexpr std::int64_t kSpan = 3600;
  std::optional<std::int64_t> spanFrom_;  // the span [from, from + kSpan] once learnt
  std::int64_t spanOffset_ = 0;
  std::optional<std::int64_t> lastMiss_;  // the last time converted by the platform
  // The local day of the last arithmetic conversion: its midnight and date
  // (Day 0 until there is one).
  std::int64_t dayStart_ = 0;
  LocalTime dayDate_;
};
