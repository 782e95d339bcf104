// Conversion of 64-bit UTC seconds to the machine's local calendar time.
#pragma once

#include <cstdint>

struct LocalTime {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
};

// Outside the platform conversion's range every field is 0.
LocalTime ToLocalTime(std::int64_t utcSeconds);
