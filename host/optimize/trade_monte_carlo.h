// Monte Carlo of the winner's trades: how its net profit and drawdowns
// spread when the same trades come in another order (reshuffled) or the
// trades are drawn again from its own (resampled with replacement).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "money.h"
#include "splitmix64.h"

namespace fmlhost::optimize {

// One sequence of trades, trade to trade on the cumulative sum from 0.
struct TradePath {
  Cents NetProfit = 0;
  Cents MaxDrawdown = 0;  // the largest fall from a running peak (0 counts as the first peak)
  // The most consecutive trades that end below the running peak; the trade
  // that gets back to the peak ends the run and is not counted.
  std::int64_t LongestDrawdownTrades = 0;
};
TradePath PathOf(const std::vector<Cents>& trades);

// 5, 50 and 95 % points by nearest rank: of the n values sorted, the one at
// rank ceil(p/100·n) (1-based), so each point is a value some draw had.
struct Percentiles {
  std::int64_t P5 = 0, P50 = 0, P95 = 0;
};
// `values` is sorted in place; it must not be empty.
Percentiles PercentilesOf(std::vector<std::int64_t>* values);

struct PathSpread {
  Percentiles NetProfit, MaxDrawdown, LongestDrawdownTrades;
};

struct MonteCarloOptions {
  int Draws = 1000;
  std::uint64_t Seed = 1;
  int Threads = 1;  // runs of draws side by side (the same draws)
};

struct TradeMonteCarlo {
  TradePath Observed;     // the trades in their own order
  PathSpread Reshuffled;  // net profit the same in every draw
  PathSpread Resampled;
  int Draws = 0;
  std::uint64_t Seed = 0;
};

// Reproducible on every platform: the reshuffles draw from SplitMix64(seed),
// each a Fisher–Yates shuffle of the trades in their own order (for i from
// the last position down to 1, swap i with UniformBelow(i + 1)); the
// resamples draw from SplitMix64(seed + 1), trade k of a draw being trade
// UniformBelow(n). Refused: no trades, fewer than 1 draw.
bool MonteCarloOfTrades(const std::vector<Cents>& trades, const MonteCarloOptions& options,
                        TradeMonteCarlo* result, std::string* error);

// A uniform integer in [0, n), n > 0: the generator's next value rejected
// while it falls in the incomplete last run of n (no modulo bias).
std::uint64_t UniformBelow(fmlabi::SplitMix64& rng, std::uint64_t n);

}  // namespace fmlhost::optimize
