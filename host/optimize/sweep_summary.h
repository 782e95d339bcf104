// What optimize and merge print when they are done.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "sweep.h"

namespace fmlhost::optimize {

// The combinations by outcome, the best one, its figures, its stability and
// its checks (`checks` as WriteSweepOutputs gave them; null: computed here);
// `rows` ranked.
void PrintSummary(const SweepInputs& in, const std::vector<Row>& rows, bool incomplete, std::ostream& out,
                  const nlohmann::ordered_json* checks = nullptr);
// A walk-forward's windows (`walk` as SearchOutcome holds it): each one's
// winner and what it made out of sample.
void PrintWalkForward(const SweepInputs& in, const nlohmann::ordered_json& walk, std::size_t windows,
                      std::size_t warmup, std::ostream& out);
// Where the outputs went.
void PrintOutputs(const std::string& dir, std::ostream& out);

}  // namespace fmlhost::optimize
