// Bar files: delimited text (RFC 4180 quoting), plain, gzip-compressed or
// UTF-16, with a header naming the columns or with the columns given.
//
// ReadBarFile reads a whole file. Its pieces are public so that a caller can
// read a file once and step the bars many times (the optimiser does): the
// header piece (ReadBarHeader) finds the columns, the time piece
// (BarTimeReader) turns a row's time fields into UTC seconds in order, the
// row piece (ParseBarRow) reads prices and counts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bar_text.h"
#include "csv_fields.h"
#include "local_time.h"
#include "plugin_abi.h"
#include "sessions.h"

namespace fmlhost {

// How a date with the year last is read: 02/01/2024 is 2 January day-first
// and 1 February month-first. Year-first dates are read in any setting.
enum class DateOrder { kYearFirst, kDayFirst, kMonthFirst };

struct BarReadOptions {
  // The columns of a file without a header line, in order (names as in a
  // header; "-" skips a column). Empty: the first line names the columns.
  std::vector<std::string> Columns;
  DateOrder Dates = DateOrder::kYearFirst;
  // Scale open, high and low by adjusted close / close and take the adjusted
  // close as the close. Without it an adjusted-close column is ignored.
  bool Adjusted = false;
  // Bars before From or after To (dates or date-times in the local zone;
  // a date alone as To takes in that whole day) are read but not kept.
  std::string From, To;
  TextEncoding Encoding = TextEncoding::kDetect;
  // --night-dated trading-day: a bar in a night session of NightSessions
  // (with a clock, written in the local zone) is dated with its trading day
  // D, as some futures terminals write them. It happened on the evening of
  // the trading day before D in the file (the weekday before D for the
  // file's first day), or after midnight on the calendar day after that
  // evening: a Monday-dated 21:30 bar is Friday 21:30, a Monday-dated 01:00
  // bar Saturday 01:00. Refused without sessions.
  bool NightDated = false;
  TradingSessions NightSessions;

  // For tests: rows split into pieces of about this many bytes (0: the
  // reader's own choice by the text's size) and read on up to this many
  // threads (0: the reader's own choice by the machine). Never a different
  // result, only a different speed.
  std::size_t PieceBytes = 0;
  unsigned Threads = 0;
};

struct BarReadCounts {
  long long Saturated = 0;         // volumes or open interests beyond 32 bits, stored at the limit
  long long RepeatedHourLater = 0;  // times in an hour the clocks repeat, read as its second pass
  long long OutsideRange = 0;       // bars before --from or after --to, not kept
  long long EmptyRows = 0;          // rows of empty fields and blank lines, skipped

  // A file read in pieces sums its pieces' counts.
  BarReadCounts& operator+=(const BarReadCounts& a) {
    Saturated += a.Saturated;
    RepeatedHourLater += a.RepeatedHourLater;
    OutsideRange += a.OutsideRange;
    EmptyRows += a.EmptyRows;
    return *this;
  }
  bool operator==(const BarReadCounts&) const = default;
};

// Columns a bar carries beside the plug-in's record, whose layout is fixed.
struct BarExtra {
  double Settle, UpperLimit, LowerLimit;  // prices; NaN when the column is absent or the field empty
  double Amount;                          // traded value (turnover), money; NaN likewise
  bool operator==(const BarExtra&) const = default;
};

// A continuous-contract file's columns (`fmlhost bars --contracts` writes
// them): the contract of the bar and its unadjusted prices. Without
// real_* columns the bar's own prices are the real ones.
struct BarContract {
  std::string Code;
  float RealOpen, RealHigh, RealLow, RealClose;
  bool operator==(const BarContract&) const = default;
};

struct BarFile {
  std::vector<fmlabi::BarRecord> Bars;  // times in UTC seconds, strictly rising
  // One per bar when the file has a settlement, limit or turnover column,
  // else empty.
  std::vector<BarExtra> Extras;
  // One per bar when the file has a contract column, else empty.
  std::vector<BarContract> Contracts;
  BarReadCounts Counts;
  // Lines skipped as neither header nor row: titles above the header and
  // footers after the last row (1-based).
  std::vector<long> SkippedLines;
  std::size_t Titles = 0;  // the first this many of SkippedLines are above the header, the rest after the rows
};

// Reads a bar file (a `.gz` one included). Calendar times without an offset
// are read in the process's local zone (`clock`); a date alone is 00:00:00
// of that day. On failure returns false and `error` names the file, the line
// and what is wrong.
bool ReadBarFile(const std::string& path, LocalClock& clock, const BarReadOptions& options, BarFile* out,
                 std::string* error);
bool ReadBarFile(const std::string& path, LocalClock& clock, BarFile* out, std::string* error);
// The same over the bytes of a file already in memory; `name` stands for
// the file in messages.
bool ParseBars(const std::string& name, const char* bytes, std::size_t size, LocalClock& clock,
               const BarReadOptions& options, BarFile* out, std::string* error);
bool ParseBars(const std::string& name, const char* bytes, std::size_t size, LocalClock& clock, BarFile* out,
               std::string* error);

// --night-dated: trading-day (true) or calendar (false).
inline constexpr const char* kNightDatedNeedsSessions =
    "--night-dated trading-day needs --sessions: which bars are night bars is read from the sessions";
bool ParseNightDated(const std::string& text, bool* tradingDay, std::string* error);

// --date-format: ymd, dmy or mdy (or the same as %Y-%m-%d, %d/%m/%Y, %m/%d/%Y).
bool ParseDateOrder(const std::string& text, DateOrder* order, std::string* error);
// --columns: names separated by commas.
std::vector<std::string> SplitColumnNames(const std::string& text);

// ---- the pieces ----

enum BarColumn {
  kColDate,
  kColTime,
  kColStamp,   // date and time in one field, or Unix seconds, ms, us or ns by their size
  kColUnix,    // Unix seconds
  kColUnixMs,  // Unix milliseconds
  kColUnixUs,  // Unix microseconds
  kColUnixNs,  // Unix nanoseconds
  kColOpen,
  kColHigh,
  kColLow,
  kColClose,
  kColAdjClose,
  kColVolume,
  kColOpenInterest,
  kColSettle,  // the columns of BarExtra
  kColUpperLimit,
  kColLowerLimit,
  kColAmount,
  kColContract,  // the columns of BarContract
  kColRealOpen,
  kColRealHigh,
  kColRealLow,
  kColRealClose,
  kBarColumns
};

struct BarLayout {
  int Pos[kBarColumns];  // field index of each column, -1 when absent
  int TimeColumn = -1;   // the column the time comes from (kColDate with kColTime: both)
  bool DateAndTime = false;
  std::size_t Fields = 0;  // fields a row must have
  std::size_t Keep = 0;    // fields a row's pieces look at
  char Delimiter = ',';    // ';' and tab files may write decimal commas
  bool Extras = false;     // a BarExtra column is present
  bool Contracts = false;  // a contract column is present
};

// The header piece: the columns from a header's fields or from
// options.Columns. On failure `error` says what is wrong, without a place.
bool ReadBarHeader(const std::vector<CsvField>& header, const BarReadOptions& options, BarLayout* layout,
                   std::string* error);

// The time piece: a row's time as UTC seconds, each later than the last.
// All a row's time depends on from the rows before it: the last time read.
struct PreviousBarTime {
  std::int64_t Utc = INT64_MIN;
  std::int32_t Nanos = 0;
  long Line = 0;  // 0: no time read yet
  // With NightDated: the last row's written date and the trading day before
  // it (days since 1970-01-01).
  std::int32_t Date = INT32_MIN, DayBefore = INT32_MIN;
  bool operator==(const PreviousBarTime&) const = default;
};

class BarTimeReader {
 public:
  using Previous = PreviousBarTime;

  BarTimeReader(const BarLayout& layout, DateOrder dates, LocalClock& clock, const Previous& previous = {})
      : layout_(layout), dates_(dates), clock_(clock), prev_(previous) {}
  // `line` is the row's line, for messages naming the previous bar's.
  bool Read(const std::vector<CsvField>& row, long line, std::int64_t* utc, BarReadCounts* counts,
            std::string* error);
  const Previous& Last() const { return prev_; }
  // Reads night bars as dated with their trading day (BarReadOptions::
  // NightDated) by these sessions; null: as calendar dates.
  void SetNightDated(const TradingSessions* sessions) { night_ = sessions; }

 private:
  const BarLayout& layout_;
  DateOrder dates_;
  LocalClock& clock_;
  Previous prev_;
  char lastDate_[16];  // the last date field scanned alone, and its value
  std::size_t lastDateSize_ = 0;
  CivilTime lastDateValue_{};
  const TradingSessions* night_ = nullptr;
};

// Whether a record is plainly not a row: no time field, or one that does not
// begin with a digit. Only such lines after the last row are footers.
bool PlainlyNotABarRow(const BarLayout& layout, const std::vector<CsvField>& fields, std::size_t count);
// How many title lines above the header and footer lines after the rows a
// reader skips before it refuses the file.
inline constexpr int kMaxTitleLines = 16;
inline constexpr int kMaxFooterLines = 8;

// The row piece: prices, volume and open interest into `bar` (its time
// untouched), and with layout.Extras the other columns into `extra`.
bool ParseBarRow(const BarLayout& layout, const BarReadOptions& options, const std::vector<CsvField>& row,
                 fmlabi::BarRecord* bar, BarExtra* extra, BarReadCounts* counts, std::string* error);

// With layout.Contracts: the contract and the real prices (the bar's own
// when the file has no real_* columns) into `contract`.
bool ParseContractFields(const BarLayout& layout, const std::vector<CsvField>& row, const fmlabi::BarRecord& bar,
                         BarContract* contract, std::string* error);

// A --from or --to text (`upper`: a date alone takes in that whole day) as
// UTC seconds in the local zone.
bool ParseRangeBound(const std::string& text, bool upper, LocalClock& clock, std::int64_t* utc, std::string* error);

}  // namespace fmlhost
