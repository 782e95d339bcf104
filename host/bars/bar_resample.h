// A bar file's bars resampled into a longer period as they are read
// (`run --period`, `optimize --period`): the very bars `fmlhost bars --bars
// FILE --period P` writes, as the reader reads them back, so that a run on
// 1-minute bars with --period 5m is the run on the file `bars` makes. Bars
// are taken as stamped at their period's end, and the new ones are stamped
// at theirs; the sessions' rules are BarAggregator's (bar_aggregation.h).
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

// Replaces `file`'s bars with their resampled bars, keeping those within
// `from` and `to` (UTC, both included; the bounds apply to the new bars);
// the extras (settlement, limits, turnover) are dropped, as `bars` writes
// none. `counts` (may be null) receives what the aggregator dropped. False
// with `error` when a new bar's local stamp does not exist (a clock change).
bool ResampleBarFile(const AggregationOptions& options, std::int64_t from, std::int64_t to, LocalClock& clock,
                     BarFile* file, AggregationCounts* counts, std::string* error);

}  // namespace fmlhost
