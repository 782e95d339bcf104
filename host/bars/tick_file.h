// Tick files: a header naming the columns, one trade a row. Read row by row
// (bars_job streams them); only the time, the last price, the volume and the
// open interest are kept (bid and ask columns are ignored).
//
// - A time column with fractional seconds (2024-03-05 09:00:00.500, also
//   20240305 09:00:00.5 and T between date and time), or date and time
//   columns, or Unix seconds, ms, us or ns by their size.
// - Exports in the CTP layout (TradingDay, ActionDay, UpdateTime,
//   UpdateMillisec, LastPrice, Volume, OpenInterest, ...): the calendar date
//   is ActionDay where present and plausible for the time of day, else it is
//   found from TradingDay (a night's evening on the trading day before it in
//   the file, the weekday before for the file's first; after midnight the day
//   after that evening); their volumes are cumulative.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "csv_fields.h"
#include "local_time.h"

namespace fmlhost {

struct Tick {
  std::int64_t Local;  // local seconds (seconds since 1970-01-01 of the local clock)
  std::int32_t Nanos;  // within the second, for the order check
  double Price, Volume, OpenInterest;
};

enum TickColumn { kTickStamp, kTickDate, kTickTime, kTickTradingDay, kTickActionDay, kTickMillis, kTickPrice,
                  kTickVolume, kTickOpenInterest, kTickColumns };

struct TickLayout {
  int Pos[kTickColumns];  // field index of each column, -1 when absent
  bool Ctp = false;       // the CTP layout: TradingDay and UpdateTime
  std::size_t Keep = 0;   // fields a row's reader looks at
};

// The columns from a header's fields; false with what is missing.
bool ReadTickHeader(const std::vector<CsvField>& header, TickLayout* layout, std::string* error);

// What a CTP row's date depends on from the rows before it: the last
// TradingDay read and the trading day before it in the file (days since
// 1970-01-01), so that a night after a weekday holiday lies on the evening
// of the day that traded last, not on the weekday before.
struct TickDays {
  std::int64_t TradingDay = INT64_MIN, DayBefore = INT64_MIN;
  std::int64_t Evening = INT64_MIN;  // the date of this trading day's evening ticks, once one is read
};

// A row's tick; Unix times become local by `clock`; `days` is updated by a
// row that reads. False with what is wrong in the row (the caller adds the
// place).
bool ParseTickRow(const TickLayout& layout, const std::vector<CsvField>& row, LocalClock& clock, TickDays* days,
                  Tick* tick, std::string* error);

// Whether a record is plainly not a tick: its first time field (the stamp,
// the date or TradingDay) is missing or does not begin with a digit, as a
// terminal's `数据来源:…` or count line. Only such lines after the last row
// are footers (the bar reader's rule): a truncated last row is refused.
bool PlainlyNotATick(const TickLayout& layout, const std::vector<CsvField>& row, std::size_t count);

}  // namespace fmlhost
