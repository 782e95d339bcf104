// One evaluation's figures as JSON, exactly: the worker's reply carries them
// to the parent and a shard's result keeps them for the merge, so a merged
// sweep ranks the very numbers a local one ranks.
#pragma once

#include <nlohmann/json.hpp>

#include "objective.h"

namespace fmlhost::optimize {

// An array by position (a shard holds thousands of them): cents and counts
// as integers, ratios as the shortest text of their doubles, which reads
// back as the same double, an empty ratio null. The statistics leave a ratio
// empty rather than infinite, so every ratio has such a text. Last, the
// profit per period in cents: integers, so a merge sums what a local run sums;
// then each trade's profit in cents, for the Monte Carlo of the winner.
nlohmann::ordered_json EncodeFigures(const RunFigures& f);
// Throws nlohmann::json::exception when `j` is not such an array.
RunFigures DecodeFigures(const nlohmann::ordered_json& j);

}  // namespace fmlhost::optimize
