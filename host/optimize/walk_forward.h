// Walk-forward: the windows, IS:OOS[:STEP], each a bar count ("20000"), a
// count of trading days ("10d") or a calendar length ("2y", "6m" months,
// "3w") of trading days' dates; window k's in-sample part starts STEP
// (default OOS) after window k-1's, its out-of-sample part follows it and is
// cut at the file's end. Lengths in days and calendar lengths start and end
// windows at a trading day's first bar, so a night session goes with the day
// it belongs to. Then the walk: each window's in-sample search, its winner
// run out of sample.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "evaluations.h"
#include "plugin_abi.h"

namespace fmlhost::optimize {

struct WindowLength {
  long long Count = 0;
  char Unit = 'b';  // b bars, y years, m months, w weeks, d trading days
};

struct WalkForwardPlan {
  WindowLength InSample, OutOfSample, Step;
};

struct Window {
  std::size_t IsFrom, IsTo, OosFrom, OosTo;  // bar indices, [from, to)
  int IsFirstDay = 0, OosFirstDay = 0, OosLastDay = 0;  // trading days of those bars, y*10000+m*100+d
};

bool ParseWalkForward(const std::string& text, WalkForwardPlan* plan, std::string* error);
// `dates`: each bar's trading day (y*10000+m*100+d), one per bar.
std::vector<Window> MakeWindows(const WalkForwardPlan& plan, std::span<const int> dates);
// Whether a window's out-of-sample part begins before the previous one's ends
// (a step shorter than the out-of-sample part).
bool OutOfSampleOverlaps(const std::vector<Window>& windows);

// The walk over `windows` of `bars` (the sweep's one file), each search's
// span after `warmup` bars; `plan` as given, for the outputs. The outcome's
// rows are the last window's in-sample ones; a window stopped midway ends
// the walk.
SearchOutcome WalkForward(const SearchContext& context, const std::vector<Window>& windows,
                          std::span<const fmlabi::BarRecord> bars, const std::string& plan, std::size_t warmup);

}  // namespace fmlhost::optimize
