// Is the winner real? The deflated Sharpe ratio of the winner, the
// probability of backtest overfitting by CSCV over every combination's
// returns per period, and the Monte Carlo of the winner's trades. All of it
// from what the rows keep, so that a merge of shards computes the very same.
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <vector>

#include "sweep.h"

namespace fmlhost::optimize {

// best.json's and the page's "checks": each part with every input it used,
// or with "missing" saying why it could not be computed. Null for a sweep
// that kept no returns (a walk-forward) or has no winner. `ranked` as
// SortRows leaves it. Worked out on up to `threads` threads (the sweep's
// --jobs; its workers are done by then), the same for any number.
nlohmann::ordered_json WinnerChecksJson(const SweepInputs& in, const std::vector<Row>& ranked, int threads = 1);

// The summary's lines of `checks` (as above); nothing when it is null.
void PrintWinnerChecks(const nlohmann::ordered_json& checks, std::ostream& out);

}  // namespace fmlhost::optimize
