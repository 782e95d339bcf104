// Walk-forward windows: IS:OOS[:STEP], each a bar count ("20000") or a
// calendar length in UTC ("2y", "6m" months, "3w", "10d"). Window k's
// in-sample part starts STEP (default OOS) after window k-1's; its
// out-of-sample part follows it and is cut at the file's end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plugin_abi.h"

namespace fmlhost::optimize {

struct WindowLength {
  long long Count = 0;
  char Unit = 'b';  // b bars, y years, m months, w weeks, d days
};

struct WalkForwardPlan {
  WindowLength InSample, OutOfSample, Step;
};

struct Window {
  std::size_t IsFrom, IsTo, OosFrom, OosTo;  // bar indices, [from, to)
};

bool ParseWalkForward(const std::string& text, WalkForwardPlan* plan, std::string* error);
std::vector<Window> MakeWindows(const WalkForwardPlan& plan, const std::vector<fmlabi::BarRecord>& bars);

}  // namespace fmlhost::optimize
