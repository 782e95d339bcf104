// `fmlhost bars`: ticks or bars into bars of a longer period, streamed from
// the input file to a bar file in the reader's own format (a header line
// `datetime,open,high,low,close,volume,openinterest`, local times), which
// `fmlhost run` reads back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bar_aggregation.h"
#include "bar_file.h"
#include "run_error.h"
#include "sessions.h"

namespace fmlhost {

enum class VolumeMode { kDetect, kCumulative, kPerTick };

struct BarsJob {
  std::string Ticks;  // the input: a tick file, or
  std::string Bars;   // a bar file to resample (its bars stamped as StampStart says)
  std::string Out;
  std::int64_t PeriodSeconds = 60;  // 0: a trading day
  bool StampStart = false;  // the new bars' stamps
  bool StampGiven = false;  // --stamp given: --bars are read so too, else their stamps are detected
  bool TradingMinutes = false;
  VolumeMode Volume = VolumeMode::kDetect;
  TradingSessions Sessions;
  BarReadOptions BarOptions;  // how --bars is read (its columns, dates)
  std::size_t ChunkBytes = std::size_t{1} << 20;
};

struct BarsSummary {
  long long Inputs = 0;  // ticks or bars read
  long long Bars = 0;    // bars written
  AggregationCounts Counts;
  bool Cumulative = false;  // volumes read as running totals
  bool VolumeDetected = false;
  bool InputStampStart = false;     // --bars read as stamped at their start
  bool InputStampDetected = false;  // from their times
  long long Bytes = 0;      // of input text
  std::vector<long> SkippedLines;  // titles above the header (1-based)
};

// Reads, aggregates and writes; `clock` turns Unix times and a bar file's
// times into local ones. On failure the output is removed.
bool RunBarsJob(const BarsJob& job, LocalClock& clock, BarsSummary* summary, RunError* error);

// The summary's lines as the command prints them.
std::string FormatBarsSummary(const BarsJob& job, const BarsSummary& s);

}  // namespace fmlhost
