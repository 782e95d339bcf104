// A bar file's bars resampled into a longer period as they are read
// (`run --period`, `optimize --period`): the very bars `fmlhost bars --bars
// FILE --period P` writes, as the reader reads them back, so that a run on
// 1-minute bars with --period 5m is the run on the file `bars` makes. Bars
// are taken as stamped as their times show (StampDetector), and the new ones
// are stamped at their end; the sessions' rules are BarAggregator's (bar_aggregation.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bar_aggregation.h"
#include "bar_file.h"
#include "local_time.h"
#include "plugin_abi.h"

namespace fmlhost {

// A bar as the aggregator takes it: `local` is its time in local seconds; a
// bar stamped at its end belongs to the period before its stamp.
AggregationInput InputOfBar(const fmlabi::BarRecord& b, std::int64_t local, bool stampStart);

// Whether bars are stamped at their period's start, from what their times
// show against the sessions: a bar at a session's start (09:00) is stamped
// at its start, one at a session's end (15:00) at its end. A call-auction
// bar some exports stamp at the start makes starts a minority in a file
// stamped at the end, so the larger count decides; no sessions, no bar at
// either or as many of each: at the end, the reader's default.
class StampDetector {
 public:
  static constexpr std::size_t kBars = 4096;  // bars looked at
  explicit StampDetector(const std::vector<Session>& sessions) : sessions_(&sessions) {}
  void See(std::int64_t local);  // a bar's local time
  bool Decided() const { return seen_ >= kBars; }
  bool StartStamped() const { return starts_ > ends_; }
  bool Evident() const { return starts_ != ends_; }  // the times said so, the default did not

 private:
  const std::vector<Session>* sessions_;
  std::size_t seen_ = 0, starts_ = 0, ends_ = 0;
};

// Replaces `file`'s bars with their resampled bars, keeping those within
// `from` and `to` (UTC, both included; the bounds apply to the new bars),
// the bars' own stamps read as StampDetector tells them;
// the extras (settlement, limits, turnover) are dropped, as `bars` writes
// none. `counts` (may be null) receives what the aggregator dropped. False
// with `error` when a new bar's local stamp does not exist (a clock change).
bool ResampleBarFile(const AggregationOptions& options, std::int64_t from, std::int64_t to, LocalClock& clock,
                     BarFile* file, AggregationCounts* counts, std::string* error);

}  // namespace fmlhost
