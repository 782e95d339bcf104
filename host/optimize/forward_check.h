// The forward check of `--forward PCT`: the top combinations by their
// in-sample objective against what they made on the held-out last PCT % of
// the trading days, and how well the two orders agree.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <ostream>
#include <vector>

#include "sweep.h"

namespace fmlhost::optimize {

// How many of the ranked combinations the check shows: --forward-top, or
// 10 % of the evaluated ones (rounded up) and at least 10, at most the
// finished ones.
std::uint64_t ForwardTopOf(const SweepInputs& in, const std::vector<Row>& ranked);

// Spearman's rank correlation of two equally long series: the Pearson
// correlation of their ranks (1 lowest, ties averaged, a value that is not
// a number below every number). Empty with fewer than 2 values or when
// either series' ranks do not vary.
std::optional<double> RankCorrelation(const std::vector<double>& a, const std::vector<double>& b);

// best.json's and the page's "forward"; null without --forward.
nlohmann::ordered_json ForwardCheckJson(const SweepInputs& in, const std::vector<Row>& ranked);
void PrintForwardCheck(const nlohmann::ordered_json& forward, std::ostream& out);

}  // namespace fmlhost::optimize
