// libFuzzer target of the bar reader: any bytes, as a file's content, must
// be read or refused with a message, never crash, hang or touch memory they
// do not own, and read in pieces as in one pass. A first byte below 0x20
// (not a tab or a line end) picks reader options (its two low bits both set:
// GB18030 as said, not detected; 4 and 16 both set: night bars dated with
// their trading day as well); the rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "bar_file.h"
#include "local_time.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string error;
  // A zone with daylight saving by rule, so repeated and missing hours are
  // reached without the zone database.
  fmlhost::SetProcessTimeZone("EST5EDT,M3.2.0,M11.1.0", &error);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fmlhost::BarReadOptions options;
  if (size > 0 && data[0] < 0x20 && data[0] != '\t' && data[0] != '\n' && data[0] != '\r') {
    const unsigned flags = data[0];
    options.Dates = static_cast<fmlhost::DateOrder>(flags % 3);
    options.Adjusted = flags & 4;
    if (flags & 8) options.Columns = fmlhost::SplitColumnNames("date,time,open,high,low,close,volume,oi");
    if (flags & 16) options.From = "2024-01-01", options.To = "2024-12-31 15:00";
    if ((flags & 3) == 3) options.Encoding = fmlhost::TextEncoding::kGb18030;
    if ((flags & 20) == 20) {
      std::string error;
      fmlhost::TradingSessions::Parse("21:00-02:30,09:00-10:15,10:30-11:30,13:30-15:00", &options.NightSessions, &error);
      options.NightDated = true;
    }
    ++data;
    --size;
  }
  fmlhost::LocalClock clock;
  fmlhost::BarFile bars;
  std::string error;
  const bool ok =
      fmlhost::ParseBars("fuzz.csv", reinterpret_cast<const char*>(data), size, clock, options, &bars, &error);
  // The same read in pieces of a few lines must give the same result or the
  // same refusal.
  fmlhost::BarReadOptions inPieces = options;
  inPieces.PieceBytes = 1 + size % 61;
  inPieces.Threads = 1 + size % 2;
  fmlhost::LocalClock clock2;
  fmlhost::BarFile bars2;
  std::string error2;
  const bool ok2 =
      fmlhost::ParseBars("fuzz.csv", reinterpret_cast<const char*>(data), size, clock2, inPieces, &bars2, &error2);
  if (ok != ok2 || error != error2 || bars.Bars.size() != bars2.Bars.size() ||
      (!bars.Bars.empty() &&
       std::memcmp(bars.Bars.data(), bars2.Bars.data(), bars.Bars.size() * sizeof bars.Bars[0]) != 0) ||
      bars.Extras.size() != bars2.Extras.size() ||
      (!bars.Extras.empty() &&
       std::memcmp(bars.Extras.data(), bars2.Extras.data(), bars.Extras.size() * sizeof bars.Extras[0]) != 0) ||
      bars.SkippedLines != bars2.SkippedLines || !(bars.Counts == bars2.Counts))
    __builtin_trap();
  if (!ok) {
    if (error.empty()) __builtin_trap();  // every refusal says why
    return 0;
  }
  // What was read holds what the record promises; extras are one per bar or none.
  if (!bars.Extras.empty() && bars.Extras.size() != bars.Bars.size()) __builtin_trap();
  for (std::size_t i = 0; i < bars.Bars.size(); ++i) {
    const auto& b = bars.Bars[i];
    if (i > 0 && b.BarTime <= bars.Bars[i - 1].BarTime) __builtin_trap();
    if (!(b.Low <= b.High)) __builtin_trap();
  }
  return 0;
}
