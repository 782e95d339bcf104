#include "trade_monte_carlo.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace fmlhost::optimize {
namespace {

struct Samples {
  std::vector<std::int64_t> Net, Drawdown, Longest;
  void Add(const TradePath& p) {
    Net.push_back(p.NetProfit);
    Drawdown.push_back(p.MaxDrawdown);
    Longest.push_back(p.LongestDrawdownTrades);
  }
  PathSpread Spread() {
    return {PercentilesOf(&Net), PercentilesOf(&Drawdown), PercentilesOf(&Longest)};
  }
};

}  // namespace

TradePath PathOf(const std::vector<Cents>& trades) {
  TradePath p;
  Cents peak = 0;
  std::int64_t under = 0;
  for (Cents t : trades) {
    p.NetProfit += t;
    if (p.NetProfit >= peak) {
      peak = p.NetProfit;
      under = 0;
    } else {
      p.MaxDrawdown = std::max(p.MaxDrawdown, peak - p.NetProfit);
      p.LongestDrawdownTrades = std::max(p.LongestDrawdownTrades, ++under);
    }
  }
  return p;
}

Percentiles PercentilesOf(std::vector<std::int64_t>* values) {
  std::sort(values->begin(), values->end());
  const std::size_t n = values->size();
  auto at = [&](std::size_t pct) { return (*values)[std::max<std::size_t>(1, (pct * n + 99) / 100) - 1]; };
  return {at(5), at(50), at(95)};
}

std::uint64_t UniformBelow(fmlabi::SplitMix64& rng, std::uint64_t n) {
  // 2^64 mod n values at the top would make the low residues likelier.
  const std::uint64_t reject = (std::numeric_limits<std::uint64_t>::max() - n + 1) % n;  // 2^64 mod n
  const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() - reject;       // values [0, limit]
  for (;;) {
    const std::uint64_t v = rng.Next();
    if (v <= limit) return v % n;
  }
}

bool MonteCarloOfTrades(const std::vector<Cents>& trades, const MonteCarloOptions& options,
                        TradeMonteCarlo* result, std::string* error) {
  if (trades.empty()) {
    *error = "the Monte Carlo of trades needs at least one trade";
    return false;
  }
  if (options.Draws < 1) {
    *error = "the Monte Carlo of trades needs at least one draw (it is " + std::to_string(options.Draws) + ")";
    return false;
  }
  TradeMonteCarlo r;
  r.Observed = PathOf(trades);
  r.Draws = options.Draws;
  r.Seed = options.Seed;
  const std::size_t n = trades.size();
  std::vector<Cents> draw(n);

  fmlabi::SplitMix64 shuffle(options.Seed);
  Samples reshuffled;
  for (int d = 0; d < options.Draws; ++d) {
    draw = trades;
    for (std::size_t i = n - 1; i > 0; --i) std::swap(draw[i], draw[UniformBelow(shuffle, i + 1)]);
    reshuffled.Add(PathOf(draw));
  }
  r.Reshuffled = reshuffled.Spread();

  fmlabi::SplitMix64 resample(options.Seed + 1);
  Samples resampled;
  for (int d = 0; d < options.Draws; ++d) {
    for (std::size_t k = 0; k < n; ++k) draw[k] = trades[UniformBelow(resample, n)];
    resampled.Add(PathOf(draw));
  }
  r.Resampled = resampled.Spread();
  *result = std::move(r);
  return true;
}

}  // namespace fmlhost::optimize
